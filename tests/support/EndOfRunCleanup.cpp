// Run when a test run ends: removes what killed test programs left (the sandboxes in the temporary folder, pure-
// ftpd's folder in the machine's /run), and names the accounts that earlier versions of the tests left in the
// machine's account files, with the commands that remove them (no test writes those files any more). What stays
// for a reason of its own is told, and fails the run.
#include <cstdio>

#include "tests/support/AccountDatabase.h"
#include "tests/support/PureFtpdRunFiles.h"
#include "tests/support/SandboxSweep.h"
#include "tests/support/SessionAccount.h"

namespace {

// Tells what a clean-up removed on standard output and what it kept on standard error; whether it kept nothing.
bool Told(const tarvo::test::SharedRunFolder::CleanUp& cleanUp, const char* what) {
    if (!cleanUp.removed.empty())
        std::printf("removed %s:\n%s", what, cleanUp.removed.c_str());
    if (!cleanUp.kept.empty())
        std::fprintf(stderr, "%s", cleanUp.kept.c_str());
    return cleanUp.kept.empty();
}

}  // namespace

int main() {
    bool clean = Told(tarvo::test::RemoveSandboxesLeftBehind(tarvo::test::SandboxBase()),
                      "the sandboxes of test programs that were killed");
    clean = Told(tarvo::test::RemovePureFtpdLeftOvers(), "what killed runs left in /run") && clean;
    std::string unlocked;
    const std::string earlier =
        tarvo::test::AccountsLeftByEarlierVersions(tarvo::test::ReadMachineAccountTables(unlocked));
    if (!unlocked.empty())
        std::fprintf(stderr, "%s\n", unlocked.c_str());
    if (!earlier.empty())
        std::fprintf(stderr, "earlier versions of these tests left accounts on this machine; as root, remove them:\n%s",
                     earlier.c_str());
    return clean && earlier.empty() ? 0 : 1;
}
