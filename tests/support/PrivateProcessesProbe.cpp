// A test program in little, for the tests of what outlives a program: its one test starts what tests start (a server
// whose session leaves the server's process group, and a stand-in session that changes its ids), says so by the file
// $TARVO_PROBE_READY, and ends once the file $TARVO_PROBE_GO is there (at most a minute), or is killed first.
#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/PeerProcess.h"
#include "tests/support/PrivateProcesses.h"
#include "tests/support/SessionIds.h"
#include "tests/support/TestEnvironment.h"

namespace tarvo::test {
namespace {

class ProbeTest : public TarvoTest {};

TEST_F(ProbeTest, StartsWhatTestsStart) {
    const char* ready = std::getenv("TARVO_PROBE_READY");
    const char* go = std::getenv("TARVO_PROBE_GO");
    if (!ready || !go)
        GTEST_SKIP() << "run by PrivateProcessesTest alone";
    PeerProcess server;
    const std::string apart = sandbox().work + "session-apart";
    ASSERT_TRUE(server.Start({"/usr/bin/python3", "-c",
                              "import os, sys, time\n"
                              "if os.fork() == 0:\n"
                              "    os.setsid()\n"
                              "    open(sys.argv[1], 'w').close()\n"
                              "time.sleep(60)\n",
                              apart}));
    ASSERT_TRUE(WaitForFile(apart));
    std::string why;
    const std::optional<SessionIds> ids = IdsToGiveAway(why);
    WaitingChild session([&ids, parent = ::getpid()] {
        if (ids && (::setgroups(0, nullptr) != 0 || ::setresgid(ids->gid, ids->gid, ids->gid) != 0 ||
                    ::setresuid(ids->uid, ids->uid, ids->uid) != 0 || !FollowParent(parent)))
            ::_exit(1);
    });
    const std::string aside = std::string(ready) + ".part";
    WriteFile(aside, ProcessesArePrivate() ? "private" : "shared: " + WhyProcessesAreShared());
    ASSERT_EQ(std::rename(aside.c_str(), ready), 0);
    ASSERT_TRUE(WaitForFile(go));
}

}  // namespace
}  // namespace tarvo::test
