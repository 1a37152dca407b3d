#include "tests/support/SessionAccount.h"

#include <crypt.h>
#include <pwd.h>
#include <shadow.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/ProcessTable.h"
#include "tests/support/RandomPassword.h"
#include "tools/harness/RunProgram.h"

namespace tarvo::test {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kPrefix = "tarvoftp";  // followed by the owning process's id
const std::string kHome = "/";
const std::string kShell = "/usr/sbin/nologin";
// The one account earlier versions shared, as they made it: no comment, a shell, and a password in the source.
const std::string kEarlierName = kPrefix;
const std::string kEarlierShell = "/bin/sh";
const std::string kEarlierPassword = "Tarvo-ftp-1";
// How long an account is given to become removable (a stopped server's sessions may still be dying, and userdel
// refuses while they run) or to be made (useradd, chpasswd and userdel refuse while another process holds the
// account files' lock).
constexpr auto kPatience = std::chrono::seconds(10);
constexpr auto kPause = std::chrono::milliseconds(20);

// Runs step until it succeeds or the patience runs out; whether it succeeded.
bool Patiently(const std::function<bool()>& step) {
    const auto deadline = Clock::now() + kPatience;
    while (!step()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kPause);
    }
    return true;
}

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

// A local account as /etc/passwd, which useradd and userdel change, holds it.
struct LocalAccount {
    std::string name;
    uid_t uid = 0;
    std::string comment;
    std::string home;
    std::string shell;
};

std::vector<LocalAccount> LocalAccounts() {
    std::vector<LocalAccount> accounts;
    std::ifstream file("/etc/passwd");
    std::string line;
    while (std::getline(file, line)) {
        // name:password:uid:gid:comment:home:shell
        const std::vector<std::string> f = Split(line, ':');
        if (f.size() == 7 && !f[2].empty() && f[2].find_first_not_of("0123456789") == std::string::npos)
            accounts.push_back({f[0], static_cast<uid_t>(std::stoul(f[2])), f[4], f[5], f[6]});
    }
    return accounts;
}

std::optional<LocalAccount> FindLocalAccount(const std::string& name) {
    for (LocalAccount& account : LocalAccounts())
        if (account.name == name)
            return account;
    return std::nullopt;
}

// The processes that run as uid, really or effectively. Those only waiting to be reaped do not count: userdel
// lets them pass.
std::vector<pid_t> ProcessesRunningAs(uid_t uid) {
    std::vector<pid_t> found;
    for (pid_t pid : ProcessIds()) {
        if (ProcessEnded(pid))
            continue;
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("Uid:", 0) != 0)
                continue;
            std::istringstream ids(line.substr(4));
            for (unsigned long id; ids >> id;) {
                if (id == uid) {
                    found.push_back(pid);
                    break;
                }
            }
        }
    }
    return found;
}

// The process whose account this is, when it bears every mark these tests give one.
std::optional<std::pair<pid_t, unsigned long long>> MadeForProcess(const LocalAccount& account) {
    if (account.name.rfind(kPrefix, 0) != 0 || account.home != kHome || account.shell != kShell)
        return std::nullopt;
    const std::string digits = account.name.substr(kPrefix.size());
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const auto pid = static_cast<pid_t>(std::stol(digits));
    unsigned long long started = 0;
    // Read loosely, then checked as written: the comment must be exactly the one made for this process.
    if (std::sscanf(account.comment.c_str(), "Tarvo tests FTP sessions of process %*d started %llu", &started) != 1 ||
        SessionAccountComment(pid, started) != account.comment)
        return std::nullopt;
    return std::pair(pid, started);
}

// The password is the one earlier versions wrote into the source (the account database says so to root alone).
bool HasEarlierPassword(const std::string& name) {
    const spwd* entry = ::getspnam(name.c_str());
    if (!entry || !entry->sp_pwdp || entry->sp_pwdp[0] != '$')
        return false;
    const std::string stored = entry->sp_pwdp;
    auto data = std::make_unique<crypt_data>();
    const char* hashed = ::crypt_r(kEarlierPassword.c_str(), stored.c_str(), data.get());
    return hashed && stored == hashed;
}

bool MadeByEarlierVersions(const LocalAccount& account) {
    return account.name == kEarlierName && account.comment.empty() && account.home == kHome &&
           account.shell == kEarlierShell && HasEarlierPassword(account.name);
}

bool Orphaned(const LocalAccount& account) {
    if (std::optional<std::pair<pid_t, unsigned long long>> owner = MadeForProcess(account))
        return StartTime(owner->first) != owner->second;
    return MadeByEarlierVersions(account);
}

std::string Listed(const std::vector<pid_t>& pids) {
    std::string list;
    for (pid_t pid : pids)
        list += (list.empty() ? "" : " ") + std::to_string(pid);
    return list;
}

// Removes the account once none of its processes runs; empty, or why it could not.
std::string RemoveAccount(const LocalAccount& account) {
    const auto deadline = Clock::now() + kPatience;
    while (!ProcessesRunningAs(account.uid).empty() && Clock::now() < deadline)
        std::this_thread::sleep_for(kPause);
    // Another process's sweep may remove it first: gone is gone.
    if (Patiently([&] {
            ProgramSucceeds({"/usr/sbin/userdel", account.name});
            return !FindLocalAccount(account.name);
        }))
        return "";
    const std::vector<pid_t> running = ProcessesRunningAs(account.uid);
    return "userdel cannot remove " + account.name +
           (running.empty() ? std::string() : " while its processes " + Listed(running) + " run");
}

fs::path WithoutSlash(const std::string& path) {
    fs::path p = fs::path(path).lexically_normal();
    return p.has_filename() ? p : p.parent_path();
}

std::mutex accountMutex;
std::weak_ptr<const SessionAccount> current;

}  // namespace

std::string SessionAccountComment(pid_t pid, unsigned long long startTime) {
    // No ":" (the field separator) and no "," (which splits the comment into the fields of chfn).
    return "Tarvo tests FTP sessions of process " + std::to_string(pid) + " started " + std::to_string(startTime);
}

SessionAccount::SessionAccount(std::string name, std::string password, uid_t uid, gid_t gid)
    : name_(std::move(name)), password_(std::move(password)), uid_(uid), gid_(gid), owner_(::getpid()) {}

SessionAccount::~SessionAccount() {
    if (::getpid() != owner_)
        return;
    if (std::string why = RemoveAccount({name_, uid_, "", "", ""}); !why.empty())
        std::fprintf(stderr, "session account: %s\n", why.c_str());
}

std::shared_ptr<const SessionAccount> SessionAccount::Acquire(std::string& why) {
    std::lock_guard<std::mutex> guard(accountMutex);
    if (auto account = current.lock())
        return account;
    if (::geteuid() != 0) {
        why = "the FTP server needs root: it runs each session as a local account";
        return nullptr;
    }
    if (const SweptAccounts swept = RemoveOrphanedSessionAccounts(); !swept.failed.empty())
        std::fprintf(stderr, "session accounts: %s\n", swept.failed.c_str());
    const pid_t pid = ::getpid();
    const std::string name = kPrefix + std::to_string(pid);
    const std::optional<unsigned long long> started = StartTime(pid);
    const std::string password = RandomPassword();
    if (!started || password.empty()) {
        why = "cannot read this process's start time or /dev/urandom for the session account";
        return nullptr;
    }
    // This process's own, left when its removal failed, goes now; another by that name is not the tests'.
    if (std::optional<LocalAccount> existing = FindLocalAccount(name)) {
        if (MadeForProcess(*existing) != std::pair(pid, *started)) {
            why = "an account named " + name + " exists that these tests did not make";
            return nullptr;
        }
        if (why = RemoveAccount(*existing); !why.empty())
            return nullptr;
    }
    // No home and no shell: the account serves FTP sessions on loopback and nothing else.
    if (!Patiently([&] {
            ProgramSucceeds({"/usr/sbin/useradd", "-M", "-d", kHome, "-s", kShell, "-c",
                             SessionAccountComment(pid, *started), name});
            return FindLocalAccount(name).has_value();
        })) {
        why = "useradd cannot make the session account " + name;
        return nullptr;
    }
    const passwd* pw = ::getpwnam(name.c_str());
    std::shared_ptr<const SessionAccount> account(
        new SessionAccount(name, password, pw ? pw->pw_uid : 0, pw ? pw->pw_gid : 0));
    if (!pw ||
        !Patiently([&] { return RunWithInput("/usr/sbin/chpasswd 2>/dev/null", name + ":" + password + "\n"); })) {
        why = "cannot set the password of the session account " + name;
        return nullptr;  // the account goes with the object
    }
    current = account;
    return account;
}

bool SessionAccount::Serve(const std::string& folder, const std::string& top) const {
    // The folders between, found first: a top that is not above the folder changes nothing outside it.
    std::vector<fs::path> between;
    if (!top.empty()) {
        const fs::path last = WithoutSlash(top);
        for (fs::path p = WithoutSlash(folder).parent_path(); p != last; p = p.parent_path()) {
            if (!p.has_relative_path())
                return false;
            between.push_back(p);
        }
        between.push_back(last);
    }
    if (::chown(folder.c_str(), uid_, gid_) != 0)
        return false;
    for (const fs::path& p : between) {
        struct stat s {};
        if (::stat(p.c_str(), &s) != 0 || ::chown(p.c_str(), static_cast<uid_t>(-1), gid_) != 0 ||
            ::chmod(p.c_str(), (s.st_mode & 07777 & ~S_IRWXO) | S_IXGRP) != 0)
            return false;
    }
    return true;
}

bool SessionAccount::HandOver(const std::string& file) const {
    return ::chown(file.c_str(), uid_, gid_) == 0;
}

SweptAccounts RemoveOrphanedSessionAccounts() {
    SweptAccounts swept;
    for (const LocalAccount& account : LocalAccounts()) {
        if (!Orphaned(account))
            continue;
        if (std::string why = RemoveAccount(account); why.empty())
            swept.removed += (swept.removed.empty() ? "" : " ") + account.name;
        else
            swept.failed += (swept.failed.empty() ? "" : "; ") + why;
    }
    return swept;
}

}  // namespace tarvo::test
