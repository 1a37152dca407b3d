// Earlier versions of the tests made real accounts in the machine's files and could leave them there. What is left
// is named at the end of a run with the commands that remove it, and only what bears every mark those versions
// gave theirs: shown on account tables of the test's own, so it needs no root and leaves nothing on the machine.
#include <crypt.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "tests/support/ProcessTable.h"
#include "tests/support/SessionAccount.h"
#include "tests/support/TestEnvironment.h"

namespace tarvo::test {
namespace {

std::string Sha512(const std::string& password) {
    auto data = std::make_unique<crypt_data>();
    return ::crypt_r(password.c_str(), "$6$tarvotests$", data.get());
}

class EarlierSessionAccountsTest : public TarvoTest {
protected:
    void Put(AccountFile file, const std::string& line) { tables.entries[file].push_back(AccountEntryFields(line)); }
    // An account as useradd made it, in all four files.
    void PutAccount(const std::string& name, const std::string& comment, const std::string& home = "/",
                    const std::string& shell = "/usr/sbin/nologin", const std::string& hash = "!") {
        Put(AccountFile::Passwd, name + ":x:3000:3000:" + comment + ":" + home + ":" + shell);
        Put(AccountFile::Shadow, name + ":" + hash + ":20000:0:99999:7::1:");
        Put(AccountFile::Group, name + ":x:3000:");
        Put(AccountFile::Gshadow, name + ":!::");
    }
    void PutOwnedBy(pid_t pid, unsigned long long started) {
        PutAccount("tarvoftp" + std::to_string(pid), SessionAccountComment(pid, started));
    }

    AccountTables tables;
};

TEST_F(EarlierSessionAccountsTest, AnAccountIsNamedOnceItsProcessIsGoneOrItsIdGivenToAnother) {
    const pid_t gone = GoneProcessId();
    const pid_t self = ::getpid();
    const unsigned long long started = StartTime(self).value();
    PutOwnedBy(gone, 77);
    PutOwnedBy(self, started);  // an earlier version's program that still runs
    const pid_t parent = ::getppid();
    PutOwnedBy(parent, StartTime(parent).value() + 1);  // its id since given to another process
    EXPECT_EQ(AccountsLeftByEarlierVersions(tables),
              "tarvoftp" + std::to_string(gone) + ": userdel tarvoftp" + std::to_string(gone) + "\n" + "tarvoftp" +
                  std::to_string(parent) + ": userdel tarvoftp" + std::to_string(parent) + "\n");
}

// Tests run as root on people's machines: an account the tests did not make is never named for removal, however
// like theirs it looks.
TEST_F(EarlierSessionAccountsTest, AccountsThatOnlyLookLikeTheirsAreNotNamed) {
    const pid_t gone = GoneProcessId();
    const std::string comment = SessionAccountComment(gone, 77);
    PutAccount("tarvoftp0" + std::to_string(gone), comment);            // not the id as written out
    PutAccount("tarvoftp" + std::to_string(gone), comment, "/home/x");  // a home of its own
    PutAccount("tarvoftp" + std::to_string(gone + 1), comment);         // the comment names another process
    PutAccount("tarvoftp" + std::to_string(gone + 2),
               "Tarvo tests FTP sessions of process " + std::to_string(gone + 2) + " started 77 by hand");
    PutAccount("tarvoftp", "", "/", "/bin/sh", Sha512("someone else's"));
    EXPECT_EQ(AccountsLeftByEarlierVersions(tables), "");
}

// The one account they all shared, with a shell and a password written in their source: only as they made it.
TEST_F(EarlierSessionAccountsTest, TheAccountTheyAllSharedIsNamedOnlyAsTheyMadeIt) {
    PutAccount("tarvoftp", "", "/", "/bin/sh", Sha512("Tarvo-ftp-1"));
    EXPECT_EQ(AccountsLeftByEarlierVersions(tables), "tarvoftp: userdel tarvoftp\n");
    tables = {};
    PutAccount("tarvoftp", "someone's", "/", "/bin/sh", Sha512("Tarvo-ftp-1"));
    EXPECT_EQ(AccountsLeftByEarlierVersions(tables), "");
}

// A tool they ran, cut off halfway through the files it rewrites, left a name in some of them: it is made whole
// and removed by the tools, which mend every file they keep.
TEST_F(EarlierSessionAccountsTest, ANameLeftHalfwayIsNamedWithTheWayToRemoveIt) {
    const std::string grouped = "tarvoftp" + std::to_string(GoneProcessId());
    Put(AccountFile::Group, grouped + ":x:3001:");
    Put(AccountFile::Gshadow, grouped + ":!::");
    const std::string subordinate = "tarvoftp" + std::to_string(GoneProcessId());
    Put(AccountFile::Subuid, subordinate + ":100000:65536");
    const std::string report = AccountsLeftByEarlierVersions(tables);
    EXPECT_NE(report.find(grouped +
                          " stands in /etc/group, /etc/gshadow without its /etc/passwd entry: useradd -M "
                          "-K SUB_UID_COUNT=0 -K SUB_GID_COUNT=0 -g " +
                          grouped + " " + grouped + " && userdel " + grouped + "\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find(subordinate +
                          " stands in /etc/subuid without its /etc/passwd entry: useradd -M -K "
                          "SUB_UID_COUNT=0 -K SUB_GID_COUNT=0 " +
                          subordinate + " && userdel " + subordinate + "\n"),
              std::string::npos)
        << report;
}

}  // namespace
}  // namespace tarvo::test
