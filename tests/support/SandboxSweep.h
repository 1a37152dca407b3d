#pragma once
// The sandboxes of test processes in the temporary folder. Each bears a mark naming the process it belongs to, so
// that one a killed process left can be told and removed by a later run: only once that process is certainly gone,
// and only when nothing in it is another's. A process id means something only in its pid namespace, which the mark
// names too: a sweep judges the marks of the namespace its /proc shows, and leaves all others alone (a container
// sharing the temporary folder with its host, a program run in a namespace of its own).

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

#include "tests/support/ProcessTable.h"
#include "tests/support/SharedRunFolder.h"

namespace tarvo::test {

// The file in a sandbox that names its owner.
extern const char* const kSandboxMark;

// The process a sandbox belongs to, and the user it runs as: its files are uid's, or its FTP servers' (SessionIds.h).
struct SandboxOwner {
    ProcessIdentity process;
    uid_t uid = 0;
};

// Where the sandboxes are made: $TARVO_TEST_TMP, or /tmp.
std::string SandboxBase();
// Whether TARVO_KEEP_SANDBOX asks for the sandboxes to stay.
bool SandboxesKept();

// Makes a sandbox under base (0700, named tarvo-test- and six letters) marked as owner's, the mark written aside and
// renamed so that it is never seen half written: its path, ending with "/", or empty with why.
std::string MakeSandbox(const std::string& base, const SandboxOwner& owner, std::string& why);

// Removes this process's own sandbox, its mark last: killed meanwhile, it leaves it still marked for a sweep.
void RemoveOwnSandbox(const std::string& sandbox);

// Removes the sandboxes under base whose owners are gone (not there, another process now under the id, or a zombie)
// and that hold nothing but what the tests make, one file system alone, and those a program was killed before it
// could mark (empty, or holding the mark written aside, this user's and long unchanged). Any other sandbox without a
// mark that says whose it is, of another pid namespace, or whose owner runs, stays untold. One whose owner is gone
// but that stays for another reason (another user's, another mount, a stranger's file) is told in kept, with the
// command that removes it. Nothing is ever written into a sandbox that is not the sweeping user's. Nothing is removed
// while TARVO_KEEP_SANDBOX is set. lookUp tells of a process as /proc does, and pidNamespace is the one /proc shows;
// a test hands in its own.
SharedRunFolder::CleanUp RemoveSandboxesLeftBehind(const std::string& base,
                                                   const std::function<ProcessLook(pid_t)>& lookUp = LookUpProcess,
                                                   std::optional<unsigned long long> pidNamespace = ProcPidNamespace());

}  // namespace tarvo::test
