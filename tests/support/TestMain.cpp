// The main of every test binary: its account files are placed and its processes kept to a namespace of its own
// before anything else, while it has one thread (PrivateAccountFiles.h, PrivateProcesses.h), the sandbox is set up
// before any test runs (TestEnvironment.h), then the message-core backend the run asks for (TestBackend.h).
#include <gmock/gmock.h>

#include "tests/support/PrivateAccountFiles.h"
#include "tests/support/PrivateProcesses.h"
#include "tests/support/TestBackend.h"
#include "tests/support/TestEnvironment.h"

int main(int argc, char** argv) {
    tarvo::test::KeepAccountFilesPrivate();
    tarvo::test::KeepProcessesPrivate();
    ::testing::InitGoogleMock(&argc, argv);
    tarvo::test::RegisterProcessEnvironment();
    tarvo::test::RegisterTestBackend();
    return RUN_ALL_TESTS();
}
