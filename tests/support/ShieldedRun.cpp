#include "tests/support/ShieldedRun.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace tarvo::test {

namespace {

constexpr int kWaitMs = 60000;

class Pipe {
public:
    Pipe() {
        if (::pipe2(fds_, O_CLOEXEC) != 0)
            fds_[0] = fds_[1] = -1;
    }
    ~Pipe() {
        CloseRead();
        CloseWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    bool Made() const { return fds_[0] >= 0; }
    int Read() const { return fds_[0]; }
    int Write() const { return fds_[1]; }
    void CloseRead() { Close(fds_[0]); }
    void CloseWrite() { Close(fds_[1]); }

private:
    static void Close(int& fd) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    int fds_[2];
};

// In the child of a fork, where only calls safe after a fork of a threaded process may be made. It keeps only what
// the tool needs (the test's own descriptors, its output to ctest among them, must not live on in it), leaves the
// test's session and, by forking once more and ending, its process tree. The grandchild, blocking every signal it
// can, runs the tool and reports its wait status.
[[noreturn]] void RunOutsideTheTest(char* const* argv, int input, int report) {
    constexpr int kReport = 3;
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0 || ::dup2(input, 0) < 0 || ::dup2(report, kReport) < 0 ||
        ::fcntl(kReport, F_SETFD, FD_CLOEXEC) != 0)
        ::_exit(127);
    ::close_range(kReport + 1, ~0U, 0);
    ::setsid();
    sigset_t all;
    ::sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, nullptr);
    if (::fork() != 0)
        ::_exit(0);
    const pid_t tool = ::fork();
    if (tool == 0) {
        ::execve(argv[0], argv, environ);
        ::_exit(127);
    }
    int status = -1;
    if (tool > 0) {
        while (::waitpid(tool, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // Fails when the test died meanwhile, and the tool's work stands.
    [[maybe_unused]] ssize_t told = ::write(kReport, &status, sizeof status);
    ::_exit(0);
}

// The tool's wait status from report, waiting at most kWaitMs; -1 when none came.
int AwaitReport(int report) {
    pollfd p{report, POLLIN, 0};
    int ready;
    while ((ready = ::poll(&p, 1, kWaitMs)) < 0 && errno == EINTR) {
    }
    int status = -1;
    if (ready == 1 && ::read(report, &status, sizeof status) != static_cast<ssize_t>(sizeof status))
        status = -1;
    return status;
}

}  // namespace

bool RunShielded(const std::vector<std::string>& argv, const std::string& input) {
    if (argv.empty() || input.size() > PIPE_BUF)
        return false;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    Pipe in, report;
    if (!in.Made() || !report.Made())
        return false;
    // Written whole before the tool starts: a test that dies meanwhile cannot hand it half a line.
    if (::write(in.Write(), input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        return false;
    in.CloseWrite();
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0)
        RunOutsideTheTest(args.data(), in.Read(), report.Write());
    report.CloseWrite();
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    const int status = AwaitReport(report.Read());
    return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace tarvo::test
