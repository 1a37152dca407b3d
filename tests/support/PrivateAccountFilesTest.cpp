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

}  // namespace
}  // namespace tarvo::test
