#include "datalayer/LoginCheck.h"

#include <crypt.h>

#include <cstring>
#include <memory>
#include <string_view>

namespace {

struct CryptDataWiper {
    void operator()(crypt_data* data) const noexcept {
        explicit_bzero(data, sizeof *data);
        delete data;
    }
};

}  // namespace

bool passwordMatchesHash(const Secret& password, const std::string& passwordHash) {
    // crypt(3) reads C strings: a NUL would cut either one short.
    if (passwordHash.empty() || passwordHash.find('\0') != std::string::npos ||
        std::string_view(password).find('\0') != std::string_view::npos)
        return false;
    // The library still checks legacy hashes (DES, which reads only the first
    // eight characters of a password, md5crypt, NT …); only a hash of a method
    // it deems sound today is taken.
    if (crypt_checksalt(passwordHash.c_str()) != CRYPT_SALT_OK) return false;
    std::unique_ptr<crypt_data, CryptDataWiper> data(new crypt_data{});
    const char* computed = crypt_rn(password.c_str(), passwordHash.c_str(), data.get(),
                                    static_cast<int>(sizeof(crypt_data)));
    // A failure hash begins with '*', which no valid hash does.
    if (computed == nullptr || computed[0] == '*') return false;
    std::size_t length = std::strlen(computed);
    if (length != passwordHash.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < length; ++i)
        difference |= static_cast<unsigned char>(computed[i] ^ passwordHash[i]);
    return difference == 0;
}
