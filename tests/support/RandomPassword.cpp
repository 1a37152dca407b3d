#include "tests/support/RandomPassword.h"

#include <fstream>

namespace tarvo::test {

std::string RandomPassword(size_t length) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::ifstream random("/dev/urandom", std::ios::binary);
    std::string password;
    while (random && password.size() < length) {
        const unsigned char byte = static_cast<unsigned char>(random.get());
        if (byte < 248)  // 248 = 4 * 62: every character equally likely
            password += kAlphabet[byte % 62];
    }
    return password.size() == length ? password : "";
}

}  // namespace tarvo::test
