// The session account the FTP servers run their sessions as: made for the process with a password of its own,
// gone when no server holds it, no way in for anyone, and no way into the test's other files for it or anyone
// else. Where the program keeps its account files private, the tests make accounts freely; elsewhere only those
// the sweep may remove, and the rules on the others are shown on an account table of their own
// (SessionAccountSweepTest.cpp).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "tests/support/PrivateAccountFiles.h"
#include "tests/support/ProcessTable.h"
#include "tests/support/SessionAccount.h"
#include "tests/support/TestEnvironment.h"

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;

class SessionAccountTest : public TarvoTest {
protected:
    void SetUp() override {
        TarvoTest::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "only root makes session accounts";
    }
};

// Why a test that makes accounts no sweep may remove skips where the account files are the machine's: stopped
// halfway, it would leave them there.
std::string SharedAccountFiles() {
    return "it makes accounts that no sweep may remove, so only in account files of its own: " +
           WhyAccountFilesAreShared() + " (SessionAccountSweepTest shows the same rule on a table)";
}

bool AccountExists(const std::string& name) {
    return SystemAccounts().Find(name).has_value();
}

// Expired as shadow says (its eighth field: the day, counted from 1970, after which it is refused).
bool Expired(const AccountTables& tables, const std::string& name) {
    const std::vector<std::string>* shadow = tables.Entry(AccountFile::Shadow, name);
    const long today = static_cast<long>(std::time(nullptr) / 86400);
    return shadow && shadow->size() > 7 && !(*shadow)[7].empty() && std::stol((*shadow)[7]) < today;
}

// Whether a person could log in as the account: a shell that runs commands, a password that can be typed, and not
// expired.
bool LoginCapable(const AccountTables& tables, const std::string& name) {
    const std::optional<LocalAccount> account = tables.Find(name);
    const std::vector<std::string>* shadow = tables.Entry(AccountFile::Shadow, name);
    if (!account || !shadow || shadow->size() < 2)
        return false;
    const std::string& hash = (*shadow)[1];
    const bool shell = account->shell != "/usr/sbin/nologin" && account->shell != "/bin/false";
    const bool password = hash.empty() || (hash[0] != '!' && hash[0] != '*');
    return shell && password && !Expired(tables, name);
}

// An account the test made itself, as the tests make theirs, and removes when it goes: a test never removes an
// account it found.
class MadeAccount {
public:
    explicit MadeAccount(const NewAccount& account) : name_(account.name) {
        // useradd's word: the sweep of a test running beside this one may remove an orphan's stand-in at once.
        made_ = !AccountExists(name_) && SystemAccounts().Add(account);
    }
    ~MadeAccount() {
        if (made_ && AccountExists(name_))
            SystemAccounts().Remove(name_);
    }
    MadeAccount(const MadeAccount&) = delete;
    MadeAccount& operator=(const MadeAccount&) = delete;

    bool Made() const { return made_; }
    bool SetPassword(const std::string& password) const { return SystemAccounts().SetPassword(name_, password); }

private:
    std::string name_;
    bool made_ = false;
};

// Whether the process runs as uid: its folder in /proc is then that user's.
bool RunsAs(pid_t pid, uid_t uid) {
    struct stat s {};
    return ::stat(("/proc/" + std::to_string(pid)).c_str(), &s) == 0 && s.st_uid == uid;
}

// A process for the test to name accounts after: it runs until the object goes.
class RunningProcess {
public:
    RunningProcess() {
        if (::pipe(hold_) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(hold_[1]);
            char byte;
            [[maybe_unused]] ssize_t n = ::read(hold_[0], &byte, 1);
            ::_exit(0);
        }
        ::close(hold_[0]);
    }
    ~RunningProcess() {
        ::close(hold_[1]);
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
    }
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;

    pid_t Pid() const { return pid_; }

private:
    int hold_[2] = {-1, -1};
    pid_t pid_ = -1;
};

TEST_F(SessionAccountTest, OneAccountPerProcessWithAPasswordOfItsOwnGoneWithItsLastHolder) {
    std::string why;
    auto first = SessionAccount::Acquire(why);
    ASSERT_TRUE(first) << why;
    auto second = SessionAccount::Acquire(why);
    EXPECT_EQ(first, second);
    const std::string name = first->Name();
    EXPECT_EQ(name, "tarvoftp" + std::to_string(::getpid()));
    EXPECT_EQ(first->Password().size(), 24u);
    EXPECT_EQ(first->Password().find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
              std::string::npos);
    const AccountTables tables = SystemAccounts().Read();
    const std::optional<LocalAccount> made = tables.Find(name);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->shell, "/usr/sbin/nologin");  // no way in but the test's own FTP server
    EXPECT_EQ(made->home, "/");
    EXPECT_EQ(made->comment, SessionAccountComment(::getpid(), StartTime(::getpid()).value()));
    EXPECT_TRUE(tables.HasPassword(name, first->Password()));
    EXPECT_TRUE(Expired(tables, name)) << "PAM refuses it to every login service";
    EXPECT_FALSE(LoginCapable(tables, name));

    const std::string password = first->Password();
    first.reset();
    EXPECT_TRUE(AccountExists(name));
    second.reset();
    EXPECT_FALSE(AccountExists(name));
    auto again = SessionAccount::Acquire(why);
    ASSERT_TRUE(again) << why;
    EXPECT_NE(again->Password(), password);
}

// A stopped server's sessions may take a moment to end, and userdel refuses while they run.
TEST_F(SessionAccountTest, TheAccountGoesOnceTheProcessesRunningAsItHaveEnded) {
    std::string why;
    auto account = SessionAccount::Acquire(why);
    ASSERT_TRUE(account) << why;
    const std::string name = account->Name();
    const pid_t session = ::fork();
    if (session == 0) {
        if (::setgid(account->Gid()) != 0 || ::setuid(account->Uid()) != 0)
            ::_exit(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ::_exit(0);
    }
    ASSERT_GT(session, 0);
    for (int looks = 0; looks < 1000 && !RunsAs(session, account->Uid()); ++looks)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    account.reset();
    EXPECT_FALSE(AccountExists(name)) << "removed once its session had ended";
    int status = 0;
    ::waitpid(session, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the session ran as the account";
}

// A process that died holding one leaves it; the next one made, or the sweep at the end of a run, removes it,
// also when its process id has since been given to another process.
TEST_F(SessionAccountTest, AccountsOfProcessesThatEndedAreRemoved) {
    const pid_t dead = ::fork();
    if (dead == 0) {
        std::string why;
        auto left = SessionAccount::Acquire(why);
        ::_exit(left ? 0 : 1);  // dies holding it
    }
    ASSERT_GT(dead, 0);
    int status = 0;
    ::waitpid(dead, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string orphan = "tarvoftp" + std::to_string(dead);
    EXPECT_TRUE(AccountExists(orphan));

    RunningProcess other;
    const std::string reused = "tarvoftp" + std::to_string(other.Pid());
    MadeAccount earlierHolder({reused, SessionAccountComment(other.Pid(), StartTime(other.Pid()).value() + 1)});
    ASSERT_TRUE(earlierHolder.Made());

    // Where the account files are the program's own, only a sweep asked for sees to what others left.
    const SweptAccounts swept = RemoveOrphanedSessionAccounts();
    EXPECT_EQ(swept.failed, "");
    EXPECT_FALSE(AccountExists(orphan));
    EXPECT_FALSE(AccountExists(reused)) << "its process id now names another process";

    std::string why;
    auto mine = SessionAccount::Acquire(why);
    ASSERT_TRUE(mine) << why;
    MadeAccount again({orphan, SessionAccountComment(dead, 1)});
    ASSERT_TRUE(again.Made());
    EXPECT_EQ(RemoveOrphanedSessionAccounts().failed, "");
    EXPECT_FALSE(AccountExists(orphan));
    EXPECT_TRUE(AccountExists(mine->Name())) << "its process still runs";
}

// Tests run as root on people's machines: an account the tests did not make stays, however like theirs it looks.
TEST_F(SessionAccountTest, AccountsThatOnlyLookLikeTheTestsOwnStay) {
    if (!AccountFilesArePrivate())
        GTEST_SKIP() << SharedAccountFiles();
    std::ifstream pidMax("/proc/sys/kernel/pid_max");
    long highest = 0;
    ASSERT_TRUE(pidMax >> highest);
    const std::string beyond = "tarvoftp" + std::to_string(highest + ::getpid());  // no process has that id
    MadeAccount someones({beyond, "", "/home/" + beyond, "/bin/bash"});
    ASSERT_TRUE(someones.Made());
    RunningProcess other;
    const std::string unmarked = "tarvoftp" + std::to_string(other.Pid());
    // The tests' comment, but another shell: not every mark.
    MadeAccount almost(
        {unmarked, SessionAccountComment(other.Pid(), StartTime(other.Pid()).value() + 1), "/", "/bin/bash"});
    ASSERT_TRUE(almost.Made());

    const SweptAccounts swept = RemoveOrphanedSessionAccounts();
    EXPECT_EQ(swept.failed, "");
    EXPECT_TRUE(AccountExists(beyond));
    EXPECT_TRUE(AccountExists(unmarked));
    const AccountTables tables = SystemAccounts().Read();
    EXPECT_FALSE(LoginCapable(tables, beyond)) << "the tests' own look-alike lets no one in either";
    EXPECT_FALSE(LoginCapable(tables, unmarked));
}

// The one account earlier versions shared, its password written in the source. This test alone makes an account
// by that name: two making it at once could each remove what the other made.
TEST_F(SessionAccountTest, TheAccountOfEarlierVersionsIsRemovedOnlyAsTheyMadeIt) {
    if (!AccountFilesArePrivate())
        GTEST_SKIP() << SharedAccountFiles();
    MadeAccount earlier({"tarvoftp", "", "/", "/bin/sh"});
    if (!earlier.Made())
        GTEST_SKIP() << "an account tarvoftp is there already: not this test's to change";
    ASSERT_TRUE(earlier.SetPassword("someone-else's"));
    EXPECT_EQ(RemoveOrphanedSessionAccounts().failed, "");
    EXPECT_TRUE(AccountExists("tarvoftp")) << "only its password tells it from theirs";
    ASSERT_TRUE(earlier.SetPassword("Tarvo-ftp-1"));
    EXPECT_FALSE(LoginCapable(SystemAccounts().Read(), "tarvoftp")) << "the stand-in lets no one in with the password";
    EXPECT_EQ(RemoveOrphanedSessionAccounts().failed, "");
    EXPECT_FALSE(AccountExists("tarvoftp"));
}

// The entries of the account files that bear a name, by file.
std::map<AccountFile, std::vector<std::string>> EntriesNamed(const AccountTables& tables, const std::string& name) {
    std::map<AccountFile, std::vector<std::string>> found;
    for (AccountFile file : kAccountFiles) {
        if (const std::vector<std::string>* entry = tables.Entry(file, name))
            found[file] = *entry;
    }
    return found;
}

// Starts program in a process group of its own, sends the group signal after delay, and waits, at most a minute,
// until it and every process it left behind have ended: account tools leave its process tree, and a process of
// the test's own takes them in. The program's process id, or -1.
pid_t StopAfter(const std::string& program, std::chrono::microseconds delay, int signal) {
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
    int told[2];
    if (::pipe2(told, O_CLOEXEC) != 0)
        return -1;
    const pid_t keeper = ::fork();
    if (keeper == 0) {
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        const pid_t stopped = ::fork();
        if (stopped == 0) {
            ::setpgid(0, 0);
            ::signal(signal, SIG_DFL);  // a test started in the background of a script ignores SIGINT
            ::execv(argv[0], argv);
            ::_exit(127);
        }
        ::setpgid(stopped, stopped);
        [[maybe_unused]] ssize_t n = ::write(told[1], &stopped, sizeof stopped);
        const timespec pause{0, static_cast<long>(delay.count()) * 1000};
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

std::string HolderProgram() {
    return fs::read_symlink("/proc/self/exe").parent_path() / "session_account_holder";
}

// Ctrl-C, a timeout or a kill may stop a test program at any moment, in the middle of useradd, chpasswd or userdel
// too. In account files of its own the machine's are never touched; elsewhere the tools finish what they began,
// so no account is left half made or open to a login, and the next sweep removes what is left.
TEST_F(SessionAccountTest, AProgramStoppedWhileItMakesItsAccountLeavesNoHalfEntryAndNoWayIn) {
    const std::string machineBefore = AccountFileBytes(MachineAccountFolder());
    std::mt19937 pick(36);
    for (int round = 0; round < 12; ++round) {
        // Making the account takes from some ten milliseconds (in account files of its own) to a hundred.
        const auto delay = std::chrono::microseconds(pick() % 120000);
        const int signal = round % 2 ? SIGINT : SIGKILL;
        const pid_t stopped = StopAfter(HolderProgram(), delay, signal);
        ASSERT_GT(stopped, 0);
        const std::string name = "tarvoftp" + std::to_string(stopped);
        const std::string stop = "stopped by signal " + std::to_string(signal) + " after " +
                                 std::to_string(delay.count()) + " us";
        if (AccountFilesArePrivate()) {
            EXPECT_EQ(AccountFileBytes(MachineAccountFolder()), machineBefore) << stop;
            continue;
        }
        const AccountTables left = SystemAccounts().Read();
        const std::map<AccountFile, std::vector<std::string>> entries = EntriesNamed(left, name);
        EXPECT_TRUE(entries.empty() || entries.size() == 4) << name << " is left in " << entries.size()
                                                            << " of the account files, " << stop;
        EXPECT_FALSE(LoginCapable(left, name)) << stop;
        EXPECT_EQ(RemoveOrphanedSessionAccounts().failed, "");
        EXPECT_TRUE(EntriesNamed(SystemAccounts().Read(), name).empty()) << stop;
    }
}

// The served folder becomes the account's; the folders above it up to the sandbox let the account's group pass
// and nobody else, so the test's other files (its settings hold the account's password) stay the test's.
TEST_F(SessionAccountTest, TheServedFolderIsReachedByTheAccountAlone) {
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
        EXPECT_EQ(Mode(folder) & 0717, 0710u) << folder;  // the owner, and the account's group to pass through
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
