#pragma once
// Processes as /proc shows them, for the tests' peers and accounts: who started whom, in which group, and since
// when.

#include <sys/types.h>

#include <optional>
#include <vector>

namespace tarvo::test {

struct ProcessStat {
    char state = 0;  // 'Z': ended, waiting to be reaped
    pid_t parent = 0;
    pid_t group = 0;
    // Clock ticks after boot: with the id it names the process for good, where the id alone may come back.
    unsigned long long startTime = 0;
};

// nullopt when no process has that id.
std::optional<ProcessStat> ReadProcessStat(pid_t pid);
// The ids of the processes there are now.
std::vector<pid_t> ProcessIds();
// Gone, or only waiting to be reaped.
bool ProcessEnded(pid_t pid);

}  // namespace tarvo::test
