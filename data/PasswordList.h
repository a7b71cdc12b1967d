#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "Secret.h"

// A read-only view of passwords held one block each: iterating it gives each
// password as a const Secret&, in the order held. Valid until the passwords
// change. (A plain class rather than a ranges view: clang 14, which builds the
// fuzz targets, cannot compile this standard library's views.)
class PasswordList {
public:
    using Held = std::vector<std::unique_ptr<Secret>>;

    class Iterator {
    public:
        explicit Iterator(Held::const_iterator at) noexcept : at_(at) {}
        const Secret& operator*() const noexcept { return **at_; }
        Iterator& operator++() noexcept {
            ++at_;
            return *this;
        }
        bool operator==(const Iterator&) const = default;

    private:
        Held::const_iterator at_;
    };

    explicit PasswordList(const Held& held) noexcept : held_(&held) {}

    Iterator begin() const noexcept { return Iterator(held_->begin()); }
    Iterator end() const noexcept { return Iterator(held_->end()); }
    std::size_t size() const noexcept { return held_->size(); }
    bool empty() const noexcept { return held_->empty(); }
    // The password at position (0 .. size() - 1).
    const Secret& operator[](std::size_t position) const { return *held_->at(position); }

private:
    const Held* held_;
};
