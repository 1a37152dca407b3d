#include "tests/support/ProcessTable.h"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace tarvo::test {

std::optional<ProcessStat> ReadProcessStat(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // pid (name) state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime cutime cstime
    // priority nice threads itrealvalue starttime ...; the name may hold blanks and parentheses.
    const size_t close = line.rfind(')');
    ProcessStat process;
    if (close == std::string::npos ||
        std::sscanf(line.c_str() + close + 1,
                    " %c %d %d"
                    " %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s"
                    " %llu",
                    &process.state, &process.parent, &process.group, &process.startTime) != 4)
        return std::nullopt;
    return process;
}

std::vector<pid_t> ProcessIds() {
    std::vector<pid_t> ids;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return ids;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid > 0 && !*end)
            ids.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(proc);
    return ids;
}

bool ProcessEnded(pid_t pid) {
    const std::optional<ProcessStat> process = ReadProcessStat(pid);
    return !process || process->state == 'Z';
}

}  // namespace tarvo::test
