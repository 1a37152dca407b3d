#include "tests/support/SessionAccount.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "tests/support/PrivateAccountFiles.h"
#include "tests/support/RandomPassword.h"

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

void Append(std::string& list, const std::string& item, const char* separator) {
    list += (list.empty() ? "" : separator) + item;
}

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

struct Owner {
    pid_t pid = 0;
    unsigned long long started = 0;
};

// The process whose account this is, when it bears every mark these tests give one.
std::optional<Owner> MadeForProcess(const LocalAccount& account) {
    const std::optional<pid_t> pid = PidNamed(account.name);
    if (!pid || account.home != kHome || account.shell != kShell)
        return std::nullopt;
    unsigned long long started = 0;
    // Read loosely, then checked as written: the comment must be exactly the one made for this process.
    if (std::sscanf(account.comment.c_str(), "Tarvo tests FTP sessions of process %*d started %llu", &started) != 1 ||
        SessionAccountComment(*pid, started) != account.comment)
        return std::nullopt;
    return Owner{*pid, started};
}

bool MadeByEarlierVersions(const LocalAccount& account, const AccountTables& tables) {
    return account.name == kEarlierName && account.comment.empty() && account.home == kHome &&
           account.shell == kEarlierShell && tables.HasPassword(account.name, kEarlierPassword);
}

enum class Verdict { NotTheTests, OwnerRuns, OwnerUnknown, Orphaned };

// Whether the owner's process ended (a zombie has) or gave its id to another: only when no process has the id,
// or the one that has it started at another time. One that cannot be looked at may still run.
Verdict JudgeOwner(const Owner& owner, const ProcessView& processes, std::string& why) {
    const ProcessLook look = processes.LookUp(owner.pid);
    switch (look.found) {
        case ProcessLook::Found::Gone:
            return Verdict::Orphaned;
        case ProcessLook::Found::Running:
            return look.stat.state == 'Z' || look.stat.startTime != owner.started ? Verdict::Orphaned
                                                                                  : Verdict::OwnerRuns;
        case ProcessLook::Found::Unknown:
            break;
    }
    const std::string process = "process " + std::to_string(owner.pid);
    why = look.error ? "cannot tell whether " + process + " runs: " + std::strerror(look.error)
                     : "cannot understand what /proc says of " + process;
    return Verdict::OwnerUnknown;
}

Verdict Judge(const LocalAccount& account, const AccountTables& tables, const ProcessView& processes,
              std::string& why) {
    if (MadeByEarlierVersions(account, tables))
        return Verdict::Orphaned;
    const std::optional<Owner> owner = MadeForProcess(account);
    return owner ? JudgeOwner(*owner, processes, why) : Verdict::NotTheTests;
}

std::string Listed(const std::vector<pid_t>& pids) {
    std::string list;
    for (pid_t pid : pids)
        Append(list, std::to_string(pid), " ");
    return list;
}

enum class Removal { Gone, Kept, Failed };
using Removable = std::function<bool(const LocalAccount&, const AccountTables&)>;

// Removes the named account once none of its processes runs, for as long as `removable` holds of what the files
// say of it, read afresh before every userdel: a dead owner's id given meanwhile to a process that made its own
// account by that name keeps that account. Failed, with why, when it stays past the patience.
Removal RemoveWhile(AccountDatabase& accounts, const ProcessView& processes, const std::string& name,
                    const Removable& removable, std::string& why) {
    const auto deadline = Clock::now() + kPatience;
    for (;;) {
        const AccountTables tables = accounts.Read();
        const std::optional<LocalAccount> account = tables.Find(name);
        if (!account)
            return Removal::Gone;  // also when another process's sweep removed it first
        if (!removable(*account, tables))
            return Removal::Kept;
        const std::vector<pid_t> running = processes.RunningAs(account->uid);
        if (Clock::now() >= deadline) {
            why = "userdel cannot remove " + name +
                  (running.empty() ? std::string() : " while its processes " + Listed(running) + " run");
            return Removal::Failed;
        }
        if (running.empty() && accounts.Remove(name))
            continue;
        std::this_thread::sleep_for(kPause);
    }
}

Removable OrphanedNow(const ProcessView& processes) {
    return [&processes](const LocalAccount& account, const AccountTables& tables) {
        std::string why;
        return Judge(account, tables, processes, why) == Verdict::Orphaned;
    };
}

Removable StillBears(const std::string& comment) {
    return [comment](const LocalAccount& account, const AccountTables&) {
        return account.comment == comment && MadeForProcess(account).has_value();
    };
}

void RemoveOrphan(AccountDatabase& accounts, const ProcessView& processes, const std::string& name,
                  SweptAccounts& swept) {
    std::string why;
    switch (RemoveWhile(accounts, processes, name, OrphanedNow(processes), why)) {
        case Removal::Gone:
            Append(swept.removed, name, " ");
            break;
        case Removal::Failed:
            Append(swept.failed, why, "; ");
            break;
        case Removal::Kept:
            break;
    }
}

// The names of the tests' own that stand in some of the other files without a passwd entry, with those files.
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

std::string Unpaired(const std::string& name, const std::vector<AccountFile>& files) {
    std::string list;
    for (AccountFile file : files)
        Append(list, std::string("/etc/") + AccountFileName(file), ", ");
    return name + " stands in " + list + " without its /etc/passwd entry";
}

// A name a tool left halfway (cut off while it wrote the files one after another) is made whole with the tests'
// marks, for a process long gone, and removed by the tools as any orphan: they mend every file they keep. A group
// with members is someone's.
void Mend(AccountDatabase& accounts, const ProcessView& processes, const std::string& name,
          const std::vector<AccountFile>& files, SweptAccounts& swept) {
    const AccountTables tables = accounts.Read();
    if (tables.Find(name))
        return;  // whole again: its owner's, or an orphan that another process's sweep is mending
    const pid_t pid = *PidNamed(name);
    std::string why;
    if (JudgeOwner({pid, 0}, processes, why) == Verdict::OwnerUnknown) {
        Append(swept.failed, Unpaired(name, files) + ", and " + why, "; ");
        return;
    }
    if (!tables.GroupMembers(name).empty()) {
        Append(swept.failed, Unpaired(name, files) + ", and its group has members: not the tests' to remove", "; ");
        return;
    }
    const bool hasGroup = tables.Entry(AccountFile::Group, name) != nullptr;
    accounts.Add({name, SessionAccountComment(pid, 0), kHome, kShell, hasGroup});
    RemoveWhile(accounts, processes, name, OrphanedNow(processes), why);
    if (!accounts.Read().Holds(name)) {
        Append(swept.removed, name, " ");
        return;
    }
    Append(swept.failed,
           Unpaired(name, files) + "; make it whole and remove it: useradd -M -K SUB_UID_COUNT=0 -K SUB_GID_COUNT=0 " +
               (hasGroup ? "-g " + name + " " : "") + name + " && userdel " + name,
           "; ");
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

SessionAccount::SessionAccount(std::string name, std::string password, std::string comment, uid_t uid, gid_t gid)
    : name_(std::move(name)),
      password_(std::move(password)),
      comment_(std::move(comment)),
      uid_(uid),
      gid_(gid),
      owner_(::getpid()) {}

SessionAccount::~SessionAccount() {
    if (::getpid() != owner_)
        return;
    std::string why;
    if (RemoveWhile(SystemAccounts(), SystemProcesses(), name_, StillBears(comment_), why) == Removal::Failed)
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
    if (!AccountFilesPlaced()) {
        why = "the program did not place its account files: KeepAccountFilesPrivate comes first in its main";
        return nullptr;
    }
    // In a view of its own the machine's left-overs are not this process's to see; the end of a run sweeps them.
    if (!AccountFilesArePrivate()) {
        if (const SweptAccounts swept = RemoveOrphanedSessionAccounts(); !swept.failed.empty())
            std::fprintf(stderr, "session accounts: %s\n", swept.failed.c_str());
    }
    const pid_t pid = ::getpid();
    const std::string name = kPrefix + std::to_string(pid);
    const std::optional<unsigned long long> started = StartTime(pid);
    const std::string password = RandomPassword();
    if (!started || password.empty()) {
        why = "cannot read this process's start time or /dev/urandom for the session account";
        return nullptr;
    }
    const std::string comment = SessionAccountComment(pid, *started);
    AccountDatabase& accounts = SystemAccounts();
    // This process's own, left when its removal failed, goes now; another by that name is not the tests'.
    switch (RemoveWhile(accounts, SystemProcesses(), name, StillBears(comment), why)) {
        case Removal::Gone:
            break;
        case Removal::Kept:
            why = "an account named " + name + " exists that these tests did not make";
            return nullptr;
        case Removal::Failed:
            return nullptr;
    }
    std::optional<LocalAccount> made;
    if (!Patiently([&] {
            accounts.Add({name, comment});
            return (made = accounts.Find(name)).has_value();
        })) {
        why = "useradd cannot make the session account " + name;
        return nullptr;
    }
    std::shared_ptr<const SessionAccount> account(new SessionAccount(name, password, comment, made->uid, made->gid));
    if (!Patiently([&] { return accounts.SetPassword(name, password); })) {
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

SweptAccounts RemoveOrphanedSessionAccounts(AccountDatabase& accounts, const ProcessView& processes) {
    SweptAccounts swept;
    const AccountTables tables = accounts.Read();
    for (const LocalAccount& account : tables.Accounts()) {
        std::string why;
        switch (Judge(account, tables, processes, why)) {
            case Verdict::Orphaned:
                RemoveOrphan(accounts, processes, account.name, swept);
                break;
            case Verdict::OwnerUnknown:
                Append(swept.failed, account.name + " stays: " + why, "; ");
                break;
            case Verdict::NotTheTests:
            case Verdict::OwnerRuns:
                break;
        }
    }
    for (const auto& [name, files] : UnpairedNames(tables))
        Mend(accounts, processes, name, files, swept);
    return swept;
}

SweptAccounts RemoveOrphanedSessionAccounts() {
    return RemoveOrphanedSessionAccounts(SystemAccounts(), SystemProcesses());
}

}  // namespace tarvo::test
