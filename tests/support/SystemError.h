#pragma once
// A failed system call, for the messages of the test support: what was being done, and errno's text.

#include <cerrno>
#include <cstring>
#include <string>

namespace tarvo::test {

inline std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

}  // namespace tarvo::test
