#pragma once
// The user that vsftpd, proftpd and pure-ftpd run their sessions as (they need root to switch to it). It belongs
// to one test or benchmark program: its ids are the program's own (SessionIds.h), its password lives only in the
// process's memory and in the servers' own user files, and it is no account of the machine. proftpd and pure-ftpd
// log it in from those files; vsftpd, which asks PAM, finds it listed in the program's own view of /etc
// (PrivateAccountFiles.h) while the user lives, and nowhere else. No one logs in as it: there it has no home, the
// shell nologin, and it is expired from the start.

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>

#include "tests/support/AccountDatabase.h"
#include "tests/support/ProcessTable.h"

namespace tarvo::test {

class SessionAccount {
public:
    // The program's user, made when no server holds it yet; null, with the reason in why, when it cannot be (not
    // root, or its ids are someone else's).
    static std::shared_ptr<const SessionAccount> Acquire(std::string& why);

    SessionAccount(const SessionAccount&) = delete;
    SessionAccount& operator=(const SessionAccount&) = delete;
    // Takes the user out of the program's account files, where it was listed; what fails is written to standard
    // error. It never waits on a process.
    ~SessionAccount();

    const std::string& Name() const { return name_; }
    const std::string& Password() const { return password_; }
    uid_t Uid() const { return uid_; }
    gid_t Gid() const { return gid_; }

    // Lists the user in the program's own account files, once, for a server that logs in through PAM. Empty, or
    // why not (the account files are the machine's here, and no test writes those).
    std::string ListInAccountFiles() const;

    // Lets the user reach folder, which it gets, through the folders from top down to it: they are handed to its
    // group, which may pass through them, while other users still may not.
    bool Serve(const std::string& folder, const std::string& top) const;
    // Hands a file the test put into the served folder to the user (a sealed file is its owner's alone).
    bool HandOver(const std::string& file) const;

private:
    SessionAccount(std::string name, std::string password, uid_t uid, gid_t gid, const ProcessIdentity& program);

    std::string name_;
    std::string password_;
    uid_t uid_;
    gid_t gid_;
    ProcessIdentity program_;  // the program the ids are made from (PrivateProcesses.h)
    pid_t owner_;              // a forked child that ends normally must not unlist its parent's user
    mutable std::mutex listing_;
    mutable bool listed_ = false;
};

// The comment the user carries where it is listed: the tests, the process and when it started (clock ticks after
// boot, as /proc/<pid>/stat gives it), which tells the process apart from a later one given the same id.
std::string SessionAccountComment(pid_t pid, unsigned long long startTime);

// What earlier versions of the tests, which made real accounts, left in account files: the accounts that bear
// every mark those versions gave theirs (of processes that no longer run), the account they all shared (only as
// they made it, its password written in their source), and names of theirs left in some of the files only, each
// with the commands that remove it, one a line. Empty when there is none.
std::string AccountsLeftByEarlierVersions(const AccountTables& tables);

}  // namespace tarvo::test
