/*
 * Lets test processes share one folder at a path under /run, counting holders through flock locks
 * on a mark file inside it. Hold opens the folder or, when it is missing, makes it under a "new"
 * name beside path with its mark already locked shared, then renames it into place. Leave tries
 * the mark's exclusive lock, which succeeds only for the last holder; that holder removes the
 * left-behind files, moves the folder to a "gone" name and removes it there. folder_ and mark_
 * carry the held state between calls, and StillHeld checks after each lock that path still names
 * them. RemoveLeftOvers runs the same removal for folders no one holds, and for asides whose maker
 * process is gone.
 */
#include "tests/support/SharedRunFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "tests/support/ProcessTable.h"
#include "tests/support/SystemError.h"

namespace tarvo::test {

const char* const SharedRunFolder::kMark = ".tarvo-tests";

namespace {

// Hold's retries; each one follows the folder at path vanishing, being replaced, or being made by
// another process between two steps.
constexpr int kHoldAttempts = 100;
// 10 ms apart: a holder that found itself the last keeps the mark locked for a few calls only.
constexpr int kLockAttempts = 500;

// Two stats name one file when device and inode agree; paths are never compared.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Waits for the shared lock without blocking for ever. A leaving holder's exclusive lock refuses
// it with EWOULDBLOCK, and 500 tries 10 ms apart give up after about five seconds. Any other error
// returns false at once.
bool LockShared(int fd) {
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Resets fd to -1, so a second call or the destructor's Leave sees nothing held.
void Close(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// "/run/x" gives "/run"; "/x" gives "", which the caller's appended "/" turns back into the root;
// a bare name gives ".".
std::string ParentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The start of the names of the folders beside path that a holder makes it in ("new") or moves it to ("gone"); the
// maker's process id and mkdtemp's six letters follow.
std::string AsidePrefix(const std::string& path, const std::string& step) {
    const size_t slash = path.rfind('/');
    // For "/run/foo" and "gone" the prefix is ".foo.tarvo-gone-", a hidden name in the same
    // folder.
    return "." + (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tarvo-" + step + "-";
}

// The process that made the folder named entry beside path; 0 when the name is none the tests give.
pid_t AsideMaker(const std::string& path, const std::string& entry) {
    constexpr size_t kUniqueLetters = 6;
    for (const char* step : {"new", "gone"}) {
        const std::string prefix = AsidePrefix(path, step);
        const size_t dash = entry.rfind('-');
        // Needs at least one character after the prefix, then a last dash followed by exactly six
        // characters. For path "/run/foo", ".foo.tarvo-new-1234-abcdef" hands "1234" to
        // ProcessIdIn.
        if (entry.rfind(prefix, 0) == 0 && dash != std::string::npos && dash > prefix.size() &&
            entry.size() - dash - 1 == kUniqueLetters)
            return ProcessIdIn(entry.substr(prefix.size(), dash - prefix.size()));
    }
    return 0;
}

// An unreadable parent yields no asides. A name counts only when ProcessGone says its maker has
// gone.
std::vector<std::string> AsidesOfGoneProcesses(const std::string& path) {
    std::vector<std::string> asides;
    DIR* parent = ::opendir(ParentOf(path).c_str());
    if (!parent)
        return asides;
    while (const dirent* entry = ::readdir(parent)) {
        const pid_t maker = AsideMaker(path, entry->d_name);
        if (maker > 0 && ProcessGone(maker))
            asides.push_back(ParentOf(path) + "/" + entry->d_name);
    }
    ::closedir(parent);
    return asides;
}

// Puts path in removed when why is empty, otherwise puts why in kept; each entry ends in a
// newline.
void Note(SharedRunFolder::CleanUp& cleanUp, const std::string& path, const std::string& why) {
    (why.empty() ? cleanUp.removed : cleanUp.kept) += (why.empty() ? path : why) + "\n";
}

}  // namespace

SharedRunFolder::CleanUp SharedRunFolder::RemoveLeftOvers(const std::string& path, const LeftBehind& leftBehind) {
    CleanUp cleanUp;
    SharedRunFolder found(path, leftBehind);
    // TakeUnheld refuses a folder without a mark, or one that a holder still locks. Such a folder
    // is neither removed nor noted.
    if (found.TakeUnheld()) {
        Note(cleanUp, path, found.RemoveTaken());
        // Leaves folder_ at -1, so the destructor's Leave finds nothing held.
        found.CloseDescriptors();
    }
    for (const std::string& aside : AsidesOfGoneProcesses(path))
        RemoveAside(aside, leftBehind, cleanUp);
    return cleanUp;
}

// No one holds such a folder or looks for it by its name, so it needs no moving aside. Without a mark in it (none
// made yet, or removed already) it goes when empty.
void SharedRunFolder::RemoveAside(const std::string& aside, const LeftBehind& leftBehind, CleanUp& cleanUp) {
    // found's path_ is the aside, so TakeUnheld and the removal methods below act on it, not on
    // the shared path.
    SharedRunFolder found(aside, leftBehind);
    const bool marked = found.TakeUnheld();
    struct stat mark {};
    if (!marked && ::lstat((aside + "/" + kMark).c_str(), &mark) == 0)
        return;  // another cleaner has it locked
    // An unmarked aside has no files to sort; rmdir below removes it only when it is empty.
    std::string why = marked ? found.RemoveLeftBehind() : "";
    if (marked && why.empty() && ::unlinkat(found.folder_, kMark, 0) != 0 && errno != ENOENT)
        why = SystemError("cannot remove the mark of " + aside);
    found.CloseDescriptors();
    if (why.empty() && ::rmdir(aside.c_str()) != 0) {
        if (errno == ENOENT)
            return;  // another cleaner was quicker
        // On ENOTEMPTY or EEXIST the folder is reopened only to list what stays, and Stays
        // replaces the rmdir error with that list.
        const bool holdsMore = errno == ENOTEMPTY || errno == EEXIST;
        why = SystemError("cannot remove " + aside);
        if (holdsMore) {
            found.folder_ = ::open(aside.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (const auto names = found.folder_ >= 0 ? found.NamesBesideTheMark() : std::nullopt)
                why = found.Stays(*names);
            found.CloseDescriptors();
        }
    }
    Note(cleanUp, aside, why);
}

SharedRunFolder::~SharedRunFolder() {
    if (const std::string why = Leave(); !why.empty())
        std::fprintf(stderr, "%s\n", why.c_str());
}

std::string SharedRunFolder::Hold() {
    // A folder already held is let go first, so no descriptors leak. Leave's report goes ahead of
    // the cleanup notes.
    notes_ = Leave();
    if (!notes_.empty())
        notes_ += "\n";
    notes_ += RemoveLeftOvers(path_, leftBehind_).kept;
    for (int attempt = 0; attempt < kHoldAttempts; ++attempt) {
        folder_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder_ < 0) {
            if (errno != ENOENT)
                return SystemError("cannot open " + path_);
            std::string why;
            // A false result with an empty why means another process put its folder at path first;
            // the loop then opens that folder.
            if (Make(why))
                return "";
            if (!why.empty())
                return why;
            continue;
        }
        // ENOENT leaves mark_ at -1. That is a folder that was there before: it is held without a
        // lock and never removed.
        mark_ = ::openat(folder_, kMark, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        std::string why;
        if (mark_ < 0 && errno != ENOENT)
            why = SystemError("cannot open the mark in " + path_);
        else if (mark_ >= 0 && !LockShared(mark_))
            why = SystemError("cannot lock the mark in " + path_);
        else if (StillHeld())
            return "";
        // With no why, either the lock or StillHeld failed, because a leaving holder removed or
        // replaced the folder after open. The loop then opens whatever path names now.
        CloseDescriptors();
        if (!why.empty())
            return why;
    }
    return path_ + " kept changing while it was looked at";
}

bool SharedRunFolder::Make(std::string& why) {
    std::string made = Aside("new");
    // mkdtemp fills in the six X's of Aside("new") and makes the folder with mode 0700.
    if (!::mkdtemp(made.data())) {
        why = SystemError("cannot make a folder beside " + path_);
        return false;
    }
    folder_ = ::open(made.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder_ >= 0)
        mark_ = ::openat(folder_, kMark, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Locked before it shows at path, so no holder leaving meanwhile takes itself for the last.
    if (mark_ >= 0 && ::flock(mark_, LOCK_SH) == 0 &&
        ::renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // An EEXIST failure leaves why empty; Hold reads that as another process having made path
    // first.
    if (errno != EEXIST)
        why = SystemError("cannot make " + path_);
    // The half-made folder is emptied and removed under its "new" name; nothing of it ever
    // appeared at path.
    if (folder_ >= 0)
        ::unlinkat(folder_, kMark, 0);
    ::rmdir(made.c_str());
    CloseDescriptors();
    return false;
}

std::string SharedRunFolder::Remove(const std::string& name) {
    if (folder_ < 0)
        return "cannot remove " + name + ": " + path_ + " is not held";
    // Only a plain name directly in the folder passes. The mark is refused, so no holder can strip
    // away the lock the others share.
    if (name.empty() || name.find('/') != std::string::npos || name == kMark)
        return "cannot remove " + name + ": it names no file of a holder in " + path_;
    if (::unlinkat(folder_, name.c_str(), 0) != 0 && errno != ENOENT)
        return SystemError("cannot remove " + name + " from " + path_);
    return "";
}

std::string SharedRunFolder::Leave() {
    if (folder_ < 0)
        return "";
    // The exclusive lock is refused while any other holder keeps its shared one. A holder that took it first has
    // removed the folder already, and the mark held here is no longer in it.
    std::string why;
    if (mark_ >= 0 && ::flock(mark_, LOCK_EX | LOCK_NB) == 0) {
        // If StillHeld fails after the exclusive lock, path was already removed or replaced; only
        // the descriptors are closed.
        if (StillHeld())
            why = RemoveTaken();
    } else if (mark_ >= 0 && errno != EWOULDBLOCK) {
        why = SystemError("cannot lock the mark in " + path_);
    }
    // Closing drops this holder's shared lock, which lets the last remaining holder's exclusive
    // attempt succeed.
    CloseDescriptors();
    return why;
}

bool SharedRunFolder::TakeUnheld() {
    folder_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder_ >= 0)
        mark_ = ::openat(folder_, kMark, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    // Needs a mark, so a folder that was there before is never taken. The nonblocking exclusive
    // lock fails while any holder keeps its shared lock.
    if (mark_ >= 0 && ::flock(mark_, LOCK_EX | LOCK_NB) == 0 && StillHeld())
        return true;
    CloseDescriptors();
    return false;
}

std::string SharedRunFolder::RemoveTaken() {
    const std::string why = RemoveLeftBehind();
    return why.empty() ? MoveAsideAndRemove() : why;
}

std::string SharedRunFolder::RemoveLeftBehind() {
    const std::optional<std::vector<std::string>> names = NamesBesideTheMark();
    if (!names)
        return SystemError("cannot read " + path_);
    std::vector<std::string> others;
    for (const std::string& name : *names) {
        // Without a leftBehind function, every name besides the mark counts as someone else's and
        // keeps the folder.
        if (!leftBehind_ || !leftBehind_(name))
            others.push_back(name);
    }
    // All names are checked before any unlink, so a folder that stays loses none of its files.
    if (!others.empty())
        return Stays(others);
    for (const std::string& name : *names) {
        if (::unlinkat(folder_, name.c_str(), 0) != 0 && errno != ENOENT)
            return SystemError("cannot remove " + name + " from " + path_);
    }
    return "";
}

std::string SharedRunFolder::Stays(const std::vector<std::string>& others) const {
    std::string list;
    for (const std::string& name : others)
        list += (list.empty() ? "" : ", ") + name;
    return path_ + " stays as it is: it holds " + list + ", which no holder that is gone left behind";
}

// Moved aside before the mark goes: at path the tests' folder is never seen without it.
std::string SharedRunFolder::MoveAsideAndRemove() {
    std::string aside = Aside("gone");
    if (!::mkdtemp(aside.data()))
        return SystemError("cannot make a folder beside " + path_);
    // rename replaces the empty folder that mkdtemp made for the name.
    if (::rename(path_.c_str(), aside.c_str()) != 0) {
        const std::string why = SystemError("cannot move " + path_ + " to " + aside);
        ::rmdir(aside.c_str());
        return why;
    }
    // folder_ still refers to the moved folder, so the mark is unlinked in the aside, not at path,
    // where a new holder may already have made one.
    if (::unlinkat(folder_, kMark, 0) != 0 && errno != ENOENT)
        return PutBack(aside, SystemError("cannot remove the mark of " + path_));
    // rmdir fails on a non-empty folder, so anything written after the names were listed keeps it.
    if (::rmdir(aside.c_str()) == 0)
        return "";
    // Whatever was written into the folder since it was looked at is no holder's: it stays where it was.
    if (errno == ENOTEMPTY || errno == EEXIST)
        return PutBack(aside, path_ + " stays as it is: something that is no holder wrote into it as it was removed");
    return PutBack(aside, SystemError("cannot remove " + path_));
}

std::string SharedRunFolder::PutBack(const std::string& aside, const std::string& why) {
    // O_CREAT without O_EXCL also opens a mark that a failed unlink left in place.
    const int mark = ::openat(folder_, kMark, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (mark < 0)
        return why + "; " + SystemError("cannot mark it again in " + aside);
    ::close(mark);
    // RENAME_NOREPLACE refuses if a new folder was made at path meanwhile; the folder then stays
    // aside, and the returned why says so.
    if (::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) != 0)
        return why + "; " + SystemError("cannot put it back from " + aside);
    return why;
}

void SharedRunFolder::CloseDescriptors() {
    Close(mark_);
    Close(folder_);
}

bool SharedRunFolder::StillHeld() const {
    struct stat there {
    }, held{};
    // lstat is used rather than stat, so a symlink placed at path never matches the held folder.
    if (::lstat(path_.c_str(), &there) != 0 || ::fstat(folder_, &held) != 0 || !SameFile(there, held))
        return false;
    if (mark_ < 0)
        return true;
    struct stat mark {
    }, named{};
    // A link count of 0 means a leaving holder unlinked the mark; another inode under the mark's
    // name means the mark was replaced.
    return ::fstat(mark_, &mark) == 0 && mark.st_nlink > 0 &&
           ::fstatat(folder_, kMark, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(mark, named);
}

std::optional<std::vector<std::string>> SharedRunFolder::NamesBesideTheMark() const {
    std::optional<std::vector<std::string>> names = NamesInFolder(folder_);
    if (names)
        std::erase(*names, std::string(kMark));
    return names;
}

std::string SharedRunFolder::Aside(const std::string& step) const {
    // For "/run/foo", pid 1234 and "new" this gives "/run/.foo.tarvo-new-1234-XXXXXX", the
    // template mkdtemp fills in.
    return ParentOf(path_) + "/" + AsidePrefix(path_, step) + std::to_string(::getpid()) + "-XXXXXX";
}

std::optional<std::vector<std::string>> NamesInFolder(int folder) {
    // Opening "." gives a separate descriptor, so closedir never closes the caller's folder.
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return std::nullopt;
    }
    std::vector<std::string> names;
    // readdir signals errors only through errno alongside a null entry, so errno is cleared first
    // and restored after closedir.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    }
    const int error = errno;
    ::closedir(dir);
    errno = error;
    if (error != 0)
        return std::nullopt;
    return names;
}

}  // namespace tarvo::test
