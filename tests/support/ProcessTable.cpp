#include "tests/support/ProcessTable.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace tarvo::test {

std::optional<std::string> ProcessFile(pid_t pid, const char* name) {
    const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string content;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        content.append(buffer, static_cast<size_t>(n));
    const int error = errno;
    ::close(fd);
    if (n < 0) {
        errno = error;
        return std::nullopt;
    }
    return content;
}

ProcessLook LookUpProcess(pid_t pid) {
    ProcessLook look;
    const std::optional<std::string> line = ProcessFile(pid, "stat");
    if (!line) {
        // A process that ends between the open and the read answers ESRCH.
        look.error = errno;
        if (errno == ENOENT || errno == ESRCH)
            look.found = ProcessLook::Found::Gone;
        return look;
    }
    // pid (name) state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime cutime cstime
    // priority nice threads itrealvalue starttime ...; the name may hold blanks and parentheses.
    const size_t close = line->rfind(')');
    ProcessStat& stat = look.stat;
    if (close != std::string::npos && std::sscanf(line->c_str() + close + 1,
                                                  " %c %d %d"
                                                  " %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s"
                                                  " %llu",
                                                  &stat.state, &stat.parent, &stat.group, &stat.startTime) == 4)
        look.found = ProcessLook::Found::Running;
    return look;
}

std::optional<ProcessStat> ReadProcessStat(pid_t pid) {
    const ProcessLook look = LookUpProcess(pid);
    if (look.found != ProcessLook::Found::Running)
        return std::nullopt;
    return look.stat;
}

std::optional<unsigned long long> StartTime(pid_t pid) {
    const std::optional<ProcessStat> process = ReadProcessStat(pid);
    if (!process || process->state == 'Z')
        return std::nullopt;
    return process->startTime;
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

pid_t ProcessIdIn(const std::string& digits) {
    if (digits.empty() || digits.size() > 10 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    const unsigned long long id = std::stoull(digits);
    return id <= static_cast<unsigned long long>(std::numeric_limits<pid_t>::max()) ? static_cast<pid_t>(id) : 0;
}

bool ProcessGone(pid_t pid) {
    return LookUpProcess(pid).found == ProcessLook::Found::Gone;
}

bool ProcessEnded(pid_t pid) {
    const ProcessLook look = LookUpProcess(pid);
    return look.found == ProcessLook::Found::Gone ||
           (look.found == ProcessLook::Found::Running && look.stat.state == 'Z');
}

std::vector<std::string> ProcessStrings(pid_t pid, const char* file) {
    std::vector<std::string> words;
    const std::optional<std::string> content = ProcessFile(pid, file);
    if (!content)
        return words;
    size_t start = 0;
    for (size_t end; (end = content->find('\0', start)) != std::string::npos; start = end + 1)
        words.push_back(content->substr(start, end - start));
    return words;
}

}  // namespace tarvo::test
