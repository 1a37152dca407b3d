// The folder under /run that daemons of several test processes share where none can be shown a folder of its own
// there: made and marked when missing, gone with the last of its holders, and otherwise left as found, with the
// files of others in it. A folder of the test's own stands in for /run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/FtpServers.h"
#include "tests/support/SharedRunFolder.h"
#include "tests/support/TestEnvironment.h"

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;

using Names = std::vector<std::string>;

class SharedRunFolderTest : public TarvoTest {
protected:
    void SetUp() override {
        TarvoTest::SetUp();
        run = sandbox().work + "run/";
        folder = run + "daemon";
        fs::create_directories(run);
    }

    // A folder the tests made, with files in it, as a run that was killed leaves it: marked, and held by no one.
    void LeaveOver(const std::string& path, const Names& files) {
        WriteFile(path + "/" + mark, "");
        for (const std::string& file : files)
            WriteFile(path + "/" + file, "left over");
    }
    static SharedRunFolder::CleanUp RemoveLeftOvers(const std::string& path) {
        return SharedRunFolder::RemoveLeftOvers(path, PureFtpdSessionFileLeftBehind);
    }

    std::string run;  // standing in for /run
    std::string folder;
    const std::string mark = SharedRunFolder::kMark;
};

bool Mentions(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

TEST_F(SharedRunFolderTest, AMissingFolderIsMadeAndGoesWithTheLastOfItsHolders) {
    SharedRunFolder first(folder), second(folder);
    ASSERT_EQ(first.Hold(), "");
    EXPECT_EQ(NamesIn(run), Names{"daemon"});  // nothing left of its making beside it
    EXPECT_EQ(NamesIn(folder), Names{mark});
    EXPECT_EQ(Mode(folder), 0700u);
    ASSERT_EQ(second.Hold(), "");
    WriteFile(folder + "/client-00000100", "first's session");
    WriteFile(folder + "/client-00000200", "second's session");
    EXPECT_EQ(first.Remove("client-00000100"), "");
    EXPECT_EQ(first.Leave(), "");
    EXPECT_EQ(NamesIn(folder), (Names{mark, "client-00000200"}));
    EXPECT_EQ(second.Remove("client-00000200"), "");
    EXPECT_EQ(second.Leave(), "");
    EXPECT_EQ(NamesIn(run), Names{});

    ASSERT_EQ(first.Hold(), "");  // made again once it went
    EXPECT_EQ(NamesIn(folder), Names{mark});
    EXPECT_EQ(first.Leave(), "");
    EXPECT_EQ(NamesIn(run), Names{});
}

// A folder that was there before is no one's to remove, and the files of others stay wherever they are: in a
// folder the tests made, they keep it (and its mark) for the holders that come later.
TEST_F(SharedRunFolderTest, WhatTheHoldersDidNotMakeIsLeftAsFound) {
    fs::create_directory(folder);
    ::chmod(folder.c_str(), 0755);
    WriteFile(folder + "/client-00000001", "another's session");
    SharedRunFolder holder(folder);
    ASSERT_EQ(holder.Hold(), "");
    WriteFile(folder + "/client-00000100", "the holder's session");
    EXPECT_EQ(holder.Remove("client-00000100"), "");
    EXPECT_EQ(holder.Remove("client-00000100"), "");  // gone already
    EXPECT_NE(holder.Remove("../daemon"), "");        // names of the folder alone
    fs::create_directory(folder + "/sub");
    EXPECT_NE(holder.Remove("sub"), "");  // a failure is told
    fs::remove(folder + "/sub");
    EXPECT_EQ(holder.Leave(), "");
    EXPECT_NE(holder.Remove("client-00000001"), "");  // held no longer
    EXPECT_EQ(NamesIn(run), Names{"daemon"});
    EXPECT_EQ(NamesIn(folder), Names{"client-00000001"});
    EXPECT_EQ(Mode(folder), 0755u);

    fs::remove_all(folder);
    ASSERT_EQ(holder.Hold(), "");
    WriteFile(folder + "/client-00000001", "another's session");
    EXPECT_TRUE(Mentions(holder.Leave(), "client-00000001"));
    EXPECT_EQ(NamesIn(folder), (Names{mark, "client-00000001"}));
    fs::remove(folder + "/client-00000001");
    ASSERT_EQ(holder.Hold(), "");
    EXPECT_EQ(holder.Leave(), "");
    EXPECT_EQ(NamesIn(run), Names{});

    // Something at the path that is no folder is not followed.
    fs::create_directory(sandbox().work + "elsewhere");
    fs::create_directory_symlink(sandbox().work + "elsewhere", folder);
    EXPECT_NE(holder.Hold(), "");
    EXPECT_EQ(holder.Leave(), "");
    EXPECT_TRUE(fs::is_symlink(folder));
    EXPECT_EQ(NamesIn(sandbox().work + "elsewhere"), Names{});
}

// A run that was killed leaves the folder marked, with the session files of processes now gone, and no one to
// hold it: the next holder removes it before it makes its own, and so does the clean-up at the end of a run.
TEST_F(SharedRunFolderTest, WhatAKilledRunLeftGoesWithTheNextHolderOrTheCleanUp) {
    const Names stale{PureFtpdSessionFile(GoneProcessId()), PureFtpdSessionFile(GoneProcessId())};
    LeaveOver(folder, stale);
    SharedRunFolder holder(folder, PureFtpdSessionFileLeftBehind);
    ASSERT_EQ(holder.Hold(), "");
    EXPECT_EQ(holder.Notes(), "");
    EXPECT_EQ(NamesIn(folder), Names{mark});
    EXPECT_EQ(holder.Leave(), "");
    EXPECT_EQ(NamesIn(run), Names{});

    LeaveOver(run + "pure-ftpd", stale);
    const SharedRunFolder::CleanUp cleanUp = RemovePureFtpdLeftOvers(run);
    EXPECT_EQ(cleanUp.removed, run + "pure-ftpd\n");
    EXPECT_EQ(cleanUp.kept, "");
    EXPECT_EQ(NamesIn(run), Names{});

    // While held it is no left-over, whatever is in it; its last holder removes the files left behind.
    ASSERT_EQ(holder.Hold(), "");
    WriteFile(folder + "/" + stale[0], "a holder's that was killed");
    EXPECT_EQ(RemoveLeftOvers(folder).removed, "");
    EXPECT_EQ(NamesIn(folder), (Names{mark, stale[0]}));
    EXPECT_EQ(holder.Leave(), "");
    EXPECT_EQ(NamesIn(run), Names{});
}

// A left-over that holds more than the mark and the files of gone processes stays as it is, and a message says
// why: a file of another's, or the session file of a process that runs. A folder the tests did not make is no
// left-over of theirs.
TEST_F(SharedRunFolderTest, ALeftOverWithMoreThanTheTestsFilesStaysAndSaysWhy) {
    const std::string stale = PureFtpdSessionFile(GoneProcessId());
    for (const std::string& other : {std::string("notes"), PureFtpdSessionFile(::getpid())}) {
        SCOPED_TRACE(other);
        LeaveOver(folder, {stale, other});
        const Names found = NamesIn(folder);
        const SharedRunFolder::CleanUp cleanUp = RemoveLeftOvers(folder);
        EXPECT_EQ(cleanUp.removed, "");
        EXPECT_TRUE(Mentions(cleanUp.kept, folder) && Mentions(cleanUp.kept, other)) << cleanUp.kept;
        EXPECT_FALSE(Mentions(cleanUp.kept, stale)) << cleanUp.kept;
        EXPECT_EQ(NamesIn(folder), found);

        SharedRunFolder holder(folder, PureFtpdSessionFileLeftBehind);
        ASSERT_EQ(holder.Hold(), "");
        EXPECT_TRUE(Mentions(holder.Notes(), other)) << holder.Notes();
        EXPECT_TRUE(Mentions(holder.Leave(), other));
        EXPECT_EQ(NamesIn(folder), found);
        fs::remove_all(folder);
    }

    WriteFile(folder + "/" + stale, "a session file of a pure-ftpd the tests did not start");
    const SharedRunFolder::CleanUp cleanUp = RemoveLeftOvers(folder);
    EXPECT_EQ(cleanUp.removed + cleanUp.kept, "");
    EXPECT_EQ(NamesIn(folder), Names{stale});
}

// A process that is no holder may write into the folder while its last holder checks it on the way out (here the
// judge of left-behind files writes when it is first asked): the folder is back at its path as it was, still the
// tests', and Leave says why.
TEST_F(SharedRunFolderTest, AFileWrittenInWhileTheLastHolderLeavesKeepsTheFolderInPlace) {
    const std::string stale = PureFtpdSessionFile(GoneProcessId());
    bool written = false;
    SharedRunFolder holder(folder, [&](const std::string& name) {
        if (!std::exchange(written, true))
            WriteFile(folder + "/intruder", "written while the last holder left");
        return PureFtpdSessionFileLeftBehind(name);
    });
    ASSERT_EQ(holder.Hold(), "");
    WriteFile(folder + "/" + stale, "a killed holder's");
    const std::string why = holder.Leave();
    EXPECT_TRUE(written);
    EXPECT_TRUE(Mentions(why, folder + " stays")) << why;
    EXPECT_EQ(NamesIn(run), Names{"daemon"});
    EXPECT_EQ(NamesIn(folder), (Names{mark, "intruder"}));

    fs::remove(folder + "/intruder");
    SharedRunFolder next(folder);
    ASSERT_EQ(next.Hold(), "");
    EXPECT_EQ(next.Leave(), "");
    EXPECT_EQ(NamesIn(run), Names{});
}

// A process killed as it makes the folder, or as it moves it aside on the way out, leaves the folder beside it,
// named with the process's id: a later holder, or the clean-up, removes those of gone processes that hold nothing
// but the tests' files. The folder of a process that runs may be between two steps right now: it stays.
TEST_F(SharedRunFolderTest, FoldersLeftBesideByGoneProcessesGoThoseOfLiveOnesStay) {
    const std::string gone = std::to_string(GoneProcessId()), live = std::to_string(::getpid());
    const std::string stale = PureFtpdSessionFile(GoneProcessId());
    auto beside = [&](const std::string& step, const std::string& pid, const std::string& unique) {
        return ".daemon.tarvo-" + step + "-" + pid + "-" + unique;
    };
    const std::string foreign = beside("gone", gone, "m3n4o5");
    const Names stay{beside("gone", live, "s9t0u1"), foreign, beside("new", live, "p6q7r8"),
                     ".daemon.tarvo-new-x1y2z3"};
    for (bool byHolder : {true, false}) {
        SCOPED_TRACE(byHolder ? "by the next holder" : "by the clean-up");
        fs::create_directory(run + beside("new", gone, "a1b2c3"));   // killed between mkdtemp and the mark
        LeaveOver(run + beside("new", gone, "d4e5f6"), {});          // before the rename
        fs::create_directory(run + beside("gone", gone, "j0k1l2"));  // between mkdtemp and the rename
        LeaveOver(run + beside("gone", gone, "g7h8i9"), {stale});    // before the mark went
        LeaveOver(run + foreign, {"notes"});
        LeaveOver(run + beside("new", live, "p6q7r8"), {});
        fs::create_directory(run + beside("gone", live, "s9t0u1"));
        fs::create_directory(run + ".daemon.tarvo-new-x1y2z3");  // whose, no name tells
        std::string kept;
        if (byHolder) {
            SharedRunFolder holder(folder, PureFtpdSessionFileLeftBehind);
            ASSERT_EQ(holder.Hold(), "");
            kept = holder.Notes();
            EXPECT_EQ(holder.Leave(), "");
        } else {
            const SharedRunFolder::CleanUp cleanUp = RemoveLeftOvers(folder);
            kept = cleanUp.kept;
            EXPECT_EQ(std::count(cleanUp.removed.begin(), cleanUp.removed.end(), '\n'), 4) << cleanUp.removed;
        }
        EXPECT_EQ(NamesIn(run), stay);
        EXPECT_TRUE(Mentions(kept, foreign) && Mentions(kept, "notes")) << kept;
        EXPECT_FALSE(Mentions(kept, beside("gone", live, "s9t0u1")) || Mentions(kept, beside("new", live, "p6q7r8")))
            << kept;
        EXPECT_EQ(NamesIn(run + foreign), (Names{mark, "notes"}));
        for (const std::string& name : stay)
            fs::remove_all(run + name);
    }
}

// Holders in many processes come and go at once (here threads, each with descriptors of its own, as a process
// has), and cleaners look for left-overs meanwhile: while one holds the folder it stays at its path, marked, with
// the holders' files in it (named as files left behind would be), and it is gone once all have left.
TEST_F(SharedRunFolderTest, HoldersComingAndGoingAtOnceNeverLoseTheFolder) {
    constexpr int kHolders = 8;
    constexpr int kCleaners = 2;
    constexpr int kRounds = 150;
    std::vector<std::string> owns;
    for (int h = 0; h < kHolders; ++h)
        owns.push_back(PureFtpdSessionFile(GoneProcessId()));
    std::mutex mutex;
    std::vector<std::string> faults;
    auto fault = [&](const std::string& what) {
        std::lock_guard<std::mutex> guard(mutex);
        faults.push_back(what);
    };
    std::vector<std::thread> threads;
    for (int h = 0; h < kHolders; ++h) {
        threads.emplace_back([&, own = owns[h]] {
            for (int round = 0; round < kRounds; ++round) {
                SharedRunFolder holder(folder, PureFtpdSessionFileLeftBehind);
                if (const std::string why = holder.Hold(); !why.empty())
                    return fault(why);
                const int fd = ::open((folder + "/" + own).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
                if (fd < 0)
                    fault("the folder went while held: " + own);
                else
                    ::close(fd);
                if (::access((folder + "/" + mark).c_str(), F_OK) != 0)
                    fault("the mark went while held: " + own);
                if (::access((folder + "/" + own).c_str(), F_OK) != 0)
                    fault("a holder's file went while held: " + own);
                if (const std::string why = holder.Remove(own); !why.empty())
                    fault(why);
                if (const std::string why = holder.Leave(); !why.empty())
                    fault(why);
            }
        });
    }
    for (int c = 0; c < kCleaners; ++c) {
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                if (const std::string kept = RemoveLeftOvers(folder).kept; !kept.empty())
                    fault(kept);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(faults, Names{});
    EXPECT_EQ(NamesIn(run), Names{});
}

}  // namespace
}  // namespace tarvo::test
