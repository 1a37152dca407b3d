#include "tests/support/SandboxSweep.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string_view>
#include <vector>

#include "tests/support/SessionIds.h"
#include "tests/support/SystemError.h"

namespace tarvo::test {

const char* const kSandboxMark = ".tarvo-test-owner";

namespace {

const std::string kPrefix = "tarvo-test-";
// mkdtemp's letters after the prefix.
constexpr size_t kUniqueLetters = 6;
// A mark is a few short lines: anything longer is none the tests wrote.
constexpr size_t kLongestMark = 128;

std::string Within(const std::string& folder, const std::string& name) {
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

bool NamedAsSandbox(const std::string& name) {
    const std::string_view letters = std::string_view(name).substr(std::min(name.size(), kPrefix.size()));
    return name.starts_with(kPrefix) && letters.size() == kUniqueLetters &&
           std::all_of(letters.begin(), letters.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
           });
}

std::string MarkText(const SandboxOwner& owner) {
    return "pid " + std::to_string(owner.process.pid) + "\nstarted " + std::to_string(owner.process.startTime) +
           "\npidns " + std::to_string(owner.process.pidNamespace) + "\nuid " + std::to_string(owner.uid) + "\n";
}

// The owner a mark names, when it is written exactly as MarkText writes it.
std::optional<SandboxOwner> OwnerIn(const std::string& text) {
    std::istringstream fields(text);
    std::string key;
    SandboxOwner owner;
    unsigned long long uid = 0;
    fields >> key >> owner.process.pid >> key >> owner.process.startTime >> key >> owner.process.pidNamespace >> key >>
        uid;
    owner.uid = static_cast<uid_t>(uid);
    if (!fields || owner.process.pid <= 0 || owner.uid != uid || MarkText(owner) != text)
        return std::nullopt;
    return owner;
}

std::optional<SandboxOwner> ReadMark(int sandbox) {
    // Non-blocking, so that a pipe by the mark's name cannot hold the sweep.
    const int fd = ::openat(sandbox, kSandboxMark, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat mark {};
    std::string text(kLongestMark + 1, '\0');
    ssize_t length = -1;
    if (::fstat(fd, &mark) == 0 && S_ISREG(mark.st_mode))
        length = ::read(fd, text.data(), text.size());
    ::close(fd);
    if (length < 0)
        return std::nullopt;
    text.resize(static_cast<size_t>(length));
    return OwnerIn(text);
}

// Where the mark is written before it is renamed into place, so that it never shows half written.
const std::string kMarkAside = std::string(kSandboxMark) + ".new";
// A program marks its sandbox at once: one unmarked for this long never will be.
constexpr time_t kMarkingTime = 60;

// Made anew, never opened where it stands: whatever is there by that name (a pipe that would block the writer, a
// link to a file elsewhere) is removed first.
int OpenMarkAside(int sandbox) {
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::openat(sandbox, kMarkAside.c_str(), kFlags, 0600);
    if (fd < 0 && errno == EEXIST && ::unlinkat(sandbox, kMarkAside.c_str(), 0) == 0)
        fd = ::openat(sandbox, kMarkAside.c_str(), kFlags, 0600);
    return fd;
}

std::string WriteMark(int sandbox, const SandboxOwner& owner) {
    const int fd = OpenMarkAside(sandbox);
    if (fd < 0)
        return SystemError("cannot write a mark");
    const std::string text = MarkText(owner);
    std::string why;
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        why = SystemError("cannot write a mark");
    ::close(fd);
    if (why.empty() && ::renameat(sandbox, kMarkAside.c_str(), sandbox, kSandboxMark) != 0)
        why = SystemError("cannot put the mark in place");
    if (!why.empty())
        ::unlinkat(sandbox, kMarkAside.c_str(), 0);
    return why;
}

// Whether the owner is certainly gone; otherwise why stays empty while it runs, and says why when no one can tell.
bool OwnerGone(const SandboxOwner& owner, const std::function<ProcessLook(pid_t)>& lookUp, std::string& why) {
    const ProcessLook look = lookUp(owner.process.pid);
    if (look.found == ProcessLook::Found::Gone)
        return true;
    if (look.found == ProcessLook::Found::Running)
        return look.stat.state == 'Z' || look.stat.startTime != owner.process.startTime;
    why = "cannot tell whether its process " + std::to_string(owner.process.pid) +
          " has ended: " + (look.error ? std::strerror(look.error) : "its entry in /proc is not understood");
    return false;
}

// Statx without following a link, for what the sweep goes by: type, owner, inode and where it is mounted.
bool Look(int folder, const char* name, int flags, struct statx& found) {
    return ::statx(folder, name, flags | AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_UID | STATX_INO | STATX_MNT_ID,
                   &found) == 0;
}

// On the same mount: a folder bound in place shares the device but not the mount, which kernels before 5.8 do not
// tell.
bool SameMount(const struct statx& a, const struct statx& b) {
    return a.stx_dev_major == b.stx_dev_major && a.stx_dev_minor == b.stx_dev_minor &&
           (!(a.stx_mask & b.stx_mask & STATX_MNT_ID) || a.stx_mnt_id == b.stx_mnt_id);
}

// One sandbox left behind, checked through and, when all in it is the tests', removed. Every step tolerates another
// sweep removing things first.
class LeftSandbox {
public:
    // The sandbox opened as sandbox, by name in the folder base, where base stands.
    LeftSandbox(int base, const std::string& name, const std::string& path, int sandbox, const SandboxOwner& owner,
                const struct statx& where)
        : base_(base), name_(name), path_(path), sandbox_(sandbox), owner_(owner), where_(where) {}

    // Why it stays, or empty once it is gone. removed tells whether this sweep removed it, rather than another
    // that was quicker.
    std::string Remove(bool& removed) const {
        struct statx top {};
        std::string why =
            Look(sandbox_, "", AT_EMPTY_PATH, top) ? NotTheTests(top, path_) : SystemError("cannot look at " + path_);
        for (const bool remove : {false, true}) {
            if (why.empty())
                why = Clear(sandbox_, path_ + "/", remove, kSandboxMark);
        }
        if (why.empty() && ::unlinkat(sandbox_, kSandboxMark, 0) != 0 && errno != ENOENT)
            why = SystemError("cannot remove " + Within(path_, kSandboxMark));
        if (!why.empty())
            return why;
        removed = ::unlinkat(base_, name_.c_str(), AT_REMOVEDIR) == 0;
        if (removed || errno == ENOENT)
            return "";
        why = SystemError("cannot remove " + path_);
        // Marked again, so that the next sweep still knows it for the tests'.
        if (const std::string again = WriteMark(sandbox_, owner_); !again.empty())
            why += "; " + again;
        return why;
    }

private:
    // Why the entry at path is none of the tests' making; empty when it is.
    std::string NotTheTests(const struct statx& entry, const std::string& path) const {
        if (!SameMount(entry, where_))
            return path + " is on another mount or file system";
        const uid_t uid = entry.stx_uid;
        if (uid != owner_.uid && uid != SessionIdsOf(owner_.process.pid).uid)
            return path + " belongs to uid " + std::to_string(uid) + ", not to the tests";
        return "";
    }

    // Checks everything in folder and, with remove, removes it, but the entry named keep. Why something stays;
    // checking, the first thing found that is not the tests'.
    std::string Clear(int folder, const std::string& path, bool remove, const std::string& keep) const {
        const std::optional<std::vector<std::string>> names = NamesInFolder(folder);
        if (!names)
            return errno == ENOENT ? "" : SystemError("cannot read " + path);
        for (const std::string& name : *names) {
            if (std::string why = ClearEntry(folder, name, path + name, remove && name != keep); !why.empty())
                return why;
        }
        return "";
    }

    std::string ClearEntry(int folder, const std::string& name, const std::string& path, bool remove) const {
        struct statx entry {};
        if (!Look(folder, name.c_str(), 0, entry))
            return errno == ENOENT ? "" : SystemError("cannot look at " + path);
        if (std::string why = NotTheTests(entry, path); !why.empty())
            return why;
        const bool isFolder = S_ISDIR(entry.stx_mode);
        if (isFolder) {
            if (std::string why = ClearFolder(folder, name, path, entry, remove); !why.empty())
                return why;
        }
        if (remove && ::unlinkat(folder, name.c_str(), isFolder ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT)
            return SystemError("cannot remove " + path);
        return "";
    }

    // Goes into the folder seen as seen, only when that is still what the name opens.
    std::string ClearFolder(int parent, const std::string& name, const std::string& path, const struct statx& seen,
                            bool remove) const {
        const int folder = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0)
            return errno == ENOENT ? "" : SystemError("cannot open " + path);
        struct statx opened {};
        std::string why;
        if (!Look(folder, "", AT_EMPTY_PATH, opened))
            why = SystemError("cannot look at " + path);
        else if (opened.stx_ino != seen.stx_ino || !SameMount(opened, seen))
            why = path + " changed while it was looked at";
        else
            why = Clear(folder, path + "/", remove, "");
        ::close(folder);
        return why;
    }

    int base_;
    std::string name_;
    std::string path_;
    int sandbox_;
    SandboxOwner owner_;
    struct statx where_;
};

// A program killed between making its sandbox and marking it leaves it empty, or holding the mark written aside,
// and unmarked. Such a one, of this user's and long unchanged, goes: rmdir removes nothing but an empty folder.
// Whether it went; why not when it was one and stays.
bool RemoveUnmarked(int base, const std::string& name, const std::string& path, int sandbox, std::string& why) {
    struct stat folder {};
    const std::optional<std::vector<std::string>> names = NamesInFolder(sandbox);
    if (::fstat(sandbox, &folder) != 0 || folder.st_uid != ::geteuid() || !names ||
        folder.st_mtime > std::time(nullptr) - kMarkingTime ||
        std::any_of(names->begin(), names->end(), [](const std::string& n) { return n != kMarkAside; }))
        return false;
    struct stat aside {};
    if (::fstatat(sandbox, kMarkAside.c_str(), &aside, AT_SYMLINK_NOFOLLOW) == 0 &&
        (!S_ISREG(aside.st_mode) || aside.st_uid != ::geteuid() || aside.st_size > off_t(kLongestMark)))
        return false;
    if (::unlinkat(sandbox, kMarkAside.c_str(), 0) == 0 || errno == ENOENT) {
        if (::unlinkat(base, name.c_str(), AT_REMOVEDIR) == 0)
            return true;
        // Gone with another sweep, or written into after all by a program only slow to mark it.
        if (errno == ENOENT || errno == ENOTEMPTY)
            return false;
    }
    why = SystemError("cannot remove " + path + ", left unmarked");
    return false;
}

// Why a sandbox whose owner is gone is not the sweeping user's to clear, or empty: nothing is written into one that
// is not.
std::string NotTheSweepers(int sandbox, const SandboxOwner& owner) {
    struct stat folder {};
    if (::fstat(sandbox, &folder) != 0)
        return SystemError("cannot look at it");
    const uid_t sweeper = ::geteuid();
    if (owner.uid != sweeper)
        return "it is marked as uid " + std::to_string(owner.uid) + "'s, and this sweep runs as uid " +
               std::to_string(sweeper);
    if (folder.st_uid != sweeper)
        return "it belongs to uid " + std::to_string(folder.st_uid) + ", not to this sweep's uid " +
               std::to_string(sweeper);
    return "";
}

// What a person runs to remove a sandbox the sweep keeps, once they have seen to why it stays.
std::string RemovalCommand(const std::string& path) {
    std::string quoted = "'";
    for (char c : path)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return "rm -rf --one-file-system -- " + quoted + "'";
}

void Sweep(int base, const std::string& basePath, const std::string& name, const struct statx& where,
           const std::function<ProcessLook(pid_t)>& lookUp, std::optional<unsigned long long> pidNamespace,
           SharedRunFolder::CleanUp& cleanUp) {
    // A link by the name is not followed, and a folder not ours to read is not looked into.
    const int sandbox = ::openat(base, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sandbox < 0)
        return;
    const std::string path = Within(basePath, name);
    const std::optional<SandboxOwner> owner = ReadMark(sandbox);
    std::string why;
    bool removed = false;
    if (!owner) {
        removed = RemoveUnmarked(base, name, path, sandbox, why);
    } else if (owner->process.pidNamespace != pidNamespace) {
        // Its process id names a process of another namespace, which this /proc does not show.
    } else if (OwnerGone(*owner, lookUp, why)) {
        why = NotTheSweepers(sandbox, *owner);
        if (why.empty())
            why = LeftSandbox(base, name, path, sandbox, *owner, where).Remove(removed);
        if (!why.empty())
            why += "; once that is seen to, remove it: " + RemovalCommand(path);
    }
    ::close(sandbox);
    if (removed)
        cleanUp.removed += path + "\n";
    if (!why.empty())
        cleanUp.kept += path + " stays: " + why + "\n";
}

}  // namespace

std::string SandboxBase() {
    const char* base = std::getenv("TARVO_TEST_TMP");
    return base && *base ? base : "/tmp";
}

bool SandboxesKept() {
    return std::getenv("TARVO_KEEP_SANDBOX") != nullptr;
}

std::string MakeSandbox(const std::string& base, const SandboxOwner& owner, std::string& why) {
    std::string path = Within(base, kPrefix + std::string(kUniqueLetters, 'X'));
    if (!::mkdtemp(path.data())) {
        why = SystemError("cannot make a sandbox in " + base);
        return "";
    }
    const int sandbox = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    why = sandbox < 0 ? SystemError("cannot open " + path) : WriteMark(sandbox, owner);
    if (sandbox >= 0)
        ::close(sandbox);
    if (why.empty())
        return path + "/";
    why = path + ": " + why;
    ::rmdir(path.c_str());  // unmarked, it would wait a minute for a sweep
    return "";
}

void RemoveOwnSandbox(const std::string& sandbox) {
    std::error_code ec;
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::directory_iterator(sandbox, ec)) {
        if (entry.path().filename() != kSandboxMark)
            entries.push_back(entry.path());
    }
    for (const std::filesystem::path& entry : entries)
        std::filesystem::remove_all(entry, ec);
    std::filesystem::remove_all(sandbox, ec);
}

SharedRunFolder::CleanUp RemoveSandboxesLeftBehind(const std::string& base,
                                                   const std::function<ProcessLook(pid_t)>& lookUp,
                                                   std::optional<unsigned long long> pidNamespace) {
    SharedRunFolder::CleanUp cleanUp;
    if (SandboxesKept())
        return cleanUp;
    const int folder = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct statx where {};
    const std::optional<std::vector<std::string>> names =
        folder >= 0 && Look(folder, "", AT_EMPTY_PATH, where) ? NamesInFolder(folder) : std::nullopt;
    if (!names)
        cleanUp.kept = SystemError("cannot look for sandboxes left behind in " + base) + "\n";
    for (const std::string& name : names.value_or(std::vector<std::string>())) {
        if (NamedAsSandbox(name))
            Sweep(folder, base, name, where, lookUp, pidNamespace, cleanUp);
    }
    if (folder >= 0)
        ::close(folder);
    return cleanUp;
}

}  // namespace tarvo::test
