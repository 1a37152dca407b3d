#include "tests/support/SessionAccount.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "tests/support/PrivateAccountFiles.h"
#include "tests/support/PrivateProcesses.h"
#include "tests/support/ProcessTable.h"
#include "tests/support/RandomPassword.h"
#include "tests/support/SessionIds.h"

namespace tarvo::test {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kPrefix = "tarvoftp";  // followed by the owning process's id
// The program's own /etc, where the user is listed.
const std::string kEtc = "/etc/";
// The marks earlier versions gave the accounts they made: the home and shell of every one, and the one account
// they shared, with a shell and a password written in their source.
const std::string kEarlierHome = "/";
const std::string kEarlierShell = "/usr/sbin/nologin";
const std::string kSharedName = kPrefix;
const std::string kSharedShell = "/bin/sh";
const std::string kSharedPassword = "Tarvo-ftp-1";
// How long the sessions of a server this process stopped are given to end before its ids are taken again.
constexpr auto kPatience = std::chrono::seconds(10);
constexpr auto kPause = std::chrono::milliseconds(20);

// The process a name of the tests' pattern is named after, written as the tests write it: "tarvoftp0123" is not
// theirs.
std::optional<pid_t> PidNamed(const std::string& name) {
    if (name.rfind(kPrefix, 0) != 0)
        return std::nullopt;
    const pid_t pid = ProcessIdIn(name.substr(kPrefix.size()));
    if (pid <= 0 || kPrefix + std::to_string(pid) != name)
        return std::nullopt;
    return pid;
}

// Whether an earlier version made the account for a process that no longer runs (or gave its id to another).
bool LeftByAGoneProcess(const LocalAccount& account) {
    const std::optional<pid_t> pid = PidNamed(account.name);
    if (!pid || account.home != kEarlierHome || account.shell != kEarlierShell)
        return false;
    unsigned long long started = 0;
    // Read loosely, then checked as written: the comment must be exactly the one made for this process.
    if (std::sscanf(account.comment.c_str(), "Tarvo tests FTP sessions of process %*d started %llu", &started) != 1 ||
        SessionAccountComment(*pid, started) != account.comment)
        return false;
    return StartTime(*pid) != started;
}

bool TheSharedAccount(const LocalAccount& account, const AccountTables& tables) {
    return account.name == kSharedName && account.comment.empty() && account.home == kEarlierHome &&
           account.shell == kSharedShell && tables.HasPassword(account.name, kSharedPassword);
}

// The names of the tests' pattern that stand in some of the other files without a passwd entry (a tool that
// earlier versions ran was cut off halfway), with those files.
std::map<std::string, std::vector<AccountFile>> UnpairedNames(const AccountTables& tables) {
    std::map<std::string, std::vector<AccountFile>> unpaired;
    const std::vector<std::string> users = tables.NamesIn(AccountFile::Passwd);
    const std::set<std::string> paired(users.begin(), users.end());
    for (AccountFile file : kAccountFiles) {
        for (const std::string& name : tables.NamesIn(file)) {
            if (PidNamed(name) && !paired.count(name))
                unpaired[name].push_back(file);
        }
    }
    return unpaired;
}

// A half-made name is made whole, then removed: the tools then mend every file they keep.
std::string HalfMade(const AccountTables& tables, const std::string& name, const std::vector<AccountFile>& files) {
    std::string list;
    for (AccountFile file : files)
        list += std::string(list.empty() ? "" : ", ") + "/etc/" + AccountFileName(file);
    const bool hasGroup = tables.Entry(AccountFile::Group, name) != nullptr;
    return name + " stands in " + list + " without its /etc/passwd entry: useradd -M -K SUB_UID_COUNT=0 " +
           "-K SUB_GID_COUNT=0 " + (hasGroup ? "-g " + name + " " : "") + name + " && userdel " + name;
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

SessionAccount::SessionAccount(std::string name, std::string password, uid_t uid, gid_t gid,
                               const ProcessIdentity& program)
    : name_(std::move(name)),
      password_(std::move(password)),
      uid_(uid),
      gid_(gid),
      program_(program),
      owner_(::getpid()) {}

SessionAccount::~SessionAccount() {
    if (::getpid() != owner_ || !listed_)
        return;
    if (const std::string why = UnlistAccount(kEtc, name_); !why.empty())
        std::fprintf(stderr, "session account: cannot take %s out of the account files: %s\n", name_.c_str(),
                     why.c_str());
}

std::shared_ptr<const SessionAccount> SessionAccount::Acquire(std::string& why) {
    std::lock_guard<std::mutex> guard(accountMutex);
    if (auto account = current.lock())
        return account;
    if (::geteuid() != 0) {
        why = "the FTP server needs root: it runs each session as a user of its own";
        return nullptr;
    }
    const std::optional<ProcessIdentity> program = ThisProgram();
    if (!program) {
        why = "/proc does not tell this program's process, which the session user's ids are made from";
        return nullptr;
    }
    const SessionIds ids = SessionIdsOf(program->pid);
    if (why = WhySessionIdsAreTaken(ids); !why.empty()) {
        why = "the session user's ids are taken: " + why;
        return nullptr;
    }
    const auto deadline = Clock::now() + kPatience;
    while (!(why = WhySessionIdsAreInUse(ids)).empty()) {
        if (Clock::now() >= deadline) {
            why = "the session user's ids are in use: " + why;
            return nullptr;
        }
        std::this_thread::sleep_for(kPause);
    }
    const std::string password = RandomPassword();
    if (password.empty()) {
        why = "cannot read /dev/urandom for the session user's password";
        return nullptr;
    }
    std::shared_ptr<const SessionAccount> account(
        new SessionAccount(kPrefix + std::to_string(program->pid), password, ids.uid, ids.gid, *program));
    current = account;
    return account;
}

std::string SessionAccount::ListInAccountFiles() const {
    std::lock_guard<std::mutex> guard(listing_);
    if (listed_)
        return "";
    if (!AccountFilesArePrivate())
        return "no test writes the machine's account files, and they are the machine's here: " +
               WhyAccountFilesAreShared();
    const std::string hash = PasswordHash(password_);
    if (hash.empty())
        return "cannot hash the session user's password";
    if (std::string why =
            ListAccount(kEtc, {name_, uid_, gid_, SessionAccountComment(program_.pid, program_.startTime), hash});
        !why.empty())
        return why;
    listed_ = true;
    return "";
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

std::string AccountsLeftByEarlierVersions(const AccountTables& tables) {
    std::string report;
    for (const LocalAccount& account : tables.Accounts()) {
        if (TheSharedAccount(account, tables) || LeftByAGoneProcess(account))
            report += account.name + ": userdel " + account.name + "\n";
    }
    for (const auto& [name, files] : UnpairedNames(tables))
        report += HalfMade(tables, name, files) + "\n";
    return report;
}

}  // namespace tarvo::test
