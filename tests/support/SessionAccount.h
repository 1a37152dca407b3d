#pragma once
// The local account that vsftpd, proftpd and pure-ftpd run their sessions as (they need root to switch to it).
// It belongs to one test or benchmark process: made when the first server needs it, with a password of its own
// that lives only in this process's memory (handed to chpasswd on its input, never on a command line or in a
// file another user can read), and removed when the last server using it lets it go. No one logs in as it: it
// has no home, the shell nologin, and it is expired from the start. Where the program keeps its account files
// private (PrivateAccountFiles.h) the account goes with the program whatever stops it. Elsewhere one whose process
// died before it could remove it is removed by the next process that makes one, and by
// RemoveOrphanedSessionAccounts at the end of a test run. Tests run as root on people's machines: an account is
// only ever removed when it bears every mark these tests give theirs, so a stranger's account that merely looks
// alike stays.

#include <sys/types.h>

#include <memory>
#include <string>

#include "tests/support/AccountDatabase.h"
#include "tests/support/ProcessTable.h"

namespace tarvo::test {

class SessionAccount {
public:
    // The process's account, made when no server holds it yet; null, with the reason in why, when it cannot be
    // made (not root, useradd missing or refusing, a program that did not place its account files).
    static std::shared_ptr<const SessionAccount> Acquire(std::string& why);

    SessionAccount(const SessionAccount&) = delete;
    SessionAccount& operator=(const SessionAccount&) = delete;
    // Removes the account once its sessions are gone; what fails is written to standard error.
    ~SessionAccount();

    const std::string& Name() const { return name_; }
    const std::string& Password() const { return password_; }
    uid_t Uid() const { return uid_; }
    gid_t Gid() const { return gid_; }

    // Lets the account reach folder, which it gets, through the folders from top down to it: they are handed to
    // its group, which may pass through them, while other users still may not.
    bool Serve(const std::string& folder, const std::string& top) const;
    // Hands a file the test put into the served folder to the account (a sealed file is its owner's alone).
    bool HandOver(const std::string& file) const;

private:
    SessionAccount(std::string name, std::string password, std::string comment, uid_t uid, gid_t gid);

    std::string name_;
    std::string password_;
    std::string comment_;  // only an account that still bears it is this one
    uid_t uid_;
    gid_t gid_;
    pid_t owner_;  // a forked child that ends normally must not remove its parent's account
};

// The comment a session account carries: the tests, the process and when it started (clock ticks after boot,
// as /proc/<pid>/stat gives it), which tells the process apart from a later one given the same id.
std::string SessionAccountComment(pid_t pid, unsigned long long startTime);

struct SweptAccounts {
    std::string removed;  // their names, separated by blanks
    std::string failed;   // what could not be removed, and why
};
// Removes the session accounts of processes that no longer run, and the account of earlier versions that kept a
// password written in the source (only as those versions made it). A name of the tests' own left in some of the
// files without its passwd entry (a tool cut off halfway) is made whole and removed too. Each account is judged
// again right before each userdel, and a process counts as gone only when no process has its id.
SweptAccounts RemoveOrphanedSessionAccounts(AccountDatabase& accounts, const ProcessView& processes);
// The same on the system's account files and processes.
SweptAccounts RemoveOrphanedSessionAccounts();

}  // namespace tarvo::test
