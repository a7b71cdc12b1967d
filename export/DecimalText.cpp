/*
 * Turns the digit string into a whole count of ten-thousandths, rounds that count, and prints it
 * as an integer part and a fraction. No floating point is involved, so nothing is lost but the
 * rounded-off digits. The output is first touched after the last check that can fail.
 */
#include "DecimalText.h"

#include <array>
#include <charconv>
#include <cstdint>

#include "TField.h"

namespace {

constexpr int kDecimals = 4;

// Gives false when the count outgrows 64 bits; count is then no longer usable, and the caller
// gives up at once.
bool appendDigit(std::uint64_t& count, int digit) {
    return !__builtin_mul_overflow(count, 10u, &count) &&
           !__builtin_add_overflow(count, static_cast<unsigned>(digit), &count);
}

}  // namespace

bool appendDecimalText(std::string& out, const TDecimal& value, std::string_view decimalSeparator) {
    const std::string_view digits = value.digits;
    // Digits beyond the fourth decimal decide the rounding only; the ones
    // before them, padded with zeros up to four decimals, make the count.
    const std::ptrdiff_t dropped = value.scale - kDecimals;
    const std::size_t kept = dropped > 0 ? (static_cast<std::size_t>(dropped) >= digits.size()
                                                ? 0
                                                : digits.size() - static_cast<std::size_t>(dropped))
                                         : digits.size();

    std::uint64_t count = 0;
    for (std::size_t i = 0; i < kept; ++i) {
        if (!appendDigit(count, digits[i] - '0')) return false;
    }
    // Runs only when there are fewer than four decimals: digits "15" with scale 1 make dropped -3,
    // so 15 becomes 15000, which prints as 1.5.
    for (std::ptrdiff_t i = dropped; i < 0; ++i) {
        if (!appendDigit(count, 0)) return false;
    }

    if (dropped > 0) {
        // The dropped part compared with one half of the last kept place; a
        // part shorter than dropped has leading zeros, so is below one half.
        const std::string_view rest = digits.substr(kept);
        bool roundUp = false;
        if (static_cast<std::size_t>(dropped) == rest.size() && !rest.empty()) {
            if (rest[0] > '5') {
                roundUp = true;
            } else if (rest[0] == '5') {
                // An exact half goes up only from an odd count: 1.00015 goes from 10001 to 10002,
                // while 1.00005 stays at 10000.
                const bool exactlyHalf = rest.find_first_not_of('0', 1) == std::string_view::npos;
                roundUp = !exactlyHalf || (count % 2 == 1);
            }
        }
        if (roundUp && __builtin_add_overflow(count, 1u, &count)) return false;
    }

    constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;
    // A negative value rounded to zero loses its sign. The negative side may reach 2^63 itself,
    // the positive side only one less.
    const bool negative = value.negative && count != 0;
    if (negative ? count > kLimit : count >= kLimit) return false;

    constexpr std::uint64_t kScale = 10000;
    const std::uint64_t integerPart = count / kScale;
    std::uint64_t fraction = count % kScale;

    if (negative) out += '-';
    std::array<char, 24> text;
    const auto end = std::to_chars(text.data(), text.data() + text.size(), integerPart);
    out.append(text.data(), end.ptr);
    if (fraction != 0) {
        out += decimalSeparator;
        std::array<char, kDecimals> decimals;
        // Filled from the right so that leading zeros stay: a fraction of 500 gives "0500", then
        // "05" once trimmed. The trimming stops because some digit is not zero.
        for (int i = kDecimals - 1; i >= 0; --i) {
            decimals[static_cast<std::size_t>(i)] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        std::size_t length = kDecimals;
        while (decimals[length - 1] == '0') --length;
        out.append(decimals.data(), length);
    }
    return true;
}
