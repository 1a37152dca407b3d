/*
 * Gives each test process one sandbox root, marked with this program's identity and effective
 * user, with a "process/" sandbox for work outside test cases and a fresh "caseN/" sandbox for
 * each test case. Entering a sandbox makes its machine, tmp, home and work folders and points
 * TARVO_MACHINE, TMPDIR, HOME and the XDG variables at them. The global environment makes the root
 * and enters "process/" before any test runs. TarvoTest::SetUp enters the next case sandbox, and
 * TearDown returns to "process/" before removing it, unless sandboxes are kept.
 */
#include "tests/support/TestEnvironment.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "tests/support/PrivateProcesses.h"
#include "tests/support/SandboxSweep.h"

namespace tarvo::test {

namespace fs = std::filesystem;

namespace {

// The sandbox the environment variables point to now; CurrentSandbox hands it out.
Sandbox current;
// Counts the test cases of this process so that each gets a new folder: case1/, then case2/, and
// so on.
int sandboxCount = 0;
std::string processRoot;

// Marked as this program's, so that a later run removes it should this one be killed.
std::string MakeProcessRoot() {
    const std::optional<ProcessIdentity> program = ThisProgram();
    std::string why = "cannot tell when this program started";
    // When ThisProgram gives nothing, root stays empty and why keeps its default text for the
    // abort below.
    const std::string root = program ? MakeSandbox(SandboxBase(), {*program, ::geteuid()}, why) : "";
    if (root.empty()) {
        std::fprintf(stderr, "%s\n", why.c_str());
        std::abort();
    }
    return root;
}

void EnterSandbox(const std::string& root) {
    current.top = processRoot;
    current.root = root;
    current.machine = root + "machine/";
    current.tmp = root + "tmp/";
    current.home = root + "home/";
    current.work = root + "work/";
    for (const auto& dir : {current.machine, current.tmp, current.home, current.work})
        fs::create_directories(dir);
    setenv("TARVO_MACHINE", current.machine.c_str(), 1);
    setenv("TMPDIR", current.tmp.c_str(), 1);
    setenv("HOME", current.home.c_str(), 1);
    setenv("XDG_DATA_HOME", (current.home + ".local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (current.home + ".config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (current.home + ".cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", current.tmp.c_str(), 1);
    // XDG_RUNTIME_DIR shares this folder, and a runtime folder is expected to be accessible to its
    // owner alone.
    chmod(current.tmp.c_str(), 0700);
}

class ProcessEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("TZ", "JST-9", 1);
        tzset();
        // jlha runs on Java, whose runtime would keep its performance data in /tmp, outside every sandbox.
        setenv("JAVA_TOOL_OPTIONS", "-XX:-UsePerfData", 1);
        processRoot = MakeProcessRoot();
        EnterSandbox(processRoot + "process/");
    }
    void TearDown() override {
        if (!SandboxesKept())
            RemoveOwnSandbox(processRoot);
    }
};

}  // namespace

void RegisterProcessEnvironment() {
    ::testing::AddGlobalTestEnvironment(new ProcessEnvironment);
}

const Sandbox& CurrentSandbox() {
    return current;
}

void TarvoTest::SetUp() {
    EnterSandbox(processRoot + "case" + std::to_string(++sandboxCount) + "/");
}

void TarvoTest::TearDown() {
    std::string root = current.root;
    // Returns to "process/" first, so the environment never points into the folder being removed.
    EnterSandbox(processRoot + "process/");
    if (!SandboxesKept()) {
        std::error_code ec;
        // Through the error code, a failed removal leaves files behind instead of throwing out of
        // TearDown.
        fs::remove_all(root, ec);
    }
}

void WriteFile(const std::string& path, const std::string& bytes) {
    fs::path p(path);
    if (p.has_parent_path())
        fs::create_directories(p.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool WaitForFile(const std::string& path) {
    // 6000 looks, 10 ms apart, give a wait of about a minute.
    for (int look = 0; look < 6000; ++look) {
        if (::access(path.c_str(), F_OK) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

mode_t Mode(const std::string& path) {
    struct stat s {};
    EXPECT_EQ(::lstat(path.c_str(), &s), 0) << path;
    // Only the permission, setuid, setgid and sticky bits; lstat reports a symlink's own mode, not
    // its target's.
    return s.st_mode & 07777;
}

std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // A missing or unreadable folder sets ec and yields an empty list instead of throwing.
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::string RandomBytes(size_t count, uint32_t seed) {
    std::mt19937 gen(seed);
    std::string s(count, '\0');
    for (auto& c : s)
        c = static_cast<char>(gen() & 0xFF);
    return s;
}

std::string TestDataPath(const std::string& relative) {
    const char* dir = std::getenv("TARVO_TEST_DATA");
    return std::string(dir ? dir : "tests/data") + "/" + relative;
}

// The id of a child that has already exited and been reaped, so no live process has it until the
// id is reused.
pid_t GoneProcessId() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    EXPECT_GT(child, 0) << "cannot fork";
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    return child;
}

WaitingChild::WaitingChild(const std::function<void()>& first) {
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ != 0)
        return;
    if (!FollowParent(parent))
        ::_exit(1);
    // What first throws must not carry the child on through the rest of the test program.
    try {
        first();
    } catch (...) {
        ::_exit(1);
    }
    // The child only waits here until it is killed, never returning into the test.
    for (;;)
        ::pause();
}

void WaitingChild::Kill() const {
    if (pid_ <= 0)
        return;  // kill(-1) would reach every process the test may signal
    ::kill(pid_, SIGKILL);
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
}

void WaitingChild::End() {
    Kill();
    if (pid_ > 0)
        ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

}  // namespace tarvo::test
