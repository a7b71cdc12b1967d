#pragma once

#include <string>
#include <string_view>

// Appends two lower-case hexadecimal digits per byte of bytes to out.
inline void appendLowerHex(std::string& out, std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out += kHex[byte >> 4];
        out += kHex[byte & 0x0F];
    }
}
