// The session account the FTP servers run their sessions as: made for the process with a password of its own,
// gone when no server holds it, and no way into the test's other files for it or anyone else.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/ProcessTable.h"
#include "tests/support/SessionAccount.h"
#include "tests/support/TestEnvironment.h"
#include "tools/harness/RunProgram.h"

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

bool AccountExists(const std::string& name) {
    return ::getpwnam(name.c_str()) != nullptr;
}

// An account the test made itself, with useradd's arguments, and removes when it goes: a test never removes an
// account it found.
class MadeAccount {
public:
    MadeAccount(const std::string& name, std::vector<std::string> options) : name_(name) {
        if (AccountExists(name))
            return;
        options.insert(options.begin(), {"/usr/sbin/useradd", "-M"});
        options.push_back(name);
        made_ = ProgramSucceeds(options);
    }
    ~MadeAccount() {
        if (made_)
            ProgramSucceeds({"/usr/sbin/userdel", name_});
    }
    MadeAccount(const MadeAccount&) = delete;
    MadeAccount& operator=(const MadeAccount&) = delete;

    bool Made() const { return made_; }
    bool SetPassword(const std::string& password) const {
        return RunWithInput("/usr/sbin/chpasswd", name_ + ":" + password + "\n");
    }

private:
    std::string name_;
    bool made_ = false;
};

// Whether the process runs as uid: its folder in /proc is then that user's.
bool RunsAs(pid_t pid, uid_t uid) {
    struct stat s {};
    return ::stat(("/proc/" + std::to_string(pid)).c_str(), &s) == 0 && s.st_uid == uid;
}

// What a session account's options are, for the process and start time given.
std::vector<std::string> SessionAccountOptions(pid_t pid, unsigned long long started) {
    return {"-d", "/", "-s", "/usr/sbin/nologin", "-c", SessionAccountComment(pid, started)};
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
    EXPECT_TRUE(AccountExists(name));
    EXPECT_EQ(first->Password().size(), 24u);
    EXPECT_EQ(first->Password().find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
              std::string::npos);
    const passwd* pw = ::getpwnam(name.c_str());
    ASSERT_TRUE(pw);
    EXPECT_STREQ(pw->pw_shell, "/usr/sbin/nologin");  // no way in but the test's own FTP server
    EXPECT_STREQ(pw->pw_dir, "/");
    EXPECT_EQ(pw->pw_gecos, SessionAccountComment(::getpid(), StartTime(::getpid()).value()));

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
    MadeAccount earlierHolder(reused, SessionAccountOptions(other.Pid(), StartTime(other.Pid()).value() + 1));
    ASSERT_TRUE(earlierHolder.Made());

    std::string why;
    auto mine = SessionAccount::Acquire(why);
    ASSERT_TRUE(mine) << why;
    EXPECT_FALSE(AccountExists(orphan));
    EXPECT_FALSE(AccountExists(reused)) << "its process id now names another process";
    EXPECT_TRUE(AccountExists(mine->Name()));  // its process still runs

    // Whichever process sweeps first removes it: other tests running beside this one sweep too.
    MadeAccount again(orphan, SessionAccountOptions(dead, 1));
    ASSERT_TRUE(again.Made());
    const SweptAccounts swept = RemoveOrphanedSessionAccounts();
    EXPECT_EQ(swept.failed, "");
    EXPECT_FALSE(AccountExists(orphan));
    EXPECT_TRUE(AccountExists(mine->Name()));
}

// Tests run as root on people's machines: an account the tests did not make stays, however like theirs it looks.
TEST_F(SessionAccountTest, AccountsThatOnlyLookLikeTheTestsOwnStay) {
    std::ifstream pidMax("/proc/sys/kernel/pid_max");
    long highest = 0;
    ASSERT_TRUE(pidMax >> highest);
    const std::string beyond = "tarvoftp" + std::to_string(highest + ::getpid());  // no process has that id
    MadeAccount someones(beyond, {"-d", "/home/" + beyond, "-s", "/bin/bash"});
    ASSERT_TRUE(someones.Made());

    RunningProcess other;
    const std::string unmarked = "tarvoftp" + std::to_string(other.Pid());
    // The tests' comment, but another shell: not every mark.
    std::vector<std::string> options = SessionAccountOptions(other.Pid(), StartTime(other.Pid()).value() + 1);
    options[3] = "/bin/bash";  // the shell
    MadeAccount almost(unmarked, options);
    ASSERT_TRUE(almost.Made());

    const SweptAccounts swept = RemoveOrphanedSessionAccounts();
    EXPECT_EQ(swept.failed, "");
    EXPECT_TRUE(AccountExists(beyond));
    EXPECT_TRUE(AccountExists(unmarked));
}

// The one account earlier versions shared, its password written in the source. This test alone makes an account
// by that name: two making it at once could each remove what the other made.
TEST_F(SessionAccountTest, TheAccountOfEarlierVersionsIsRemovedOnlyAsTheyMadeIt) {
    MadeAccount earlier("tarvoftp", {"-d", "/", "-s", "/bin/sh"});
    if (!earlier.Made())
        GTEST_SKIP() << "an account tarvoftp is there already: not this test's to change";
    ASSERT_TRUE(earlier.SetPassword("someone-else's"));
    EXPECT_EQ(RemoveOrphanedSessionAccounts().failed, "");
    EXPECT_TRUE(AccountExists("tarvoftp")) << "only its password tells it from theirs";
    ASSERT_TRUE(earlier.SetPassword("Tarvo-ftp-1"));
    EXPECT_EQ(RemoveOrphanedSessionAccounts().failed, "");
    EXPECT_FALSE(AccountExists("tarvoftp"));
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
