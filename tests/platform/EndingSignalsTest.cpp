// The signals that end a program, caught for its message loop: the first becomes a call from the loop, those
// that come with it change nothing, and one that comes later ends the process at once.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/win/EndingSignals.h"
#include "platform/win/MessageLoop.h"
#include "tests/support/TestEnvironment.h"

namespace {

using namespace tarvo::test;

class EndingSignalsTest : public TarvoTest {};

void (*Disposition(int signal))(int) {
    struct sigaction now {};
    ::sigaction(signal, nullptr, &now);
    return now.sa_handler;
}

TEST_F(EndingSignalsTest, TheFirstSignalIsHandedToTheLoopAndStaysKnownAfterTheWatchHasGone) {
    void (*before)(int) = Disposition(SIGTERM);
    int calls = 0;
    {
        win::EndingSignalWatch watch([&] { ++calls; });
        ::raise(SIGTERM);
        EXPECT_EQ(calls, 0) << "the handler only tells the loop";
        win::Application::ProcessMessages();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(win::EndingSignalWatch::Caught(), SIGTERM);
    }
    EXPECT_EQ(win::EndingSignalWatch::Caught(), SIGTERM) << "for the program to end by it once it has closed";
    EXPECT_EQ(Disposition(SIGTERM), before) << "the earlier handling is back";
}

// Forked, not started again: a new process would make a sandbox of its own and die before removing it.
class EndingSignalsDeathTest : public EndingSignalsTest {
protected:
    void SetUp() override {
        EndingSignalsTest::SetUp();
        GTEST_FLAG_SET(death_test_style, "fast");
    }
};

TEST_F(EndingSignalsDeathTest, SignalsThatComeWithTheFirstBelongToIt) {
    // As at the end of a desktop session: SIGTERM and SIGHUP at once, a hang-up twice, and one passed on.
    EXPECT_EXIT(
        {
            int calls = 0;
            win::EndingSignalWatch watch([&] {
                ++calls;
                ::raise(SIGHUP);
                ::raise(SIGHUP);
                ::raise(SIGTERM);
            });
            ::raise(SIGTERM);
            win::Application::ProcessMessages();
            win::Application::ProcessMessages();
            std::_Exit(calls == 1 && win::EndingSignalWatch::Caught() == SIGTERM ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(EndingSignalsDeathTest, ASignalThatComesLaterEndsTheProcessAtOnce) {
    EXPECT_EXIT(
        {
            win::EndingSignalWatch watch([] {
                std::this_thread::sleep_for(win::EndingSignalWatch::kTogether + std::chrono::milliseconds(100));
                ::raise(SIGINT);
                std::_Exit(0);  // the rest of the close: never reached
            });
            ::raise(SIGTERM);
            win::Application::ProcessMessages();
            std::_Exit(1);
        },
        testing::KilledBySignal(SIGINT), "");
}

}  // namespace
