#pragma once
// Passwords of the run's own for the accounts and servers the tests make, from the system's random source.

#include <cstddef>
#include <string>

namespace tarvo::test {

// length letters and digits, every one equally likely: nothing a shell, chpasswd's "name:password" line or an
// FTP command would read apart. Empty when /dev/urandom cannot be read.
std::string RandomPassword(size_t length = 24);

}  // namespace tarvo::test
