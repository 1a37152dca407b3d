// The program's private view of /etc: laid wherever a mount namespace can be made, never quietly left out, and
// showing whatever is mounted under the machine's /etc as it is seen there. The probe program shows a file as a
// program sees it once it has placed its account files; it runs in a mount namespace of the test's own, where the
// test's files are mounted over the machine's /etc as a container's engine mounts its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/PrivateAccountFiles.h"
#include "tests/support/SessionIds.h"
#include "tests/support/TestEnvironment.h"

namespace tarvo::test {
namespace {

// Why no mount namespace can be made here, or empty: tried in a child that ends at once, since a namespace made
// for the test process itself would stay.
std::string WhyNoMountNamespace() {
    if (::geteuid() != 0)
        return "only root lays the view";
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(::unshare(CLONE_NEWNS) == 0 ? 0 : errno);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return "cannot try in a child whether a mount namespace can be made";
    if (WEXITSTATUS(status) != 0)
        return std::string("no mount namespace can be made here: ") + std::strerror(WEXITSTATUS(status));
    return "";
}

bool KernelHasOverlays() {
    std::ifstream filesystems("/proc/filesystems");
    std::string line;
    while (std::getline(filesystems, line)) {
        if (line.size() >= 8 && line.compare(line.size() - 8, 8, "\toverlay") == 0)
            return true;
    }
    return false;
}

// A program that could lay the view and did not would make its accounts in the machine's files, or skip the
// tests that need its own: it fails here, saying why, instead. Only a mount under /etc that cannot be copied into
// the view (PrivateViewTest.AMountUnderEtcThatCannotBeCopiedKeepsTheViewOut) is the machine's doing.
TEST(PrivateAccountFilesTest, TheViewIsLaidWhereverAMountNamespaceCanBeMade) {
    if (const std::string why = WhyNoMountNamespace(); !why.empty())
        GTEST_SKIP() << why;
    if (!KernelHasOverlays())
        GTEST_SKIP() << "the kernel has no overlay file system to lay the view with";
    if (AMountUnderEtcCouldNotBeCopied())
        GTEST_SKIP() << WhyAccountFilesAreShared();
    EXPECT_TRUE(AccountFilesPlaced());
    EXPECT_TRUE(AccountFilesArePrivate()) << WhyAccountFilesAreShared();
}

namespace fs = std::filesystem;

// A mount made before the probe starts: a source (none for a change of flags), where, and mount(2)'s flags.
struct MountStep {
    std::string source;
    std::string target;
    unsigned long flags;
};

// What the probe said: its exit status, its output, and why it could not be run (empty when it ran).
struct Probed {
    int status = -1;
    std::string out;
    std::string err;
    std::string notRun;
};

class PrivateViewTest : public TarvoTest {
protected:
    void SetUp() override {
        TarvoTest::SetUp();
        if (const std::string why = WhyNoMountNamespace(); !why.empty())
            GTEST_SKIP() << why << " (TopMountsBelowTest and CopiedIntoTheViewTest show the same rules on tables)";
        // The probe starts from the machine's /etc too.
        if (AMountUnderEtcCouldNotBeCopied())
            GTEST_SKIP() << "no probe can lay its view either: " << WhyAccountFilesAreShared();
        std::string why;
        const std::optional<SessionIds> ids = IdsToGiveAway(why);
        if (!ids)
            GTEST_SKIP() << why;
        owner = *ids;
    }

    // Runs the probe with args in a mount namespace of its own, where /etc is the machine's (not the test
    // program's view) with steps mounted on it.
    Probed Probe(const std::vector<MountStep>& steps, const std::vector<std::string>& args) {
        // The test program's layers come off /etc in the probe's namespace: a descriptor of the machine's /etc
        // names a mount of the test program's namespace, which no other can bind from.
        struct stat machineEtc {};
        const bool layered = AccountFilesArePrivate();
        if (layered && ::stat(MachineAccountFolder().c_str(), &machineEtc) != 0)
            return {-1, "", "", "cannot find the machine's /etc: " + std::string(std::strerror(errno))};
        const auto uncovered = [&] {
            struct stat etc {};
            return ::stat("/etc", &etc) == 0 && etc.st_dev == machineEtc.st_dev && etc.st_ino == machineEtc.st_ino;
        };
        const std::string program = fs::read_symlink("/proc/self/exe").parent_path() / "private_view_probe";
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        const std::string outPath = sandbox().work + "probe.out", errPath = sandbox().work + "probe.err";
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int told[2];
        Probed probed;
        if (out < 0 || err < 0 || ::pipe2(told, O_CLOEXEC) != 0) {
            probed.notRun = std::string("cannot set up the probe's output: ") + std::strerror(errno);
            return probed;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            // Which step failed (-1: the namespace, -2: the layers, the count of steps: exec) and errno, told through
            // the pipe that exec closes.
            const auto fail = [&](int step) {
                const int failure[2] = {step, errno};
                [[maybe_unused]] ssize_t n = ::write(told[1], failure, sizeof failure);
                ::_exit(127);
            };
            if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                fail(-1);
            for (int layer = 0; layered && layer < 4 && !uncovered(); ++layer) {
                if (::umount2("/etc", MNT_DETACH) != 0)
                    fail(-2);
            }
            if (layered && !uncovered())
                fail(-2);
            for (size_t i = 0; i < steps.size(); ++i) {
                const char* source = steps[i].source.empty() ? nullptr : steps[i].source.c_str();
                if (::mount(source, steps[i].target.c_str(), nullptr, steps[i].flags, nullptr) != 0)
                    fail(static_cast<int>(i));
            }
            if (::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
                fail(static_cast<int>(steps.size()));
            ::execv(argv[0], argv.data());
            fail(static_cast<int>(steps.size()));
        }
        ::close(told[1]);
        ::close(out);
        ::close(err);
        int failure[2] = {0, 0};
        const ssize_t toldBytes = child > 0 ? ::read(told[0], failure, sizeof failure) : 0;
        ::close(told[0]);
        if (child < 0 || ::waitpid(child, &probed.status, 0) != child) {
            probed.notRun = "cannot fork the probe's namespace";
        } else if (toldBytes == sizeof failure) {
            const size_t step = static_cast<size_t>(failure[0]);
            probed.notRun = failure[0] == -1      ? std::string("cannot make the probe's mount namespace")
                            : failure[0] < 0      ? std::string("cannot take the test program's layers off /etc")
                            : step < steps.size() ? "cannot mount " + steps[step].source + " on " + steps[step].target
                                                  : "cannot start " + program;
            probed.notRun += std::string(": ") + std::strerror(failure[1]);
        }
        probed.out = ReadFile(outPath);
        probed.err = ReadFile(errPath);
        return probed;
    }
    // What the probe shows of path: its content, once it ran, saw account files of its own and could read path.
    std::string SeenInTheView(const std::vector<MountStep>& steps, const std::string& path) {
        const Probed probed = Probe(steps, {path});
        EXPECT_EQ(probed.notRun, "");
        EXPECT_TRUE(WIFEXITED(probed.status) && WEXITSTATUS(probed.status) == 0) << probed.err;
        return probed.out;
    }

    // A file (or, given the type, a folder) of the machine's /etc for the test to mount its own over: there, or
    // the test skips.
    std::string MachineFile(const std::string& name, mode_t type = S_IFREG) {
        struct stat s {};
        if (::lstat((MachineAccountFolder() + name).c_str(), &s) != 0 || (s.st_mode & S_IFMT) != type)
            return "";
        return "/etc/" + name;
    }
    // A hosts file of the test's own, to mount over the machine's.
    std::string OwnHosts() {
        const std::string own = sandbox().work + "hosts";
        WriteFile(own, "127.0.0.1 tarvo-probe-host\n");
        return own;
    }
    // A passwd file of the test's own, as a container's engine binds the host's over the machine's: its mode and
    // owner (the program's own ids, which a sweep of its sandbox knows for the tests') are no file's of the machine,
    // so that a copy that loses them is seen.
    std::string OwnPasswd() {
        const std::string own = sandbox().work + "passwd";
        WriteFile(own, kOwnPasswd);
        EXPECT_EQ(::chown(own.c_str(), owner.uid, owner.gid), 0) << std::strerror(errno);
        EXPECT_EQ(::chmod(own.c_str(), 0640), 0) << std::strerror(errno);
        return own;
    }
    // The steps with the test's own passwd mounted over the machine's as well, where it has one.
    std::vector<MountStep> WithOwnPasswd(std::vector<MountStep> steps) {
        if (const std::string passwd = MachineFile("passwd"); !passwd.empty())
            steps.push_back({OwnPasswd(), passwd, MS_BIND});
        return steps;
    }

    // The stat line the probe tells of a file of owner's with that type and mode, in octal.
    std::string OwnersStat(const char* typeAndMode) const {
        return std::string(typeAndMode) + " " + std::to_string(owner.uid) + " " + std::to_string(owner.gid) + "\n";
    }

    static constexpr const char* kOwnPasswd = "root:x:0:0:root:/root:/bin/sh\n";
    SessionIds owner;
};

TEST_F(PrivateViewTest, AFileMountedOverOneInEtcShowsInTheView) {
    const std::string hosts = MachineFile("hosts");
    if (hosts.empty())
        GTEST_SKIP() << "the machine has no /etc/hosts to mount a file over";
    EXPECT_EQ(SeenInTheView({{OwnHosts(), hosts, MS_BIND}}, hosts), "127.0.0.1 tarvo-probe-host\n");
}

// A folder mounted under /etc shows whole, with what is mounted inside it, and what is written there goes to it,
// as it would outside the view; an account file mounted beside it is copied, and changes nothing of that.
TEST_F(PrivateViewTest, AFolderMountedUnderEtcShowsWithTheMountsInsideIt) {
    std::string folder;
    for (const std::string& name : NamesIn(MachineAccountFolder())) {
        if (folder.empty() && name != "pam.d")  // copied into the view, not shown
            folder = MachineFile(name, S_IFDIR);
    }
    if (folder.empty())
        GTEST_SKIP() << "the machine's /etc has no folder to mount one over";
    const std::string own = sandbox().work + "folder", inner = sandbox().work + "inner";
    WriteFile(own + "/inner", "the folder's own");
    WriteFile(own + "/note", "as the folder was");
    WriteFile(inner, "mounted inside the folder");
    const std::vector<MountStep> steps = WithOwnPasswd({{own, folder, MS_BIND}, {inner, folder + "/inner", MS_BIND}});
    EXPECT_EQ(SeenInTheView(steps, folder + "/inner"), "mounted inside the folder");
    EXPECT_EQ(SeenInTheView(steps, folder + "/note"), "as the folder was");

    const Probed written = Probe(steps, {folder + "/note", "written in the view"});
    EXPECT_EQ(written.notRun, "");
    EXPECT_EQ(written.out, "written in the view") << written.err;
    EXPECT_EQ(ReadFile(own + "/note"), "written in the view");
    EXPECT_EQ(ReadFile(own + "/inner"), "the folder's own");
}

TEST_F(PrivateViewTest, AReadOnlyMountStaysReadOnlyInTheView) {
    const std::string hosts = MachineFile("hosts");
    if (hosts.empty())
        GTEST_SKIP() << "the machine has no /etc/hosts to mount a file over";
    const std::string own = OwnHosts();
    const std::vector<MountStep> steps =
        WithOwnPasswd({{own, hosts, MS_BIND}, {"", hosts, MS_BIND | MS_REMOUNT | MS_RDONLY}});
    const Probed written = Probe(steps, {hosts, "127.0.0.1 written-in-the-view\n"});
    EXPECT_EQ(written.notRun, "");
    EXPECT_TRUE(WIFEXITED(written.status) && WEXITSTATUS(written.status) == 1) << written.out;
    EXPECT_NE(written.err.find(std::strerror(EROFS)), std::string::npos) << written.err;
    EXPECT_EQ(ReadFile(own), "127.0.0.1 tarvo-probe-host\n");
    EXPECT_EQ(SeenInTheView(steps, hosts), "127.0.0.1 tarvo-probe-host\n");
}

// An account file mounted from elsewhere, as a container's engine binds the host's, is copied into the view: the
// program sees what the machine shows, and what it writes there stays in its view.
TEST_F(PrivateViewTest, AnAccountFileMountedUnderEtcIsCopiedIntoTheView) {
    const std::string passwd = MachineFile("passwd");
    if (passwd.empty())
        GTEST_SKIP() << "the machine has no /etc/passwd to mount a file over";
    const std::string own = OwnPasswd();
    const std::vector<MountStep> steps{{own, passwd, MS_BIND}};
    EXPECT_EQ(SeenInTheView(steps, passwd), kOwnPasswd);
    EXPECT_EQ(Probe(steps, {"--stat", passwd}).out, OwnersStat("100640"));

    const Probed written = Probe(steps, {passwd, "written in the view\n"});
    EXPECT_EQ(written.notRun, "");
    EXPECT_TRUE(WIFEXITED(written.status) && WEXITSTATUS(written.status) == 0) << written.err;
    EXPECT_EQ(written.out, "written in the view\n");
    const Probed placed = Probe(steps, {"--place", "passwd", "placed in the view\n"});
    EXPECT_EQ(placed.out, "placed in the view\n") << placed.err;
    EXPECT_EQ(ReadFile(own), kOwnPasswd);
}

// The PAM services mounted from elsewhere are copied whole, files, folders and links, with their modes and owners;
// a service placed in the view stays there.
TEST_F(PrivateViewTest, PamServicesMountedUnderEtcAreCopiedIntoTheView) {
    const std::string pam = MachineFile("pam.d", S_IFDIR);
    if (pam.empty())
        GTEST_SKIP() << "the machine has no /etc/pam.d to mount a folder over";
    const std::string own = sandbox().work + "pam.d/";
    WriteFile(own + "other", "auth required pam_deny.so\n");
    WriteFile(own + "nested/inner", "nested");
    ASSERT_EQ(::symlink("other", (own + "linked").c_str()), 0) << std::strerror(errno);
    ASSERT_EQ(::chown((own + "nested").c_str(), owner.uid, owner.gid), 0) << std::strerror(errno);
    ASSERT_EQ(::chmod((own + "nested").c_str(), 0750), 0) << std::strerror(errno);
    const std::vector<MountStep> steps{{own, pam, MS_BIND}};
    EXPECT_EQ(SeenInTheView(steps, pam + "/linked"), "auth required pam_deny.so\n");
    EXPECT_EQ(SeenInTheView(steps, pam + "/nested/inner"), "nested");
    EXPECT_EQ(Probe(steps, {"--stat", pam + "/linked"}).out, "120777 0 0\n");
    EXPECT_EQ(Probe(steps, {"--stat", pam + "/nested"}).out, OwnersStat("40750"));

    const Probed placed = Probe(steps, {"--place", "pam.d/tarvo-tests-ftp", "auth required pam_unix.so\n"});
    EXPECT_EQ(placed.notRun, "");
    EXPECT_TRUE(WIFEXITED(placed.status) && WEXITSTATUS(placed.status) == 0) << placed.err;
    EXPECT_EQ(placed.out, "auth required pam_unix.so\n");
    EXPECT_EQ(NamesIn(own), (std::vector<std::string>{"linked", "nested", "other"}));
}

// What cannot be copied keeps the view out, saying what it is, for the tests that need the view to skip.
TEST_F(PrivateViewTest, AMountUnderEtcThatCannotBeCopiedKeepsTheViewOut) {
    const std::string pam = MachineFile("pam.d", S_IFDIR);
    if (pam.empty())
        GTEST_SKIP() << "the machine has no /etc/pam.d to mount a folder over";
    const std::string own = sandbox().work + "pam.d/";
    WriteFile(own + "other", "auth required pam_deny.so\n");
    ASSERT_EQ(::mkfifo((own + "pipe").c_str(), 0600), 0) << std::strerror(errno);
    const Probed probed = Probe({{own, pam, MS_BIND}}, {pam + "/other"});
    EXPECT_EQ(probed.notRun, "");
    EXPECT_TRUE(WIFEXITED(probed.status) && WEXITSTATUS(probed.status) == 3) << probed.err;
    EXPECT_NE(probed.err.find(pam + "/pipe"), std::string::npos) << probed.err;
}

// What the program writes in its view never leaves it through a link: the PAM services' folder, a link out of
// /etc, is refused and nothing lands where it points.
TEST_F(PrivateViewTest, AFileIsNeverPlacedThroughALinkOutOfTheView) {
    const std::string etc = sandbox().work + "etc", elsewhere = sandbox().work + "elsewhere";
    fs::create_directories(etc);
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, etc + "/pam.d");
    const Probed placed = Probe({{etc, "/etc", MS_BIND}}, {"--place", "pam.d/tarvo-tests-ftp", "written\n"});
    EXPECT_EQ(placed.notRun, "");
    EXPECT_TRUE(WIFEXITED(placed.status) && WEXITSTATUS(placed.status) == 1) << placed.err;
    EXPECT_NE(placed.err.find("/etc/pam.d"), std::string::npos) << placed.err;
    EXPECT_EQ(NamesIn(elsewhere), std::vector<std::string>{});
}

using Paths = std::vector<std::string>;

// The table of a container whose engine binds its own files over the image's, as /proc/self/mountinfo shows it.
const std::string kContainerMounts =
    "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
    "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
    "24 28 0:6 / /dev rw,relatime - devtmpfs devtmpfs rw,mode=755\n"
    "51 28 254:0 /var/lib/engine/c1/resolv.conf /etc/resolv.conf rw,relatime - ext4 /dev/vda rw\n"
    "52 28 254:0 /var/lib/engine/c1/hostname /etc/hostname rw,relatime - ext4 /dev/vda rw\n"
    "53 28 254:0 /var/lib/engine/c1/hosts /etc/hosts ro,relatime shared:7 - ext4 /dev/vda rw\n"
    "54 28 0:40 / /etcetera rw,relatime - tmpfs tmpfs rw\n";

TEST(TopMountsBelowTest, TheTopMostMountsBelowTheFolderEachOnceInTheTablesOrder) {
    EXPECT_EQ(TopMountsBelow(kContainerMounts, "/etc"), (Paths{"/etc/resolv.conf", "/etc/hostname", "/etc/hosts"}));
    EXPECT_EQ(TopMountsBelow(kContainerMounts, "/proc"), Paths{});
    EXPECT_EQ(TopMountsBelow(kContainerMounts, "/"),
              (Paths{"/proc", "/dev", "/etc/resolv.conf", "/etc/hostname", "/etc/hosts", "/etcetera"}));
    EXPECT_EQ(TopMountsBelow("", "/etc"), Paths{});

    // A folder bound with mounts inside it, listed before or after them: its binding takes them along. One mounted
    // over another at the same place is seen there once. The folder itself is no mount below it.
    const std::string nested =
        "28 1 254:0 / / rw - ext4 /dev/vda rw\n"
        "61 60 0:41 / /etc/ssl/private ro - tmpfs tmpfs rw\n"
        "60 28 254:0 /srv/ssl /etc/ssl rw - ext4 /dev/vda rw\n"
        "62 61 254:0 /srv/key /etc/ssl/private/key ro - ext4 /dev/vda rw\n"
        "63 28 254:0 /srv/hosts /etc/hosts rw - ext4 /dev/vda rw\n"
        "64 63 254:0 /srv/hosts2 /etc/hosts ro - ext4 /dev/vda rw\n";
    EXPECT_EQ(TopMountsBelow(nested, "/etc"), (Paths{"/etc/ssl", "/etc/hosts"}));
    EXPECT_EQ(TopMountsBelow(nested, "/etc/ssl"), (Paths{"/etc/ssl/private"}));
    EXPECT_EQ(TopMountsBelow(nested, "/etc/"), Paths{}) << "the folder is named without a trailing /";
}

// What was mounted under /etc before something was mounted over /etc, or over the root, is no longer seen there;
// what was mounted on the new /etc is.
TEST(TopMountsBelowTest, MountsCoveredByLaterOnesAreNotSeen) {
    const std::string table =
        "28 1 254:0 / / rw - ext4 /dev/vda rw\n"
        "70 28 254:0 /srv/hosts /etc/hosts rw - ext4 /dev/vda rw\n"
        "71 28 0:43 / /etc rw - tmpfs tmpfs rw\n"
        "72 71 0:44 / /etc rw - overlay overlay rw\n"
        "73 72 254:0 /srv/hostname /etc/hostname rw - ext4 /dev/vda rw\n"
        "74 73 254:0 /srv/h2 /etc/hostname/inner rw - ext4 /dev/vda rw\n"
        "75 71 254:0 /srv/resolv /etc/resolv.conf rw - ext4 /dev/vda rw\n";
    EXPECT_EQ(TopMountsBelow(table, "/etc"), Paths{"/etc/hostname"});
    EXPECT_EQ(TopMountsBelow(table + "76 28 0:45 / / rw - tmpfs tmpfs rw\n", "/etc"), Paths{});
    EXPECT_EQ(TopMountsBelow(table + "76 72 0:45 / /etc rw - tmpfs tmpfs rw\n", "/etc"), Paths{});
}

// Mount points are listed with a space, tab, newline and backslash written as octal escapes; lines that are no
// mount are passed over.
TEST(TopMountsBelowTest, MountPointsAreDecoded) {
    const std::string table =
        "28 1 254:0 / / rw - ext4 /dev/vda rw\n"
        "80 28 254:0 /a /etc/with\\040space rw - ext4 /dev/vda rw\n"
        "81 28 254:0 /b /etc/tab\\011and\\012line rw - ext4 /dev/vda rw\n"
        "82 28 254:0 /c /etc/back\\134040slash rw - ext4 /dev/vda rw\n"
        "83 28 254:0 /d /etc/not\\09octal\\04 rw - ext4 /dev/vda rw\n"
        "84 28 254:0\n"
        "\n";
    EXPECT_EQ(TopMountsBelow(table, "/etc"),
              (Paths{"/etc/with space", "/etc/tab\tand\nline", "/etc/back\\040slash", "/etc/not\\09octal\\04"}));
    EXPECT_EQ(TopMountsBelow(table, "/etc/with space"), Paths{});
}

// The account files, what the tools keep beside them and the PAM services are written in the view: a mount there
// would take those writes to the machine's files, so it is copied. Any other is shown as it is, and what is
// mounted inside the PAM services' folder comes with the folder's copy.
TEST(CopiedIntoTheViewTest, WhatTheProgramWritesIsCopiedAndAllElseBound) {
    for (const std::string point :
         {"/etc/hosts", "/etc/resolv.conf", "/etc/ssl", "/etc/pam.d.old", "/etc/pam.conf", "/etc/pam.d/other",
          "/etc/.pwd.locked", "/etc/groups.d/x", "/etc/shadows/passwd", "/etc/passwd/inner", "/etcetera/passwd"})
        EXPECT_FALSE(CopiedIntoTheView(point)) << point;
    for (const std::string point :
         {"/etc/passwd", "/etc/shadow", "/etc/group", "/etc/gshadow", "/etc/subuid", "/etc/subgid", "/etc/passwd-",
          "/etc/shadow+", "/etc/group.lock", "/etc/.pwd.lock", "/etc/pam.d"})
        EXPECT_TRUE(CopiedIntoTheView(point)) << point;
}

}  // namespace
}  // namespace tarvo::test
