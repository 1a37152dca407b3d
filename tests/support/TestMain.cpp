// The main of every test binary: its account files are placed before anything else, while it has one thread
// (PrivateAccountFiles.h), the sandbox is set up before any test runs (TestEnvironment.h), then the message-core
// backend the run asks for (TestBackend.h).
#include <gmock/gmock.h>

#include "tests/support/PrivateAccountFiles.h"
#include "tests/support/TestBackend.h"
#include "tests/support/TestEnvironment.h"

int main(int argc, char** argv) {
    tarvo::test::KeepAccountFilesPrivate();
    ::testing::InitGoogleMock(&argc, argv);
    tarvo::test::RegisterProcessEnvironment();
    tarvo::test::RegisterTestBackend();
    return RUN_ALL_TESTS();
}
