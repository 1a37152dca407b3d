/*
 * Tells which session files in pure-ftpd's run folder belong to processes certainly gone, and has
 * the shared run-folder sweep remove only those.
 */
#include "tests/support/PureFtpdRunFiles.h"

#include <cstdio>

#include "tests/support/ProcessTable.h"

namespace tarvo::test {

std::string PureFtpdSessionFile(pid_t pid) {
    char name[32];
    std::snprintf(name, sizeof name, "client-%08lu", static_cast<unsigned long>(pid));
    return name;
}

bool PureFtpdSessionFileLeftBehind(const std::string& name) {
    const std::string prefix = "client-";
    const pid_t pid = name.rfind(prefix, 0) == 0 ? ProcessIdIn(name.substr(prefix.size())) : 0;
    // Rebuilding the name rejects other spellings: client-42 reads as pid 42 but is not
    // client-00000042, so it stays.
    return pid > 0 && PureFtpdSessionFile(pid) == name && ProcessGone(pid);
}

SharedRunFolder::CleanUp RemovePureFtpdLeftOvers(const std::string& run) {
    return SharedRunFolder::RemoveLeftOvers(run + (run.ends_with('/') ? "" : "/") + "pure-ftpd",
                                            PureFtpdSessionFileLeftBehind);
}

}  // namespace tarvo::test
