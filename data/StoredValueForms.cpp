/*
 * Turns stored text, integers and doubles into decimals, dates and times, refusing whatever does
 * not match a form to its last character. Decimals are held as a sign, a string of digits and a
 * scale, the number of digits that stand after the point. Text and doubles pass through the same
 * normalising step unless a double is a short decimal, whose digits come from an integer. Dates
 * and times are read at fixed positions and then range-checked, and a combined value is split
 * between those two parsers.
 */
#include "StoredValueForms.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <system_error>

#include "ShortestScientific.h"

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Exactly count digits at text[pos], as a number.
bool readDigits(std::string_view text, std::size_t pos, std::size_t count, int& value) {
    // Callers may therefore ask for digits past the end of a short text. With at most four digits
    // asked for here, value cannot overflow.
    if (pos + count > text.size()) return false;
    value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (!isDigit(text[i])) return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// Leading zeros carry nothing: digits * 10^-scale holds without them.
void normalise(TDecimal& out) {
    // The scale stays as it is when zeros go, so digits can be shorter than scale: "0.05" arrives
    // as 005 with scale 2 and leaves as 5 with scale 2. Zero has a single form, so "-0.00" loses
    // its sign and its scale.
    std::size_t nonZero = out.digits.find_first_not_of('0');
    if (nonZero == std::string::npos) {
        out.digits.assign(1, '0');  // not = "0": g++ 12 warns falsely (-Wrestrict) at -O2
        out.negative = false;
        out.scale = 0;
        return;
    }
    out.digits.erase(0, nonZero);
}

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must already be 1 to 12, since it indexes the table unchecked.
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

bool parseDecimalText(std::string_view text, TDecimal& out) {
    std::size_t pos = 0;
    out.negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        out.negative = text[pos] == '-';
        ++pos;
    }
    out.digits.clear();
    out.scale = 0;
    std::size_t start = pos;
    while (pos < text.size() && isDigit(text[pos])) ++pos;
    if (pos == start) return false;
    out.digits.append(text.substr(start, pos - start));
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        std::size_t fraction = pos;
        while (pos < text.size() && isDigit(text[pos])) ++pos;
        // A point needs digits on both sides: "5." fails here and ".5" fails above. Trailing zeros
        // count towards the scale, so "1.50" gives 150 with scale 2.
        if (pos == fraction) return false;
        out.digits.append(text.substr(fraction, pos - fraction));
        out.scale = static_cast<int>(pos - fraction);
    }
    if (pos != text.size()) return false;
    normalise(out);
    return true;
}

void decimalFromInteger(std::int64_t value, TDecimal& out) {
    out.negative = value < 0;
    // The magnitude of INT64_MIN does not fit into int64.
    std::uint64_t magnitude =
        out.negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    out.digits = std::to_string(magnitude);
    out.scale = 0;
}

bool decimalFromReal(double value, TDecimal& out) {
    if (!std::isfinite(value)) return false;
    std::uint64_t digits = 0;
    int places = 0;
    // A short decimal's digits are had as an integer, without going through
    // the scientific text and reading it back.
    if (value != 0 && shortDecimal(std::fabs(value), digits, places)) {
        // Stopping at places 0 keeps the zeros of a whole number: 1200 stays 1200 with scale 0.
        while (places > 0 && digits % 10 == 0) {
            digits /= 10;
            --places;
        }
        char text[20];
        const auto written = std::to_chars(text, text + sizeof text, digits);
        out.negative = value < 0;
        out.digits.assign(text, written.ptr);
        out.scale = places;
        return true;
    }
    char buffer[64];
    // Scientific form: the fixed one would spell out every binary digit of a large value.
    auto [end, error] = shortestScientific(buffer, buffer + sizeof buffer, value);
    if (error != std::errc()) return false;
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    int exponent = 0;
    std::size_t e = text.find('e');
    if (e != std::string_view::npos) {
        std::string_view power = text.substr(e + 1);
        // std::from_chars accepts a minus sign but no plus, and would leave exponent at 0 for
        // "+20".
        if (!power.empty() && power.front() == '+') power.remove_prefix(1);
        std::from_chars(power.data(), power.data() + power.size(), exponent);
        text = text.substr(0, e);
    }
    if (!parseDecimalText(text, out)) return false;
    // The exponent moves the point: 1.5e-07 has digits 15 and scale 1, giving scale 8. For 1.5e+20
    // the result is -19, so 19 zeros are appended and the scale becomes 0.
    int scale = out.scale - exponent;
    if (scale < 0) {
        out.digits.append(static_cast<std::size_t>(-scale), '0');
        scale = 0;
    }
    out.scale = scale;
    normalise(out);
    return true;
}

bool parseDate(std::string_view text, TDateParts& out) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    if (!readDigits(text, 0, 4, out.year) || !readDigits(text, 5, 2, out.month) ||
        !readDigits(text, 8, 2, out.day))
        return false;
    // The month is tested before daysInMonth is called, and the order of these conditions keeps
    // its table index in range.
    return out.year >= 1 && out.month >= 1 && out.month <= 12 && out.day >= 1 &&
           out.day <= daysInMonth(out.year, out.month);
}

bool parseTime(std::string_view text, TTimeParts& out) {
    out = TTimeParts{};
    // The length alone selects the form, and it also makes the fixed positions read below valid.
    if (text.size() != 5 && text.size() != 8 && text.size() != 12) return false;
    if (text[2] != ':' || !readDigits(text, 0, 2, out.hour) || !readDigits(text, 3, 2, out.minute))
        return false;
    if (text.size() >= 8 && (text[5] != ':' || !readDigits(text, 6, 2, out.second))) return false;
    if (text.size() == 12 && (text[8] != '.' || !readDigits(text, 9, 3, out.millisecond)))
        return false;
    return out.hour <= 23 && out.minute <= 59 && out.second <= 59;
}

bool parseDateTime(std::string_view text, TDateParts& date, TTimeParts& time) {
    // The length test comes first because substr(11) throws on a shorter text. At exactly 11
    // characters the time is empty and parseTime refuses it.
    if (text.size() < 11 || (text[10] != ' ' && text[10] != 'T')) return false;
    return parseDate(text.substr(0, 10), date) && parseTime(text.substr(11), time);
}
