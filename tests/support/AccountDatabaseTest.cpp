// The account files as the tests read them and, in the program's own view of /etc alone, write them: shown on a
// folder of the test's own laid out as /etc, so it needs no privilege.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "tests/support/AccountDatabase.h"
#include "tests/support/RandomPassword.h"
#include "tests/support/TestEnvironment.h"

namespace tarvo::test {
namespace {

class AccountDatabaseTest : public TarvoTest {
protected:
    void SetUp() override {
        TarvoTest::SetUp();
        etc = sandbox().work + "etc/";
        WriteFile(etc + "passwd",
                  "root:x:0:0:root:/root:/bin/bash\nsomeone:x:1000:1000:Some One:/home/someone:/bin/sh\n");
        WriteFile(etc + "shadow", "root:*:19000:0:99999:7:::\nsomeone:$6$x$y:19000:0:99999:7:::\n");
        WriteFile(etc + "group", "root:x:0:\nsomeone:x:1000:\n");
        WriteFile(etc + "gshadow", "root:*::\nsomeone:!::\n");
        WriteFile(etc + "subuid", "someone:100000:65536\n");
        WriteFile(etc + "subgid", "someone:100000:65536\n");
        ::chmod((etc + "shadow").c_str(), 0640);
        ::chmod((etc + "gshadow").c_str(), 0640);
    }

    std::string etc;
};

// Listed with the ids it was given, never a tool's first free one, in a group of its own, with no way in for a
// person; taken out again, the files are as they were, byte for byte, with their modes.
TEST_F(AccountDatabaseTest, AnAccountIsListedWithItsOwnIdsAndTakenOutWithoutATrace) {
    const std::string before = AccountFileBytes(etc);
    const std::string password = RandomPassword();
    const ListedAccount account{"tarvoftp4242", 1879052338, 1879052338, "Tarvo tests", PasswordHash(password)};
    ASSERT_EQ(ListAccount(etc, account), "");
    const AccountTables tables = ReadAccountTables(etc);
    const std::optional<LocalAccount> listed = tables.Find("tarvoftp4242");
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->uid, 1879052338u);
    EXPECT_EQ(listed->gid, 1879052338u);
    EXPECT_EQ(listed->home, "/");
    EXPECT_EQ(listed->shell, "/usr/sbin/nologin");
    EXPECT_TRUE(tables.HasPassword("tarvoftp4242", password));
    EXPECT_FALSE(tables.HasPassword("tarvoftp4242", password + "x"));
    const std::vector<std::string>* shadow = tables.Entry(AccountFile::Shadow, "tarvoftp4242");
    ASSERT_TRUE(shadow && shadow->size() == 9);
    EXPECT_EQ((*shadow)[7], "1") << "expired since 1970: PAM refuses it to every login service";
    EXPECT_EQ((*shadow)[2], std::to_string(std::time(nullptr) / 86400));
    const std::vector<std::string>* group = tables.Entry(AccountFile::Group, "tarvoftp4242");
    ASSERT_TRUE(group && group->size() == 4);
    EXPECT_EQ((*group)[2], "1879052338");
    EXPECT_TRUE(tables.Entry(AccountFile::Gshadow, "tarvoftp4242"));
    EXPECT_FALSE(tables.Entry(AccountFile::Subuid, "tarvoftp4242")) << "no subordinate ids";
    EXPECT_TRUE(tables.Find("someone"));
    EXPECT_EQ(Mode(etc + "shadow"), 0640u);

    // Listed again (a new password), it stands once.
    ASSERT_EQ(ListAccount(etc, account), "");
    EXPECT_EQ(ReadAccountTables(etc).NamesIn(AccountFile::Passwd).size(), 3u);

    ASSERT_EQ(UnlistAccount(etc, "tarvoftp4242"), "");
    EXPECT_EQ(AccountFileBytes(etc), before);
    EXPECT_EQ(Mode(etc + "shadow"), 0640u);
    EXPECT_EQ(NamesIn(etc).size(), 6u) << "nothing written aside is left";
}

// A file that cannot be replaced is told, the account stands in none of the files, and nothing written aside
// stays.
TEST_F(AccountDatabaseTest, AFileThatCannotBeReplacedIsToldAndNoHalfOfTheAccountStays) {
    ::unlink((etc + "gshadow").c_str());
    const std::string before = AccountFileBytes(etc);
    const std::string why = ListAccount(etc, {"tarvoftp4242", 1879052338, 1879052338, "", "!"});
    EXPECT_NE(why.find(etc + "gshadow"), std::string::npos) << why;
    EXPECT_EQ(AccountFileBytes(etc), before);
    EXPECT_EQ(NamesIn(etc).size(), 5u);
}

// An account tool holds its lock while it rewrites the files: they are read once it lets go, and when it holds the
// lock past the patience they are read all the same, and the note says so.
TEST_F(AccountDatabaseTest, FilesReadWithoutTheToolsLockSaySo) {
    std::string note;
    EXPECT_TRUE(ReadAccountTablesLocked(etc, std::chrono::milliseconds(0), note).Find("someone"));
    EXPECT_EQ(note, "") << "no lock file: no tool at work";

    const int tool = ::open((etc + ".pwd.lock").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(tool, 0);
    EXPECT_TRUE(ReadAccountTablesLocked(etc, std::chrono::milliseconds(0), note).Find("someone"));
    EXPECT_EQ(note, "");
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(tool, F_OFD_SETLK, &whole), 0);
    EXPECT_TRUE(ReadAccountTablesLocked(etc, std::chrono::milliseconds(50), note).Find("someone"));
    EXPECT_NE(note.find("read without it"), std::string::npos) << note;
    ::close(tool);
}

}  // namespace
}  // namespace tarvo::test
