/*
 * Turns one stored database value into text that does not depend on regional settings, appending
 * it to the caller's string. The value's stored kind picks the route first, and the field's type
 * then refines it: booleans become digits, decimals and money avoid exponents, dates and times are
 * parsed and rewritten in one form. Values that are binary by type or by storage leave the switch
 * and share the hexadecimal ending. Nothing here quotes or escapes, and no state is kept between
 * calls.
 */
#include "StoredValueText.h"

#include <array>
#include <charconv>
#include <cmath>

#include "HexText.h"
#include "StoredValueForms.h"
#include "TField.h"

namespace {

bool isBinaryKind(TFieldType type) {
    switch (type) {
        case ftBytes:
        case ftVarBytes:
        case ftBlob:
        case ftGraphic:
        case ftFmtMemo:
        case ftNativeOle:
        case ftForeignOle:
        case ftTypedBinary:
        case ftOraBlob:
            return true;
        default:
            return false;
    }
}

bool isTextKind(TFieldType type) {
    switch (type) {
        case ftString:
        case ftMemo:
        case ftFixedChar:
        case ftWideString:
        case ftOraClob:
            return true;
        default:
            return false;
    }
}

template <typename Number>
void appendNumber(std::string& out, Number value) {
    // to_chars gives the shortest digits that read back as the same value; a double needs at most
    // 24 characters and a 64-bit integer 20, so the unchecked result fits.
    std::array<char, 32> text;
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value);
    out.append(text.data(), end.ptr);
}

// An exact decimal in plain notation: digits * 10^-scale.
void appendPlainDecimal(std::string& out, const TDecimal& decimal) {
    if (decimal.negative) out += '-';
    const auto scale = static_cast<std::size_t>(decimal.scale);
    const std::string& digits = decimal.digits;
    // With no digit left for the whole part, zeros fill the gap: digits "5" at scale 3 give 0.005,
    // and "25" at scale 2 gives 0.25.
    if (digits.size() <= scale) {
        out += "0.";
        out.append(scale - digits.size(), '0');
        out += digits;
        return;
    }
    // Digits "12345" at scale 2 split into 123 and 45; at scale 0 no point is written.
    out.append(digits, 0, digits.size() - scale);
    if (scale > 0) {
        out += '.';
        out.append(digits, digits.size() - scale, scale);
    }
}

void appendReal(std::string& out, TFieldType type, double real) {
    if (std::isnan(real)) {
        out += "NaN";
        return;
    }
    if (std::isinf(real)) {
        out += real < 0 ? "-Infinity" : "Infinity";
        return;
    }
    // Decimals and money are read by their loaders as exact numbers: no
    // exponent, which some of them refuse there.
    TDecimal decimal;
    if ((type == ftBCD || type == ftCurrency) && decimalFromReal(real, decimal)) {
        appendPlainDecimal(out, decimal);
        return;
    }
    // A decimal or money value that decimalFromReal turns down also ends here, so it can still get
    // an exponent, as in 1e+30.
    appendNumber(out, real);
}

// Holds for 0 to 99 only; a value outside gives characters that are not digits.
void appendTwoDigits(std::string& out, int value) {
    out += static_cast<char>('0' + value / 10);
    out += static_cast<char>('0' + value % 10);
}

void appendDate(std::string& out, const TDateParts& date) {
    // Two halves keep the year at four digits: 476 becomes 04 and 76.
    appendTwoDigits(out, date.year / 100);
    appendTwoDigits(out, date.year % 100);
    out += '-';
    appendTwoDigits(out, date.month);
    out += '-';
    appendTwoDigits(out, date.day);
}

void appendTime(std::string& out, const TTimeParts& time) {
    appendTwoDigits(out, time.hour);
    out += ':';
    appendTwoDigits(out, time.minute);
    out += ':';
    appendTwoDigits(out, time.second);
    if (time.millisecond == 0) return;
    std::array<char, 4> fraction{'.', static_cast<char>('0' + time.millisecond / 100),
                                 static_cast<char>('0' + time.millisecond / 10 % 10),
                                 static_cast<char>('0' + time.millisecond % 10)};
    // Trailing zeros go, so 250 ms gives .25 and 5 ms gives .005. The return above for zero
    // guarantees a digit that stops the loop.
    std::size_t length = fraction.size();
    while (fraction[length - 1] == '0') --length;
    out.append(fraction.data(), length);
}

// A date or time text in its field's form, in the one form written; false
// for any other text, which is then written as stored.
bool appendDateTime(std::string& out, TFieldType type, std::string_view text) {
    TDateParts date;
    TTimeParts time;
    switch (type) {
        case ftDate:
            // Parsing comes before any append, so on false out is untouched and the caller can add
            // the raw text.
            if (!parseDate(text, date)) return false;
            appendDate(out, date);
            return true;
        case ftTime:
            if (!parseTime(text, time)) return false;
            appendTime(out, time);
            return true;
        case ftDateTime:
            if (!parseDateTime(text, date, time)) return false;
            appendDate(out, date);
            out += ' ';
            appendTime(out, time);
            return true;
        default:
            return false;
    }
}

}  // namespace

void appendStoredValueText(std::string& out, TFieldType type, const TStoredValue& value) {
    switch (value.kind) {
        case TStoredValue::Kind::Null:
            // Null adds nothing, just as an empty text does; a caller that must tell them apart
            // has to check the kind itself.
            return;
        case TStoredValue::Kind::Integer:
            if (type == ftBoolean)
                out += value.integer != 0 ? '1' : '0';
            else
                appendNumber(out, value.integer);
            return;
        case TStoredValue::Kind::Real:
            appendReal(out, type, value.real);
            return;
        case TStoredValue::Kind::Text:
            // The field's type outranks the storage: text held in a binary field is written as
            // hexadecimal, and a blob in a text field as plain text.
            if (isBinaryKind(type)) break;
            if (!appendDateTime(out, type, value.bytes)) out.append(value.bytes);
            return;
        case TStoredValue::Kind::Blob:
            if (isTextKind(type)) {
                out.append(value.bytes);
                return;
            }
            break;
    }
    // Bytes 0A FF become \x0aff; an empty binary value still leaves \x, which sets it apart from
    // null.
    out += "\\x";
    appendLowerHex(out, value.bytes);
}
