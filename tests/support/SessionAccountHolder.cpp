// A test program in little: it places its account files, makes its session user, lists it where the files are its
// own, tells its ids on standard output and holds the user for at most half a minute, or until a test stops it at
// a moment of its choosing.
#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/support/PrivateAccountFiles.h"
#include "tests/support/SessionAccount.h"

int main() {
    tarvo::test::KeepAccountFilesPrivate();
    std::string why;
    const auto account = tarvo::test::SessionAccount::Acquire(why);
    if (account && tarvo::test::AccountFilesArePrivate())
        why = account->ListInAccountFiles();
    if (!account || !why.empty()) {
        std::fprintf(stderr, "session_account_holder: %s\n", why.c_str());
        return 1;
    }
    std::printf("%u %u\n", static_cast<unsigned>(account->Uid()), static_cast<unsigned>(account->Gid()));
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(30));
    return 0;
}
