// A tool run shielded finishes its work whatever stops the test that started it, and takes nothing of the test
// along but its input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "tests/support/ProcessTable.h"
#include "tests/support/ShieldedRun.h"
#include "tests/support/TestEnvironment.h"

namespace tarvo::test {
namespace {

class ShieldedRunTest : public TarvoTest {};

// The processes below pid, children first found, as ctest finds them to kill a test that ran out of time.
std::vector<pid_t> Descendants(pid_t pid) {
    std::vector<pid_t> found{pid};
    for (size_t next = 0; next < found.size() && found.size() < 1000; ++next) {
        for (pid_t candidate : ProcessIds()) {
            const std::optional<ProcessStat> stat = ReadProcessStat(candidate);
            if (stat && stat->parent == found[next])
                found.push_back(candidate);
        }
    }
    found.erase(found.begin());
    return found;
}

struct Stop {
    const char* how;
    std::function<void(pid_t test)> stop;
};

TEST_F(ShieldedRunTest, TheToolFinishesWhateverStopsTheTest) {
    const std::vector<Stop> stops{
        {"Ctrl-C to the test's process group", [](pid_t test) { ::kill(-test, SIGINT); }},
        {"a kill of the test's process group", [](pid_t test) { ::kill(-test, SIGKILL); }},
        {"a timeout that kills the test with all it started",
         [](pid_t test) {
             ::kill(test, SIGSTOP);
             for (pid_t descendant : Descendants(test))
                 ::kill(descendant, SIGKILL);
             ::kill(test, SIGKILL);
         }},
    };
    for (size_t i = 0; i < stops.size(); ++i) {
        const std::string started = sandbox().work + "started" + std::to_string(i);
        const std::string done = sandbox().work + "done" + std::to_string(i);
        // The tool says it runs, then takes its time, then writes what it was given whole (renamed into place).
        const std::string script = "echo > '" + started + "'; read line; sleep 0.3; echo \"$line\" > '" + done +
                                   ".part' && mv '" + done + ".part' '" + done + "'";
        const pid_t test = ::fork();
        if (test == 0) {
            ::setpgid(0, 0);
            ::signal(SIGINT, SIG_DFL);  // a test started in the background of a script ignores it
            RunShielded({"/bin/sh", "-c", script}, "given whole\n");
            ::_exit(0);
        }
        ASSERT_GT(test, 0);
        ::setpgid(test, test);
        ASSERT_TRUE(WaitForFile(started));
        stops[i].stop(test);
        ::waitpid(test, nullptr, 0);
        ASSERT_TRUE(WaitForFile(done)) << "the tool was stopped by " << stops[i].how;
        EXPECT_EQ(ReadFile(done), "given whole\n") << stops[i].how;
    }
}

TEST_F(ShieldedRunTest, TheToolGetsItsInputAndStandardDescriptorsAloneAndItsExitIsTold) {
    EXPECT_TRUE(RunShielded({"/bin/sh", "-c", "read a && test \"$a\" = 'the input'"}, "the input\n"));
    EXPECT_FALSE(RunShielded({"/bin/sh", "-c", "exit 3"}));
    EXPECT_FALSE(RunShielded({sandbox().work + "no-such-tool"}));
    EXPECT_FALSE(RunShielded({}));
    EXPECT_FALSE(RunShielded({"/bin/cat"}, std::string(1 << 20, 'x'))) << "more than a pipe takes at once";

    // A descriptor the test holds without close-on-exec (ctest's output pipe is one) stays with the test.
    const int held = ::fcntl(1, F_DUPFD, 100);
    ASSERT_GE(held, 100);
    const bool inherited = !RunShielded({"/bin/sh", "-c", "test ! -e /proc/$$/fd/" + std::to_string(held)});
    ::close(held);
    EXPECT_FALSE(inherited);
}

}  // namespace
}  // namespace tarvo::test
