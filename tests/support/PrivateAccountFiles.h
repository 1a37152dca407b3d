#pragma once
// The programs that start FTP servers (the tests, and the benchmarks run as root) keep the machine's account files
// out of reach where a mount namespace can be made: the program and every process it starts see /etc as a
// writable layer in memory over the machine's, with what is mounted under the machine's /etc (a container's hosts,
// resolv.conf and hostname) shown on it as it is there. A mount where the program writes (an account file bound
// from the host, the PAM services) is copied into the layer instead, as the machine shows it, so that no write
// goes through it. What the program lists there (vsftpd's user and PAM service) lives in that layer alone, is
// written without following a link out of it, and goes with the program however it ends; the machine's files are
// never written. Where no namespace can be made (root without CAP_SYS_ADMIN, as in a container), or the view
// cannot be laid (a device among the PAM services, which no copy holds), the machine's files are seen, and nothing
// is listed in them.

#include <string>
#include <vector>

namespace tarvo::test {

// Called first thing in main, before any thread: threads and children share the namespace of the thread that
// made them, and a thread that was there before keeps the machine's view.
void KeepAccountFilesPrivate();
// Whether KeepAccountFilesPrivate ran in this process or in the one it was forked from: a program that makes
// accounts must have called it.
bool AccountFilesPlaced();
// Whether this process sees account files of its own.
bool AccountFilesArePrivate();
// Why it does not, for a test that needs the private view to say why it skips.
const std::string& WhyAccountFilesAreShared();
// Whether that is a mount under /etc that cannot be copied into the view (a device among the PAM services, a
// failed read): the machine's doing, for which a test that needs the view skips, rather than a fault of the view.
bool AMountUnderEtcCouldNotBeCopied();
// The folder that holds the machine's own account files (passwd, shadow, ...), ending with "/": readable also
// from inside the private view.
std::string MachineAccountFolder();

// The mount points below folder (absolute, without a trailing "/") that a process whose mount table is mountinfo
// (as /proc/self/mountinfo shows it) sees there, decoded: only the top-most, as a recursive bind of each takes
// those inside it along, each once, in the table's order. A mount covered by another is not seen.
std::vector<std::string> TopMountsBelow(const std::string& mountinfo, const std::string& folder);
// Whether the view shows a copy of what is mounted at this point under /etc rather than the mount itself: the
// program writes there (an account file, a backup or lock the tools keep beside it, the PAM services), and
// through the mount would write the machine's files.
bool CopiedIntoTheView(const std::string& mountPoint);

// Writes content, whole, to the file at path under the view's /etc ("pam.d/service"), reached one folder at a
// time: a folder on the way that is a link, or no folder, is refused rather than followed out of the view. Empty,
// or why not.
std::string WriteInTheView(const std::string& path, const std::string& content);
// Why WriteInTheView would refuse path, or empty; nothing is written.
std::string WhyTheViewCannotHold(const std::string& path);

}  // namespace tarvo::test
