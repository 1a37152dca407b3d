// A program that places its account files as every test program does, then shows a file as it sees it there:
// what is in it (on standard output), or, given text, writes that text to it first. With --place it writes the
// text at a path under its /etc as the FTP servers place their PAM service, then shows the file; with --stat it
// shows the file's type and mode (in octal), owner and group, a link not followed. It ends with 0 when it could,
// 1 when the file could not be written or read, 2 when its account files are the machine's, and 3 when that is
// because a mount under /etc could not be copied into its view; a message on standard error says why.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "tests/support/PrivateAccountFiles.h"

namespace {

int Fail(const std::string& why) {
    std::fprintf(stderr, "private_view_probe: %s\n", why.c_str());
    return 1;
}

// fopen rather than a stream: the failure's errno is what the tests look for.
int Write(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    const bool written = file && std::fputs(text.c_str(), file) >= 0;
    if (!file || std::fclose(file) != 0 || !written)
        return Fail("cannot write " + path + ": " + std::strerror(errno));
    return 0;
}

int Place(const std::string& path, const std::string& text) {
    const std::string why = tarvo::test::WriteInTheView(path, text);
    return why.empty() ? 0 : Fail(why);
}

int Show(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Fail("cannot read " + path + ": " + std::strerror(errno));
    std::cout << std::string(std::istreambuf_iterator<char>(in), {});
    return 0;
}

int Stat(const std::string& path) {
    struct stat s {};
    if (::lstat(path.c_str(), &s) != 0)
        return Fail("cannot look at " + path + ": " + std::strerror(errno));
    std::printf("%o %u %u\n", static_cast<unsigned>(s.st_mode), static_cast<unsigned>(s.st_uid),
                static_cast<unsigned>(s.st_gid));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    tarvo::test::KeepAccountFilesPrivate();
    const std::string mode = argc > 1 ? argv[1] : "";
    const bool place = mode == "--place" && argc == 4, stat = mode == "--stat" && argc == 3;
    if (!place && !stat && (argc < 2 || argc > 3 || mode.rfind("--", 0) == 0)) {
        std::fprintf(stderr, "usage: private_view_probe FILE [TEXT] | --place PATH TEXT | --stat FILE\n");
        return 1;
    }
    if (!tarvo::test::AccountFilesArePrivate()) {
        std::fprintf(stderr, "private_view_probe: %s\n", tarvo::test::WhyAccountFilesAreShared().c_str());
        return tarvo::test::AMountUnderEtcCouldNotBeCopied() ? 3 : 2;
    }
    if (stat)
        return Stat(argv[2]);
    if (place)
        return Place(argv[2], argv[3]) != 0 ? 1 : Show(std::string("/etc/") + argv[2]);
    if (argc == 3 && Write(argv[1], argv[2]) != 0)
        return 1;
    return Show(argv[1]);
}
