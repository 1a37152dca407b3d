#pragma once
// Passwords of the run's own for the accounts and servers the tests make, from the system's random source, and
// their hashes as the servers' user files and shadow keep them.

#include <cstddef>
#include <string>

namespace tarvo::test {

// length letters and digits, every one equally likely: nothing a shell, chpasswd's "name:password" line or an
// FTP command would read apart. Empty when /dev/urandom cannot be read.
std::string RandomPassword(size_t length = 24);
// A SHA-512 crypt hash of the password ("$6$salt$...") with a salt of its own; empty when none can be made.
std::string PasswordHash(const std::string& password);

}  // namespace tarvo::test
