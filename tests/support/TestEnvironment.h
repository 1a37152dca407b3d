#pragma once
// Every test process runs in a private sandbox: its own machine root ($TARVO_MACHINE), temporary folder
// ($TMPDIR), home and XDG folders, and the fixed time zone JST-9, so tests run in parallel and never touch
// the real home, registry or system folders. TarvoTest gives each test case a fresh sandbox of its own.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace tarvo::test {

// Called by the test main before the tests run.
void RegisterProcessEnvironment();

// The sandbox of the running test: every path ends with "/".
struct Sandbox {
    std::string top;  // the folder of every sandbox of the process: the highest folder that is the test's own
    std::string root;
    std::string machine;  // $TARVO_MACHINE
    std::string tmp;      // $TMPDIR
    std::string home;     // $HOME
    std::string work;     // a scratch folder for the test's own files
};
const Sandbox& CurrentSandbox();

// Base fixture: a fresh sandbox per test case, removed afterwards (kept when TARVO_KEEP_SANDBOX is set).
class TarvoTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    const Sandbox& sandbox() const { return CurrentSandbox(); }
};

// Files for tests.
void WriteFile(const std::string& path, const std::string& bytes);  // creates missing folders
std::string ReadFile(const std::string& path);                      // fails the test when unreadable
// True once the file exists, waiting at most a minute for another process to make it. One whose content is read
// must be made whole before it shows: written aside, then renamed.
bool WaitForFile(const std::string& path);
std::string RandomBytes(size_t count, uint32_t seed);
// The permission bits of path itself (a link is not followed); fails the test when it is missing.
mode_t Mode(const std::string& path);
// The names in folder, sorted; none when it is missing.
std::vector<std::string> NamesIn(const std::string& folder);
std::string TestDataPath(const std::string& relative);  // under tests/data
// An id no process has: that of a child that has ended and been reaped.
pid_t GoneProcessId();

// A child of the test that does first what it is given (in the child alone), then waits until it is killed; it
// goes with the test too (a first that changes the child's ids follows the parent again: FollowParent). It is killed
// and reaped when the object goes.
class WaitingChild {
public:
    explicit WaitingChild(const std::function<void()>& first);
    ~WaitingChild() { End(); }
    WaitingChild(const WaitingChild&) = delete;
    WaitingChild& operator=(const WaitingChild&) = delete;

    pid_t Pid() const { return pid_; }
    // Kills it and waits until it has ended, leaving it unreaped: its id then names a zombie.
    void Kill() const;
    // Kills and reaps it.
    void End();

private:
    pid_t pid_ = -1;
};

}  // namespace tarvo::test
