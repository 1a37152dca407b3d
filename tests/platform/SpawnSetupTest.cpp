// Starting programs when a set-up call of posix_spawn fails. This program replaces those calls with its own, which
// fail when a test asks and otherwise hand over to the C library's; platform_win's calls bind to them first.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <set>

#include "platform/win/Processes.h"
#include "tests/platform/HelperProcess.h"
#include "tests/support/StandInProgram.h"
#include "tests/support/TestEnvironment.h"

namespace {

struct SetUpCall {
    const char* name;
    int error;  // what it fails with, each mapping to its own last-error value
    bool onEveryStart;
};

const SetUpCall kSetUpCalls[] = {
    {"posix_spawnattr_setsigdefault", EINVAL, true},
    {"posix_spawnattr_setsigmask", EINVAL, true},
    {"posix_spawnattr_setflags", EINVAL, true},
    {"posix_spawn_file_actions_addclosefrom_np", EBADF, true},
    {"posix_spawn_file_actions_addchdir_np", ENOMEM, false},  // only with a folder to start in
    {"posix_spawnattr_init", ENOMEM, true},
    {"posix_spawn_file_actions_init", ENOMEM, true},
};

const SetUpCall* failing = nullptr;
std::set<const void*> initialised;  // objects an init succeeded on and no destroy has ended since
int uninitialisedDestroys = 0;

bool Fails(const char* name) {
    return failing && std::strcmp(failing->name, name) == 0;
}

template <typename Function>
Function* Real(const char* name) {
    return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

template <typename Function, typename... Args>
int CallUnlessFailing(const char* name, Args... args) {
    return Fails(name) ? failing->error : Real<Function>(name)(args...);
}

template <typename Object>
int InitUnlessFailing(const char* name, Object* object) {
    const int r = CallUnlessFailing<int(Object*) noexcept>(name, object);
    if (r == 0)
        initialised.insert(object);
    return r;
}

// Destroying what was never initialised would free whatever its bytes point at: counted instead.
template <typename Object>
int DestroyIfInitialised(const char* name, Object* object) {
    if (initialised.erase(object) == 0) {
        ++uninitialisedDestroys;
        return 0;
    }
    return Real<int(Object*) noexcept>(name)(object);
}

}  // namespace

extern "C" {

int posix_spawnattr_init(posix_spawnattr_t* attr) noexcept {
    return InitUnlessFailing(__func__, attr);
}

int posix_spawnattr_destroy(posix_spawnattr_t* attr) noexcept {
    return DestroyIfInitialised(__func__, attr);
}

int posix_spawnattr_setsigdefault(posix_spawnattr_t* attr, const sigset_t* signals) noexcept {
    return CallUnlessFailing<decltype(posix_spawnattr_setsigdefault)>(__func__, attr, signals);
}

int posix_spawnattr_setsigmask(posix_spawnattr_t* attr, const sigset_t* mask) noexcept {
    return CallUnlessFailing<decltype(posix_spawnattr_setsigmask)>(__func__, attr, mask);
}

int posix_spawnattr_setflags(posix_spawnattr_t* attr, short flags) noexcept {
    return CallUnlessFailing<decltype(posix_spawnattr_setflags)>(__func__, attr, flags);
}

int posix_spawn_file_actions_init(posix_spawn_file_actions_t* actions) noexcept {
    return InitUnlessFailing(__func__, actions);
}

int posix_spawn_file_actions_destroy(posix_spawn_file_actions_t* actions) noexcept {
    return DestroyIfInitialised(__func__, actions);
}

int posix_spawn_file_actions_addclosefrom_np(posix_spawn_file_actions_t* actions, int from) noexcept {
    return CallUnlessFailing<decltype(posix_spawn_file_actions_addclosefrom_np)>(__func__, actions, from);
}

int posix_spawn_file_actions_addchdir_np(posix_spawn_file_actions_t* actions, const char* path) noexcept {
    return CallUnlessFailing<decltype(posix_spawn_file_actions_addchdir_np)>(__func__, actions, path);
}

}  // extern "C"

namespace {

using namespace tarvo::test;

class SpawnSetupTest : public TarvoTest {
protected:
    void TearDown() override {
        failing = nullptr;
        TarvoTest::TearDown();
    }
};

// Whether this process has a child, running or ended; the programs of these tests are its only ones.
bool HasChild() {
    return ::waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD;
}

// Starts with call failing: nothing may start, and the start reports the call's error.
void ExpectRefused(const char* how, const SetUpCall& call, const std::function<bool()>& start) {
    SCOPED_TRACE(how);
    failing = &call;
    win::SetLastError(win::ERROR_SUCCESS);
    const bool started = start();
    const win::DWORD error = win::GetLastError();
    failing = nullptr;
    EXPECT_FALSE(started);
    EXPECT_EQ(error, win::ErrorFromErrno(call.error));
    EXPECT_FALSE(HasChild()) << "a program was started";
}

TEST_F(SpawnSetupTest, AFailingSetUpCallFailsTheStartWithItsError) {
    ASSERT_FALSE(HasChild());
    const std::vector<std::string> helper = {HelperPath(), "exit", "0"};
    const std::string folder = sandbox().work;
    win::PROCESS_INFORMATION info;
    ASSERT_TRUE(win::CreateProcessA(helper, folder.c_str(), &info)) << "the stand-ins do not hand calls over";
    ASSERT_EQ(FinishHelper(info.hProcess), 0);

    StandInProgram xdgOpen(sandbox().work, "xdg-open");
    for (const SetUpCall& call : kSetUpCalls) {
        SCOPED_TRACE(call.name);
        ExpectRefused("CreateProcessA", call, [&] {
            const bool started = win::CreateProcessA(helper, folder.c_str(), &info);
            if (started)
                win::CloseHandle(info.hProcess);
            return started;
        });
        if (call.onEveryStart)
            ExpectRefused("StartXdgOpen", call, [&] { return win::StartXdgOpen(sandbox().work); });
    }
    EXPECT_EQ(uninitialisedDestroys, 0);
    EXPECT_TRUE(initialised.empty()) << "a set-up object was never destroyed";
}

}  // namespace
