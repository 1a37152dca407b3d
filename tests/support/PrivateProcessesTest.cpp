// Nothing a test program starts outlives it, however it ends. The probe program starts what tests start (a server
// whose session leaves the server's process group, a stand-in session that changes its ids); these tests kill it, or
// let it end, and look for what it started.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/PrivateProcesses.h"
#include "tests/support/ProcessTable.h"
#include "tests/support/SandboxSweep.h"
#include "tests/support/TestEnvironment.h"

extern char** environ;

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;

// A process seen running, told apart by its start time from a later one given the same id.
struct Seen {
    pid_t pid = 0;
    unsigned long long startTime = 0;
    bool Runs() const { return StartTime(pid) == startTime; }
};

std::vector<Seen> SeenNow(const std::vector<pid_t>& processes) {
    std::vector<Seen> seen;
    for (pid_t pid : processes) {
        if (const std::optional<unsigned long long> started = StartTime(pid))
            seen.push_back({pid, *started});
    }
    return seen;
}

// A probe program started by the test: its process, what it said of its namespace, and what it had started by then.
struct Probe {
    pid_t pid = -1;
    std::string said;
    std::vector<Seen> started;
};

// The ids of those that still run.
std::vector<pid_t> Running(const std::vector<Seen>& processes) {
    std::vector<pid_t> running;
    for (const Seen& process : processes) {
        if (process.Runs())
            running.push_back(process.pid);
    }
    return running;
}

// Whether all of them have ended (gone, or waiting to be reaped), looking for at most ten seconds.
bool AllEnd(const std::vector<Seen>& processes) {
    for (int look = 0; look < 1000; ++look) {
        if (Running(processes).empty())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The processes parent started itself, as they are now.
std::vector<pid_t> Children(pid_t parent) {
    std::vector<pid_t> children;
    for (pid_t pid : Descendants(parent)) {
        const std::optional<ProcessStat> stat = ReadProcessStat(pid);
        if (stat && stat->parent == parent)
            children.push_back(pid);
    }
    return children;
}

class PrivateProcessesTest : public TarvoTest {
protected:
    void TearDown() override {
        // What a probe left running goes with the test: ended here, it can be told apart from the test's failure.
        for (pid_t pid : Running(probe.started))
            ::kill(pid, SIGKILL);
        if (probe.pid > 0) {
            ::kill(probe.pid, SIGKILL);
            ::waitpid(probe.pid, nullptr, 0);
        }
        TarvoTest::TearDown();
    }

    // Starts the probe, with CAP_SYS_ADMIN or without it (then it can make no namespace of its own), and waits
    // until it has started what it starts.
    void Start(bool withNamespace) {
        const std::string program = fs::read_symlink("/proc/self/exe").parent_path() / "private_processes_probe";
        const std::string ready = sandbox().work + "ready", log = sandbox().work + "probe.log";
        fs::create_directories(ProbeTemporaryFolder());
        std::vector<std::string> variables{"TARVO_PROBE_READY=" + ready, "TARVO_PROBE_GO=" + Go(),
                                           "TARVO_TEST_TMP=" + ProbeTemporaryFolder()};
        for (char** entry = environ; *entry; ++entry)
            variables.emplace_back(*entry);
        std::vector<char*> envp;
        for (std::string& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(out, 0);
        const pid_t test = ::getpid();
        probe.pid = ::fork();
        if (probe.pid == 0) {
            if (!FollowParent(test) || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0)
                ::_exit(127);
            ::setpgid(0, 0);
            if (!withNamespace)
                ::prctl(PR_CAPBSET_DROP, CAP_SYS_ADMIN);
            ::execve(argv[0], argv, envp.data());
            ::_exit(127);
        }
        ::close(out);
        ASSERT_GT(probe.pid, 0);
        ASSERT_TRUE(WaitForFile(ready)) << ReadFile(log);
        probe.said = ReadFile(ready);
        probe.started = SeenNow(Descendants(probe.pid));
    }

    std::string Go() const { return sandbox().work + "go"; }
    std::string ProbeTemporaryFolder() const { return sandbox().work + "tmp/"; }

    // Reaps the probe once it has ended, waiting at most a minute; whether it had.
    bool Reaped() {
        for (int look = 0; look < 6000; ++look) {
            if (::waitpid(probe.pid, nullptr, WNOHANG) == probe.pid) {
                probe.pid = -1;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    Probe probe;
};

// The process the program was started as, the first process of its namespace, or the program itself inside it: any
// of them killed alone, all of the program goes, and all it started, whatever their ids and process groups. Its
// sandbox then goes with a sweep.
class AKilledProgram : public PrivateProcessesTest, public ::testing::WithParamInterface<int> {};

TEST_P(AKilledProgram, TakesAllItStartedAlong) {
    Start(true);
    if (probe.said != "private")
        GTEST_SKIP() << probe.said << " (ProgramsWithoutANamespace.TheirChildrenEndWithThem checks what holds there)";
    ASSERT_GE(probe.started.size(), 5u) << "the namespace's first process, the program, the server, its session "
                                           "and the stand-in";
    pid_t victim = probe.pid;
    for (int depth = 0; victim > 0 && depth < GetParam(); ++depth) {
        const std::vector<pid_t> children = Children(victim);
        victim = children.empty() ? -1 : children.front();
    }
    ASSERT_GT(victim, 0);
    ::kill(victim, SIGKILL);
    ASSERT_TRUE(Reaped());
    EXPECT_TRUE(AllEnd(probe.started));
    EXPECT_EQ(Running(probe.started), std::vector<pid_t>{});

    const SharedRunFolder::CleanUp cleanUp = RemoveSandboxesLeftBehind(ProbeTemporaryFolder());
    EXPECT_EQ(std::count(cleanUp.removed.begin(), cleanUp.removed.end(), '\n'), 1) << cleanUp.removed;
    EXPECT_EQ(cleanUp.kept, "");
}

std::string Killed(const ::testing::TestParamInfo<int>& depth) {
    const char* const names[] = {"AsStarted", "FirstInItsNamespace", "InsideItsNamespace"};
    return names[depth.param];
}

INSTANTIATE_TEST_SUITE_P(Private, AKilledProgram, ::testing::Values(0, 1, 2), Killed);

// A program that ends leaves nothing running the moment it has ended: not even a server's session that left the
// server's process group, which stopping the server does not reach.
TEST_F(PrivateProcessesTest, AProgramThatEndsLeavesNothingRunning) {
    Start(true);
    if (probe.said != "private")
        GTEST_SKIP() << probe.said;
    WriteFile(Go(), "");
    ASSERT_TRUE(Reaped());
    EXPECT_EQ(Running(probe.started), std::vector<pid_t>{});
}

// Without a namespace (no CAP_SYS_ADMIN), the children a program forks follow it, the stand-in whose ids changed
// among them: killed or ended, it takes them along. What they fork in turn is not held there.
class ProgramsWithoutANamespace : public PrivateProcessesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ProgramsWithoutANamespace, TheirChildrenEndWithThem) {
    const bool killed = GetParam();
    Start(false);
    EXPECT_EQ(probe.said.rfind("shared: ", 0), 0u) << probe.said;
    const std::vector<Seen> children = SeenNow(Children(probe.pid));
    ASSERT_EQ(children.size(), 2u) << "the server and the stand-in";
    if (killed)
        ::kill(probe.pid, SIGKILL);
    else
        WriteFile(Go(), "");
    ASSERT_TRUE(Reaped());
    EXPECT_TRUE(AllEnd(children));
}

INSTANTIATE_TEST_SUITE_P(Shared, ProgramsWithoutANamespace, ::testing::Bool(),
                         [](const auto& killed) { return killed.param ? "Killed" : "Ended"; });

}  // namespace
}  // namespace tarvo::test
