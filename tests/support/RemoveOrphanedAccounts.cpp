// Run when a test run ends: removes what killed runs left of pure-ftpd's folder in the machine's /run, and names
// the accounts that earlier versions of the tests left in the machine's account files, with the commands that
// remove them (no test writes those files any more).
#include <cstdio>

#include "tests/support/AccountDatabase.h"
#include "tests/support/FtpServers.h"
#include "tests/support/SessionAccount.h"

int main() {
    const tarvo::test::SharedRunFolder::CleanUp run = tarvo::test::RemovePureFtpdLeftOvers();
    if (!run.removed.empty())
        std::printf("removed what killed runs left in /run:\n%s", run.removed.c_str());
    if (!run.kept.empty())
        std::fprintf(stderr, "%s", run.kept.c_str());
    std::string unlocked;
    const std::string earlier =
        tarvo::test::AccountsLeftByEarlierVersions(tarvo::test::ReadMachineAccountTables(unlocked));
    if (!unlocked.empty())
        std::fprintf(stderr, "%s\n", unlocked.c_str());
    if (!earlier.empty())
        std::fprintf(stderr, "earlier versions of these tests left accounts on this machine; as root, remove them:\n%s",
                     earlier.c_str());
    return earlier.empty() && run.kept.empty() ? 0 : 1;
}
