// What the programs a test runs write stays in its sandbox: not even a runtime's own files go to the machine's /tmp.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/PeerProcess.h"
#include "tests/support/TestEnvironment.h"

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;

class TestEnvironmentTest : public TarvoTest {};

// The names made in the watched folders, as inotify has told of them by now.
std::vector<std::string> NamesMade(int watch) {
    std::vector<std::string> names;
    alignas(inotify_event) char buffer[8192];
    for (ssize_t length; (length = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0)
                names.emplace_back(event->name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return names;
}

// jlha runs on Java, whose runtime keeps a file named after its process in /tmp/hsperfdata_<user> while it runs.
TEST_F(TestEnvironmentTest, JavaRunByATestLeavesNothingInTheMachinesTemporaryFolder) {
    if (!ProgramAvailable("/usr/bin/jlha"))
        GTEST_SKIP() << "jlha is not installed (jlha-utils)";
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, "/tmp", IN_CREATE | IN_MOVED_TO), 0);
    for (const auto& entry : fs::directory_iterator("/tmp")) {
        if (entry.path().filename().string().rfind("hsperfdata_", 0) == 0)
            ::inotify_add_watch(watch, entry.path().c_str(), IN_CREATE | IN_MOVED_TO);
    }
    WriteFile(sandbox().work + "a.txt", "packed by jlha");
    PeerProcess jlha;
    ASSERT_TRUE(jlha.Start({"/usr/bin/jlha", "a", sandbox().work + "a.lzh", sandbox().work + "a.txt"}));
    const pid_t pid = jlha.Pid();
    const std::optional<int> status = jlha.WaitForEnd(60000);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    ASSERT_TRUE(fs::exists(sandbox().work + "a.lzh"));
    for (const std::string& name : NamesMade(watch)) {
        EXPECT_NE(name.rfind("hsperfdata_", 0), 0u) << "/tmp/" << name;
        EXPECT_NE(name, std::to_string(pid)) << "a file named after jlha's process";
    }
    ::close(watch);
}

}  // namespace
}  // namespace tarvo::test
