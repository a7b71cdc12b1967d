#include "GeneralNumberFormat.h"

#include <array>
#include <charconv>
#include <cmath>

namespace {

constexpr int kTakenDigits = 18;
constexpr int kSignificantDigits = 15;

// Writes the first kTakenDigits significant digits of magnitude (> 0, finite)
// into digits, cut rather than rounded, and gives the decimal exponent of the
// first of them (magnitude = d1.d2d3... * 10^exponent).
int firstDigits(double magnitude, std::array<char, kTakenDigits>& digits) {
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
    // text is "d.ddd...e[+-]xx".
    digits[0] = text[0];
    for (int i = 1; i < kTakenDigits; ++i) digits[i] = text[static_cast<std::size_t>(i) + 1];
    const std::size_t e = text.find('e');
    int exponent = 0;
    const char* first = text.data() + e + 1;
    if (*first == '+') ++first;
    std::from_chars(first, text.data() + text.size(), exponent);
    return exponent;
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
