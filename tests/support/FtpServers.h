#pragma once
// Real FTP servers for tests and benchmarks, each listening on a loopback port of its own to serve one folder to
// one user, and stopped, with every process it started, when the object goes: pyftpdlib (needs no privileges),
// and vsftpd, proftpd and pure-ftpd, unpacked into the build by tools/fetch-peer-daemons.sh, which need root:
// they run their sessions as the process's session user (SessionAccount.h).

#include <memory>
#include <string>
#include <vector>

#include "tests/support/PeerProcess.h"
#include "tests/support/PureFtpdRunFiles.h"
#include "tests/support/SessionAccount.h"
#include "tests/support/SharedRunFolder.h"

namespace tarvo::test {

enum class FtpServerKind { Pyftpdlib, Vsftpd, Proftpd, PureFtpd };

std::string FtpServerName(FtpServerKind kind);
// Why a server of that kind cannot run here; empty when it can. Those that run their sessions as the session
// user need root. vsftpd logs the user in through PAM, which knows it only where it is listed as an account, and
// refuses it even there (it is expired, so no one logs in as it anywhere else) unless vsftpd is given a PAM
// service of the tests' own: only account files of the program's own (PrivateAccountFiles.h) can hold both.
std::string FtpServerRefusal(FtpServerKind kind);

class FtpServer {
public:
    explicit FtpServer(FtpServerKind kind) : kind_(kind) {}
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;
    ~FtpServer() { Stop(); }

    // Serves folder (made when missing), keeping its configuration and log in work. For the servers that run
    // their sessions as the session user, the folders from top down to folder become passable for it alone.
    // Empty once the server listens; otherwise why it cannot run on this machine.
    std::string Start(const std::string& folder, const std::string& work, const std::string& top = "");
    void Stop();

    FtpServerKind Kind() const { return kind_; }
    int Port() const { return port_; }
    const std::string& User() const;
    const std::string& Password() const;
    // The server's processes: the daemon and its sessions.
    std::vector<pid_t> Processes() const { return process_.Members(); }
    // Lets the server's sessions read a file the test put into the served folder (a sealed file is its owner's
    // alone); false when it cannot.
    bool HandOver(const std::string& file) const;
    // Writes the user and password into a netrc file at path, for curl's --netrc-file (a password on a command
    // line is there for every user of the machine to read); the file is the owner's alone. False when it cannot.
    bool WriteNetrc(const std::string& path) const;
    // The served folder, ending with "/".
    const std::string& Folder() const { return folder_; }
    // pure-ftpd keeps a file for each session in /run/pure-ftpd and leaves it there when the session is stopped.
    // Where a mount namespace can be made it is shown a folder of the test's own in place of /run; elsewhere it
    // shares the machine's /run with other processes, and its own files are removed when it stops. Given a
    // runRoot, it shares that folder as though no namespace could be made, shown to it in place of /run: the way
    // a test takes that path without touching the machine's /run.
    void ShareRunAs(const std::string& runRoot) { sharedRunRoot_ = runRoot; }
    // The folder that pure-ftpd keeps its session files in, as the test sees it, ending with "/"; empty for the
    // other servers.
    const std::string& SessionFolder() const { return sessionFolder_; }
    // Whether TYPE A transfers convert line ends (vsftpd, as configured, does not; the others do).
    bool ConvertsAscii() const { return kind_ != FtpServerKind::Vsftpd; }
    // Whether names are kept as the bytes the client sent (pyftpdlib, as started here, takes them for UTF-8).
    bool KeepsNameBytes() const { return kind_ != FtpServerKind::Pyftpdlib; }

private:
    std::string StartPyftpdlib(const std::string& work);
    std::string StartVsftpd(const std::string& work, const std::string& top);
    std::string StartProftpd(const std::string& work, const std::string& top);
    std::string StartPureFtpd(const std::string& work, const std::string& top);
    std::string ServeAsSessionAccount(const std::string& server, const std::string& top);
    // Where a mount namespace can be made, the server will see work + "run/", a folder of the test's own, as /run:
    // that folder; otherwise empty.
    std::string ShowOwnRun(const std::string& work);
    // Keeps the port the server listens on; empty when it does, otherwise why not.
    std::string Started(int port, const std::string& name, const std::string& log);

    FtpServerKind kind_;
    PeerProcess process_;
    std::shared_ptr<const SessionAccount> account_;  // held while the server runs
    int port_ = -1;
    std::string folder_;
    std::string password_;  // the server's own, made when it starts (vsftpd's is the session user's)
    std::string sharedRunRoot_;
    std::string sessionFolder_;
    std::unique_ptr<SharedRunFolder> sharedRun_;  // held while pure-ftpd runs, where it shares a /run
};

}  // namespace tarvo::test
