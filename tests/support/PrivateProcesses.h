#pragma once
// Nothing a test program starts outlives it, however it ends (a crash, an abort, a kill of its process alone), whatever
// ids what it started takes on and however often that forks: servers, their sessions, stand-ins, tools.
//
// Where a pid namespace can be made (root with CAP_SYS_ADMIN), the program runs in one of its own with a /proc of its
// own, and so does everything it starts. The process the program was started as stays outside and waits; the first
// process of the namespace dies with it (the parent-death signal, which holds as its ids never change); when the first
// process ends, the kernel ends every other process of the namespace, and the program's exit waits for that. Kill any
// of the three and all of the program goes at once.
//
// Elsewhere the program runs as it was started, and each child it forks follows its parent (FollowParent): the
// parent-death signal, armed again after every change of the child's ids (which clears it), and the parent checked
// to be there after arming it. A child's own children are not held by that: a peer's forked sessions can outlive a
// killed test there, for as long as they run by themselves.
//
// Inside the namespace, process ids are the namespace's. What the machine outside knows the program by (its sandbox's
// mark, its FTP servers' ids) is the process it was started as: ThisProgram.

#include <sys/types.h>

#include <optional>
#include <string>

#include "tests/support/ProcessTable.h"

namespace tarvo::test {

// Called in main after the account files are placed (PrivateAccountFiles.h) and before any thread: a process can
// start no thread once it has made a pid namespace for its children. Inside its namespace, the program returns
// from it as a new process; the process it was started as never returns, and ends as the program ends.
void KeepProcessesPrivate();
// Whether the program runs in a pid namespace of its own, and why not.
bool ProcessesArePrivate();
const std::string& WhyProcessesAreShared();

// The program as the machine it was started on knows it: the process it was started as (the one waiting outside its
// namespace). A forked child, or a program that never kept its processes private, is itself. nullopt when /proc does
// not tell.
std::optional<ProcessIdentity> ThisProgram();

// For the child of parent (a process id as the child sees it): it gets SIGKILL when its parent ends. Call it again
// after each change of the child's ids. False when the parent has already gone: the child should end at once.
bool FollowParent(pid_t parent);

}  // namespace tarvo::test
