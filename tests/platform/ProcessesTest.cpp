/*
 * Tests starting programs and the named mutex. StartHelper and FinishHelper run the helper
 * program, whose first argument picks what it does, and return its exit code. The tests check that
 * arguments arrive unchanged, that exit codes come back, and that missing programs fail.
 * StartXdgOpen must get an absolute path as one argument and hand on no descriptor above the
 * standard three. For the mutex, a second holder is told it exists, in this process or another,
 * until the holder closes it or ends. Children started meanwhile do not keep it. The helper
 * creates a ready file and waits for the test to write a release file.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "platform/win/Mutex.h"
#include "platform/win/Processes.h"
#include "tests/platform/HelperProcess.h"
#include "tests/support/StandInProgram.h"
#include "tests/support/TestEnvironment.h"

namespace {

using namespace tarvo::test;

class ProcessesTest : public TarvoTest {};

// Splits at each NUL and drops anything after the last one; "a\0\0b\0" gives {"a", "", "b"}, so
// empty arguments survive.
std::vector<std::string> SplitNul(const std::string& s) {
    std::vector<std::string> parts;
    for (size_t start = 0, end; (end = s.find('\0', start)) != std::string::npos; start = end + 1)
        parts.push_back(s.substr(start, end - start));
    return parts;
}

TEST_F(ProcessesTest, ArgumentsArriveAsGiven) {
    std::string out = sandbox().work + "args";
    // Text that a shell would split, unquote, expand or run, plus an empty and a non-ASCII
    // argument, must each arrive byte for byte.
    std::vector<std::string> args = {"two words", "\"quoted\"", "", "$HOME", "*", "; ls", "日本語"};
    std::vector<std::string> call = {"args", out};
    call.insert(call.end(), args.begin(), args.end());
    EXPECT_EQ(FinishHelper(StartHelper(call)), 0);
    EXPECT_EQ(SplitNul(ReadFile(out)), args);
}

TEST_F(ProcessesTest, ExitCodesAndMissingPrograms) {
    win::HANDLE p = StartHelper({"exit", "7"});
    EXPECT_EQ(FinishHelper(p), 7);
    win::PROCESS_INFORMATION info;
    EXPECT_FALSE(win::CreateProcessA({sandbox().work + "no-such-program"}, nullptr, &info));
    // A missing program is reported as file-not-found; an empty command line fails as well.
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(win::CreateProcessA({}, nullptr, &info));
    // A handle that no start returned makes the wait fail.
    EXPECT_EQ(win::WaitForSingleObject(0x7777, 0), win::WAIT_FAILED);
}

TEST_F(ProcessesTest, XdgOpenGetsTheAbsolutePathAsOneArgument) {
    StandInProgram xdgOpen(sandbox().work, "xdg-open");
    std::string cwd = GetCurrentDir();
    // The relative text is resolved against the current folder, so the test moves into the sandbox
    // and back before checking.
    ASSERT_EQ(chdir(sandbox().work.c_str()), 0);
    bool started = win::StartXdgOpen("--help \"a\" b");
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    ASSERT_TRUE(started);
    // One argument recorded: the work folder joined with the whole text, with its spaces and
    // quotes kept.
    EXPECT_EQ(xdgOpen.Recorded(), "1|" + sandbox().work + "--help \"a\" b|");
    EXPECT_FALSE(win::StartXdgOpen(""));
}

// A descriptor that a program would pass on, as a shell's `exec 9>file` leaves it; far above those a shell
// opens for itself.
int InheritableDescriptor(const std::string& path) {
    WriteFile(path, "");
    // Opened without close-on-exec, so it would pass to children unless the starter closes it.
    const int fd = ::open(path.c_str(), O_RDONLY);
    // F_DUPFD gives the lowest free descriptor of at least 100; closing the original leaves only
    // that high copy open.
    const int high = ::fcntl(fd, F_DUPFD, 100);
    ::close(fd);
    return high;
}

// Started programs hold the standard three descriptors only: a lock the starter holds (the demo's) must not
// live on in the file manager that xdg-open leaves running.
TEST_F(ProcessesTest, StartedProgramsInheritOnlyTheStandardDescriptors) {
    const int held = InheritableDescriptor(sandbox().work + "held");
    ASSERT_GE(held, 100);
    const std::string listed = sandbox().work + "fds";
    EXPECT_EQ(FinishHelper(StartHelper({"descriptors", listed})), 0);
    std::istringstream fds(ReadFile(listed));
    int fd = 0, count = 0;
    // Each descriptor the helper listed must be 0, 1 or 2; the count cap bounds the loop.
    while (fds >> fd && ++count < 1000)
        EXPECT_LT(fd, 3) << "the helper was started with descriptor " << fd;

    StandInProgram xdgOpen(sandbox().work, "xdg-open");
    ASSERT_TRUE(win::StartXdgOpen(sandbox().work));
    EXPECT_NE(xdgOpen.Recorded(), "");
    // The descriptor still open here must not have reached the program that xdg-open runs.
    EXPECT_FALSE(xdgOpen.HeldDescriptor(held));
    ::close(held);
}

class MutexTest : public TarvoTest {};

TEST_F(MutexTest, SecondHolderIsToldItExists) {
    win::HANDLE first = win::CreateMutexA(nullptr, win::TRUE, "Tarvo_Mutex");
    ASSERT_NE(first, 0u);
    EXPECT_EQ(win::GetLastError(), win::ERROR_SUCCESS);
    win::HANDLE second = win::CreateMutexA(nullptr, win::TRUE, "Tarvo_Mutex");
    // A second create on a held name still returns a handle and reports that the name already
    // exists.
    EXPECT_NE(second, 0u);
    EXPECT_EQ(win::GetLastError(), win::ERROR_ALREADY_EXISTS);
    // A name containing a backslash is accepted and is distinct from Tarvo_Mutex.
    win::CreateMutexA(nullptr, win::TRUE, "Other\\Name");
    EXPECT_EQ(win::GetLastError(), win::ERROR_SUCCESS);
    EXPECT_TRUE(win::CloseHandle(second));
    EXPECT_TRUE(win::CloseHandle(first));
    // Once both handles are closed, the name is free again.
    win::HANDLE again = win::CreateMutexA(nullptr, win::TRUE, "Tarvo_Mutex");
    EXPECT_EQ(win::GetLastError(), win::ERROR_SUCCESS);
    win::CloseHandle(again);
}

TEST_F(MutexTest, HeldByAnotherProcessUntilItEnds) {
    std::string ready = sandbox().work + "ready", release = sandbox().work + "release";
    win::HANDLE child = StartHelper({"hold-mutex", "Tarvo_Mutex", ready, release});
    // Waits until the child holds the mutex before probing it.
    ASSERT_TRUE(WaitForFile(ready));
    win::HANDLE h = win::CreateMutexA(nullptr, win::TRUE, "Tarvo_Mutex");
    EXPECT_EQ(win::GetLastError(), win::ERROR_ALREADY_EXISTS);
    win::CloseHandle(h);
    WriteFile(release, "");
    // After the child has ended, the name is free again without the child closing anything.
    EXPECT_EQ(FinishHelper(child), 0);
    h = win::CreateMutexA(nullptr, win::TRUE, "Tarvo_Mutex");
    EXPECT_EQ(win::GetLastError(), win::ERROR_SUCCESS);
    win::CloseHandle(h);
}

TEST_F(MutexTest, ProgramsStartedMeanwhileDoNotKeepIt) {
    win::HANDLE h = win::CreateMutexA(nullptr, win::TRUE, "Tarvo_Mutex");
    ASSERT_EQ(win::GetLastError(), win::ERROR_SUCCESS);
    std::string ready = sandbox().work + "ready", release = sandbox().work + "release";
    win::HANDLE child = StartHelper({"wait", ready, release});
    ASSERT_TRUE(WaitForFile(ready));
    win::CloseHandle(h);
    // Were the lock file inherited, the running child would still hold the lock.
    win::HANDLE again = win::CreateMutexA(nullptr, win::TRUE, "Tarvo_Mutex");
    // Success shows that the child started meanwhile did not keep the mutex after this process
    // closed its handle.
    EXPECT_EQ(win::GetLastError(), win::ERROR_SUCCESS);
    win::CloseHandle(again);
    WriteFile(release, "");
    EXPECT_EQ(FinishHelper(child), 0);
}

TEST_F(MutexTest, RefusedWithAnUnsafeTemporaryFolder) {
    std::filesystem::create_directory(sandbox().work + "elsewhere");
    std::filesystem::create_directory_symlink(sandbox().work + "elsewhere",
                                              sandbox().tmp + "tarvo-" + std::to_string(geteuid()));
    EXPECT_EQ(win::CreateMutexA(nullptr, win::TRUE, "Tarvo_Mutex"), 0u);
    // The mutex depends on that folder: with it refused, there is no handle and access is denied.
    EXPECT_EQ(win::GetLastError(), win::ERROR_ACCESS_DENIED);
}

}  // namespace
