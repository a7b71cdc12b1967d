#include "Sha256.h"

#include <openssl/evp.h>

#include <new>

namespace {

EVP_MD_CTX* newContext() {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context == nullptr) throw std::bad_alloc();
    return context;
}

}  // namespace

Sha256::Sha256() : context_(newContext()) {
    if (EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(context_);
        throw std::bad_alloc();
    }
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(context_);
}

void Sha256::add(const void* bytes, std::size_t count) noexcept {
    // SHA-256 itself cannot fail on bytes; the return value only reports a
    // context that was never initialised, which the constructor rules out.
    EVP_DigestUpdate(context_, bytes, count);
}

std::string Sha256::hexDigest() const {
    // Finishing consumes a context, so a copy is finished and the running
    // one goes on.
    EVP_MD_CTX* copy = newContext();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool done =
        EVP_MD_CTX_copy_ex(copy, context_) == 1 && EVP_DigestFinal_ex(copy, digest, &length) == 1;
    EVP_MD_CTX_free(copy);
    if (!done) throw std::bad_alloc();
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0x0F];
    }
    return text;
}
