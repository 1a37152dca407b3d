#include "tests/support/PrivateAccountFiles.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/SystemError.h"

namespace tarvo::test {

namespace {

const char* const kEtc = "/etc";

struct View {
    bool placed = false;
    int machineEtc = -1;                                                    // the machine's /etc, below the layer
    std::string whyShared = "the program did not place its account files";  // empty: the files are private
};

View view;

// In the process's own mount namespace, where nothing mounted is seen outside: a memory file system over /etc
// holds the layer's files, then the layer goes over it, the machine's /etc (reached through its descriptor)
// below. Why not, which step and the system's word, or empty; what was mounted goes again on a failure.
std::string LayOverEtc(int machineEtc) {
    if (::mount("tarvo-tests", kEtc, "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=0755,size=64m") != 0)
        return SystemError("cannot mount a memory file system over /etc");
    std::string why;
    const std::string layers =
        "lowerdir=/proc/self/fd/" + std::to_string(machineEtc) + ",upperdir=/etc/changed,workdir=/etc/overlay-work";
    if (::mkdir("/etc/changed", 0755) != 0)
        why = SystemError("cannot make the layer's folder /etc/changed in the memory file system");
    else if (::mkdir("/etc/overlay-work", 0700) != 0)
        why = SystemError("cannot make the layer's work folder /etc/overlay-work in the memory file system");
    else if (::mount("overlay", kEtc, "overlay", 0, layers.c_str()) != 0)
        why = SystemError("cannot lay a writable overlay over /etc, the machine's /etc below it");
    if (!why.empty())
        ::umount2(kEtc, MNT_DETACH);
    return why;
}

}  // namespace

void KeepAccountFilesPrivate() {
    if (view.placed)
        return;
    view.placed = true;
    if (::geteuid() != 0) {
        view.whyShared = "only root makes accounts";
        return;
    }
    if (::unshare(CLONE_NEWNS) != 0) {
        view.whyShared = SystemError("no mount namespace can be made here");
        return;
    }
    // Mounts made from now on stay in this namespace, none reaching the machine's.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        view.whyShared = SystemError("cannot keep the mount namespace's mounts to itself");
        return;
    }
    view.machineEtc = ::open(kEtc, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (view.machineEtc < 0) {
        view.whyShared = SystemError("cannot open /etc");
        return;
    }
    view.whyShared = LayOverEtc(view.machineEtc);
}

bool AccountFilesPlaced() {
    return view.placed;
}

bool AccountFilesArePrivate() {
    return view.whyShared.empty();
}

const std::string& WhyAccountFilesAreShared() {
    return view.whyShared;
}

std::string MachineAccountFolder() {
    return AccountFilesArePrivate() ? "/proc/self/fd/" + std::to_string(view.machineEtc) + "/"
                                    : std::string(kEtc) + "/";
}

}  // namespace tarvo::test
