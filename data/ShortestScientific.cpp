#include "ShortestScientific.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace {

constexpr std::array<double, 8> kPowersOfTen = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};

// Below this an integer is exact in a double, and so are its quotients by the
// powers above correctly rounded; its own unit in the last place is then
// smaller than 10^-k for a value m / 10^k, so no second decimal of k places
// reads back as the same value.
constexpr double kExactBelow = 4503599627370496.0;  // 2^52

}  // namespace

bool shortDecimal(double magnitude, std::uint64_t& digits, int& places) noexcept {
    if (magnitude >= kExactBelow || magnitude < 1e-4) return false;
    for (std::size_t k = 0; k < kPowersOfTen.size(); ++k) {
        // Rounded by adding a half and cutting: a rounding function of the
        // library costs more than the rest of the search.
        const double product = magnitude * kPowersOfTen[k];
        if (product >= kExactBelow) return false;
        const auto scaled = static_cast<std::uint64_t>(product + 0.5);
        if (static_cast<double>(scaled) / kPowersOfTen[k] == magnitude) {
            digits = scaled;
            places = static_cast<int>(k);
            return true;
        }
    }
    return false;
}

std::to_chars_result shortestScientific(char* first, char* last, double value) noexcept {
    std::uint64_t digits = 0;
    int places = 0;
    if (!std::isfinite(value) || value == 0 || !shortDecimal(std::fabs(value), digits, places))
        return std::to_chars(first, last, value, std::chars_format::scientific);
    while (digits % 10 == 0) {
        digits /= 10;
        --places;
    }
    std::array<char, 20> text;
    int count = 0;
    for (std::uint64_t rest = digits; rest > 0; rest /= 10)
        text[static_cast<std::size_t>(19 - count++)] = static_cast<char>('0' + rest % 10);
    const char* lead = text.data() + 20 - count;
    // Between -4 and 15: two digits, as std::to_chars writes it.
    const int exponent = count - 1 - places;
    constexpr int exponentDigits = 2;
    const std::ptrdiff_t size =
        (value < 0 ? 1 : 0) + 1 + (count > 1 ? count : 0) + 2 + exponentDigits;
    if (last - first < size) return {last, std::errc::value_too_large};
    char* out = first;
    if (value < 0) *out++ = '-';
    *out++ = lead[0];
    if (count > 1) {
        *out++ = '.';
        for (int i = 1; i < count; ++i) *out++ = lead[i];
    }
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    const int power = std::abs(exponent);
    out[0] = static_cast<char>('0' + power / 10);
    out[1] = static_cast<char>('0' + power % 10);
    return {out + exponentDigits, std::errc()};
}
