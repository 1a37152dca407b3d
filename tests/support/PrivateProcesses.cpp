#include "tests/support/PrivateProcesses.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/SystemError.h"

namespace tarvo::test {

namespace {

struct Processes {
    bool kept = false;
    std::optional<ProcessIdentity> program;  // the process the program was started as
    pid_t inside = 0;                        // the program's id in its own namespace; 0 where it has none
    std::string whyShared = "the program did not keep its processes private";
};

Processes processes;

// What the namespace's first process tells the process waiting outside.
struct Report {
    enum class Kind { Refused, Ended };
    Kind kind;
    int value;  // errno of the refusal; the program's wait status
};

void Tell(int pipe, Report report) {
    [[maybe_unused]] ssize_t n = ::write(pipe, &report, sizeof report);
}

void CloseAllBut(int fd) {
    if (fd > 0)
        ::close_range(0, static_cast<unsigned>(fd) - 1, 0);
    ::close_range(static_cast<unsigned>(fd) + 1, ~0U, 0);
}

// Whether the first process, its parent-death signal armed, still has its parent: that parent is outside the
// namespace, which getppid() does not show, while /proc, not yet the namespace's own, does.
bool FollowsTheProgram(pid_t outside) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        return false;
    const std::optional<ProcessStat> stat = ReadProcessStat(ProcSelf());
    return stat && stat->parent == outside;
}

// Mounts of its own, where /proc shows the namespace's processes by the ids they have there.
bool ShowOwnProc() {
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0;
}

// The namespace's first process, reaping whatever is left to it until the program ends. It never returns: its
// exit ends what still runs in the namespace and waits until it has.
[[noreturn]] void Reap(pid_t program, int tell) {
    CloseAllBut(tell);
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(-1, &status, 0);
        if (ended == program) {
            Tell(tell, {Report::Kind::Ended, status});
            ::_exit(0);
        }
        if (ended < 0 && errno != EINTR)
            ::_exit(1);
    }
}

// The process the program was started as ends as the program did: with its exit code, or by its signal (without a
// second core).
[[noreturn]] void EndAs(int status) {
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        ::signal(signal, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
        ::raise(signal);
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

// In the process the program was started as, once its children go to a new namespace: starts the namespace's first
// process, which starts the program. Returns only in the program, or where the namespace could not be set up (with
// why); otherwise waits and ends as the program ends.
std::string EnterNamespace(pid_t outside, int ownNamespace) {
    int told[2];
    if (::pipe2(told, O_CLOEXEC) != 0)
        return SystemError("cannot make a pipe for the pid namespace's first process");
    const pid_t first = ::fork();
    if (first == 0) {
        ::close(told[0]);
        if (!FollowsTheProgram(outside))
            ::_exit(1);
        if (!ShowOwnProc()) {
            Tell(told[1], {Report::Kind::Refused, errno});
            ::_exit(0);
        }
        const pid_t program = ::fork();
        if (program == 0) {
            ::close(told[1]);
            processes.inside = ::getpid();
            return "";
        }
        Reap(program, told[1]);
    }
    ::close(told[1]);
    int status = 0;
    while (first > 0 && ::waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }
    Report report{Report::Kind::Ended, status};  // no word: the first process was killed, and the program with it
    const bool heard = first > 0 && ::read(told[0], &report, sizeof report) == sizeof report;
    ::close(told[0]);
    if (first > 0 && (!heard || report.kind == Report::Kind::Ended))
        EndAs(report.value);
    errno = first < 0 ? errno : report.value;
    std::string why = SystemError(first < 0 ? "cannot start the pid namespace's first process"
                                            : "cannot show the pid namespace its own /proc");
    // Children go to the program's own namespace again, and threads can be started.
    if (::setns(ownNamespace, CLONE_NEWPID) != 0)
        why += "; " + SystemError("cannot return to the program's pid namespace");
    return why;
}

}  // namespace

void KeepProcessesPrivate() {
    if (processes.kept)
        return;
    processes.kept = true;
    processes.program = ThisProcess();
    if (!processes.program) {
        processes.whyShared = "/proc does not tell this process";
        return;
    }
    const int own = ::open("/proc/self/ns/pid", O_RDONLY | O_CLOEXEC);
    if (own < 0) {
        processes.whyShared = SystemError("cannot open the program's pid namespace");
        return;
    }
    if (::unshare(CLONE_NEWPID) != 0)
        processes.whyShared = SystemError("no pid namespace can be made here");
    else
        processes.whyShared = EnterNamespace(processes.program->pid, own);
    ::close(own);
}

bool ProcessesArePrivate() {
    return processes.whyShared.empty();
}

const std::string& WhyProcessesAreShared() {
    return processes.whyShared;
}

std::optional<ProcessIdentity> ThisProgram() {
    if (processes.inside != 0 && ::getpid() == processes.inside)
        return processes.program;
    return ThisProcess();
}

bool FollowParent(pid_t parent) {
    return ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && ::getppid() == parent;
}

}  // namespace tarvo::test
