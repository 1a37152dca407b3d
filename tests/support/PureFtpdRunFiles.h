#pragma once
// The files pure-ftpd keeps under /run, one for each session it serves, named after the session's process: what a
// killed run left of them is removed by a later one (SharedRunFolder.h), at the end of a test run among others.

#include <sys/types.h>

#include <string>

#include "tests/support/SharedRunFolder.h"

namespace tarvo::test {

// The file pure-ftpd keeps in its folder under /run for the session that process serves.
std::string PureFtpdSessionFile(pid_t pid);
// Whether name is the session file of a process that is certainly gone, which anyone may remove.
bool PureFtpdSessionFileLeftBehind(const std::string& name);
// Removes what killed runs left of pure-ftpd's folder in run, the machine's /run or a stand-in ending with "/".
SharedRunFolder::CleanUp RemovePureFtpdLeftOvers(const std::string& run = "/run/");

}  // namespace tarvo::test
