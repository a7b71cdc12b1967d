#include "Sha256.h"

#include <openssl/evp.h>

#include <new>
#include <string_view>

#include "HexText.h"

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
    std::string text;
    text.reserve(2 * length);
    appendLowerHex(text, std::string_view(reinterpret_cast<const char*>(digest), length));
    return text;
}
