// Run when a test run ends: removes the session accounts of test processes that died before they could, and what
// killed runs left of pure-ftpd's folder in the machine's /run.
#include <cstdio>

#include "tests/support/FtpServers.h"
#include "tests/support/SessionAccount.h"

int main() {
    const tarvo::test::SharedRunFolder::CleanUp run = tarvo::test::RemovePureFtpdLeftOvers();
    if (!run.removed.empty())
        std::printf("removed what killed runs left in /run:\n%s", run.removed.c_str());
    if (!run.kept.empty())
        std::fprintf(stderr, "%s", run.kept.c_str());
    const tarvo::test::SweptAccounts swept = tarvo::test::RemoveOrphanedSessionAccounts();
    if (!swept.removed.empty())
        std::printf("removed the session accounts of processes that died: %s\n", swept.removed.c_str());
    if (!swept.failed.empty())
        std::fprintf(stderr, "%s\n", swept.failed.c_str());
    return swept.failed.empty() && run.kept.empty() ? 0 : 1;
}
