// The session user the FTP servers run their sessions as: made for the process with a password and ids of its own,
// which no account of the machine, no other test program and no running process has; listed only in the program's
// own account files, never in the machine's; and no way into the test's other files for it or anyone else.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "tests/support/PrivateAccountFiles.h"
#include "tests/support/PrivateProcesses.h"
#include "tests/support/ProcessTable.h"
#include "tests/support/SessionAccount.h"
#include "tests/support/SessionIds.h"
#include "tests/support/TestEnvironment.h"

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;

class SessionAccountTest : public TarvoTest {
protected:
    void SetUp() override {
        TarvoTest::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "only root runs sessions as another user";
    }
};

bool KnownToTheNameService(uid_t uid, gid_t gid) {
    return ::getpwuid(uid) != nullptr || ::getgrgid(gid) != nullptr;
}

// Whether the process runs as uid: its folder in /proc is then that user's.
bool RunsAs(pid_t pid, uid_t uid) {
    struct stat s {};
    return ::stat(("/proc/" + std::to_string(pid)).c_str(), &s) == 0 && s.st_uid == uid;
}

// A child that runs as the ids until it is ended, as a server's session does.
class SessionProcess : public WaitingChild {
public:
    SessionProcess(uid_t uid, gid_t gid)
        : WaitingChild([uid, gid, parent = ::getpid()] {
              if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0 ||
                  !FollowParent(parent))
                  ::_exit(1);
          }) {
        for (int look = 0; Pid() > 0 && look < 1000 && !RunsAs(Pid(), uid); ++look)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
};

// The program's own: that of the process it was started as, the one the machine outside its namespace knows.
ProcessIdentity Program() {
    return ThisProgram().value();
}

TEST_F(SessionAccountTest, OneUserPerProgramWithAPasswordAndIdsOfItsOwn) {
    const std::string machineBefore = AccountFileBytes(MachineAccountFolder());
    std::string why;
    auto first = SessionAccount::Acquire(why);
    ASSERT_TRUE(first) << why;
    auto second = SessionAccount::Acquire(why);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->Name(), "tarvoftp" + std::to_string(Program().pid));
    EXPECT_EQ(first->Password().size(), 24u);
    EXPECT_EQ(first->Password().find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
              std::string::npos);
    EXPECT_EQ(first->Uid(), SessionIdsOf(Program().pid).uid);
    EXPECT_EQ(first->Gid(), SessionIdsOf(Program().pid).gid);
    EXPECT_TRUE(IsSessionId(first->Uid()));
    EXPECT_FALSE(KnownToTheNameService(first->Uid(), first->Gid())) << "no account stands behind the ids";

    const std::string password = first->Password();
    first.reset();
    second.reset();
    auto again = SessionAccount::Acquire(why);
    ASSERT_TRUE(again) << why;
    EXPECT_NE(again->Password(), password);
    EXPECT_EQ(again->Uid(), SessionIdsOf(Program().pid).uid);
    EXPECT_EQ(AccountFileBytes(MachineAccountFolder()), machineBefore);
}

std::string HolderProgram() {
    return fs::read_symlink("/proc/self/exe").parent_path() / "session_account_holder";
}

// A holder started with its standard output on a pipe, stopped when the object goes.
class Holder {
public:
    Holder() {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        const pid_t test = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            if (!FollowParent(test))
                ::_exit(1);
            ::dup2(out[1], STDOUT_FILENO);
            const std::string program = HolderProgram();
            ::execl(program.c_str(), program.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        output_ = ::fdopen(out[0], "r");
    }
    ~Holder() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (output_)
            std::fclose(output_);
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    // The ids it tells once its user is made; nullopt when it ends first.
    std::optional<SessionIds> Ids() {
        unsigned uid = 0, gid = 0;
        if (!output_ || std::fscanf(output_, "%u %u", &uid, &gid) != 2)
            return std::nullopt;
        return SessionIds{uid, gid};
    }

private:
    pid_t pid_ = -1;
    FILE* output_ = nullptr;
};

// Each program that starts servers takes ids of its own, so one's sessions never enter the folders another opened
// to its user, nor does one wait on another's processes.
TEST_F(SessionAccountTest, ProgramsRunningAtOnceGetIdsOfTheirOwn) {
    const std::string machineBefore = AccountFileBytes(MachineAccountFolder());
    std::string why;
    auto mine = SessionAccount::Acquire(why);
    ASSERT_TRUE(mine) << why;
    Holder one, two;
    const std::optional<SessionIds> first = one.Ids(), second = two.Ids();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->uid, second->uid);
    EXPECT_NE(first->gid, second->gid);
    for (const SessionIds& ids : {*first, *second}) {
        EXPECT_NE(ids.uid, mine->Uid());
        EXPECT_NE(ids.gid, mine->Gid());
        EXPECT_TRUE(IsSessionId(ids.uid) && IsSessionId(ids.gid));
        EXPECT_FALSE(KnownToTheNameService(ids.uid, ids.gid)) << "listed only in the holder's own view, if at all";
    }
    EXPECT_EQ(AccountFileBytes(MachineAccountFolder()), machineBefore);
}

// Ids that an account, a group, a range of subordinate ids or a running process has are never taken.
TEST_F(SessionAccountTest, IdsThatAreSomeoneElsesAreRefused) {
    const std::string etc = sandbox().work + "etc/";
    WriteFile(etc + "login.defs", "");
    const SessionIds free = SessionIdsOf(GoneProcessId());
    EXPECT_EQ(WhySessionIdsAreTaken(free, etc), "");
    EXPECT_EQ(WhySessionIdsAreInUse(free), "");

    EXPECT_NE(WhySessionIdsAreTaken({0, free.gid}, etc).find("account root"), std::string::npos);
    EXPECT_NE(WhySessionIdsAreTaken({free.uid, 0}, etc).find("group root"), std::string::npos);

    WriteFile(etc + "subgid", "someone:" + std::to_string(free.gid - 10) + ":65536\n");
    EXPECT_NE(WhySessionIdsAreTaken(free, etc).find(etc + "subgid"), std::string::npos);
    WriteFile(etc + "subgid", "");
    // A login.defs that lets useradd allot subordinate ids up there.
    WriteFile(etc + "login.defs", "# ids\nSUB_UID_MIN 100000\nSUB_UID_MAX 2000000000\n");
    EXPECT_NE(WhySessionIdsAreTaken(free, etc).find("login.defs"), std::string::npos);

    SessionProcess session(free.uid, free.gid);
    ASSERT_TRUE(RunsAs(session.Pid(), free.uid));
    EXPECT_NE(WhySessionIdsAreInUse(free).find("process " + std::to_string(session.Pid())), std::string::npos);
    EXPECT_NE(WhySessionIdsAreInUse({free.uid + 1, free.gid}).find("process"), std::string::npos) << "by its group";
}

// vsftpd logs its user in through PAM, which knows only accounts: in the program's own view of /etc the user is
// listed with its own ids, gone again with it, and the machine's files never see it.
TEST_F(SessionAccountTest, InTheProgramsOwnAccountFilesTheUserIsListedWithItsIdsAndGoesWithIt) {
    if (!AccountFilesArePrivate())
        GTEST_SKIP() << "the account files are the machine's here, and nothing is listed in those: "
                     << WhyAccountFilesAreShared()
                     << " (AccountDatabaseTest lists on a folder of its own, and the next test checks that the "
                        "machine's files stay as they are)";
    const std::string machineBefore = AccountFileBytes(MachineAccountFolder());
    std::string why;
    auto account = SessionAccount::Acquire(why);
    ASSERT_TRUE(account) << why;
    ASSERT_EQ(account->ListInAccountFiles(), "");
    ASSERT_EQ(account->ListInAccountFiles(), "") << "listed once";
    const AccountTables tables = ReadAccountTables("/etc/");
    const std::optional<LocalAccount> listed = tables.Find(account->Name());
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->uid, account->Uid());
    EXPECT_EQ(listed->gid, account->Gid());
    EXPECT_EQ(listed->shell, "/usr/sbin/nologin");
    EXPECT_EQ(listed->comment, SessionAccountComment(Program().pid, Program().startTime));
    EXPECT_TRUE(tables.HasPassword(account->Name(), account->Password()));
    const passwd* known = ::getpwuid(account->Uid());
    ASSERT_TRUE(known) << "the name service reads the program's own files";
    EXPECT_EQ(std::string(known->pw_name), account->Name());
    EXPECT_EQ(AccountFileBytes(MachineAccountFolder()), machineBefore);

    const std::string name = account->Name();
    account.reset();
    EXPECT_FALSE(ReadAccountTables("/etc/").Find(name));
    EXPECT_EQ(ReadAccountTables("/etc/").NamesIn(AccountFile::Group).size(),
              ReadAccountTables(MachineAccountFolder()).NamesIn(AccountFile::Group).size());
    EXPECT_EQ(AccountFileBytes(MachineAccountFolder()), machineBefore);
}

// With or without a view of its own, no test writes the machine's account files.
TEST_F(SessionAccountTest, TheMachinesAccountFilesAreNeverWritten) {
    const std::string machineBefore = AccountFileBytes(MachineAccountFolder());
    std::string why;
    auto account = SessionAccount::Acquire(why);
    ASSERT_TRUE(account) << why;
    const std::string listing = account->ListInAccountFiles();
    if (AccountFilesArePrivate()) {
        EXPECT_EQ(listing, "");
    } else {
        EXPECT_NE(listing.find("machine's"), std::string::npos) << listing;
    }
    account.reset();
    EXPECT_EQ(AccountFileBytes(MachineAccountFolder()), machineBefore);
}

// A stopped server's sessions may still be ending when the user is let go: nothing waits for them, while the next
// user made with the same ids waits until they have ended, and never for another program's.
TEST_F(SessionAccountTest, LettingTheUserGoNeverWaitsOnAProcess) {
    std::string why;
    auto account = SessionAccount::Acquire(why);
    ASSERT_TRUE(account) << why;
    if (AccountFilesArePrivate()) {
        ASSERT_EQ(account->ListInAccountFiles(), "");
    }
    const std::string name = account->Name();
    const uid_t uid = account->Uid();
    SessionProcess session(uid, account->Gid());
    ASSERT_TRUE(RunsAs(session.Pid(), uid));
    account.reset();
    EXPECT_TRUE(RunsAs(session.Pid(), uid));
    EXPECT_FALSE(ReadAccountTables("/etc/").Find(name));

    // Another program's session runs on meanwhile: its ids are not this program's.
    const SessionIds others = SessionIdsOf(::getppid());
    SessionProcess another(others.uid, others.gid);
    const pid_t stillEnding = session.Pid();
    std::thread ending([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        session.End();
    });
    auto again = SessionAccount::Acquire(why);
    const bool endedFirst = ProcessEnded(stillEnding);
    ending.join();
    ASSERT_TRUE(again) << why;
    EXPECT_TRUE(endedFirst) << "the user was made again while a session of the last one still ran";
    EXPECT_EQ(WhySessionIdsAreInUse(SessionIdsOf(Program().pid)), "");
    EXPECT_TRUE(RunsAs(another.Pid(), others.uid));
}

// Starts program in a process group of its own, sends the group signal after delay, and waits, at most a minute,
// until it and every process it left behind have ended; a keeper process of the test's own takes them in. The
// program and the keeper go with the test, however it ends. The program's process id, or -1.
pid_t StopAfter(const std::string& program, std::chrono::microseconds delay, int signal) {
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
    int told[2];
    if (::pipe2(told, O_CLOEXEC) != 0)
        return -1;
    const pid_t test = ::getpid();
    const pid_t keeper = ::fork();
    if (keeper == 0) {
        if (!FollowParent(test))
            ::_exit(1);
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        const pid_t keeperId = ::getpid();
        const pid_t stopped = ::fork();
        if (stopped == 0) {
            if (!FollowParent(keeperId))
                ::_exit(1);
            ::setpgid(0, 0);
            ::signal(signal, SIG_DFL);  // a test started in the background of a script ignores SIGINT
            ::execv(argv[0], argv);
            ::_exit(127);
        }
        ::setpgid(stopped, stopped);
        [[maybe_unused]] ssize_t n = ::write(told[1], &stopped, sizeof stopped);
        const timespec pause{static_cast<time_t>(delay.count() / 1000000),
                             static_cast<long>(delay.count() % 1000000) * 1000};
        ::nanosleep(&pause, nullptr);
        ::kill(-stopped, signal);
        while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
        }
        ::_exit(0);
    }
    ::close(told[1]);
    pid_t stopped = -1;
    if (keeper < 0 || ::read(told[0], &stopped, sizeof stopped) != sizeof stopped)
        stopped = -1;
    ::close(told[0]);
    for (int look = 0; keeper > 0 && look < 6000; ++look) {
        if (::waitpid(keeper, nullptr, WNOHANG) == keeper)
            return stopped;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the stopped program or what it left behind still runs";
    return -1;
}

// Ctrl-C, a timeout or a kill may stop a test program at any moment, in the middle of making or listing its user
// too: the machine's account files are never touched.
TEST_F(SessionAccountTest, AProgramStoppedAtAnyMomentLeavesTheMachinesAccountFilesAsTheyWere) {
    const std::string machineBefore = AccountFileBytes(MachineAccountFolder());
    std::mt19937 pick(39);
    for (int round = 0; round < 12; ++round) {
        // Making and listing the user takes some ten milliseconds.
        const auto delay = std::chrono::microseconds(pick() % 40000);
        const int signal = round % 2 ? SIGINT : SIGKILL;
        ASSERT_GT(StopAfter(HolderProgram(), delay, signal), 0);
        EXPECT_EQ(AccountFileBytes(MachineAccountFolder()), machineBefore)
            << "stopped by signal " << signal << " after " << delay.count() << " us";
    }
}

// A test killed while it waits for the program it stops takes that program with it: nothing it started runs on.
TEST_F(SessionAccountTest, ATestKilledInTheMiddleOfStoppingAProgramLeavesNothingRunning) {
    const pid_t test = ::fork();
    if (test == 0) {
        StopAfter(HolderProgram(), std::chrono::seconds(20), SIGKILL);
        ::_exit(0);
    }
    ASSERT_GT(test, 0);
    std::vector<pid_t> started;
    for (int look = 0; look < 1000 && started.size() < 2; ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        started = Descendants(test);
    }
    ASSERT_EQ(started.size(), 2u) << "the keeper and the program";
    ::kill(test, SIGKILL);
    ::waitpid(test, nullptr, 0);
    for (int look = 0; look < 1000; ++look) {
        if (std::all_of(started.begin(), started.end(), ProcessEnded))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (pid_t pid : started)
        EXPECT_TRUE(ProcessEnded(pid)) << "process " << pid << " outlived the test that started it";
}

// The served folder becomes the user's; the folders above it up to the sandbox let the user's group pass and
// nobody else, so the test's other files (its settings hold the user's password) stay the test's.
TEST_F(SessionAccountTest, TheServedFolderIsReachedByTheUserAlone) {
    std::string why;
    auto account = SessionAccount::Acquire(why);
    ASSERT_TRUE(account) << why;
    const std::string top = sandbox().work + "top/";
    const std::string served = top + "a/b/served/";
    fs::create_directories(served);
    fs::permissions(top, fs::perms(0755));
    const mode_t above = Mode(sandbox().work);
    ASSERT_TRUE(account->Serve(served, top));
    struct stat s {};
    ASSERT_EQ(::stat(served.c_str(), &s), 0);
    EXPECT_EQ(s.st_uid, account->Uid());
    for (const std::string& folder : {top, top + "a/", top + "a/b/"}) {
        ASSERT_EQ(::stat(folder.c_str(), &s), 0);
        EXPECT_EQ(s.st_gid, account->Gid()) << folder;
        EXPECT_EQ(Mode(folder) & 0717, 0710u) << folder;  // the owner, and the user's group to pass through
    }
    EXPECT_EQ(Mode(sandbox().work), above);  // above the top: untouched

    // A top that is not above the folder changes nothing.
    const std::string elsewhere = sandbox().work + "elsewhere/served/";
    fs::create_directories(elsewhere);
    const mode_t before = Mode(sandbox().work + "elsewhere/");
    EXPECT_FALSE(account->Serve(elsewhere, top));
    EXPECT_EQ(Mode(sandbox().work + "elsewhere/"), before);

    const std::string sealed = served + "sealed.ace";
    std::ofstream(sealed) << "x";
    fs::permissions(sealed, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(account->HandOver(sealed));
    ASSERT_EQ(::stat(sealed.c_str(), &s), 0);
    EXPECT_EQ(s.st_uid, account->Uid());
}

}  // namespace
}  // namespace tarvo::test
