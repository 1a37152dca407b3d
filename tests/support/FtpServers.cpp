#include "tests/support/FtpServers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/PrivateAccountFiles.h"
#include "tests/support/RandomPassword.h"
#include "tools/harness/RunProgram.h"

namespace tarvo::test {

namespace {

namespace fs = std::filesystem;

const std::string kPython = "/usr/bin/python3";
// The user of the servers that keep users of their own (pyftpdlib, proftpd, pure-ftpd), each with a password of
// its own: vsftpd, which knows only accounts, logs in the session user listed in the program's own /etc.
const std::string kServerUser = "tarvo";
// pyftpdlib takes its password on its command line alone, which every user of the machine may read: this puts it
// there from the environment inside the interpreter.
const std::string kPasswordVariable = "TARVO_FTP_PASSWORD";
const std::string kPyftpdlibWithPassword =
    "import os, runpy, sys\n"
    "sys.argv[1:1] = ['-P', os.environ.pop('" +
    kPasswordVariable +
    "')]\n"
    "runpy.run_module('pyftpdlib', run_name='__main__', alter_sys=True)\n";

// vsftpd's PAM service, in the program's own view of /etc: the session user's password, and nothing else
// asked of the account.
const std::string kPamService = "tarvo-tests-ftp";
const std::string kPamServiceFile = "pam.d/" + kPamService;  // under /etc
const std::string kPamServiceRules =
    "auth required pam_unix.so\n"
    "account required pam_permit.so\n"
    "session required pam_permit.so\n";

// Puts vsftpd's PAM service in place, whole, in the program's own /etc alone. Empty, or why not.
std::string PlacePamService() {
    return WriteInTheView(kPamServiceFile, kPamServiceRules);
}

std::string WithSlash(std::string path) {
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

// What became of pure-ftpd's shared folder under /run, told on standard error: no test's failure, yet not to be lost.
void TellPureFtpd(const std::string& what) {
    if (!what.empty())
        std::fprintf(stderr, "pure-ftpd: %s%s", what.c_str(), what.back() == '\n' ? "" : "\n");
}

}  // namespace

std::string FtpServerName(FtpServerKind kind) {
    switch (kind) {
        case FtpServerKind::Pyftpdlib:
            return "pyftpdlib";
        case FtpServerKind::Vsftpd:
            return "vsftpd";
        case FtpServerKind::Proftpd:
            return "proftpd";
        case FtpServerKind::PureFtpd:
            return "pureftpd";
    }
    return "";
}

std::string FtpServerRefusal(FtpServerKind kind) {
    if (kind == FtpServerKind::Pyftpdlib)
        return "";
    const std::string name = FtpServerName(kind);
    if (::geteuid() != 0)
        return name + " needs root: it runs each session as a user of its own";
    if (kind != FtpServerKind::Vsftpd)
        return "";
    if (std::string why = WhyTheViewCannotHold(kPamServiceFile); !why.empty())
        return "vsftpd logs its user in through PAM, which knows only accounts, and a service of the tests' own "
               "and the user can be listed only in the program's own view of /etc: " +
               why;
    return "";
}

const std::string& FtpServer::User() const {
    return kind_ == FtpServerKind::Vsftpd && account_ ? account_->Name() : kServerUser;
}

const std::string& FtpServer::Password() const {
    return kind_ == FtpServerKind::Vsftpd && account_ ? account_->Password() : password_;
}

bool FtpServer::HandOver(const std::string& file) const {
    return !account_ || account_->HandOver(file);
}

bool FtpServer::WriteNetrc(const std::string& path) const {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::string entry = "machine 127.0.0.1 login " + User() + " password " + Password() + "\n";
    const bool written = ::fchmod(fd, 0600) == 0 && ::write(fd, entry.data(), entry.size()) == ssize_t(entry.size());
    return ::close(fd) == 0 && written;
}

// The server runs its sessions as the session user, which gets the served folder.
std::string FtpServer::ServeAsSessionAccount(const std::string& server, const std::string& top) {
    std::string why;
    account_ = SessionAccount::Acquire(why);
    if (!account_)
        return server + ": " + why;
    if (!account_->Serve(folder_, top))
        return "cannot hand " + folder_ + " to " + account_->Name();
    return "";
}

std::string FtpServer::Start(const std::string& folder, const std::string& work, const std::string& top) {
    Stop();
    folder_ = WithSlash(folder);
    std::error_code ec;
    fs::create_directories(folder_, ec);
    fs::create_directories(work, ec);
    password_ = RandomPassword();
    if (password_.empty())
        return "cannot read /dev/urandom for the server's password";
    switch (kind_) {
        case FtpServerKind::Pyftpdlib:
            return StartPyftpdlib(WithSlash(work));
        case FtpServerKind::Vsftpd:
            return StartVsftpd(WithSlash(work), top);
        case FtpServerKind::Proftpd:
            return StartProftpd(WithSlash(work), top);
        case FtpServerKind::PureFtpd:
            return StartPureFtpd(WithSlash(work), top);
    }
    return "unknown server";
}

std::string FtpServer::Started(int port, const std::string& name, const std::string& log) {
    port_ = port;
    return port > 0 ? "" : name + " did not start, see " + log;
}

std::string FtpServer::StartPyftpdlib(const std::string& work) {
    if (!ProgramAvailable(kPython))
        return kPython + " is not installed";
    const std::string log = work + "pyftpdlib.log";
    process_.PassInEnvironment(kPasswordVariable, password_);
    return Started(process_.StartListening({kPython, "-c", kPyftpdlibWithPassword, "-i", "127.0.0.1", "-p", "0", "-w",
                                            "-u", kServerUser, "-d", folder_},
                                           log),
                   "pyftpdlib (python3-pyftpdlib missing?)", log);
}

std::string FtpServer::StartVsftpd(const std::string& work, const std::string& top) {
    const std::string daemon = UnpackedDaemon("usr/sbin/vsftpd");
    if (daemon.empty())
        return "vsftpd is not unpacked (tools/fetch-peer-daemons.sh)";
    if (std::string why = FtpServerRefusal(FtpServerKind::Vsftpd); !why.empty())
        return why;
    // In the program's own /etc: the machine's PAM services stay as they are.
    if (std::string why = PlacePamService(); !why.empty())
        return "cannot place vsftpd's PAM service: " + why;
    if (std::string why = ServeAsSessionAccount("vsftpd", top); !why.empty())
        return why;
    if (std::string why = account_->ListInAccountFiles(); !why.empty())
        return "vsftpd: " + why;
    std::string empty = work + "empty";
    std::error_code ec;
    fs::create_directories(empty, ec);
    std::string config = work + "vsftpd.conf";
    std::ofstream(config) << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=0\n"
                          << "anonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\nlocal_umask=022\n"
                          << "local_root=" << folder_ << "\nconnect_from_port_20=NO\n"
                          << "secure_chroot_dir=" << empty << "\npam_service_name=" << kPamService << "\n"
                          << "seccomp_sandbox=NO\nisolate_network=NO\nisolate=NO\nbackground=NO\n"
                          << "pasv_enable=YES\npasv_address=127.0.0.1\ncheck_shell=NO\n";
    const std::string log = work + "vsftpd.log";
    return Started(process_.StartListening({daemon, config}, log), "vsftpd", log);
}

// Its own user file maps the test user to the local one, at home (and shut in) in the served folder.
std::string FtpServer::StartProftpd(const std::string& work, const std::string& top) {
    const std::string daemon = UnpackedDaemon("usr/sbin/proftpd");
    if (daemon.empty())
        return "proftpd is not unpacked (tools/fetch-peer-daemons.sh)";
    if (std::string why = ServeAsSessionAccount("proftpd", top); !why.empty())
        return why;
    // At start it binds a socket in /run, by a name it was built with, and removes it again.
    ShowOwnRun(work);
    const std::string hash = PasswordHash(password_);
    if (hash.empty())
        return "cannot hash the password for proftpd";
    std::string ids = std::to_string(account_->Uid()) + ":" + std::to_string(account_->Gid());
    std::ofstream(work + "proftpd.passwd")
        << kServerUser << ":" << hash << ":" << ids << "::" << folder_ << ":/bin/sh\n";
    std::ofstream(work + "proftpd.group") << kServerUser << ":x:" << account_->Gid() << ":\n";
    ::chmod((work + "proftpd.passwd").c_str(), 0600);
    std::string config = work + "proftpd.conf";
    auto configured = [&](int port) {
        std::ofstream(config) << "ServerType standalone\nDefaultServer on\nPort " << port
                              << "\nDefaultAddress 127.0.0.1\nSocketBindTight on\nUseIPv6 off\n"
                              << "PidFile " << work << "proftpd.pid\nScoreboardFile " << work << "proftpd.scoreboard\n"
                              << "DelayTable none\nWtmpLog off\nUseReverseDNS off\nRequireValidShell off\n"
                              << "UseFtpUsers off\nAuthOrder mod_auth_file.c\nAuthUserFile " << work
                              << "proftpd.passwd\nAuthGroupFile " << work << "proftpd.group\nDefaultRoot ~\n"
                              << "AllowOverwrite on\nSystemLog " << work
                              << "proftpd.system.log\nTransferLog none\n"
                              // Its control socket would be /run/proftpd.sock, another proftpd's, and stay there
                              // when the server is killed.
                              << "<IfModule mod_ctrls.c>\nControlsSocket " << work << "proftpd.sock\n</IfModule>\n";
        return std::vector<std::string>{daemon, "-n", "-c", config};
    };
    // Port 0 turns its server off: it is given a free port instead.
    const std::string log = work + "proftpd.log";
    return Started(process_.StartOnFreePort(configured, log), "proftpd", log);
}

// A virtual user of its own password database, mapped to the local user and shut in the served folder.
std::string FtpServer::StartPureFtpd(const std::string& work, const std::string& top) {
    const std::string daemon = UnpackedDaemon("usr/sbin/pure-ftpd");
    const std::string pw = UnpackedDaemon("usr/bin/pure-pw");
    if (daemon.empty() || pw.empty())
        return "pure-ftpd is not unpacked (tools/fetch-peer-daemons.sh)";
    if (std::string why = ServeAsSessionAccount("pure-ftpd", top); !why.empty())
        return why;
    // Its user file holds the test user with a SHA-512 crypt hash, which it takes as well as the costly kind
    // pure-pw would make (seconds of work for every server a test starts); mkdb compiles it into the database.
    const std::string hash = PasswordHash(password_);
    if (hash.empty())
        return "cannot hash the password for pure-ftpd";
    const std::string passwd = work + "pureftpd.passwd";
    const std::string database = work + "pureftpd.pdb";
    std::ofstream(passwd) << kServerUser << ":" << hash << ":" << account_->Uid() << ":" << account_->Gid()
                          << "::" << folder_ << "./::::::::::::\n";
    ::chmod(passwd.c_str(), 0600);
    if (!ProgramSucceeds({pw, "mkdb", database, "-f", passwd}))
        return "pure-pw cannot make the password database";
    // Its sessions keep a file each in /run/pure-ftpd, left behind when they are stopped. A /run of the test's own
    // goes with the test; one shared (the machine's, or the stand-in a test gave) is held while the server runs.
    std::string run = sharedRunRoot_.empty() ? ShowOwnRun(work) : "";
    if (run.empty()) {
        run = sharedRunRoot_.empty() ? "/run/" : WithSlash(sharedRunRoot_);
        if (!sharedRunRoot_.empty()) {
            if (!CanShowAsRun())
                return "no mount namespace here to show pure-ftpd " + run + " in place of /run";
            process_.ShowAsRun(run);
        }
        sharedRun_ = std::make_unique<SharedRunFolder>(run + "pure-ftpd", PureFtpdSessionFileLeftBehind);
        if (std::string why = sharedRun_->Hold(); !why.empty()) {
            sharedRun_.reset();
            return "pure-ftpd: " + why;
        }
        TellPureFtpd(sharedRun_->Notes());
    }
    sessionFolder_ = run + "pure-ftpd/";
    const std::string log = work + "pure-ftpd.log";
    // Its process id goes to /run/pure-ftpd.pid unless it is given another file, in the foreground too.
    return Started(process_.StartListening({daemon, "-S", "127.0.0.1,0", "-l", "puredb:" + database, "-E", "-4", "-H",
                                            "-A", "-u", "1", "-g", work + "pure-ftpd.pid"},
                                           log),
                   "pure-ftpd", log);
}

std::string FtpServer::ShowOwnRun(const std::string& work) {
    if (!CanShowAsRun())
        return "";
    const std::string run = work + "run/";
    std::error_code ec;
    fs::create_directories(run, ec);
    process_.ShowAsRun(run);
    return run;
}

void FtpServer::Stop() {
    const std::vector<pid_t> stopped = process_.Stop();
    if (sharedRun_) {
        // A session stopped leaves its file, named after its process; other servers' files stay.
        for (pid_t pid : stopped)
            TellPureFtpd(sharedRun_->Remove(PureFtpdSessionFile(pid)));
        TellPureFtpd(sharedRun_->Leave());
        sharedRun_.reset();
    }
    account_.reset();
}

}  // namespace tarvo::test
