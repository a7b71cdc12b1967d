#pragma once

#include <cstddef>
#include <memory_resource>
#include <string_view>

// A password or other secret held in memory: it owns its bytes in one block
// of its own and overwrites them with zeros before it lets that block go
// (on destruction, clear and assignment). It cannot be copied by accident:
// moving hands the block over without copying a byte, and a copy is made
// only by constructing a new Secret from the text of another.
class Secret {
public:
    Secret() noexcept = default;
    // A secret holding the bytes of text (any bytes, NUL included), allocated
    // from resource. Raises std::bad_alloc when no memory is left.
    explicit Secret(std::string_view text,
                    std::pmr::memory_resource* resource = std::pmr::get_default_resource());
    Secret(Secret&& other) noexcept;
    Secret& operator=(Secret&& other) noexcept;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret() { clear(); }

    // Replaces the bytes held by those of text, wiping the former ones.
    // Raises std::bad_alloc when no memory is left; the secret is then unchanged.
    void assign(std::string_view text);

    // Wipes the bytes held and releases their block; the secret is then empty.
    void clear() noexcept;

    // The bytes held; data() and c_str() stay valid until the secret changes.
    // c_str() ends them with a NUL (a secret holding a NUL reads shorter there).
    const char* data() const noexcept { return bytes_ ? bytes_ : ""; }
    const char* c_str() const noexcept { return data(); }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    operator std::string_view() const noexcept { return {data(), size_}; }

private:
    char* bytes_ = nullptr;  // size_ bytes and a NUL, or null when empty
    std::size_t size_ = 0;
    std::pmr::memory_resource* resource_ = std::pmr::get_default_resource();
};
