#pragma once
// The local accounts the tests make for their FTP servers: the six files that hold them, read together, and the
// tools that change them (useradd, chpasswd, userdel), run shielded from whatever stops the test. Tests of the
// rules that decide which accounts may go hand those rules a database of their own.

#include <sys/types.h>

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
    // Whether any of the files has an entry for the name.
    bool Holds(const std::string& name) const;
    // The shadow file holds a hash of that password for the account.
    bool HasPassword(const std::string& name, const std::string& password) const;
    // The users its group and gshadow entries list as members or administrators.
    std::vector<std::string> GroupMembers(const std::string& group) const;
};

// An account as the tests make them: no home folder made, expired from the start (a session its own server starts
// on its password still authenticates, while PAM refuses every login service), no entry in lastlog or faillog, no
// subordinate ids.
struct NewAccount {
    std::string name;
    std::string comment;
    std::string home = "/";
    std::string shell = "/usr/sbin/nologin";
    bool intoItsGroup = false;  // a group of its name is there already: the account joins it
};

class AccountDatabase {
public:
    virtual ~AccountDatabase() = default;
    // The files, read while the account tools' lock is held, so no tool is seen halfway through them.
    virtual AccountTables Read() const = 0;
    // Each true when the tool succeeded.
    virtual bool Add(const NewAccount& account) = 0;
    virtual bool SetPassword(const std::string& name, const std::string& password) = 0;
    virtual bool Remove(const std::string& name) = 0;

    std::optional<LocalAccount> Find(const std::string& name) const { return Read().Find(name); }
};

// The files under /etc as this process sees them (its own view, where it has one: PrivateAccountFiles.h) and the
// system's tools.
AccountDatabase& SystemAccounts();

// An entry of one of the files, split at ':' (a trailing ':' ends with an empty field).
std::vector<std::string> AccountEntryFields(const std::string& line);
// The files of a folder laid out as /etc, read without a lock.
AccountTables ReadAccountTables(const std::string& folder);
// Their bytes one after another, for a test to compare the machine's files whole.
std::string AccountFileBytes(const std::string& folder);

}  // namespace tarvo::test
