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

namespace tarvo::test {

const char* const SharedRunFolder::kMark = ".tarvo-tests";

namespace {

constexpr int kHoldAttempts = 100;
// 10 ms apart: a holder that found itself the last keeps the mark locked for a few calls only.
constexpr int kLockAttempts = 500;

std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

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

void Close(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

}  // namespace

SharedRunFolder::CleanUp SharedRunFolder::RemoveLeftOvers(const std::string& path, const LeftBehind& leftBehind) {
    CleanUp cleanUp;
    SharedRunFolder found(path, leftBehind);
    if (found.TakeUnheld()) {
        const std::string why = found.RemoveTaken();
        if (why.empty())
            cleanUp.removed += path + "\n";
        else
            cleanUp.kept += why + "\n";
        found.CloseDescriptors();
    }
    return cleanUp;
}

std::string SharedRunFolder::Hold() {
    Leave();
    notes_ = RemoveLeftOvers(path_, leftBehind_).kept;
    for (int attempt = 0; attempt < kHoldAttempts; ++attempt) {
        folder_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder_ < 0) {
            if (errno != ENOENT)
                return SystemError("cannot open " + path_);
            std::string why;
            if (Make(why))
                return "";
            if (!why.empty())
                return why;
            continue;
        }
        mark_ = ::openat(folder_, kMark, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        std::string why;
        if (mark_ < 0 && errno != ENOENT)
            why = SystemError("cannot open the mark in " + path_);
        else if (mark_ >= 0 && !LockShared(mark_))
            why = SystemError("cannot lock the mark in " + path_);
        else if (StillHeld())
            return "";
        CloseDescriptors();
        if (!why.empty())
            return why;
    }
    return path_ + " kept changing while it was looked at";
}

bool SharedRunFolder::Make(std::string& why) {
    std::string made = Aside("new");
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
    if (errno != EEXIST)
        why = SystemError("cannot make " + path_);
    if (folder_ >= 0)
        ::unlinkat(folder_, kMark, 0);
    ::rmdir(made.c_str());
    CloseDescriptors();
    return false;
}

void SharedRunFolder::Remove(const std::string& name) {
    if (folder_ >= 0 && name.find('/') == std::string::npos)
        ::unlinkat(folder_, name.c_str(), 0);
}

void SharedRunFolder::Leave() {
    if (folder_ < 0)
        return;
    // The exclusive lock is refused while any other holder keeps its shared one. A holder that took it first has
    // removed the folder already, and the mark held here is no longer in it.
    if (mark_ >= 0 && ::flock(mark_, LOCK_EX | LOCK_NB) == 0 && StillHeld())
        RemoveTaken();
    CloseDescriptors();
}

bool SharedRunFolder::TakeUnheld() {
    folder_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder_ >= 0)
        mark_ = ::openat(folder_, kMark, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (mark_ >= 0 && ::flock(mark_, LOCK_EX | LOCK_NB) == 0 && StillHeld())
        return true;
    CloseDescriptors();
    return false;
}

std::string SharedRunFolder::RemoveTaken() {
    const std::optional<std::vector<std::string>> names = NamesBesideTheMark();
    if (!names)
        return SystemError("cannot read " + path_);
    std::string others;
    for (const std::string& name : *names) {
        if (!leftBehind_ || !leftBehind_(name))
            others += (others.empty() ? "" : ", ") + name;
    }
    if (!others.empty())
        return path_ + " stays as it is: it holds " + others + ", which no holder that is gone left behind";
    for (const std::string& name : *names) {
        if (::unlinkat(folder_, name.c_str(), 0) != 0 && errno != ENOENT)
            return SystemError("cannot remove " + name + " from " + path_);
    }
    // Moved aside before the mark goes: at path the tests' folder is never seen without it. rename replaces
    // the empty folder that mkdtemp made for the name.
    std::string aside = Aside("gone");
    if (::mkdtemp(aside.data())) {
        if (::rename(path_.c_str(), aside.c_str()) == 0)
            ::unlinkat(folder_, kMark, 0);
        ::rmdir(aside.c_str());
    }
    return "";
}

void SharedRunFolder::CloseDescriptors() {
    Close(mark_);
    Close(folder_);
}

bool SharedRunFolder::StillHeld() const {
    struct stat there {
    }, held{};
    if (::lstat(path_.c_str(), &there) != 0 || ::fstat(folder_, &held) != 0 || !SameFile(there, held))
        return false;
    if (mark_ < 0)
        return true;
    struct stat mark {
    }, named{};
    return ::fstat(mark_, &mark) == 0 && mark.st_nlink > 0 &&
           ::fstatat(folder_, kMark, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(mark, named);
}

std::optional<std::vector<std::string>> SharedRunFolder::NamesBesideTheMark() const {
    const int fd = ::openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && name != kMark)
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

std::string SharedRunFolder::Aside(const std::string& what) const {
    const size_t slash = path_.rfind('/');
    const std::string parent = slash == std::string::npos ? "." : path_.substr(0, slash);
    const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    return parent + "/." + name + ".tarvo-" + what + "-XXXXXX";
}

}  // namespace tarvo::test
