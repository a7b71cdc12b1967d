/*
 * Keeps one rule through every change: bytes_ is null exactly when size_ is 0, and otherwise
 * points to size_ + 1 bytes from resource_.
 */
#include "Secret.h"

#include <cstring>
#include <utility>

Secret::Secret(std::string_view text, std::pmr::memory_resource* resource) : resource_(resource) {
    assign(text);
}

Secret::Secret(Secret&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      resource_(other.resource_) {}

Secret& Secret::operator=(Secret&& other) noexcept {
    if (this != &other) {
        // Must come before resource_ is replaced, because the old block has to go back to the
        // resource that allocated it.
        clear();
        bytes_ = std::exchange(other.bytes_, nullptr);
        size_ = std::exchange(other.size_, 0);
        resource_ = other.resource_;
    }
    return *this;
}

void Secret::assign(std::string_view text) {
    // The new block is filled before the old one goes, so text may be this
    // secret's own bytes.
    char* bytes = nullptr;
    if (!text.empty()) {
        bytes = static_cast<char*>(resource_->allocate(text.size() + 1, 1));
        std::memcpy(bytes, text.data(), text.size());
        bytes[text.size()] = '\0';
    }
    clear();
    bytes_ = bytes;
    size_ = text.size();
}

void Secret::clear() noexcept {
    if (bytes_ == nullptr) return;
    // Unlike a plain memset before a release, explicit_bzero is not optimised away. The size given
    // back below counts the NUL, as in assign.
    explicit_bzero(bytes_, size_);
    resource_->deallocate(bytes_, size_ + 1, 1);
    bytes_ = nullptr;
    size_ = 0;
}
