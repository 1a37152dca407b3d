#pragma once
// Processes as /proc shows them, for the tests' peers, ids and sandboxes: who started whom, in which group, and
// since when. Process ids are those of the pid namespace /proc was mounted for, which need not be the caller's own.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace tarvo::test {

struct ProcessStat {
    char state = 0;  // 'Z': ended, waiting to be reaped
    pid_t parent = 0;
    pid_t group = 0;
    // Clock ticks after boot: with the id it names the process for good, where the id alone may come back.
    unsigned long long startTime = 0;
};

// What /proc says of a process id. Only a missing entry means that no process has the id: a failure to read or
// understand it (out of descriptors, a process hidden from this one) tells nothing.
struct ProcessLook {
    enum class Found { Running, Gone, Unknown };
    Found found = Found::Unknown;
    ProcessStat stat;  // when Running (a zombie among them)
    int error = 0;     // the errno behind Unknown, 0 for a stat not understood
};
ProcessLook LookUpProcess(pid_t pid);

// The whole of a small file of /proc/<pid> ("status", "uid_map"), or nullopt with errno set.
std::optional<std::string> ProcessFile(pid_t pid, const char* name);
// nullopt when the process is gone or cannot be read.
std::optional<ProcessStat> ReadProcessStat(pid_t pid);
// When a process that runs started; nullopt when it has ended (a zombie has) or cannot be read.
std::optional<unsigned long long> StartTime(pid_t pid);
// A process named for good: its id, when it started, and the pid namespace (its inode) that gives it that id. Two
// processes of different namespaces may have the same id at once.
struct ProcessIdentity {
    pid_t pid = 0;
    unsigned long long startTime = 0;
    unsigned long long pidNamespace = 0;
};
// The id /proc shows the calling process by, which differs from getpid() in a pid namespace /proc was not mounted
// for; 0 when it cannot be read.
pid_t ProcSelf();
// The calling process as /proc shows it; nullopt when /proc does not tell.
std::optional<ProcessIdentity> ThisProcess();
// The pid namespace whose ids /proc shows; nullopt when it cannot be told.
std::optional<unsigned long long> ProcPidNamespace();

// The ids of the processes there are now.
std::vector<pid_t> ProcessIds();
// The processes whose chain of parents leads to ancestor, as they are now.
std::vector<pid_t> Descendants(pid_t ancestor);
// The process id that digits write in decimal, and nothing else; 0 when they write none.
pid_t ProcessIdIn(const std::string& digits);
// Certainly gone: no process has the id.
bool ProcessGone(pid_t pid);
// Gone, or only waiting to be reaped.
bool ProcessEnded(pid_t pid);
// A file of /proc/<pid> that holds strings ended by NUL (cmdline, which every user of the machine may read, and
// environ), string by string; none when the process has ended.
std::vector<std::string> ProcessStrings(pid_t pid, const char* file);

}  // namespace tarvo::test
