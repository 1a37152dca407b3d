#include "tests/support/AccountDatabase.h"

#include <crypt.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "tests/support/PrivateAccountFiles.h"
#include "tests/support/SystemError.h"

namespace tarvo::test {

namespace {

// The lock every account tool takes (glibc's lckpwdf) while it rewrites the files.
const std::string kToolsLock = ".pwd.lock";
constexpr auto kLockPause = std::chrono::milliseconds(20);

std::vector<std::vector<std::string>> ReadEntries(const std::string& path) {
    std::vector<std::vector<std::string>> entries;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        if (!line.empty())
            entries.push_back(AccountEntryFields(line));
    }
    return entries;
}

// A user or group id as the files write it; nullopt for anything else (-1 among them, which means none).
std::optional<unsigned long> IdIn(const std::string& s) {
    if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned long long id = std::stoull(s);
    return id < 0xFFFFFFFFull ? std::optional<unsigned long>(id) : std::nullopt;
}

// Holds the tools' lock for as long as it lives, when it can be had within their own patience; an open file
// description's lock, which the traditional locks the tools take conflict with, so it is this object's alone. A
// lock file that is not there is not made: no tool is at work then.
class ToolsLock {
public:
    ToolsLock(const std::string& etc, std::chrono::milliseconds patience) {
        fd_ = ::open((etc + kToolsLock).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            if (errno != ENOENT)
                why_ = SystemError("cannot open " + etc + kToolsLock);
            return;
        }
        struct flock whole {};
        whole.l_type = F_RDLCK;
        whole.l_whence = SEEK_SET;
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (::fcntl(fd_, F_OFD_SETLK, &whole) != 0) {
            if ((errno != EAGAIN && errno != EACCES) || std::chrono::steady_clock::now() >= deadline) {
                why_ = SystemError("cannot take the account tools' lock " + etc + kToolsLock);
                return;
            }
            std::this_thread::sleep_for(kLockPause);
        }
    }
    ~ToolsLock() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ToolsLock(const ToolsLock&) = delete;
    ToolsLock& operator=(const ToolsLock&) = delete;

    // Empty when the lock is held, or when no tool can hold it; otherwise why it is not held.
    const std::string& Why() const { return why_; }

private:
    int fd_ = -1;
    std::string why_;
};

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file's lines but those of the name, then the line, if any.
std::string Replaced(const std::string& content, const std::string& name, const std::string& line) {
    std::string kept;
    std::istringstream in(content);
    for (std::string entry; std::getline(in, entry);) {
        if (!entry.empty() && entry.rfind(name + ":", 0) != 0)
            kept += entry + "\n";
    }
    return line.empty() ? kept : kept + line + "\n";
}

// Replaces a file of etc whole: written aside with the file's mode and owner, then renamed over it.
std::string Rewrite(const std::string& etc, AccountFile file, const std::string& content) {
    const std::string path = etc + AccountFileName(file);
    struct stat was {};
    if (::stat(path.c_str(), &was) != 0)
        return SystemError("cannot look at " + path);
    const std::string aside = etc + "." + AccountFileName(file) + ".tarvo-" + std::to_string(::getpid());
    // Made anew, never a file or link that was there: a killed program's goes first.
    ::unlink(aside.c_str());
    const int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return SystemError("cannot write " + aside);
    std::string why;
    if (::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()) ||
        ::fchown(fd, was.st_uid, was.st_gid) != 0 || ::fchmod(fd, was.st_mode & 07777) != 0)
        why = SystemError("cannot write " + aside);
    if (::close(fd) != 0 && why.empty())
        why = SystemError("cannot write " + aside);
    if (why.empty() && ::rename(aside.c_str(), path.c_str()) != 0)
        why = SystemError("cannot put " + aside + " in place of " + path);
    if (!why.empty())
        ::unlink(aside.c_str());
    return why;
}

// The account's line in each of the four files it stands in.
std::map<AccountFile, std::string> EntriesOf(const ListedAccount& account) {
    const std::string uid = std::to_string(account.uid), gid = std::to_string(account.gid);
    const std::string today = std::to_string(std::time(nullptr) / 86400);
    return {
        {AccountFile::Passwd, account.name + ":x:" + uid + ":" + gid + ":" + account.comment + ":/:/usr/sbin/nologin"},
        // Changed today; expired since the second day of 1970.
        {AccountFile::Shadow, account.name + ":" + account.passwordHash + ":" + today + ":0:99999:7::1:"},
        {AccountFile::Group, account.name + ":x:" + gid + ":"},
        {AccountFile::Gshadow, account.name + ":!::"}};
}

// The program's threads change the files one after another.
std::mutex changing;

// The files with the name's entries taken out and lines put in their place.
std::string Relist(const std::string& etc, const std::string& name, const std::map<AccountFile, std::string>& lines) {
    std::lock_guard<std::mutex> guard(changing);
    for (AccountFile file : {AccountFile::Passwd, AccountFile::Shadow, AccountFile::Group, AccountFile::Gshadow}) {
        const auto line = lines.find(file);
        const std::string content =
            Replaced(ReadWhole(etc + AccountFileName(file)), name, line == lines.end() ? "" : line->second);
        if (std::string why = Rewrite(etc, file, content); !why.empty())
            return why;
    }
    return "";
}

}  // namespace

const char* AccountFileName(AccountFile file) {
    switch (file) {
        case AccountFile::Passwd:
            return "passwd";
        case AccountFile::Shadow:
            return "shadow";
        case AccountFile::Group:
            return "group";
        case AccountFile::Gshadow:
            return "gshadow";
        case AccountFile::Subuid:
            return "subuid";
        case AccountFile::Subgid:
            return "subgid";
    }
    return "";
}

std::vector<LocalAccount> AccountTables::Accounts() const {
    std::vector<LocalAccount> accounts;
    const auto passwd = entries.find(AccountFile::Passwd);
    if (passwd == entries.end())
        return accounts;
    // name:password:uid:gid:comment:home:shell
    for (const std::vector<std::string>& f : passwd->second) {
        const std::optional<unsigned long> uid = f.size() == 7 ? IdIn(f[2]) : std::nullopt;
        const std::optional<unsigned long> gid = f.size() == 7 ? IdIn(f[3]) : std::nullopt;
        if (uid && gid)
            accounts.push_back({f[0], static_cast<uid_t>(*uid), static_cast<gid_t>(*gid), f[4], f[5], f[6]});
    }
    return accounts;
}

std::optional<LocalAccount> AccountTables::Find(const std::string& name) const {
    for (LocalAccount& account : Accounts()) {
        if (account.name == name)
            return account;
    }
    return std::nullopt;
}

std::vector<std::string> AccountTables::NamesIn(AccountFile file) const {
    std::vector<std::string> names;
    if (const auto found = entries.find(file); found != entries.end()) {
        for (const std::vector<std::string>& entry : found->second) {
            if (!entry.empty())
                names.push_back(entry[0]);
        }
    }
    return names;
}

const std::vector<std::string>* AccountTables::Entry(AccountFile file, const std::string& name) const {
    const auto found = entries.find(file);
    if (found == entries.end())
        return nullptr;
    for (const std::vector<std::string>& entry : found->second) {
        if (!entry.empty() && entry[0] == name)
            return &entry;
    }
    return nullptr;
}

bool AccountTables::HasPassword(const std::string& name, const std::string& password) const {
    const std::vector<std::string>* entry = Entry(AccountFile::Shadow, name);
    if (!entry || entry->size() < 2 || (*entry)[1].rfind('$', 0) != 0)
        return false;
    const std::string& stored = (*entry)[1];
    auto data = std::make_unique<crypt_data>();
    const char* hashed = ::crypt_r(password.c_str(), stored.c_str(), data.get());
    return hashed && stored == hashed;
}

std::vector<std::string> AccountEntryFields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ':');)
        fields.push_back(field);
    if (!line.empty() && line.back() == ':')
        fields.emplace_back();
    return fields;
}

AccountTables ReadAccountTables(const std::string& folder) {
    AccountTables tables;
    for (AccountFile file : kAccountFiles)
        tables.entries[file] = ReadEntries(folder + AccountFileName(file));
    return tables;
}

std::string AccountFileBytes(const std::string& folder) {
    std::string bytes;
    for (AccountFile file : kAccountFiles) {
        std::ifstream in(folder + AccountFileName(file), std::ios::binary);
        bytes += std::string(AccountFileName(file)) + (in ? ":\n" : " missing\n");
        bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return bytes;
}

AccountTables ReadAccountTablesLocked(const std::string& folder, std::chrono::milliseconds patience,
                                      std::string& note) {
    const ToolsLock held(folder, patience);
    note = held.Why().empty() ? "" : held.Why() + ": the account files were read without it";
    return ReadAccountTables(folder);
}

AccountTables ReadMachineAccountTables(std::string& note) {
    // As long as the tools wait for it themselves.
    return ReadAccountTablesLocked(MachineAccountFolder(), std::chrono::seconds(15), note);
}

std::string ListAccount(const std::string& etc, const ListedAccount& account) {
    const std::string why = Relist(etc, account.name, EntriesOf(account));
    if (!why.empty())
        Relist(etc, account.name, {});  // no half of it stays
    return why;
}

std::string UnlistAccount(const std::string& etc, const std::string& name) {
    return Relist(etc, name, {});
}

}  // namespace tarvo::test
