#include "GeneralNumberFormat.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "ShortestScientific.h"

namespace {

constexpr int kTakenDigits = 18;
constexpr int kSignificantDigits = 15;

// Reads text, a number in scientific form "d[.ddd...]e[+-]xx", into the first
// kTakenDigits digits (zeros where it has fewer) and gives its exponent.
int digitsOfScientific(std::string_view text, std::array<char, kTakenDigits>& digits) {
    const std::size_t e = text.find('e');
    digits.fill('0');
    digits[0] = text[0];
    const std::size_t fraction = std::min<std::size_t>(e > 2 ? e - 2 : 0, kTakenDigits - 1);
    for (std::size_t i = 0; i < fraction; ++i) digits[i + 1] = text[i + 2];
    int exponent = 0;
    const char* first = text.data() + e + 1;
    if (*first == '+') ++first;
    std::from_chars(first, text.data() + text.size(), exponent);
    return exponent;
}

// Writes the first kTakenDigits significant digits of magnitude (> 0, finite)
// into digits, cut rather than rounded, and gives the decimal exponent of the
// first of them (magnitude = d1.d2d3... * 10^exponent).
int exactFirstDigits(double magnitude, std::array<char, kTakenDigits>& digits) {
    // Correctly rounded to 18 digits is the cut form except when rounding
    // turned a ...4999 tail into ...500, which would flip the decision at the
    // 16th digit; only then is the exact expansion needed. 767 significant
    // digits hold any double exactly.
    std::array<char, 32> shortText;
    auto result = std::to_chars(shortText.data(), shortText.data() + shortText.size(), magnitude,
                                std::chars_format::scientific, kTakenDigits - 1);
    std::string_view text(shortText.data(),
                          static_cast<std::size_t>(result.ptr - shortText.data()));
    std::array<char, 800> exactText;
    if (text.substr(kSignificantDigits + 1, 3) == "500") {
        result = std::to_chars(exactText.data(), exactText.data() + exactText.size(), magnitude,
                               std::chars_format::scientific, 766);
        text = std::string_view(exactText.data(),
                                static_cast<std::size_t>(result.ptr - exactText.data()));
    }
    return digitsOfScientific(text, digits);
}

// Writes digits of magnitude (> 0, finite) that round at the 16th digit as
// its exact expansion does, and gives the decimal exponent of the first.
// Mostly these are the digits of the shortest text that reads back as
// magnitude (at most 17): that text and the expansion lie within half a unit
// in the last place of each other, too close for a 15-digit value and a half
// of one to both fit between, so they round alike unless the text is itself
// such a half, 16 digits ending in 5. Subnormal values have a far wider unit.
int firstDigits(double magnitude, std::array<char, kTakenDigits>& digits) {
    if (magnitude < std::numeric_limits<double>::min()) return exactFirstDigits(magnitude, digits);
    // A short decimal's digits come as an integer, not as text read back.
    std::uint64_t decimal = 0;
    int places = 0;
    if (shortDecimal(magnitude, decimal, places)) {
        while (decimal % 10 == 0) {
            decimal /= 10;
            --places;
        }
        std::array<char, 20> text;
        const auto end = std::to_chars(text.data(), text.data() + text.size(), decimal);
        const auto count = static_cast<std::size_t>(end.ptr - text.data());
        if (count == kSignificantDigits + 1 && text[count - 1] == '5')
            return exactFirstDigits(magnitude, digits);
        digits.fill('0');
        std::copy(text.data(), end.ptr, digits.begin());
        return static_cast<int>(count) - 1 - places;
    }
    std::array<char, 32> shortText;
    const auto result =
        shortestScientific(shortText.data(), shortText.data() + shortText.size(), magnitude);
    const std::string_view text(shortText.data(),
                                static_cast<std::size_t>(result.ptr - shortText.data()));
    // text is "d[.ddd...]e[+-]xx": one digit before the point.
    const std::size_t e = text.find('e');
    const std::size_t digitCount = e == 1 ? 1 : e - 1;
    if (digitCount == kSignificantDigits + 1 && text[e - 1] == '5')
        return exactFirstDigits(magnitude, digits);
    return digitsOfScientific(text, digits);
}

}  // namespace

void appendGeneralNumber(std::string& out, double value, std::string_view decimalSeparator) {
    if (std::isnan(value)) {
        out += "NAN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-INF" : "INF";
        return;
    }
    if (value == 0) {
        out += '0';
        return;
    }

    std::array<char, kTakenDigits> digits;
    // E of the rules: the magnitude is 0.d1d2... * 10^E.
    int e = firstDigits(std::fabs(value), digits) + 1;

    if (digits[kSignificantDigits] >= '5') {
        int i = kSignificantDigits - 1;
        while (i >= 0 && digits[i] == '9') {
            digits[i] = '0';
            --i;
        }
        if (i >= 0) {
            ++digits[i];
        } else {
            digits[0] = '1';
            ++e;
        }
    }
    int k = kSignificantDigits;
    while (k > 1 && digits[k - 1] == '0') --k;

    if (value < 0) out += '-';
    if (e > 15 || e < -3) {
        out += digits[0];
        if (k > 1) {
            out += decimalSeparator;
            out.append(digits.data() + 1, static_cast<std::size_t>(k - 1));
        }
        out += 'E';
        std::array<char, 8> exponentText;
        const auto end =
            std::to_chars(exponentText.data(), exponentText.data() + exponentText.size(), e - 1);
        out.append(exponentText.data(), end.ptr);
    } else if (e <= 0) {
        out += '0';
        out += decimalSeparator;
        out.append(static_cast<std::size_t>(-e), '0');
        out.append(digits.data(), static_cast<std::size_t>(k));
    } else {
        if (k <= e) {
            out.append(digits.data(), static_cast<std::size_t>(k));
            out.append(static_cast<std::size_t>(e - k), '0');
        } else {
            out.append(digits.data(), static_cast<std::size_t>(e));
            out += decimalSeparator;
            out.append(digits.data() + e, static_cast<std::size_t>(k - e));
        }
    }
}
