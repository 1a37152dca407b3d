// The program's private view of /etc: laid wherever a mount namespace can be made, never quietly left out, and
// showing whatever is mounted under the machine's /etc as it is seen there.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/PrivateAccountFiles.h"
#include "tests/support/TestEnvironment.h"

namespace tarvo::test {
namespace {

// Why no mount namespace can be made here, or empty: tried in a child that ends at once, since a namespace made
// for the test process itself would stay.
std::string WhyNoMountNamespace() {
    if (::geteuid() != 0)
        return "only root lays the view";
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(::unshare(CLONE_NEWNS) == 0 ? 0 : errno);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return "cannot try in a child whether a mount namespace can be made";
    if (WEXITSTATUS(status) != 0)
        return std::string("no mount namespace can be made here: ") + std::strerror(WEXITSTATUS(status));
    return "";
}

bool KernelHasOverlays() {
    std::ifstream filesystems("/proc/filesystems");
    std::string line;
    while (std::getline(filesystems, line)) {
        if (line.size() >= 8 && line.compare(line.size() - 8, 8, "\toverlay") == 0)
            return true;
    }
    return false;
}

// A program that could lay the view and did not would make its accounts in the machine's files, or skip the
// tests that need its own: it fails here, saying why, instead.
TEST(PrivateAccountFilesTest, TheViewIsLaidWhereverAMountNamespaceCanBeMade) {
    if (const std::string why = WhyNoMountNamespace(); !why.empty())
        GTEST_SKIP() << why;
    if (!KernelHasOverlays())
        GTEST_SKIP() << "the kernel has no overlay file system to lay the view with";
    EXPECT_TRUE(AccountFilesPlaced());
    EXPECT_TRUE(AccountFilesArePrivate()) << WhyAccountFilesAreShared();
}

using Paths = std::vector<std::string>;

// The table of a container whose engine binds its own files over the image's, as /proc/self/mountinfo shows it.
const std::string kContainerMounts =
    "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
    "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
    "24 28 0:6 / /dev rw,relatime - devtmpfs devtmpfs rw,mode=755\n"
    "51 28 254:0 /var/lib/engine/c1/resolv.conf /etc/resolv.conf rw,relatime - ext4 /dev/vda rw\n"
    "52 28 254:0 /var/lib/engine/c1/hostname /etc/hostname rw,relatime - ext4 /dev/vda rw\n"
    "53 28 254:0 /var/lib/engine/c1/hosts /etc/hosts ro,relatime shared:7 - ext4 /dev/vda rw\n"
    "54 28 0:40 / /etcetera rw,relatime - tmpfs tmpfs rw\n";

TEST(TopMountsBelowTest, TheTopMostMountsBelowTheFolderEachOnceInTheTablesOrder) {
    EXPECT_EQ(TopMountsBelow(kContainerMounts, "/etc"), (Paths{"/etc/resolv.conf", "/etc/hostname", "/etc/hosts"}));
    EXPECT_EQ(TopMountsBelow(kContainerMounts, "/proc"), Paths{});
    EXPECT_EQ(TopMountsBelow(kContainerMounts, "/"),
              (Paths{"/proc", "/dev", "/etc/resolv.conf", "/etc/hostname", "/etc/hosts", "/etcetera"}));
    EXPECT_EQ(TopMountsBelow("", "/etc"), Paths{});

    // A folder bound with mounts inside it, listed before or after them: its binding takes them along. One mounted
    // over another at the same place is seen there once. The folder itself is no mount below it.
    const std::string nested =
        "28 1 254:0 / / rw - ext4 /dev/vda rw\n"
        "61 60 0:41 / /etc/ssl/private ro - tmpfs tmpfs rw\n"
        "60 28 254:0 /srv/ssl /etc/ssl rw - ext4 /dev/vda rw\n"
        "62 61 254:0 /srv/key /etc/ssl/private/key ro - ext4 /dev/vda rw\n"
        "63 28 254:0 /srv/hosts /etc/hosts rw - ext4 /dev/vda rw\n"
        "64 63 254:0 /srv/hosts2 /etc/hosts ro - ext4 /dev/vda rw\n";
    EXPECT_EQ(TopMountsBelow(nested, "/etc"), (Paths{"/etc/ssl", "/etc/hosts"}));
    EXPECT_EQ(TopMountsBelow(nested, "/etc/ssl"), (Paths{"/etc/ssl/private"}));
    EXPECT_EQ(TopMountsBelow(nested, "/etc/"), Paths{}) << "the folder is named without a trailing /";
}

// What was mounted under /etc before something was mounted over /etc, or over the root, is no longer seen there;
// what was mounted on the new /etc is.
TEST(TopMountsBelowTest, MountsCoveredByLaterOnesAreNotSeen) {
    const std::string table =
        "28 1 254:0 / / rw - ext4 /dev/vda rw\n"
        "70 28 254:0 /srv/hosts /etc/hosts rw - ext4 /dev/vda rw\n"
        "71 28 0:43 / /etc rw - tmpfs tmpfs rw\n"
        "72 71 0:44 / /etc rw - overlay overlay rw\n"
        "73 72 254:0 /srv/hostname /etc/hostname rw - ext4 /dev/vda rw\n"
        "74 73 254:0 /srv/h2 /etc/hostname/inner rw - ext4 /dev/vda rw\n"
        "75 71 254:0 /srv/resolv /etc/resolv.conf rw - ext4 /dev/vda rw\n";
    EXPECT_EQ(TopMountsBelow(table, "/etc"), Paths{"/etc/hostname"});
    EXPECT_EQ(TopMountsBelow(table + "76 28 0:45 / / rw - tmpfs tmpfs rw\n", "/etc"), Paths{});
    EXPECT_EQ(TopMountsBelow(table + "76 72 0:45 / /etc rw - tmpfs tmpfs rw\n", "/etc"), Paths{});
}

// Mount points are listed with a space, tab, newline and backslash written as octal escapes; lines that are no
// mount are passed over.
TEST(TopMountsBelowTest, MountPointsAreDecoded) {
    const std::string table =
        "28 1 254:0 / / rw - ext4 /dev/vda rw\n"
        "80 28 254:0 /a /etc/with\\040space rw - ext4 /dev/vda rw\n"
        "81 28 254:0 /b /etc/tab\\011and\\012line rw - ext4 /dev/vda rw\n"
        "82 28 254:0 /c /etc/back\\134040slash rw - ext4 /dev/vda rw\n"
        "83 28 254:0 /d /etc/not\\09octal\\04 rw - ext4 /dev/vda rw\n"
        "84 28 254:0\n"
        "\n";
    EXPECT_EQ(TopMountsBelow(table, "/etc"),
              (Paths{"/etc/with space", "/etc/tab\tand\nline", "/etc/back\\040slash", "/etc/not\\09octal\\04"}));
    EXPECT_EQ(TopMountsBelow(table, "/etc/with space"), Paths{});
}

}  // namespace
}  // namespace tarvo::test
