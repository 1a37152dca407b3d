// Which accounts the sweep removes, shown on account files and processes of the test's own: it needs no root, and
// no account a stopped test would leave on the machine.
#include <crypt.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

#include "tests/support/SessionAccount.h"
#include "tests/support/TestEnvironment.h"

namespace tarvo::test {
namespace {

using Entry = std::vector<std::string>;

std::string Sha512(const std::string& password) {
    auto data = std::make_unique<crypt_data>();
    return ::crypt_r(password.c_str(), "$6$tarvotests$", data.get());
}

// Account files in memory, changed as the tools would change them.
class TableAccounts final : public AccountDatabase {
public:
    AccountTables Read() const override { return tables_; }

    bool Add(const NewAccount& account) override {
        log_.push_back("add " + account.name + (account.intoItsGroup ? " into its group" : ""));
        if (!addable_ || tables_.Find(account.name))
            return false;
        Drop(AccountFile::Shadow, account.name);
        Put(AccountFile::Passwd, account.name + ":x:2000:2000:" + account.comment + ":" + account.home + ":" +
                                     account.shell);
        Put(AccountFile::Shadow, account.name + ":!:20000:0:99999:7::1:");
        if (!account.intoItsGroup) {
            Put(AccountFile::Group, account.name + ":x:2000:");
            Put(AccountFile::Gshadow, account.name + ":!::");
        }
        return true;
    }
    bool SetPassword(const std::string&, const std::string&) override { return false; }
    bool Remove(const std::string& name) override {
        log_.push_back("remove " + name);
        if (beforeRemove_)
            beforeRemove_();
        if (busy_ > 0) {
            --busy_;
            return false;  // another process holds the files' lock
        }
        if (!tables_.Find(name))
            return false;
        for (AccountFile file : kAccountFiles)
            Drop(file, name);
        return true;
    }

    void Put(AccountFile file, const std::string& line) { tables_.entries[file].push_back(AccountEntryFields(line)); }
    void Drop(AccountFile file, const std::string& name) {
        std::erase_if(tables_.entries[file], [&](const Entry& entry) { return entry[0] == name; });
    }
    // An account as useradd makes it, in all four files.
    void PutAccount(const std::string& name, const std::string& comment, const std::string& home,
                    const std::string& shell, const std::string& hash = "!") {
        Put(AccountFile::Passwd, name + ":x:3000:3000:" + comment + ":" + home + ":" + shell);
        Put(AccountFile::Shadow, name + ":" + hash + ":20000:0:99999:7::1:");
        Put(AccountFile::Group, name + ":x:3000:");
        Put(AccountFile::Gshadow, name + ":!::");
    }
    bool Stands(const std::string& name) const { return tables_.Holds(name); }

    const std::vector<std::string>& Log() const { return log_; }
    void RefuseToAdd() { addable_ = false; }
    void BusyFor(int removals) { busy_ = removals; }
    void BeforeRemove(std::function<void()> hook) { beforeRemove_ = std::move(hook); }

private:
    AccountTables tables_;
    std::vector<std::string> log_;
    bool addable_ = true;
    int busy_ = 0;
    std::function<void()> beforeRemove_;
};

// Processes by id: those not named are gone.
class TableProcesses final : public ProcessView {
public:
    ProcessLook LookUp(pid_t pid) const override {
        const auto found = looks_.find(pid);
        if (found != looks_.end())
            return found->second;
        ProcessLook gone;
        gone.found = ProcessLook::Found::Gone;
        return gone;
    }
    std::vector<pid_t> RunningAs(uid_t) const override { return {}; }

    void Runs(pid_t pid, unsigned long long started, char state = 'S') {
        ProcessLook& look = looks_[pid];
        look.found = ProcessLook::Found::Running;
        look.stat.state = state;
        look.stat.startTime = started;
    }
    void CannotBeRead(pid_t pid, int error) {
        ProcessLook& look = looks_[pid];
        look.found = ProcessLook::Found::Unknown;
        look.error = error;
    }

private:
    std::map<pid_t, ProcessLook> looks_;
};

class SessionAccountSweepTest : public TarvoTest {
protected:
    SweptAccounts Sweep() { return RemoveOrphanedSessionAccounts(accounts, processes); }
    void PutSessionAccount(pid_t pid, unsigned long long started) {
        accounts.PutAccount("tarvoftp" + std::to_string(pid), SessionAccountComment(pid, started), "/",
                            "/usr/sbin/nologin");
    }

    TableAccounts accounts;
    TableProcesses processes;
};

TEST_F(SessionAccountSweepTest, AnAccountGoesOnlyWhenItsProcessIsCertainlyGoneOrItsIdTakenSince) {
    PutSessionAccount(101, 5000);  // no process 101
    PutSessionAccount(102, 5000);
    processes.Runs(102, 5000);  // its owner
    PutSessionAccount(103, 5000);
    processes.Runs(103, 7000);  // another process, given the id since
    PutSessionAccount(104, 5000);
    processes.Runs(104, 5000, 'Z');  // ended, waiting to be reaped
    PutSessionAccount(105, 5000);
    processes.CannotBeRead(105, EMFILE);
    PutSessionAccount(106, 5000);
    processes.CannotBeRead(106, 0);  // a stat not understood

    const SweptAccounts swept = Sweep();
    EXPECT_EQ(swept.removed, "tarvoftp101 tarvoftp103 tarvoftp104");
    EXPECT_TRUE(accounts.Stands("tarvoftp102"));
    EXPECT_TRUE(accounts.Stands("tarvoftp105")) << "out of descriptors tells nothing of the process";
    EXPECT_TRUE(accounts.Stands("tarvoftp106"));
    EXPECT_NE(swept.failed.find("tarvoftp105 stays: cannot tell whether process 105 runs"), std::string::npos)
        << swept.failed;
    EXPECT_NE(swept.failed.find("tarvoftp106 stays"), std::string::npos) << swept.failed;
}

TEST_F(SessionAccountSweepTest, AccountsThatOnlyLookLikeTheTestsOwnStay) {
    accounts.PutAccount("tarvoftp4194305", "", "/home/tarvoftp4194305", "/bin/bash");
    accounts.PutAccount("tarvoftp201", SessionAccountComment(201, 5000), "/", "/bin/bash");  // another shell
    accounts.PutAccount("tarvoftp202", SessionAccountComment(202, 5000), "/home/x", "/usr/sbin/nologin");
    accounts.PutAccount("tarvoftp203", SessionAccountComment(203, 5000) + " by hand", "/", "/usr/sbin/nologin");
    accounts.PutAccount("tarvoftp204", SessionAccountComment(205, 5000), "/", "/usr/sbin/nologin");  // another id
    accounts.PutAccount("tarvoftp0206", SessionAccountComment(206, 5000), "/", "/usr/sbin/nologin");
    accounts.PutAccount("tarvoftp+207", SessionAccountComment(207, 5000), "/", "/usr/sbin/nologin");
    accounts.PutAccount("tarvoftp", "", "/", "/bin/sh", Sha512("someone else's"));
    accounts.PutAccount("tarvoftp", "a comment", "/", "/bin/sh", Sha512("Tarvo-ftp-1"));

    const SweptAccounts swept = Sweep();
    EXPECT_EQ(swept.removed, "");
    EXPECT_EQ(swept.failed, "");
    EXPECT_EQ(accounts.Log(), std::vector<std::string>{}) << "no tool run on any of them";
}

TEST_F(SessionAccountSweepTest, TheAccountOfEarlierVersionsGoesOnlyAsTheyMadeIt) {
    accounts.PutAccount("tarvoftp", "", "/", "/bin/sh", Sha512("Tarvo-ftp-1"));
    EXPECT_EQ(Sweep().removed, "tarvoftp");
    EXPECT_FALSE(accounts.Stands("tarvoftp"));
}

// Between the look that found an account orphaned and its removal, which waits for its sessions and for the files'
// lock, the dead owner's id may be given to a new test process that made its own account by the same name.
TEST_F(SessionAccountSweepTest, EachRemovalLooksAgainAtTheAccountRightBeforeIt) {
    PutSessionAccount(301, 5000);
    accounts.BusyFor(1);
    accounts.BeforeRemove([&] {
        if (processes.LookUp(301).found != ProcessLook::Found::Gone)
            return;
        accounts.Drop(AccountFile::Passwd, "tarvoftp301");
        accounts.Put(AccountFile::Passwd, "tarvoftp301:x:3001:3001:" + SessionAccountComment(301, 9000) +
                                              ":/:/usr/sbin/nologin");
        processes.Runs(301, 9000);
    });
    const SweptAccounts swept = Sweep();
    EXPECT_EQ(swept.removed, "");
    EXPECT_EQ(swept.failed, "");
    EXPECT_EQ(accounts.Log(), std::vector<std::string>{"remove tarvoftp301"}) << "the second removal was not tried";
    EXPECT_TRUE(accounts.Stands("tarvoftp301"));
}

// A tool stopped halfway through the files it rewrites leaves a name in some of them. The sweep makes such an
// account whole with the tests' marks and removes it with the tools, which mend every file they keep.
TEST_F(SessionAccountSweepTest, ANameLeftHalfwayIsMadeWholeAndRemoved) {
    accounts.Put(AccountFile::Shadow, "tarvoftp401:!:20000:0:99999:7:::");  // userdel cut off after passwd
    accounts.Put(AccountFile::Group, "tarvoftp401:x:3401:");
    accounts.Put(AccountFile::Gshadow, "tarvoftp401:!::");
    accounts.Put(AccountFile::Subuid, "tarvoftp402:100000:65536");  // after everything but the subordinate ids
    accounts.Put(AccountFile::Gshadow, "tarvoftp403:!::");
    processes.Runs(403, 1234);  // the id is another process's now
    accounts.Put(AccountFile::Group, "tarvoftp0404:x:3404:");  // not a name the tests give

    const SweptAccounts swept = Sweep();
    EXPECT_EQ(swept.removed, "tarvoftp401 tarvoftp402 tarvoftp403");
    EXPECT_EQ(swept.failed, "");
    for (const char* name : {"tarvoftp401", "tarvoftp402", "tarvoftp403"})
        EXPECT_FALSE(accounts.Stands(name)) << name;
    EXPECT_TRUE(accounts.Stands("tarvoftp0404"));
    EXPECT_EQ(accounts.Log(), (std::vector<std::string>{"add tarvoftp401 into its group", "remove tarvoftp401",
                                                        "add tarvoftp402", "remove tarvoftp402", "add tarvoftp403",
                                                        "remove tarvoftp403"}));
}

TEST_F(SessionAccountSweepTest, ANameLeftHalfwayThatCannotBeMendedIsNamedWithTheWayToRemoveIt) {
    accounts.Put(AccountFile::Group, "tarvoftp501:x:3501:alice");  // a group with a member is someone's
    accounts.Put(AccountFile::Shadow, "tarvoftp502:!:20000:0:99999:7:::");
    processes.CannotBeRead(502, EACCES);
    accounts.Put(AccountFile::Group, "tarvoftp503:x:3503:");
    SweptAccounts swept = Sweep();
    EXPECT_EQ(swept.removed, "tarvoftp503");
    EXPECT_NE(swept.failed.find("tarvoftp501 stands in /etc/group without its /etc/passwd entry, and its group has "
                                "members"),
              std::string::npos)
        << swept.failed;
    EXPECT_NE(swept.failed.find("tarvoftp502 stands in /etc/shadow without its /etc/passwd entry, and cannot tell "
                                "whether process 502 runs"),
              std::string::npos)
        << swept.failed;
    EXPECT_TRUE(accounts.Stands("tarvoftp501"));
    EXPECT_TRUE(accounts.Stands("tarvoftp502"));

    accounts.RefuseToAdd();
    accounts.Put(AccountFile::Subgid, "tarvoftp504:100000:65536");
    swept = Sweep();
    EXPECT_NE(swept.failed.find("tarvoftp504 stands in /etc/subgid without its /etc/passwd entry; make it whole and "
                                "remove it: useradd -M -K SUB_UID_COUNT=0 -K SUB_GID_COUNT=0 tarvoftp504 && userdel "
                                "tarvoftp504"),
              std::string::npos)
        << swept.failed;
}

}  // namespace
}  // namespace tarvo::test
