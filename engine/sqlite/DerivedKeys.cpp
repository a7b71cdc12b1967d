/*
 * Caches the raw keys derived from passwords, so that the slow PBKDF2 step runs once per salt,
 * format and password. keyFor passes a raw key straight through; otherwise it hashes the password,
 * searches entries_ by that hash, and derives and stores a key only on a miss. The views it
 * returns point into the stored entries, so they end with clear() or the object. Temporary digests
 * and keys are wiped once used, and EntryWiper does the same for entries.
 */
#include "sqlite/DerivedKeys.h"

#include <openssl/evp.h>

#include <atomic>
#include <cstring>
#include <stdexcept>

namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kDigestSize = 32;
// x ' 64 hex digits '
constexpr std::size_t kRawKeySize = 2 * kKeySize + 3;

std::atomic<long> derivations{0};

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The library takes a password of the form x'<64 or 96 hex digits>' as a raw
// key (with the salt after the key in the longer form).
bool isRawKey(std::string_view password) {
    // The length, 67 or 99, is tested first, which makes the indexing after it valid for short and
    // empty passwords.
    if ((password.size() != kRawKeySize && password.size() != kRawKeySize + 32) ||
        (password[0] != 'x' && password[0] != 'X') || password[1] != '\'' ||
        password.back() != '\'')
        return false;
    // Leaves out the x, the opening quote and the closing quote: 67 - 3 gives the 64 digits.
    for (char c : password.substr(2, password.size() - 3))
        if (!isHex(c)) return false;
    return true;
}

// The library's own derivation of a file's key from its password, by format.
struct Derivation {
    const EVP_MD* digest;
    int iterations;
};

Derivation derivationOf(CipherFormat format) {
    switch (format) {
        case CipherFormat::Version3:
            return {EVP_sha1(), 64000};
        case CipherFormat::Version4:
            return {EVP_sha512(), 256000};
    }
    throw std::runtime_error("unknown cipher format");
}

}  // namespace

struct DerivedKeys::Entry {
    Salt salt;
    CipherFormat format;
    // The SHA-256 of the password serves as the lookup key, so the entry need not hold the
    // password itself.
    std::array<unsigned char, kDigestSize> passwordDigest;
    std::array<char, kRawKeySize> rawKey;
};

void DerivedKeys::EntryWiper::operator()(Entry* entry) const noexcept {
    explicit_bzero(entry, sizeof *entry);
    delete entry;
}

std::string_view DerivedKeys::keyFor(const Salt& salt, CipherFormat format,
                                     std::string_view password) {
    // This view is of the caller's own characters, not of an entry, so it lasts only as long as
    // they do.
    if (isRawKey(password)) return password;

    std::array<unsigned char, kDigestSize> digest{};
    unsigned int digestSize = 0;
    if (EVP_Digest(password.data(), password.size(), digest.data(), &digestSize, EVP_sha256(),
                   nullptr) != 1 ||
        digestSize != digest.size())
        throw std::runtime_error("cannot hash a password");
    for (const auto& entry : entries_) {
        if (entry->salt == salt && entry->format == format && entry->passwordDigest == digest) {
            explicit_bzero(digest.data(), digest.size());
            return {entry->rawKey.data(), entry->rawKey.size()};
        }
    }

    // From here the entry is owned by a pointer with the wiping deleter, so an exception below
    // still clears it.
    std::unique_ptr<Entry, EntryWiper> entry(new Entry{salt, format, digest, {}});
    explicit_bzero(digest.data(), digest.size());
    const Derivation derivation = derivationOf(format);
    unsigned char key[kKeySize];
    int ok = PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                               static_cast<int>(salt.size()), derivation.iterations,
                               derivation.digest, static_cast<int>(kKeySize), key);
    ++derivations;
    if (ok != 1) {
        explicit_bzero(key, sizeof key);
        throw std::runtime_error("cannot derive a key");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    char* out = entry->rawKey.data();
    *out++ = 'x';
    *out++ = '\'';
    // Two digits per byte, high half first: 0x4f becomes "4f". With the x and both quotes, 32
    // bytes fill the 67 characters exactly, with no terminating NUL.
    for (unsigned char byte : key) {
        *out++ = kHex[byte >> 4];
        *out++ = kHex[byte & 0xf];
    }
    *out = '\'';
    explicit_bzero(key, sizeof key);
    // The vector holds pointers, so its growth moves no entry and views given out earlier stay
    // valid.
    entries_.push_back(std::move(entry));
    const Entry& stored = *entries_.back();
    return {stored.rawKey.data(), stored.rawKey.size()};
}

void DerivedKeys::clear() noexcept {
    entries_.clear();
}

long DerivedKeys::derivationsSoFar() noexcept {
    return derivations.load();
}
