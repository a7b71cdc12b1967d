#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// Raised when bytes handed between processes end short or hold a value out
// of its range: the other side is not a peer to believe.
class MalformedWire : public std::runtime_error {
public:
    MalformedWire() : std::runtime_error("malformed message") {}
};

// Writes the bytes one process hands another: numbers in fixed width,
// least significant byte first; byte strings with their length in front.
class WireEncoder {
public:
    void u8(std::uint8_t value) { out_ += static_cast<char>(value); }
    void u32(std::uint32_t value) { fixed<4>(value); }
    void u64(std::uint64_t value) { fixed<8>(value); }
    void i64(std::int64_t value) { fixed<8>(static_cast<std::uint64_t>(value)); }
    void f64(double value) { u64(std::bit_cast<std::uint64_t>(value)); }
    void bytes(std::string_view value) {
        u64(value.size());
        out_ += value;
    }

    std::size_t size() const noexcept { return out_.size(); }
    // Makes room for count bytes more, written without moving what is there.
    void reserve(std::size_t count) { out_.reserve(out_.size() + count); }
    // Overwrites the byte written at offset.
    void setU8At(std::size_t offset, std::uint8_t value) {
        out_.at(offset) = static_cast<char>(value);
    }
    // Drops what was written after the first size bytes.
    void truncate(std::size_t size) { out_.resize(std::min(size, out_.size())); }
    // The bytes written so far; the writer is then empty.
    std::string take() noexcept { return std::move(out_); }

private:
    // A record is made of many numbers: each goes in one append, not byte by
    // byte.
    template <std::size_t width>
    void fixed(std::uint64_t value) {
        std::array<char, width> bytes;
        for (std::size_t i = 0; i < width; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
        out_.append(bytes.data(), width);
    }

    std::string out_;
};

// Reads what a WireEncoder wrote, in the same order. Every read raises
// MalformedWire when the bytes end first.
class WireDecoder {
public:
    WireDecoder() = default;
    explicit WireDecoder(std::string_view in) noexcept : in_(in) {}

    std::uint8_t u8() { return static_cast<std::uint8_t>(fixed<1>()); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(fixed<4>()); }
    std::uint64_t u64() { return fixed<8>(); }
    std::int64_t i64() { return static_cast<std::int64_t>(fixed<8>()); }
    double f64() { return std::bit_cast<double>(u64()); }
    // A view into the bytes read from: valid while they are.
    std::string_view bytes() {
        const std::uint64_t count = u64();
        if (count > in_.size()) throw MalformedWire();
        std::string_view value = in_.substr(0, count);
        in_.remove_prefix(count);
        return value;
    }

    bool atEnd() const noexcept { return in_.empty(); }
    std::size_t remaining() const noexcept { return in_.size(); }
    // The bytes not read yet.
    std::string_view unread() const noexcept { return in_; }

private:
    // In the header, its width a constant where it is called: each number of
    // a record is then read in one load, not byte by byte.
    template <std::size_t width>
    std::uint64_t fixed() {
        if (in_.size() < width) throw MalformedWire();
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i)
            value |= std::uint64_t{static_cast<unsigned char>(in_[i])} << (8 * i);
        in_.remove_prefix(width);
        return value;
    }

    std::string_view in_;
};
