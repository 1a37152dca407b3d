/*
 * Tests AtomicFile, which writes a target file through a temporary and replaces the target whole
 * only on Commit. A writer dropped without Commit leaves the target and its folder unchanged. The
 * temporary sits beside the target, has a short name that differs for each writer, and is replaced
 * by the target on Commit, so even 255-byte target names stay writable. The file's mode is the
 * requested one less the umask, and making atomic files on one thread must never widen the modes
 * of files that another thread creates meanwhile.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "platform/rtl/AtomicFile.h"
#include "platform/rtl/SysUtils.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/UmaskProbe.h"

namespace {

namespace fs = std::filesystem;
using tarvo::test::CountFilesCreatedPastTheUmask;
using tarvo::test::Mode;
using tarvo::test::ReadFile;
using tarvo::test::ScopedUmask;
using tarvo::test::WriteFile;

class AtomicFileTest : public tarvo::test::TarvoTest {
protected:
    std::string Path(const std::string& name) const { return sandbox().work + name; }
    // Lists only the top level of the work folder, so a temporary left beside a target there shows
    // up as an extra name.
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(sandbox().work))
            names.insert(entry.path().filename().string());
        return names;
    }
};

TEST_F(AtomicFileTest, ReplacesTheTargetOnlyOnCommit) {
    std::string name = Path("target.txt");
    WriteFile(name, "old");
    {
        AtomicFile f(name);
        f.WriteBuffer("new content", 11);
        EXPECT_EQ(ReadFile(name), "old");  // readers still see the old file
    }                                      // dropped without Commit
    EXPECT_EQ(ReadFile(name), "old");
    // Only the target remains: the uncommitted temporary was removed along with the writer.
    EXPECT_EQ(Names(), std::set<std::string>{"target.txt"});
    {
        AtomicFile f(name, 0600);
        f.WriteBuffer("new", 3);
        f.Commit();
    }
    EXPECT_EQ(ReadFile(name), "new");
    // The mode given to the constructor reaches the file that replaces the target.
    EXPECT_EQ(Mode(name), 0600u);
    EXPECT_EQ(Names(), std::set<std::string>{"target.txt"});
    {
        AtomicFile f(name);
        f.WriteBuffer("newer", 5);
        f.Commit(false);  // no flush to disk: replaced whole all the same
    }
    EXPECT_EQ(ReadFile(name), "newer");
}

// The file system's longest names must stay writable: the temporary name cannot grow with the target's.
TEST_F(AtomicFileTest, TargetsWithTheLongestNamesCanBeWritten) {
    const std::string japanese = "長い名前";  // 12 bytes in UTF-8
    // Leaves of 244, 255 and 12 + 243 = 255 bytes: a temporary named by adding to the leaf would
    // pass the 255-byte limit.
    for (const std::string& leaf : {std::string(244, 'a'), std::string(255, 'b'), japanese + std::string(243, 'c')}) {
        ASSERT_LE(leaf.size(), 255u);
        AtomicFile f(Path(leaf));
        f.WriteBuffer(leaf.data(), static_cast<int64_t>(leaf.size()));
        f.Commit(false);
        EXPECT_EQ(ReadFile(Path(leaf)), leaf) << leaf.size();
    }
    // Three names for three targets: no temporary was left behind.
    EXPECT_EQ(Names().size(), 3u);
}

TEST_F(AtomicFileTest, TemporaryFilesAreShortUniqueAndBesideTheTarget) {
    fs::create_directory(Path("sub"));
    const std::string target = Path("sub/") + std::string(200, 't');
    AtomicFile first(target);
    AtomicFile second(target);
    // Two writers open on one target at once must not share a temporary.
    EXPECT_NE(first.FileName(), second.FileName());
    for (const AtomicFile* f : {&first, &second}) {
        EXPECT_EQ(ExtractFilePath(f->FileName()), Path("sub/"));
        EXPECT_LE(ExtractFileName(f->FileName()).size(), 32u);
        // The temporary exists from construction, before anything is written.
        EXPECT_TRUE(fs::is_regular_file(f->FileName()));
    }
    first.WriteBuffer("first", 5);
    second.WriteBuffer("second", 6);
    first.Commit(false);
    second.Commit(false);
    // Both commits replace the target, so the later one, "second", is what remains.
    EXPECT_EQ(ReadFile(target), "second");
    // The folder's first entry must be the target, not a leftover temporary.
    EXPECT_EQ(fs::directory_iterator(Path("sub"))->path().string(), target);
}

TEST_F(AtomicFileTest, ModeIsTheWantedOneLessTheUmask) {
    ScopedUmask mask(027);
    // With umask 027, 0666 and 0644 both become 0640, while 0600 and 0400 are unchanged.
    for (mode_t wanted : {0666u, 0644u, 0600u, 0400u}) {
        const std::string name = Path("mode-" + std::to_string(wanted));
        AtomicFile f(name, wanted);
        f.WriteBuffer("x", 1);
        f.Commit(false);
        EXPECT_EQ(Mode(name), wanted & ~027u) << std::oct << wanted;
    }
}

// Files made the ordinary way while another thread writes atomic files; both loops are bounded by counts.
TEST_F(AtomicFileTest, WritingLeavesTheUmaskOfOtherThreadsAlone) {
    ScopedUmask mask(022);
    constexpr int kPlainFiles = 40000;
    // Only an upper bound: the writer stops as soon as the plain files are counted and stop is
    // set.
    constexpr int kMostAtomicFiles = 1000000;
    std::atomic<bool> stop{false};
    std::thread atomicWriter([&] {
        for (int i = 0; i < kMostAtomicFiles && !stop.load(); ++i)
            AtomicFile dropped(Path("atomic"));
    });
    const std::string plain = Path("plain");
    // A nonzero count means that some plain file was made while an atomic write had changed the
    // process-wide umask.
    const int widened = CountFilesCreatedPastTheUmask(plain, kPlainFiles, 022);
    stop = true;
    atomicWriter.join();
    EXPECT_EQ(widened, 0) << "files created with the umask cleared";
}

}  // namespace
