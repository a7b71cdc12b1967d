/*
 * Turns numbers into bytes and back by shifting, so the layout does not depend on the machine's
 * byte order; a double travels as its 64-bit pattern.
 */
#include "ground/Wire.h"

#include <bit>

void WireEncoder::fixed(std::uint64_t value, int width) {
    // At width 2, 0x0102 is appended as 02 01.
    for (int i = 0; i < width; ++i) out_ += static_cast<char>(value >> (8 * i));
}

void WireEncoder::f64(double value) {
    u64(std::bit_cast<std::uint64_t>(value));
}

std::uint8_t WireDecoder::u8() {
    return static_cast<std::uint8_t>(fixed(1));
}

std::uint64_t WireDecoder::fixed(int width) {
    const auto count = static_cast<std::size_t>(width);
    if (in_.size() < count) throw MalformedWire();
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i)
        value |= std::uint64_t{static_cast<unsigned char>(in_[i])} << (8 * i);
    in_.remove_prefix(count);
    return value;
}

double WireDecoder::f64() {
    return std::bit_cast<double>(u64());
}

std::string_view WireDecoder::bytes() {
    const std::uint64_t count = u64();
    // Compared as 64 bits before slicing, since substr would quietly cut too large a count to what
    // is left.
    if (count > in_.size()) throw MalformedWire();
    std::string_view value = in_.substr(0, count);
    in_.remove_prefix(count);
    return value;
}
