// The sandboxes killed test processes leave in the temporary folder go with a later sweep, and nothing else does: not
// the sandbox of a process that runs, not a folder without the tests' mark, not one holding another's files, and
// nothing outside it. A folder of the test's own stands in for /tmp.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/PrivateProcesses.h"
#include "tests/support/SandboxSweep.h"
#include "tests/support/SessionIds.h"
#include "tests/support/TestEnvironment.h"

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;

using Names = std::vector<std::string>;
using CleanUp = SharedRunFolder::CleanUp;

bool Mentions(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

// The lines of text, sorted.
std::vector<std::string> Lines(const std::string& text) {
    Names lines;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    std::sort(lines.begin(), lines.end());
    return lines;
}

// What a child writes into the pipe until it closes it; the pipe is closed then.
std::string ReadAll(int fd) {
    std::string all;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        all.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return all;
}

// The path of a sandbox as a sweep tells it, without the slash MakeSandbox ends it with.
std::string Told(const std::string& sandbox) {
    return sandbox.substr(0, sandbox.size() - 1);
}

std::string NameOf(const std::string& sandbox) {
    return fs::path(Told(sandbox)).filename();
}

// Processes as /proc shows them, but one whose entry cannot be read.
std::function<ProcessLook(pid_t)> Unreadable(pid_t unreadable, int error) {
    return [unreadable, error](pid_t pid) {
        if (pid != unreadable)
            return LookUpProcess(pid);
        ProcessLook look;
        look.error = error;
        return look;
    };
}

class SandboxSweepTest : public TarvoTest {
protected:
    void SetUp() override {
        TarvoTest::SetUp();
        base = sandbox().work + "tmp";
        outside = sandbox().work + "outside/";
        fs::create_directories(base);
        WriteFile(outside + "kept", "not the sandbox's");
        // A run that keeps its sandboxes still has these tests sweep; the variable is back for the sandbox's end.
        if (const char* keep = std::getenv("TARVO_KEEP_SANDBOX"))
            kept = keep;
        ::unsetenv("TARVO_KEEP_SANDBOX");
    }
    void TearDown() override {
        if (!kept.empty())
            ::setenv("TARVO_KEEP_SANDBOX", kept.c_str(), 1);
        TarvoTest::TearDown();
    }

    // A sandbox under base of the process owner names, holding what a test's does.
    std::string Make(const SandboxOwner& owner) {
        std::string why;
        const std::string made = MakeSandbox(base, owner, why);
        EXPECT_NE(made, "") << why;
        Fill(made);
        return made;
    }
    static void Fill(const std::string& made) {
        for (const char* file : {"process/machine/registry/user.reg", "process/home/.config/tarvo", "case1/work/a"})
            WriteFile(made + file, "a test's");
        fs::create_directories(made + "case1/tmp/empty");
    }
    static SandboxOwner GoneOwner() { return {{GoneProcessId(), 12345, ProcPidNamespace().value()}, ::geteuid()}; }
    // This process, as the sweep's /proc shows it.
    static SandboxOwner Me() { return {ThisProcess().value(), ::geteuid()}; }
    CleanUp Sweep(const std::function<ProcessLook(pid_t)>& lookUp = LookUpProcess) const {
        return RemoveSandboxesLeftBehind(base, lookUp);
    }
    void ExpectOutsideUntouched() const { EXPECT_EQ(ReadFile(outside + "kept"), "not the sandbox's"); }

    std::string base;     // standing in for /tmp
    std::string outside;  // beside it
    std::string kept;     // TARVO_KEEP_SANDBOX as the run set it
};

// A child that makes its sandbox as a test program does, tells where, and runs until it is killed.
class SandboxHolder {
public:
    explicit SandboxHolder(const std::string& base) {
        int told[2];
        if (::pipe(told) != 0)
            return;
        child_ = std::make_unique<WaitingChild>([&] {
            ::close(told[0]);
            std::string why;
            const std::optional<ProcessIdentity> me = ThisProcess();
            const std::string made = me ? MakeSandbox(base, {*me, ::geteuid()}, why) : "";
            [[maybe_unused]] ssize_t n = ::write(told[1], made.data(), made.size());
            ::close(told[1]);
        });
        ::close(told[1]);
        sandbox_ = ReadAll(told[0]);
    }

    const std::string& Sandbox() const { return sandbox_; }
    // Kills the child and waits until it has ended, leaving it a zombie.
    void Kill() const {
        if (child_)
            child_->Kill();
    }

private:
    std::unique_ptr<WaitingChild> child_;
    std::string sandbox_;
};

// A process killed by SIGKILL cannot remove its sandbox; the next sweep does, once the process has ended, even before
// its parent has reaped it. The sandbox of a process that runs, this one's among them, stays and is not told of.
TEST_F(SandboxSweepTest, TheSandboxOfAKilledProcessGoesThatOfARunningOneStays) {
    const std::string mine = Make(Me());
    EXPECT_EQ(Mode(mine), 0700u);
    SandboxHolder holder(base);
    ASSERT_NE(holder.Sandbox(), "");
    Fill(holder.Sandbox());
    const Names both = NamesIn(base);
    ASSERT_EQ(both.size(), 2u);

    CleanUp cleanUp = Sweep();
    EXPECT_EQ(cleanUp.removed + cleanUp.kept, "");
    EXPECT_EQ(NamesIn(base), both);

    holder.Kill();
    cleanUp = Sweep();
    EXPECT_EQ(cleanUp.removed, Told(holder.Sandbox()) + "\n");
    EXPECT_EQ(cleanUp.kept, "");
    EXPECT_EQ(NamesIn(base), Names{NameOf(mine)});
    EXPECT_EQ(NamesIn(mine), (Names{kSandboxMark, "case1", "process"}));
}

// A program killed between making its sandbox and marking it leaves it empty, or with the mark written aside: once
// long unchanged (no program takes that long to mark its own) it goes; anything more in it, or another user's, or
// a young one, stays untold.
TEST_F(SandboxSweepTest, ASandboxLeftUnmarkedAtItsBirthGoesOnceLongUnchanged) {
    const auto made = [&](const std::string& name, const std::vector<std::string>& files, bool old) {
        const std::string folder = base + "/tarvo-test-" + name;
        fs::create_directory(folder);
        for (const std::string& file : files)
            WriteFile(folder + "/" + file, "pid 1\n");
        if (old) {
            const timespec twoMinutesAgo[2] = {{std::time(nullptr) - 120, 0}, {std::time(nullptr) - 120, 0}};
            EXPECT_EQ(::utimensat(AT_FDCWD, folder.c_str(), twoMinutesAgo, 0), 0);
        }
        return folder;
    };
    const std::string empty = made("Empty1", {}, true);
    const std::string halfMarked = made("Aside1", {std::string(kSandboxMark) + ".new"}, true);
    const std::string young = made("Young1", {}, false);
    const std::string holding = made("Files1", {"precious"}, true);
    std::string why;
    const std::optional<SessionIds> another = IdsToGiveAway(why);
    if (another) {  // only root gives a folder away
        ASSERT_EQ(::chown(made("Other1", {}, true).c_str(), another->uid, another->gid), 0);
    }

    const CleanUp cleanUp = Sweep();
    EXPECT_TRUE(cleanUp.removed == empty + "\n" + halfMarked + "\n" ||
                cleanUp.removed == halfMarked + "\n" + empty + "\n")
        << cleanUp.removed;
    EXPECT_EQ(cleanUp.kept, "");
    Names stay{"tarvo-test-Files1", "tarvo-test-Young1"};
    if (another)
        stay.insert(stay.begin() + 1, "tarvo-test-Other1");
    EXPECT_EQ(NamesIn(base), stay);
    EXPECT_EQ(ReadFile(holding + "/precious"), "pid 1\n");
}

// Only a process that is certainly gone leaves its sandbox to the sweep: none has its id, or the one that has it
// started at another time. One that /proc cannot tell of keeps it, and the sweep says why. TARVO_KEEP_SANDBOX keeps
// them all.
TEST_F(SandboxSweepTest, ASandboxGoesOnlyWhenItsOwnerIsCertainlyGone) {
    SandboxOwner reused = Me();
    ++reused.process.startTime;
    const std::string gone = Make(GoneOwner()), another = Make(reused);
    ::setenv("TARVO_KEEP_SANDBOX", "1", 1);
    CleanUp cleanUp = Sweep();
    ::unsetenv("TARVO_KEEP_SANDBOX");
    EXPECT_EQ(cleanUp.removed + cleanUp.kept, "");
    EXPECT_EQ(NamesIn(base).size(), 2u);

    cleanUp = Sweep();
    Names removed{Told(gone), Told(another)};
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(Lines(cleanUp.removed), removed);
    EXPECT_EQ(cleanUp.kept, "");
    EXPECT_EQ(NamesIn(base), Names{});

    const SandboxOwner hidden = GoneOwner();
    const std::string unknown = Make(hidden);
    cleanUp = Sweep(Unreadable(hidden.process.pid, EMFILE));
    EXPECT_EQ(cleanUp.removed, "");
    EXPECT_TRUE(Mentions(cleanUp.kept, Told(unknown) + " stays") && Mentions(cleanUp.kept, std::strerror(EMFILE)))
        << cleanUp.kept;
    EXPECT_EQ(NamesIn(base), Names{NameOf(unknown)});
    EXPECT_EQ(Sweep().removed, Told(unknown) + "\n");
}

// A folder is looked into only when it is named as the tests name their sandboxes and bears a mark written as they
// write it: anything else stays as it is, untold, and so does whatever a link there points to.
TEST_F(SandboxSweepTest, WhatDoesNotBearTheTestsMarkIsNotLookedInto) {
    const std::string mark = kSandboxMark;
    const std::string good = Make(GoneOwner());
    const std::string goodMark = ReadFile(good + mark);
    fs::remove_all(good);
    const std::string pid = std::to_string(GoneProcessId()), space = std::to_string(ProcPidNamespace().value()),
                      uid = std::to_string(::geteuid());
    const auto markOf = [](const std::string& pid, const std::string& started, const std::string& space,
                           const std::string& uid) {
        return "pid " + pid + "\nstarted " + started + "\npidns " + space + "\nuid " + uid + "\n";
    };
    const Names malformed{"",
                          "pid " + pid + "\n",
                          markOf(pid, "12345", space, uid) + "more\n",
                          markOf(pid, "12345", space, "x"),
                          markOf("-" + pid, "12345", space, uid),
                          markOf("0", "12345", space, uid),
                          markOf(pid, "-1", space, uid),
                          markOf(pid, "12345", "-" + space, uid),
                          markOf(pid, "12345", space, "4294967296"),
                          markOf("99999999999", "12345", space, uid),
                          markOf(" " + pid, "12345", space, uid),
                          "pid " + pid + "\nstarted 12345\nuid " + uid + "\n",  // without its namespace
                          goodMark + std::string(200, '\n')};
    for (const std::string& text : malformed)
        WriteFile(Make(GoneOwner()) + mark, text);
    const std::string unmarked = Make(GoneOwner());
    fs::remove(unmarked + mark);
    const std::string markIsAFolder = Make(GoneOwner());
    fs::remove(markIsAFolder + mark);
    fs::create_directory(markIsAFolder + mark);
    const std::string markIsALink = Make(GoneOwner());
    WriteFile(outside + "mark", goodMark);
    fs::remove(markIsALink + mark);
    fs::create_symlink(outside + "mark", markIsALink + mark);
    for (const char* name : {"tarvo-test-abc12", "tarvo-test-abc1234", "tarvo-test-abc_12", "other-abc123"}) {
        Fill(base + "/" + name + "/");
        WriteFile(base + "/" + name + "/" + mark, goodMark);
    }
    const std::string linkedAway = outside + "tarvo-test-linked";
    WriteFile(linkedAway + "/" + mark, goodMark);
    fs::create_directory_symlink(linkedAway, base + "/tarvo-test-Link00");
    WriteFile(base + "/tarvo-test-File00", goodMark);
    const Names all = NamesIn(base);
    ASSERT_EQ(all.size(), malformed.size() + 3 + 4 + 2);

    const CleanUp cleanUp = Sweep();
    EXPECT_EQ(cleanUp.removed + cleanUp.kept, "");
    EXPECT_EQ(NamesIn(base), all);
    EXPECT_EQ(NamesIn(linkedAway), Names{mark});
    EXPECT_EQ(NamesIn(markIsAFolder).size(), 3u);
}

// Whatever a test made in its sandbox, or an FTP server it ran as one of the tests' ids, goes with it; a link goes as a
// link, and what it points to outside stays, as does the file a hard link shares.
TEST_F(SandboxSweepTest, ALinkOutOfTheSandboxGoesAsALinkItsTargetStays) {
    const std::string made = Make(GoneOwner());
    fs::create_directory_symlink(outside, made + "case1/work/folder-link");
    fs::create_symlink(outside + "kept", made + "case1/work/file-link");
    fs::create_symlink(outside + "missing", made + "dangling");
    fs::create_hard_link(outside + "kept", made + "case1/hard-link");
    ASSERT_EQ(::mkfifo((made + "case1/fifo").c_str(), 0600), 0);
    const CleanUp cleanUp = Sweep();
    EXPECT_EQ(cleanUp.removed, Told(made) + "\n");
    EXPECT_EQ(cleanUp.kept, "");
    EXPECT_EQ(NamesIn(base), Names{});
    EXPECT_EQ(NamesIn(outside), Names{"kept"});
    ExpectOutsideUntouched();
}

// A file of another user's in a sandbox is none of the tests' making: the sandbox stays whole and the sweep says
// which file it is, and how to remove it once that is seen to. Another program's ids are not the tests' own for it:
// that program is this one, whose ids a sweep of its own sandbox knows for the tests' (next test), so that killed
// meanwhile, it leaves nothing a later run must keep.
TEST_F(SandboxSweepTest, ASandboxHoldingAnotherUsersFileStaysAndSaysWhich) {
    std::string why;
    const std::optional<SessionIds> another = IdsToGiveAway(why);
    if (!another)
        GTEST_SKIP() << why;
    const std::string made = Make(GoneOwner());
    const std::string file = made + "case1/work/upload";
    WriteFile(file, "written by an FTP server");
    ASSERT_EQ(::lchown(file.c_str(), another->uid, another->gid), 0);
    const Names found = NamesIn(made + "case1/work");
    CleanUp cleanUp = Sweep();
    EXPECT_EQ(cleanUp.removed, "");
    EXPECT_TRUE(Mentions(cleanUp.kept, Told(made) + " stays") && Mentions(cleanUp.kept, file) &&
                Mentions(cleanUp.kept, std::to_string(another->uid)) &&
                Mentions(cleanUp.kept, "rm -rf --one-file-system -- '" + Told(made) + "'"))
        << cleanUp.kept;
    EXPECT_EQ(NamesIn(made + "case1/work"), found);
    EXPECT_EQ(NamesIn(made + "process"), (Names{"home", "machine"}));
    fs::remove_all(made);

    const std::string top = Make(GoneOwner());
    ASSERT_EQ(::chown(Told(top).c_str(), another->uid, another->gid), 0);
    cleanUp = Sweep();
    EXPECT_TRUE(Mentions(cleanUp.kept, Told(top) + " stays") && Mentions(cleanUp.kept, "rm -rf")) << cleanUp.kept;
    EXPECT_EQ(NamesIn(top).size(), 3u);
}

// A test that needs a file of another user's gives it to the ids IdsToGiveAway names, those the program's FTP servers
// run as: should the program be killed meanwhile, a later sweep still removes its sandbox, that file and all.
TEST_F(SandboxSweepTest, AFileATestGaveAwayKeepsNoSandboxOfItsProgram) {
    std::string why;
    const std::optional<SessionIds> given = IdsToGiveAway(why);
    if (!given)
        GTEST_SKIP() << why;
    const SandboxOwner program{ThisProgram().value(), ::geteuid()};
    const std::string made = Make(program);
    const std::string file = made + "case1/work/given";
    WriteFile(file, "another user's");
    ASSERT_EQ(::lchown(file.c_str(), given->uid, given->gid), 0);
    const auto killed = [](pid_t) {
        ProcessLook look;
        look.found = ProcessLook::Found::Gone;
        return look;
    };
    const CleanUp cleanUp = RemoveSandboxesLeftBehind(base, killed, program.process.pidNamespace);
    EXPECT_EQ(cleanUp.removed, Told(made) + "\n");
    EXPECT_EQ(cleanUp.kept, "");
}

// A sandbox marked as another user's, whose owner is gone, is that user's to clear: the sweep names it and how to
// remove it, writes nothing into it and opens nothing there, so a pipe or a link where the mark is written aside,
// and that user's process filling the sandbox meanwhile, hold it up no moment.
TEST_F(SandboxSweepTest, AnotherUsersSandboxIsNamedAndNeverWrittenInto) {
    std::string why;
    const std::optional<SessionIds> another = IdsToGiveAway(why);
    if (!another)
        GTEST_SKIP() << why;
    SandboxOwner owner = GoneOwner();
    owner.uid = another->uid;
    const std::string made = Make(owner);
    ASSERT_EQ(::mkfifo((made + kSandboxMark + ".new").c_str(), 0600), 0);
    for (const auto& entry : fs::recursive_directory_iterator(made))
        ASSERT_EQ(::lchown(entry.path().c_str(), another->uid, another->gid), 0);
    ASSERT_EQ(::chown(made.c_str(), another->uid, another->gid), 0);
    // Its user's process goes on making files in it, and a pipe where the mark is written aside.
    for (const std::string& above : {sandbox().top, sandbox().root, sandbox().work, base})
        ASSERT_EQ(::chmod(above.c_str(), 0711), 0);
    const std::string aside = made + kSandboxMark + ".new";
    WaitingChild filling([&] {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(another->gid, another->gid, another->gid) != 0 ||
            ::setresuid(another->uid, another->uid, another->uid) != 0)
            ::_exit(1);
        for (int i = 0; i < 100000; ++i) {
            ::mkfifo(aside.c_str(), 0600);
            const int fd = ::open((made + "case1/more" + std::to_string(i % 100)).c_str(), O_WRONLY | O_CREAT, 0600);
            if (fd >= 0)
                ::close(fd);
            ::usleep(1000);
        }
    });

    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    const pid_t sweeper = ::fork();
    if (sweeper == 0) {
        ::close(told[0]);
        const std::string kept = Sweep().kept;
        [[maybe_unused]] ssize_t n = ::write(told[1], kept.data(), kept.size());
        ::_exit(0);
    }
    ASSERT_GT(sweeper, 0);
    ::close(told[1]);
    pollfd answer{told[0], POLLIN, 0};
    const bool ended = ::poll(&answer, 1, 20000) == 1;
    ::kill(sweeper, SIGKILL);
    ::waitpid(sweeper, nullptr, 0);
    const std::string kept = ReadAll(told[0]);
    filling.End();
    ASSERT_TRUE(ended) << "the sweep was held up";
    EXPECT_TRUE(Mentions(kept, Told(made) + " stays") && Mentions(kept, std::to_string(another->uid)) &&
                Mentions(kept, "rm -rf"))
        << kept;
    for (const auto& entry : fs::recursive_directory_iterator(made)) {
        struct stat s {};
        ASSERT_EQ(::lstat(entry.path().c_str(), &s), 0);
        EXPECT_EQ(s.st_uid, another->uid) << entry.path() << " was written by the sweep";
    }
    EXPECT_EQ(fs::symlink_status(aside).type(), fs::file_type::fifo);
}

// A process id means something only in its own pid namespace: a mark of another namespace is left alone, untold,
// whatever process this /proc shows by that id; and so is every mark where the sweep cannot tell its own namespace.
TEST_F(SandboxSweepTest, AMarkOfAnotherPidNamespaceIsLeftAlone) {
    SandboxOwner elsewhere = GoneOwner();
    ++elsewhere.process.pidNamespace;
    SandboxOwner firstThere = Me();
    firstThere.process.pid = 1;
    ++firstThere.process.pidNamespace;
    const std::string gone = Make(elsewhere), first = Make(firstThere), here = Make(GoneOwner());
    CleanUp cleanUp = RemoveSandboxesLeftBehind(base, LookUpProcess, std::nullopt);
    EXPECT_EQ(cleanUp.removed + cleanUp.kept, "");
    EXPECT_EQ(NamesIn(base).size(), 3u);

    cleanUp = Sweep();
    EXPECT_EQ(cleanUp.removed, Told(here) + "\n");
    EXPECT_EQ(cleanUp.kept, "");
    Names stay{NameOf(gone), NameOf(first)};
    std::sort(stay.begin(), stay.end());
    EXPECT_EQ(NamesIn(base), stay);
}

// A program started in a pid namespace of its own (a container's, one made by unshare) marks its sandbox with the
// ids it has there, "pid 1" among them: a sweep from outside, where another process has that id, leaves it be while
// the program runs.
TEST_F(SandboxSweepTest, ARunningProgramsSandboxMarkedInAnotherPidNamespaceStays) {
    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    WaitingChild outside([&] {
        ::close(told[0]);
        if (::unshare(CLONE_NEWPID) != 0) {
            const std::string skip = std::string("skip: no pid namespace can be made here: ") + std::strerror(errno);
            [[maybe_unused]] ssize_t n = ::write(told[1], skip.data(), skip.size());
            ::_exit(0);
        }
        if (::fork() != 0) {
            ::close(told[1]);
            return;
        }
        // The program, first in its namespace, with a /proc that shows it so.
        std::string made;
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            ::mount("proc", "/proc", "proc", 0, nullptr) == 0) {
            std::string why;
            const std::optional<ProcessIdentity> me = ThisProcess();
            made = me ? MakeSandbox(base, {*me, ::geteuid()}, why) : "";
        }
        [[maybe_unused]] ssize_t n = ::write(told[1], made.data(), made.size());
        ::close(told[1]);
        for (;;)
            ::pause();
    });
    ::close(told[1]);
    const std::string made = ReadAll(told[0]);
    if (made.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << made.substr(6)
                     << " (AMarkOfAnotherPidNamespaceIsLeftAlone shows the rule on marks written out)";
    ASSERT_NE(made, "");
    Fill(made);
    EXPECT_EQ(ReadFile(made + kSandboxMark).rfind("pid 1\n", 0), 0u) << ReadFile(made + kSandboxMark);
    const CleanUp cleanUp = Sweep();
    EXPECT_EQ(cleanUp.removed + cleanUp.kept, "");
    EXPECT_EQ(NamesIn(base), Names{NameOf(made)});
    outside.End();
}

// A file system mounted in a sandbox, another or a folder of the same one bound there, is not gone into: the sandbox
// stays, told of, until the mount has gone. The mount is made in a child's own mount namespace, which goes with it.
TEST_F(SandboxSweepTest, AMountInASandboxIsNotCrossed) {
    for (const bool bind : {true, false}) {
        SCOPED_TRACE(bind ? "a folder bound" : "a file system mounted");
        const std::string made = Make(GoneOwner());
        const std::string point = made + "case1/tmp/empty";
        int told[2];
        ASSERT_EQ(::pipe(told), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(told[0]);
            std::string result;
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                result = std::string("skip: no mount namespace can be made here: ") + std::strerror(errno);
            else if (bind ? ::mount(outside.c_str(), point.c_str(), nullptr, MS_BIND, nullptr) != 0
                          : ::mount("tmpfs", point.c_str(), "tmpfs", 0, "size=64k") != 0)
                result = std::string("skip: cannot mount: ") + std::strerror(errno);
            else
                result = Sweep().kept;
            [[maybe_unused]] ssize_t n = ::write(told[1], result.data(), result.size());
            ::_exit(0);
        }
        ASSERT_GT(child, 0);
        ::close(told[1]);
        const std::string kept = ReadAll(told[0]);
        ::waitpid(child, nullptr, 0);
        if (kept.rfind("skip: ", 0) == 0)
            GTEST_SKIP() << kept.substr(6);
        EXPECT_TRUE(Mentions(kept, Told(made) + " stays") && Mentions(kept, point)) << kept;
        EXPECT_EQ(NamesIn(made).size(), 3u);
        ExpectOutsideUntouched();
        EXPECT_EQ(Sweep().removed, Told(made) + "\n");
    }
}

// A sweep killed halfway leaves the mark until the last, so the next sweep knows the rest as the tests' and finishes
// it. Here the sweep is killed as soon as it has removed a file.
TEST_F(SandboxSweepTest, AHalfRemovedSandboxIsFinished) {
    const std::string made = Make(GoneOwner());
    fs::remove_all(made + "process");
    fs::remove_all(made + "case1/work");
    EXPECT_EQ(Sweep().removed, Told(made) + "\n");

    constexpr int kFiles = 4000;
    const std::string half = Make(GoneOwner());
    const std::string many = half + "case1/many/";
    for (int i = 0; i < kFiles; ++i)
        WriteFile(many + std::to_string(i), "");
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, many.c_str(), IN_DELETE), 0);
    const pid_t sweeper = ::fork();
    if (sweeper == 0) {
        Sweep();
        ::_exit(0);
    }
    ASSERT_GT(sweeper, 0);
    pollfd removal{watch, POLLIN, 0};
    const bool started = ::poll(&removal, 1, 60000) == 1;
    ::kill(sweeper, SIGKILL);
    ::waitpid(sweeper, nullptr, 0);
    ::close(watch);
    EXPECT_TRUE(started);
    if (fs::exists(half)) {
        EXPECT_TRUE(fs::exists(half + kSandboxMark)) << NamesIn(many).size() << " files left without the mark";
    }
    const CleanUp cleanUp = Sweep();
    EXPECT_EQ(cleanUp.kept, "");
    EXPECT_EQ(NamesIn(base), Names{});
}

// Test runs that end together sweep together: every sandbox goes, each told once, and no sweep fails because another
// removed something first.
TEST_F(SandboxSweepTest, SweepsAtOnceRemoveEachSandboxOnce) {
    constexpr int kSandboxes = 6;
    constexpr int kSweeps = 4;
    Names made;
    for (int i = 0; i < kSandboxes; ++i) {
        made.push_back(Told(Make(GoneOwner())));
        for (int j = 0; j < 50; ++j)
            WriteFile(made.back() + "/case1/work/" + std::to_string(j), "a test's");
    }
    std::sort(made.begin(), made.end());
    std::vector<CleanUp> cleanUps(kSweeps);
    std::vector<std::thread> sweeps;
    for (CleanUp& cleanUp : cleanUps)
        sweeps.emplace_back([&] { cleanUp = Sweep(); });
    for (std::thread& sweep : sweeps)
        sweep.join();
    std::string removed;
    for (const CleanUp& cleanUp : cleanUps) {
        EXPECT_EQ(cleanUp.kept, "");
        removed += cleanUp.removed;
    }
    EXPECT_EQ(Lines(removed), made);
    EXPECT_EQ(NamesIn(base), Names{});
}

}  // namespace
}  // namespace tarvo::test
