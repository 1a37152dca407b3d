#pragma once
// The account files under /etc: read together, to compare the machine's before and after a test and to find what
// earlier versions of the tests left there, and written only in the program's own view of /etc
// (PrivateAccountFiles.h), for vsftpd, the one server that logs its user in through them.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::test {

enum class AccountFile { Passwd, Shadow, Group, Gshadow, Subuid, Subgid };
inline constexpr AccountFile kAccountFiles[] = {AccountFile::Passwd,  AccountFile::Shadow, AccountFile::Group,
                                                AccountFile::Gshadow, AccountFile::Subuid, AccountFile::Subgid};
// Its name in /etc ("passwd", ...).
const char* AccountFileName(AccountFile file);

// An entry of the passwd file.
struct LocalAccount {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string comment;
    std::string home;
    std::string shell;
};

// The entries of the files as read at one moment, each split at ':'.
struct AccountTables {
    std::map<AccountFile, std::vector<std::vector<std::string>>> entries;

    std::vector<LocalAccount> Accounts() const;
    std::optional<LocalAccount> Find(const std::string& name) const;
    // The names an entry of the file stands for.
    std::vector<std::string> NamesIn(AccountFile file) const;
    // The file's entry for the name; null when it has none.
    const std::vector<std::string>* Entry(AccountFile file, const std::string& name) const;
    // The shadow file holds a hash of that password for the account.
    bool HasPassword(const std::string& name, const std::string& password) const;
};

// An entry of one of the files, split at ':' (a trailing ':' ends with an empty field).
std::vector<std::string> AccountEntryFields(const std::string& line);
// The files of a folder laid out as /etc, read without a lock.
AccountTables ReadAccountTables(const std::string& folder);
// Their bytes one after another, for a test to compare the machine's files whole.
std::string AccountFileBytes(const std::string& folder);
// The files of a folder laid out as /etc, read while the account tools' lock there is held, so that no tool is
// seen halfway through them; note tells when the lock could not be had within the patience and they were read
// without it.
AccountTables ReadAccountTablesLocked(const std::string& folder, std::chrono::milliseconds patience, std::string& note);
// The machine's files, so read with the tools' own patience.
AccountTables ReadMachineAccountTables(std::string& note);

// An account as the tests list theirs: in a group of its own by its name, no home, the shell nologin, and expired
// from the start (a session its own server starts on its password still authenticates, while PAM refuses every
// login service).
struct ListedAccount {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string comment;
    std::string passwordHash;  // as shadow keeps it (PasswordHash)
};
// Adds the account to passwd, shadow, group and gshadow in etc (a folder laid out as /etc, ending with "/"), each
// file replaced whole with its mode and owner kept, after any entry of that name is taken out. Empty, or why not
// (and then it stands in none of them).
std::string ListAccount(const std::string& etc, const ListedAccount& account);
// Takes every entry of the name out of those files. Empty, or why not.
std::string UnlistAccount(const std::string& etc, const std::string& name);

}  // namespace tarvo::test
