#include "tests/support/AccountDatabase.h"

#include <crypt.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "tests/support/ShieldedRun.h"

namespace tarvo::test {

namespace {

const std::string kEtc = "/etc/";
// The lock every account tool takes (glibc's lckpwdf) while it rewrites the files.
const std::string kToolsLock = "/etc/.pwd.lock";
constexpr auto kLockPatience = std::chrono::seconds(15);  // as long as the tools wait for it themselves
constexpr auto kLockPause = std::chrono::milliseconds(20);

std::vector<std::string> Split(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, separator))
        fields.push_back(field);
    if (!line.empty() && line.back() == separator)
        fields.emplace_back();
    return fields;
}

std::vector<std::vector<std::string>> ReadEntries(const std::string& path) {
    std::vector<std::vector<std::string>> entries;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        if (!line.empty())
            entries.push_back(AccountEntryFields(line));
    }
    return entries;
}

bool Digits(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// Holds the tools' lock for as long as it lives, when it can be had within their own patience; an open file
// description's lock, which the traditional locks the tools take conflict with, so it is this object's alone.
class ToolsLock {
public:
    ToolsLock() {
        fd_ = ::open(kToolsLock.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        const auto deadline = std::chrono::steady_clock::now() + kLockPatience;
        while (fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &whole) != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(kLockPause);
    }
    ~ToolsLock() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ToolsLock(const ToolsLock&) = delete;
    ToolsLock& operator=(const ToolsLock&) = delete;

private:
    int fd_ = -1;
};

class SystemAccountDatabase final : public AccountDatabase {
public:
    AccountTables Read() const override {
        ToolsLock held;
        return ReadAccountTables(kEtc);
    }

    bool Add(const NewAccount& account) override {
        std::vector<std::string> useradd{"/usr/sbin/useradd", "-M",     "-l", "-e", "1", "-K", "SUB_UID_COUNT=0", "-K",
                                         "SUB_GID_COUNT=0",   "-d",     account.home,  "-s", account.shell,      "-c",
                                         account.comment};
        if (account.intoItsGroup)
            useradd.insert(useradd.end(), {"-g", account.name});
        else
            useradd.push_back("-U");
        useradd.push_back(account.name);
        return RunShielded(useradd);
    }

    bool SetPassword(const std::string& name, const std::string& password) override {
        return RunShielded({"/usr/sbin/chpasswd"}, name + ":" + password + "\n");
    }

    bool Remove(const std::string& name) override { return RunShielded({"/usr/sbin/userdel", name}); }
};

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
        if (f.size() == 7 && Digits(f[2]) && f[2].size() < 10 && Digits(f[3]) && f[3].size() < 10)
            accounts.push_back({f[0], static_cast<uid_t>(std::stoul(f[2])), static_cast<gid_t>(std::stoul(f[3])), f[4],
                                f[5], f[6]});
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

bool AccountTables::Holds(const std::string& name) const {
    return std::any_of(std::begin(kAccountFiles), std::end(kAccountFiles),
                       [&](AccountFile file) { return Entry(file, name) != nullptr; });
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

std::vector<std::string> AccountTables::GroupMembers(const std::string& group) const {
    std::vector<std::string> members;
    auto add = [&](const std::vector<std::string>* entry, size_t field) {
        if (entry && entry->size() > field && !(*entry)[field].empty()) {
            for (const std::string& member : Split((*entry)[field], ','))
                members.push_back(member);
        }
    };
    // group: name:password:gid:members; gshadow: name:password:administrators:members
    add(Entry(AccountFile::Group, group), 3);
    add(Entry(AccountFile::Gshadow, group), 2);
    add(Entry(AccountFile::Gshadow, group), 3);
    return members;
}

AccountDatabase& SystemAccounts() {
    static SystemAccountDatabase system;
    return system;
}

std::vector<std::string> AccountEntryFields(const std::string& line) {
    return Split(line, ':');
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

}  // namespace tarvo::test
