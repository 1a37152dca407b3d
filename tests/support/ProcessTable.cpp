#include "tests/support/ProcessTable.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>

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

namespace {

std::optional<unsigned long long> NamespaceInode(const char* link) {
    struct stat s {};
    if (::stat(link, &s) != 0)
        return std::nullopt;
    return static_cast<unsigned long long>(s.st_ino);
}

// How many pid namespaces, from /proc's own down, give the process an id: its status's NSpid line has one a namespace.
size_t NamespaceDepth(pid_t pid) {
    const std::optional<std::string> status = ProcessFile(pid, "status");
    const size_t line = status ? status->find("\nNSpid:") : std::string::npos;
    if (line == std::string::npos)
        return 1;  // a kernel before 4.1 has no nested namespaces to tell
    std::istringstream ids(status->substr(line + 7, status->find('\n', line + 1) - line - 7));
    size_t depth = 0;
    for (pid_t id = 0; ids >> id;)
        ++depth;
    return depth;
}

// The pid namespace whose ids /proc shows, given the id /proc shows the calling process by: its own namespace when
// /proc was mounted for it; otherwise that of /proc's first process, which only a process allowed to look into that
// one may read.
std::optional<unsigned long long> PidNamespaceShowing(pid_t self) {
    if (self <= 0)
        return std::nullopt;
    return NamespaceInode(NamespaceDepth(self) == 1 ? "/proc/self/ns/pid" : "/proc/1/ns/pid");
}

}  // namespace

pid_t ProcSelf() {
    char link[32];
    const ssize_t n = ::readlink("/proc/self", link, sizeof link - 1);
    return n > 0 ? ProcessIdIn(std::string(link, static_cast<size_t>(n))) : 0;
}

std::optional<unsigned long long> ProcPidNamespace() {
    return PidNamespaceShowing(ProcSelf());
}

std::optional<ProcessIdentity> ThisProcess() {
    const pid_t self = ProcSelf();
    const std::optional<unsigned long long> started = self > 0 ? StartTime(self) : std::nullopt;
    const std::optional<unsigned long long> space = PidNamespaceShowing(self);
    if (!started || !space)
        return std::nullopt;
    return ProcessIdentity{self, *started, *space};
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

std::vector<pid_t> Descendants(pid_t ancestor) {
    std::vector<pid_t> found;
    for (pid_t pid : ProcessIds()) {
        for (pid_t up = pid; up > 1;) {
            const std::optional<ProcessStat> stat = ReadProcessStat(up);
            if (!stat)
                break;
            if (stat->parent == ancestor) {
                found.push_back(pid);
                break;
            }
            up = stat->parent;
        }
    }
    return found;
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
