// Run when a test run ends: removes the session accounts of test processes that died before they could.
#include <cstdio>

#include "tests/support/SessionAccount.h"

int main() {
    const tarvo::test::SweptAccounts swept = tarvo::test::RemoveOrphanedSessionAccounts();
    if (!swept.removed.empty())
        std::printf("removed the session accounts of processes that died: %s\n", swept.removed.c_str());
    if (!swept.failed.empty())
        std::fprintf(stderr, "%s\n", swept.failed.c_str());
    return swept.failed.empty() ? 0 : 1;
}
