#include "tests/support/PrivateAccountFiles.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "tests/support/AccountDatabase.h"
#include "tests/support/SharedRunFolder.h"
#include "tests/support/SystemError.h"

namespace tarvo::test {

namespace {

namespace fs = std::filesystem;

const char* const kEtc = "/etc";
// Beside the account files, what writes in the view reach: the account tools' lock and the PAM services.
const char* const kWrittenPaths[] = {"/etc/.pwd.lock", "/etc/pam.d"};

struct View {
    bool placed = false;
    int machineEtc = -1;                                                    // the machine's /etc, below the layer
    int layer = -1;                                                         // the view's /etc, once laid
    std::string whyShared = "the program did not place its account files";  // empty: the files are private
    bool uncopied = false;  // whyShared tells of a mount under /etc that could not be copied into the view
};

View view;

// A line of /proc/self/mountinfo: "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw".
struct MountEntry {
    std::string id;
    std::string parent;
    std::string point;
};

// The kernel writes a space, tab, newline and backslash in a path as three octal digits after a backslash.
std::string DecodeMountPath(const std::string& field) {
    std::string path;
    for (size_t i = 0; i < field.size(); ++i) {
        const auto octal = [&](size_t at) { return at < field.size() && field[at] >= '0' && field[at] <= '7'; };
        if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            path += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            path += field[i];
        }
    }
    return path;
}

std::vector<MountEntry> ReadMountTable(const std::string& mountinfo) {
    std::vector<MountEntry> table;
    std::istringstream lines(mountinfo);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        MountEntry entry;
        std::string device, root, point;
        if (fields >> entry.id >> entry.parent >> device >> root >> point) {
            entry.point = DecodeMountPath(point);
            table.push_back(entry);
        }
    }
    return table;
}

bool Below(const std::string& path, const std::string& folder) {
    if (folder == "/")
        return path.size() > 1 && path[0] == '/';
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// Whether the mount at index is reached from the root: at every step up, no other mount on the same parent has a
// mount point above its own, covering it. (One mounted at the very same place goes on top of it, not beside it.)
bool Seen(const std::vector<MountEntry>& table, const std::map<std::string, size_t>& byId, size_t index) {
    size_t at = index;
    for (size_t step = 0; step <= table.size(); ++step) {
        const auto parent = byId.find(table[at].parent);
        if (parent == byId.end() || parent->second == at)
            return true;
        for (size_t other = 0; other < table.size(); ++other) {
            if (other != at && table[other].parent == table[at].parent && Below(table[at].point, table[other].point))
                return false;
        }
        at = parent->second;
    }
    return false;  // parents in a ring: no table the kernel writes
}

// What a mount under /etc holds, read whole before the layer goes over /etc: a file's bytes, a link's target, a
// folder's entries, each with its type, owner and mode.
struct Content {
    std::string name;
    struct stat status {};
    std::string bytes;
    std::vector<Content> inside;
};

// A mount under the machine's /etc, held while the layer goes over it.
struct HeldMount {
    std::string point;
    int fd = -1;
    std::optional<Content> copy;  // what the view shows in its place, where the program writes
};

std::string DescriptorPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// The mount a descriptor is on, or 0 where the kernel does not tell (before Linux 5.8).
uint64_t MountId(int fd) {
    struct statx s {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &s) != 0 || !(s.stx_mask & STATX_MNT_ID))
        return 0;
    return s.stx_mnt_id;
}

// The layer's lower folder shows none of the mounts beneath it, so each one under /etc is held by a descriptor,
// as this namespace shows it, to be shown again on the layer. Why not, or empty.
std::string HoldMountsUnderEtc(int machineEtc, std::vector<HeldMount>& held) {
    std::ifstream in("/proc/self/mountinfo");
    if (!in)
        return SystemError("cannot read the mount table /proc/self/mountinfo");
    std::ostringstream table;
    table << in.rdbuf();
    const std::vector<std::string> points = TopMountsBelow(table.str(), kEtc);
    const uint64_t etcMount = MountId(machineEtc);
    for (const std::string& point : points) {
        const int fd = ::open(point.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return SystemError("cannot open " + point + ", mounted under /etc");
        held.push_back({point, fd, std::nullopt});
        // A path that is no mount's own would, bound again, be the machine's file itself in the layer, written through.
        if (etcMount != 0 && MountId(fd) == etcMount)
            return "the mount table lists a mount on " + point + ", yet /etc's own file is there";
    }
    return "";
}

// Appends what fd reads, to its end, to bytes; false where a read fails.
bool ReadAll(int fd, std::string& bytes) {
    char buffer[1 << 16];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<size_t>(got));
    return got == 0;
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Reads what source holds (opened with O_PATH, a link not followed) into content, a folder as seen through it,
// mounts inside it and all. shown names it in a message. Why not, or empty.
std::string Read(int source, const std::string& shown, Content& content) {
    if (::fstat(source, &content.status) != 0)
        return SystemError("cannot look at " + shown);
    const mode_t type = content.status.st_mode & S_IFMT;
    if (type == S_IFREG) {
        // Through the mount's own file, whatever its path leads to now.
        const int in = ::open(DescriptorPath(source).c_str(), O_RDONLY | O_CLOEXEC);
        const std::string why = in >= 0 && ReadAll(in, content.bytes) ? "" : SystemError("cannot read " + shown);
        if (in >= 0)
            ::close(in);
        return why;
    }
    if (type == S_IFLNK) {
        content.bytes.resize(PATH_MAX);
        const ssize_t size = ::readlinkat(source, "", content.bytes.data(), content.bytes.size());
        if (size < 0 || static_cast<size_t>(size) == content.bytes.size())
            return SystemError("cannot read the link " + shown);
        content.bytes.resize(static_cast<size_t>(size));
        return "";
    }
    if (type != S_IFDIR)
        return "cannot copy " + shown + " into the view: it is no file, folder or link";
    const std::optional<std::vector<std::string>> names = NamesInFolder(source);
    if (!names)
        return SystemError("cannot read the folder " + shown);
    for (const std::string& name : *names) {
        const int entry = ::openat(source, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (entry < 0)
            return SystemError("cannot open " + shown + "/" + name);
        Content inside;
        inside.name = name;
        const std::string why = Read(entry, shown + "/" + name, inside);
        ::close(entry);
        if (!why.empty())
            return why;
        content.inside.push_back(std::move(inside));
    }
    return "";
}

// What the program writes in the view reaches these mounts, so the view shows a copy of each instead; reading them
// is the machine's part, which can fail where the view itself could be laid. Why not, or empty.
std::string ReadWhatIsCopied(std::vector<HeldMount>& held) {
    for (HeldMount& mount : held) {
        if (!CopiedIntoTheView(mount.point))
            continue;
        mount.copy.emplace();
        if (std::string why = Read(mount.fd, mount.point, *mount.copy); !why.empty())
            return why;
    }
    return "";
}

// The name a file is made under beside its place, then renamed there: the thread's, so that threads writing at
// once do not meet, and one a killed program left is no live thread's to remove.
std::string Aside(const std::string& name) {
    return "." + name + ".tarvo-" + std::to_string(::gettid());
}

// Makes name in folder whole with make, which is given the name to make it under, then renames it there: nothing
// half made is ever seen at name. shown names it in a message. Why not, or empty.
std::string PutInPlace(int folder, const std::string& name, const std::string& shown,
                       const std::function<std::string(const std::string& aside)>& make) {
    const std::string aside = Aside(name), asidePath = DescriptorPath(folder) + "/" + aside;
    std::error_code ec;
    fs::remove_all(asidePath, ec);  // a killed program's
    std::string why = make(aside);
    // A folder is renamed over an empty one only: the view's own goes first, taken from the layer alone.
    struct stat made {};
    if (why.empty() && ::fstatat(folder, aside.c_str(), &made, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(made.st_mode)) {
        fs::remove_all(DescriptorPath(folder) + "/" + name, ec);
        if (ec)
            why = "cannot take " + shown + " out of the view to put another in its place: " + ec.message();
    }
    if (why.empty() && ::renameat(folder, aside.c_str(), folder, name.c_str()) != 0)
        why = SystemError("cannot put " + shown + " in place in the view");
    if (!why.empty())
        fs::remove_all(asidePath, ec);
    return why;
}

// Makes content as name in folder, with its owner and mode. shown names it in a message. Why not, or empty.
std::string Make(const Content& content, int folder, const std::string& name, const std::string& shown) {
    const mode_t type = content.status.st_mode & S_IFMT;
    std::string why;
    if (type == S_IFREG) {
        const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 || !WriteAll(fd, content.bytes.data(), content.bytes.size()))
            why = SystemError("cannot write the copy of " + shown + " in the view");
        if (fd >= 0 && ::close(fd) != 0 && why.empty())
            why = SystemError("cannot write the copy of " + shown + " in the view");
    } else if (type == S_IFLNK) {
        if (::symlinkat(content.bytes.c_str(), folder, name.c_str()) != 0)
            why = SystemError("cannot make the copy of the link " + shown + " in the view");
    } else if (::mkdirat(folder, name.c_str(), 0700) != 0) {
        why = SystemError("cannot make the copy of the folder " + shown + " in the view");
    } else {
        const int into = ::openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (into < 0)
            why = SystemError("cannot open the copy of the folder " + shown + " in the view");
        for (size_t i = 0; why.empty() && i < content.inside.size(); ++i)
            why = Make(content.inside[i], into, content.inside[i].name, shown + "/" + content.inside[i].name);
        if (into >= 0)
            ::close(into);
    }
    // The owner first: a change of owner takes the set-id bits off.
    const struct stat& s = content.status;
    if (why.empty() && (::fchownat(folder, name.c_str(), s.st_uid, s.st_gid, AT_SYMLINK_NOFOLLOW) != 0 ||
                        (type != S_IFLNK && ::fchmodat(folder, name.c_str(), s.st_mode & 07777, 0) != 0)))
        why = SystemError("cannot give the copy of " + shown + " its owner and mode in the view");
    return why;
}

// The copy of what is mounted at a point in /etc, put in the view's own layer, so that what the program writes
// there stays in the view. Why not, or empty.
std::string PutCopyInTheLayer(const std::string& point, const Content& copy) {
    const std::string name = point.substr(std::string(kEtc).size() + 1);
    return PutInPlace(view.layer, name, point,
                      [&](const std::string& aside) { return Make(copy, view.layer, aside, point); });
}

// In the process's own mount namespace, where nothing mounted is seen outside: a memory file system over /etc
// holds the layer's files, then the layer goes over it, the machine's /etc (reached through its descriptor)
// below, and what was mounted under the machine's /etc is bound again on it, or copied into it. Why not, which
// step and the system's word, or empty; on a failure what was mounted goes again, and /etc is the machine's as it
// was.
std::string LayOverEtc(int machineEtc, const std::vector<HeldMount>& held) {
    if (::mount("tarvo-tests", kEtc, "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=0755,size=64m") != 0)
        return SystemError("cannot mount a memory file system over /etc");
    int mounted = 1;
    std::string why;
    const std::string layers =
        "lowerdir=" + DescriptorPath(machineEtc) + ",upperdir=/etc/changed,workdir=/etc/overlay-work";
    if (::mkdir("/etc/changed", 0755) != 0)
        why = SystemError("cannot make the layer's folder /etc/changed in the memory file system");
    else if (::mkdir("/etc/overlay-work", 0700) != 0)
        why = SystemError("cannot make the layer's work folder /etc/overlay-work in the memory file system");
    else if (::mount("overlay", kEtc, "overlay", 0, layers.c_str()) != 0)
        why = SystemError("cannot lay a writable overlay over /etc, the machine's /etc below it");
    else
        ++mounted;
    if (why.empty() && (view.layer = ::open(kEtc, O_PATH | O_DIRECTORY | O_CLOEXEC)) < 0)
        why = SystemError("cannot open the view's /etc");
    for (size_t i = 0; why.empty() && i < held.size(); ++i) {
        if (held[i].copy) {
            why = PutCopyInTheLayer(held[i].point, *held[i].copy);
            continue;
        }
        // Recursive, so what is mounted inside it comes along; a bind keeps the flags (read-only) of its mount.
        const std::string source = DescriptorPath(held[i].fd);
        if (::mount(source.c_str(), held[i].point.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
            why = SystemError("cannot show " + held[i].point + ", mounted under the machine's /etc, on the layer");
    }
    // Detached, the layer takes what was bound on it along.
    for (; !why.empty() && mounted > 0; --mounted)
        ::umount2(kEtc, MNT_DETACH);
    if (!why.empty() && view.layer >= 0) {
        ::close(view.layer);
        view.layer = -1;
    }
    return why;
}

// The folder of the view's /etc that holds path's last name, opened one folder at a time, none a link, so that what
// is written there stays in the view; -1, and why, where it cannot be.
int OpenFolderInTheView(const std::string& path, std::string& why) {
    if (!AccountFilesArePrivate()) {
        why = "the program has no view of /etc of its own: " + WhyAccountFilesAreShared();
        return -1;
    }
    std::vector<std::string> names;
    std::istringstream in(path);
    for (std::string name; std::getline(in, name, '/');)
        names.push_back(name);
    // No ".." leads out of it either.
    if (names.empty() || path.back() == '/' || std::any_of(names.begin(), names.end(), [](const std::string& name) {
            return name.empty() || name == "." || name == "..";
        })) {
        why = "\"" + path + "\" names no file under /etc";
        return -1;
    }
    int folder = ::openat(view.layer, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::string reached = kEtc;
    for (size_t i = 0; folder >= 0 && i + 1 < names.size(); ++i) {
        reached += "/" + names[i];
        const int next = ::openat(folder, names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            why = SystemError("cannot open " + reached + " in the view as a folder of its own, no link followed");
        ::close(folder);
        folder = next;
    }
    if (folder < 0 && why.empty())
        why = SystemError("cannot open the view's /etc");
    return folder;
}

}  // namespace

void KeepAccountFilesPrivate() {
    if (view.placed)
        return;
    view.placed = true;
    if (::geteuid() != 0) {
        view.whyShared = "only root lays a view of /etc";
        return;
    }
    if (::unshare(CLONE_NEWNS) != 0) {
        view.whyShared = SystemError("no mount namespace can be made here");
        return;
    }
    // Mounts made from now on stay in this namespace, none reaching the machine's.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        view.whyShared = SystemError("cannot keep the mount namespace's mounts to itself");
        return;
    }
    view.machineEtc = ::open(kEtc, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (view.machineEtc < 0) {
        view.whyShared = SystemError("cannot open /etc");
        return;
    }
    std::vector<HeldMount> held;
    view.whyShared = HoldMountsUnderEtc(view.machineEtc, held);
    if (view.whyShared.empty()) {
        view.whyShared = ReadWhatIsCopied(held);
        view.uncopied = !view.whyShared.empty();
    }
    if (view.whyShared.empty())
        view.whyShared = LayOverEtc(view.machineEtc, held);
    for (const HeldMount& mount : held)
        ::close(mount.fd);
}

bool AccountFilesPlaced() {
    return view.placed;
}

bool AccountFilesArePrivate() {
    return view.whyShared.empty();
}

const std::string& WhyAccountFilesAreShared() {
    return view.whyShared;
}

bool AMountUnderEtcCouldNotBeCopied() {
    return view.uncopied;
}

std::vector<std::string> TopMountsBelow(const std::string& mountinfo, const std::string& folder) {
    const std::vector<MountEntry> table = ReadMountTable(mountinfo);
    std::map<std::string, size_t> byId;
    for (size_t i = 0; i < table.size(); ++i)
        byId.emplace(table[i].id, i);
    std::vector<std::string> below;
    for (size_t i = 0; i < table.size(); ++i) {
        if (Below(table[i].point, folder) && Seen(table, byId, i))
            below.push_back(table[i].point);
    }
    std::vector<std::string> top;
    for (const std::string& point : below) {
        const bool inside =
            std::any_of(below.begin(), below.end(), [&](const std::string& other) { return Below(point, other); });
        if (!inside && std::find(top.begin(), top.end(), point) == top.end())
            top.push_back(point);
    }
    return top;
}

bool CopiedIntoTheView(const std::string& mountPoint) {
    // An account file, or a backup or lock the tools keep beside one (passwd-, passwd+, passwd.lock).
    const bool beside = std::any_of(std::begin(kAccountFiles), std::end(kAccountFiles), [&](AccountFile file) {
        const std::string path = std::string(kEtc) + "/" + AccountFileName(file);
        return mountPoint.compare(0, path.size(), path) == 0 && mountPoint.find('/', path.size()) == std::string::npos;
    });
    return beside || std::any_of(std::begin(kWrittenPaths), std::end(kWrittenPaths),
                                 [&](const char* path) { return mountPoint == path; });
}

std::string WhyTheViewCannotHold(const std::string& path) {
    std::string why;
    if (const int folder = OpenFolderInTheView(path, why); folder >= 0)
        ::close(folder);
    return why;
}

std::string WriteInTheView(const std::string& path, const std::string& content) {
    std::string why;
    const int folder = OpenFolderInTheView(path, why);
    if (folder < 0)
        return why;
    const std::string name = path.substr(path.rfind('/') + 1), shown = std::string(kEtc) + "/" + path;
    why = PutInPlace(folder, name, shown, [&](const std::string& aside) {
        const int fd = ::openat(folder, aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        const bool written = fd >= 0 && WriteAll(fd, content.data(), content.size()) && ::fchmod(fd, 0644) == 0;
        std::string made = written ? "" : SystemError("cannot write " + shown + " in the view");
        if (fd >= 0 && ::close(fd) != 0 && made.empty())
            made = SystemError("cannot write " + shown + " in the view");
        return made;
    });
    ::close(folder);
    return why;
}

std::string MachineAccountFolder() {
    return AccountFilesArePrivate() ? DescriptorPath(view.machineEtc) + "/" : std::string(kEtc) + "/";
}

}  // namespace tarvo::test
