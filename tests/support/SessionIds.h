#pragma once
// The user and group id a test program's FTP sessions run as. No account stands behind them where a server can do
// without one: each program takes ids of its own, made from the id of the process it was started as
// (PrivateProcesses.h) in a range that nothing else on a Debian machine hands out, above every account's and above
// the subordinate ranges useradd allots, and below 2^31, which some programs still read as a negative number. Two
// programs that run at once in one pid namespace never share them; programs started in different ones (containers
// with a pid namespace each) may, as they may share process ids.

#include <sys/types.h>

#include <optional>
#include <string>

namespace tarvo::test {

// The first id of the range: systemd leaves 0x70000000-0x7FFFFFFF unused (containers take the ids below).
inline constexpr unsigned long kSessionIdBase = 0x70000000;
// Process ids stay below 2^22 (the kernel's highest pid_max), so the range ends there.
inline constexpr unsigned long kSessionIdCount = 1ul << 22;

struct SessionIds {
    uid_t uid = 0;
    gid_t gid = 0;
};

// The ids of the program with that process id.
SessionIds SessionIdsOf(pid_t pid);
// This program's; nullopt when /proc does not tell its process.
std::optional<SessionIds> ProgramSessionIds();
// The ids a test gives a file to when it needs one of another user's: the program's own, which a sweep of the
// program's sandbox knows for the tests', so a test killed meanwhile leaves nothing a later run must keep. nullopt,
// with why, where they are someone else's here, or where the process cannot give a file away (not root).
std::optional<SessionIds> IdsToGiveAway(std::string& why);
// Whether an id is in the range.
bool IsSessionId(unsigned long id);

// Why the ids are someone else's, or empty: an account or group that the name service knows by them (the files,
// and whatever else it is set to ask), a range of subordinate ids in etc ("/etc/" or a stand-in ending with "/")
// that holds them, or the range login.defs lets useradd allot such ranges from.
std::string WhySessionIdsAreTaken(SessionIds ids, const std::string& etc = "/etc/");
// Why they are in use now, or empty: a process that runs as them, or a user namespace that maps them. A program's
// own sessions of a server it stopped may still be ending.
std::string WhySessionIdsAreInUse(SessionIds ids);

}  // namespace tarvo::test
