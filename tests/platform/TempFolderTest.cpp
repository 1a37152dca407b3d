/*
 * Tests the per-user temporary folder, tarvo- followed by the effective user id, under the
 * sandbox's temporary folder. PrivateTempDir creates it with mode 0700 and narrows it back to 0700
 * if it was widened. It raises EInOutError when the path is a link, a file or another user's
 * folder. GetTempPathA returns the length without the terminator on success. It returns the size
 * needed, terminator included, when the buffer is too small, and 0 with access denied when the
 * folder is refused.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/win/TempFolder.h"
#include "tests/support/Raised.h"
#include "tests/support/SessionIds.h"
#include "tests/support/TestEnvironment.h"

namespace {

using namespace tarvo::test;
namespace fs = std::filesystem;

class TempFolderTest : public TarvoTest {
protected:
    std::string Expected() { return sandbox().tmp + "tarvo-" + std::to_string(geteuid()) + "/"; }
    std::string RefusalMessage() {
        // The message of the EInOutError that PrivateTempDir raises, checked for the reason it
        // names.
        return RaisedBy<EInOutError>([] { win::PrivateTempDir(); });
    }
};

TEST_F(TempFolderTest, MadePrivateForTheUser) {
    EXPECT_EQ(win::PrivateTempDir(), Expected());
    struct stat st;
    ASSERT_EQ(stat(Expected().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A folder of our own that others could write to is closed again.
    chmod(Expected().c_str(), 0777);
    EXPECT_EQ(win::PrivateTempDir(), Expected());
    stat(Expected().c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    char buf[600];
    // Path of length n fits in 600 bytes: returns n, the terminator not counted.
    EXPECT_EQ(win::GetTempPathA(sizeof buf, buf), Expected().size());
    EXPECT_EQ(std::string(buf), Expected());
    // Four bytes are too few: returns n + 1, the size needed with the terminator.
    EXPECT_EQ(win::GetTempPathA(4, buf), Expected().size() + 1);
}

TEST_F(TempFolderTest, RefusesALink) {
    fs::create_directory(sandbox().work + "elsewhere");
    // The trailing separator is dropped so that the link itself takes the folder's name.
    fs::create_directory_symlink(sandbox().work + "elsewhere", ExcludeTrailingPathDelimiter(Expected()));
    EXPECT_NE(RefusalMessage().find("symbolic link"), std::string::npos);
    char buf[600];
    EXPECT_EQ(win::GetTempPathA(sizeof buf, buf), 0u);
    EXPECT_EQ(win::GetLastError(), win::ERROR_ACCESS_DENIED);
}

TEST_F(TempFolderTest, RefusesAFile) {
    WriteFile(ExcludeTrailingPathDelimiter(Expected()), "");
    EXPECT_NE(RefusalMessage().find("not a folder"), std::string::npos);
}

TEST_F(TempFolderTest, RefusesAnotherUsersFolder) {
    std::string why;
    const std::optional<SessionIds> other = IdsToGiveAway(why);
    if (!other)
        GTEST_SKIP() << why;
    fs::create_directory(Expected());
    ASSERT_EQ(chown(Expected().c_str(), other->uid, other->gid), 0);
    EXPECT_NE(RefusalMessage().find("another user"), std::string::npos);
}

}  // namespace
