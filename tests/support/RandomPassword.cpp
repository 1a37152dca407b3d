/*
 * Draws letters and digits from /dev/urandom for passwords and salts, and hashes a password with
 * SHA-512 crypt using such a salt.
 */
#include "tests/support/RandomPassword.h"

#include <crypt.h>

#include <fstream>
#include <memory>

namespace tarvo::test {

std::string RandomPassword(size_t length) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::ifstream random("/dev/urandom", std::ios::binary);
    std::string password;
    while (random && password.size() < length) {
        const unsigned char byte = static_cast<unsigned char>(random.get());
        // Bytes 248 to 255 are dropped, since keeping them would make the first eight characters
        // likelier than the rest.
        if (byte < 248)  // 248 = 4 * 62: every character equally likely
            password += kAlphabet[byte % 62];
    }
    return password.size() == length ? password : "";
}

std::string PasswordHash(const std::string& password) {
    const std::string salt = RandomPassword(16);
    if (salt.empty())
        return "";
    auto data = std::make_unique<crypt_data>();
    const char* hashed = ::crypt_r(password.c_str(), ("$6$" + salt + "$").c_str(), data.get());
    // Only a result starting with $6$ counts as the hash; anything else yields empty.
    return hashed && std::string(hashed).rfind("$6$", 0) == 0 ? hashed : "";
}

}  // namespace tarvo::test
