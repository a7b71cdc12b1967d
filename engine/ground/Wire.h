#pragma once

#include <algorithm>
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
    void u32(std::uint32_t value) { fixed(value, 4); }
    void u64(std::uint64_t value) { fixed(value, 8); }
    void i64(std::int64_t value) { fixed(static_cast<std::uint64_t>(value), 8); }
    void f64(double value);
    void bytes(std::string_view value) {
        u64(value.size());
        out_ += value;
    }

    std::size_t size() const noexcept { return out_.size(); }
    // Overwrites the byte written at offset.
    void setU8At(std::size_t offset, std::uint8_t value) {
        out_.at(offset) = static_cast<char>(value);
    }
    // Drops what was written after the first size bytes.
    void truncate(std::size_t size) { out_.resize(std::min(size, out_.size())); }
    // The bytes written so far; the writer is then empty.
    std::string take() noexcept { return std::move(out_); }

private:
    void fixed(std::uint64_t value, int width);

    std::string out_;
};

// Reads what a WireEncoder wrote, in the same order. Every read raises
// MalformedWire when the bytes end first.
class WireDecoder {
public:
    WireDecoder() = default;
    explicit WireDecoder(std::string_view in) noexcept : in_(in) {}

    std::uint8_t u8();
    std::uint32_t u32() { return static_cast<std::uint32_t>(fixed(4)); }
    std::uint64_t u64() { return fixed(8); }
    std::int64_t i64() { return static_cast<std::int64_t>(fixed(8)); }
    double f64();
    // A view into the bytes read from: valid while they are.
    std::string_view bytes();

    bool atEnd() const noexcept { return in_.empty(); }
    std::size_t remaining() const noexcept { return in_.size(); }

private:
    std::uint64_t fixed(int width);

    std::string_view in_;
};
