#pragma once

#include <cstddef>
#include <string>

struct evp_md_ctx_st;

// A SHA-256 digest computed over bytes added piece by piece.
class Sha256 {
public:
    // Starts an empty digest. Raises std::bad_alloc when the hashing context
    // cannot be had.
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // Adds count bytes at bytes to what the digest covers. Raises nothing.
    void add(const void* bytes, std::size_t count) noexcept;

    // The digest of every byte added so far, as 64 lower-case hexadecimal
    // digits (the form sha256sum prints). Adding may go on afterwards. Raises
    // std::bad_alloc.
    std::string hexDigest() const;

private:
    evp_md_ctx_st* context_;
};
