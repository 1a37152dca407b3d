/*
 * Starts programs and tracks them through process handles. CreateProcessA builds a SpawnAttributes
 * with default, unblocked signals, only descriptors 0 to 2 kept and an optional working folder,
 * then calls posix_spawnp and stores a shared Process in the handle table. WaitForSingleObject and
 * GetExitCodeProcess both go through Process::Reap, which remembers the status under a lock so
 * that only the first successful waitpid counts. A Process let go before its child is reaped hands
 * the pid to a detached thread that waits for it, and StartXdgOpen relies on that when it closes
 * its handle at once.
 */
#include "platform/win/Processes.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/rtl/SysUtils.h"
#include "platform/win/Handles.h"

extern char** environ;

namespace win {

namespace {

class Process : public KernelObject {
public:
    explicit Process(pid_t pid) : pid_(pid) {}
    // Without this waiter, a child whose handles were all closed early would stay a zombie; the
    // lock keeps it from racing a Reap still in progress.
    ~Process() override {
        std::lock_guard<std::mutex> guard(lock_);
        if (!ended_)
            std::thread([pid = pid_] { ::waitpid(pid, nullptr, 0); }).detach();
    }

    // Collects the exit status; blocking waits until the process ends.
    bool Reap(bool blocking) {
        std::lock_guard<std::mutex> guard(lock_);
        if (ended_)
            return true;
        int status = 0;
        pid_t r;
        // EINTR is retried. A result of 0 under WNOHANG (still running) or -1 returns false and
        // leaves ended_ unset, so a later call tries again.
        do
            r = ::waitpid(pid_, &status, blocking ? 0 : WNOHANG);
        while (r < 0 && errno == EINTR);
        if (r != pid_)
            return false;
        ended_ = true;
        // A normal exit gives its status; a signal gives 128 plus its number, so SIGTERM (15)
        // gives 143.
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    }
    DWORD ExitCode() {
        std::lock_guard<std::mutex> guard(lock_);
        // STILL_ACTIVE until some Reap has succeeded; callers reap first to refresh it.
        return ended_ ? exitCode_ : STILL_ACTIVE;
    }

private:
    std::mutex lock_;
    pid_t pid_;
    bool ended_ = false;
    DWORD exitCode_ = 0;
};

// Spawn settings: every signal at its default and none blocked in the child, whatever the caller ignores; no
// descriptor but the standard three, whatever the caller left open (a lock, a socket), as a program started on
// Windows inherits no handle unless asked. A program is started only once every setting is in place.
class SpawnAttributes {
public:
    SpawnAttributes() = default;
    ~SpawnAttributes() {
        if (actionsReady_)
            posix_spawn_file_actions_destroy(&actions_);
        if (attrReady_)
            posix_spawnattr_destroy(&attr_);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    // Puts the settings in place, with dir as the child's folder when not null: 0, or the error of the call that
    // failed.
    int Prepare(const char* dir) {
        // Each step runs only if the one before returned 0, so the first failing call's error is
        // the one returned.
        int r = PrepareAttributes();
        if (r == 0)
            r = PrepareActions();
        if (r == 0 && dir)
            r = posix_spawn_file_actions_addchdir_np(&actions_, dir);
        return r;
    }
    int Spawn(pid_t& pid, const std::vector<std::string>& argv) {
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // args holds pointers into argv's strings, so argv must outlive the call; posix_spawnp
        // searches PATH only when args[0] has no slash.
        return posix_spawnp(&pid, args[0], &actions_, &attr_, args.data(), environ);
    }

private:
    int PrepareAttributes() {
        int r = posix_spawnattr_init(&attr_);
        // Set right after init, before the later settings can fail, so the destructor destroys
        // exactly what was initialised.
        attrReady_ = r == 0;
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        if (r == 0)
            r = posix_spawnattr_setsigdefault(&attr_, &all);
        if (r == 0)
            r = posix_spawnattr_setsigmask(&attr_, &none);
        if (r == 0)
            r = posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        return r;
    }
    int PrepareActions() {
        int r = posix_spawn_file_actions_init(&actions_);
        actionsReady_ = r == 0;
        // Closes every descriptor from 3 upward in the child only.
        if (r == 0)
            r = posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
        return r;
    }

    posix_spawnattr_t attr_;
    posix_spawn_file_actions_t actions_;
    bool attrReady_ = false;  // initialised, so to be destroyed
    bool actionsReady_ = false;
};

}  // namespace

BOOL CreateProcessA(const std::vector<std::string>& argv, const char* currentDirectory, PROCESS_INFORMATION* info) {
    if (argv.empty() || argv[0].empty() || !info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SpawnAttributes spawn;
    if (int r = spawn.Prepare(currentDirectory); r != 0) {
        SetLastError(ErrorFromErrno(r));
        return FALSE;
    }
    pid_t pid = 0;
    if (int r = spawn.Spawn(pid, argv); r != 0) {
        // Failures to find or run the program all read as file not found; any other spawn error is
        // translated from errno.
        SetLastError(r == ENOENT || r == EACCES || r == ENOEXEC ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(r));
        return FALSE;
    }
    *info = PROCESS_INFORMATION{};
    info->hProcess = AddHandle(std::make_shared<Process>(pid));
    info->dwProcessId = static_cast<DWORD>(pid);
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    auto process = HandleObjectAs<Process>(handle);
    if (!process)
        return WAIT_FAILED;
    // A finite wait polls every 5 ms; with 0 it checks once and then gives WAIT_TIMEOUT.
    if (milliseconds == INFINITE)
        return process->Reap(true) ? WAIT_OBJECT_0 : WAIT_FAILED;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!process->Reap(false)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return WAIT_TIMEOUT;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WAIT_OBJECT_0;
}

BOOL GetExitCodeProcess(HANDLE handle, DWORD* exitCode) {
    auto process = HandleObjectAs<Process>(handle);
    if (!process || !exitCode)
        return FALSE;
    // Collects the status of a process that has ended, so ExitCode does not report STILL_ACTIVE
    // for it.
    process->Reap(false);
    *exitCode = process->ExitCode();
    return TRUE;
}

BOOL StartXdgOpen(const std::string& path) {
    if (path.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    PROCESS_INFORMATION info;
    if (!CreateProcessA({"xdg-open", ExpandFileName(path)}, nullptr, &info))
        return FALSE;
    // Nothing waits here: the Process destructor's waiter reaps xdg-open when it ends.
    CloseHandle(info.hProcess);
    return TRUE;
}

}  // namespace win
