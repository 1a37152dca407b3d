// A program that places its account files as every test program does, then shows a file as it sees it there:
// what is in it (on standard output), or, given text, writes that text to it first. It ends with 0 when it could,
// 1 when the file could not be written or read, and 2 when its account files are the machine's; a message on
// standard error says why.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "tests/support/PrivateAccountFiles.h"

int main(int argc, char** argv) {
    tarvo::test::KeepAccountFilesPrivate();
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: private_view_probe FILE [TEXT]\n");
        return 1;
    }
    if (!tarvo::test::AccountFilesArePrivate()) {
        std::fprintf(stderr, "private_view_probe: %s\n", tarvo::test::WhyAccountFilesAreShared().c_str());
        return 2;
    }
    const char* const path = argv[1];
    if (argc == 3) {
        // fopen rather than a stream: the failure's errno is what the tests look for.
        std::FILE* file = std::fopen(path, "w");
        const bool written = file && std::fputs(argv[2], file) >= 0;
        if (!file || std::fclose(file) != 0 || !written) {
            std::fprintf(stderr, "private_view_probe: cannot write %s: %s\n", path, std::strerror(errno));
            return 1;
        }
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "private_view_probe: cannot read %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    std::cout << std::string(std::istreambuf_iterator<char>(in), {});
    return 0;
}
