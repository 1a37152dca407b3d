#include "tests/support/SessionIds.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "tests/support/PrivateProcesses.h"
#include "tests/support/ProcessTable.h"

namespace tarvo::test {

namespace {

struct IdRange {
    unsigned long first = 0;
    unsigned long count = 0;
    bool Holds(unsigned long id) const { return id >= first && id - first < count; }
};

std::string Named(const char* what, unsigned long id) {
    return std::string(what) + " " + std::to_string(id);
}

// The name service's account or group with the ids (the files, and LDAP or whatever else it is set to ask).
std::string KnownToTheNameService(SessionIds ids) {
    struct passwd user {};
    struct passwd* foundUser = nullptr;
    struct group team {};
    struct group* foundGroup = nullptr;
    std::vector<char> buffer(1 << 16);
    if (::getpwuid_r(ids.uid, &user, buffer.data(), buffer.size(), &foundUser) == 0 && foundUser)
        return Named("uid", ids.uid) + " is the account " + foundUser->pw_name + "'s";
    if (::getgrgid_r(ids.gid, &team, buffer.data(), buffer.size(), &foundGroup) == 0 && foundGroup)
        return Named("gid", ids.gid) + " is the group " + foundGroup->gr_name + "'s";
    return "";
}

// A subordinate id file's ranges ("name:first:count").
std::vector<IdRange> SubordinateRanges(const std::string& path) {
    std::vector<IdRange> ranges;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line.substr(line.find(':') + 1));
        IdRange range;
        char colon = 0;
        if (line.find(':') != std::string::npos && fields >> range.first >> colon >> range.count && colon == ':')
            ranges.push_back(range);
    }
    return ranges;
}

// The number login.defs sets for key, or fallback.
unsigned long LoginDefinition(const std::string& etc, const std::string& key, unsigned long fallback) {
    std::ifstream in(etc + "login.defs");
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string name;
        unsigned long value = 0;
        if (words >> name && name == key && words >> value)
            fallback = value;
    }
    return fallback;
}

// Users' ids or groups': their name, the file of their subordinate ranges and login.defs' keys for those.
struct IdKind {
    const char* name;
    const char* subordinates;
    const char* keys;
};
constexpr IdKind kUids{"uid", "subuid", "SUB_UID_"};
constexpr IdKind kGids{"gid", "subgid", "SUB_GID_"};

// Whether the ranges of subordinate ids hold id: those in the file now, and the one useradd allots them from (its
// defaults when login.defs is silent).
std::string InSubordinateRanges(unsigned long id, const std::string& etc, const IdKind& kind) {
    const std::string file = etc + kind.subordinates;
    for (const IdRange& range : SubordinateRanges(file)) {
        if (range.Holds(id))
            return Named(kind.name, id) + " is in a range of " + file;
    }
    const std::string keys = kind.keys;
    const unsigned long first = LoginDefinition(etc, keys + "MIN", 100000);
    const unsigned long last = LoginDefinition(etc, keys + "MAX", 600100000);
    const unsigned long count = LoginDefinition(etc, keys + "COUNT", 65536);
    if (IdRange{first, last + count - first}.Holds(id))
        return Named(kind.name, id) + " is in the range " + etc + "login.defs lets useradd allot as subordinate ids";
    return "";
}

// Whether a "Uid:", "Gid:" or "Groups:" line of a status file names id.
bool StatusLineNames(const std::string& status, const std::string& key, unsigned long id) {
    const size_t line = status.find("\n" + key);
    if (line == std::string::npos)
        return false;
    const size_t start = line + 1 + key.size();
    std::istringstream ids(status.substr(start, status.find('\n', start) - start));
    for (unsigned long named; ids >> named;) {
        if (named == id)
            return true;
    }
    return false;
}

// Whether an id map of a user namespace ("inside outside count" a line) gives id to it.
bool MapReaches(const std::string& map, unsigned long id) {
    std::istringstream lines(map);
    for (unsigned long inside, outside, count; lines >> inside >> outside >> count;) {
        if (IdRange{outside, count}.Holds(id))
            return true;
    }
    return false;
}

std::string UserNamespace(pid_t pid) {
    char link[64];
    const ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/ns/user").c_str(), link, sizeof link);
    return n > 0 ? std::string(link, static_cast<size_t>(n)) : "";
}

// A process that runs as the ids, or a user namespace another process is in that maps them.
std::string UsedByAProcess(SessionIds ids) {
    const std::string ours = UserNamespace(::getpid());
    for (pid_t pid : ProcessIds()) {
        const std::optional<std::string> status = ProcessFile(pid, "status");
        if (status &&
            (StatusLineNames(*status, "Uid:", ids.uid) || StatusLineNames(*status, "Gid:", ids.gid) ||
             StatusLineNames(*status, "Groups:", ids.gid)) &&
            !ProcessEnded(pid))
            return Named("process", pid) + " runs as uid " + std::to_string(ids.uid) + " or gid " +
                   std::to_string(ids.gid);
        const std::string theirs = UserNamespace(pid);
        if (theirs.empty() || theirs == ours)
            continue;
        const std::optional<std::string> uids = ProcessFile(pid, "uid_map");
        const std::optional<std::string> gids = ProcessFile(pid, "gid_map");
        if ((uids && MapReaches(*uids, ids.uid)) || (gids && MapReaches(*gids, ids.gid)))
            return "the user namespace of " + Named("process", pid) + " maps uid " + std::to_string(ids.uid) +
                   " or gid " + std::to_string(ids.gid);
    }
    return "";
}

}  // namespace

SessionIds SessionIdsOf(pid_t pid) {
    const auto id = static_cast<uid_t>(kSessionIdBase + static_cast<unsigned long>(pid));
    return {id, static_cast<gid_t>(id)};
}

std::optional<SessionIds> ProgramSessionIds() {
    const std::optional<ProcessIdentity> program = ThisProgram();
    if (!program)
        return std::nullopt;
    return SessionIdsOf(program->pid);
}

std::optional<SessionIds> IdsToGiveAway(std::string& why) {
    if (::geteuid() != 0) {
        why = "only root gives a file to another user";
        return std::nullopt;
    }
    const std::optional<SessionIds> ids = ProgramSessionIds();
    why = ids ? WhySessionIdsAreTaken(*ids) : "/proc does not tell this program's process";
    return why.empty() ? ids : std::nullopt;
}

bool IsSessionId(unsigned long id) {
    return IdRange{kSessionIdBase, kSessionIdCount}.Holds(id);
}

std::string WhySessionIdsAreTaken(SessionIds ids, const std::string& etc) {
    for (const std::string& why : {KnownToTheNameService(ids), InSubordinateRanges(ids.uid, etc, kUids),
                                   InSubordinateRanges(ids.gid, etc, kGids)}) {
        if (!why.empty())
            return why;
    }
    return "";
}

std::string WhySessionIdsAreInUse(SessionIds ids) {
    return UsedByAProcess(ids);
}

}  // namespace tarvo::test
