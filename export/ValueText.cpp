/*
 * Turns a field's current value into text by its data type. Text fields are viewed in place, cut
 * by the string rules, while the other types are formatted from the settings and the pictures held
 * in ValueFormat. valueText deals with nulls and picks between the field's own bytes and the
 * scratch buffer; appendValueText does the formatting for both ways in.
 */
#include "ValueText.h"

#include <array>
#include <charconv>

#include "DateTimePicture.h"
#include "DecimalText.h"
#include "Exceptions.h"
#include "GeneralNumberFormat.h"
#include "TField.h"

namespace {

constexpr std::size_t kMaxStringBytes = 8192;

// The date a time of day carries when a picture asks for date elements: the
// calendar's day zero.
constexpr TDateParts kTimeOnlyDate{1899, 12, 30};

// The length of the longest start of text that holds at most limit bytes and
// does not end inside a UTF-8 character. Bytes that cannot belong to one
// character (more than three continuation bytes) are cut at limit.
std::size_t wholeCharactersWithin(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    const auto continues = [&](std::size_t i) {
        return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
    };
    // text[end] is the first byte dropped, so a cut is good when that byte does not continue a
    // character. At most four positions are tried, limit down to limit - 3. With limit 8192 and a
    // two-byte character at 8191 and 8192, byte 8192 continues it and byte 8191 starts it, so 8191
    // bytes are kept.
    for (std::size_t end = limit; end > 0 && end + 3 >= limit; --end) {
        if (!continues(end)) return end;
    }
    return limit;
}

void appendInteger(std::string& out, std::int64_t value) {
    // The longest 64-bit value, -9223372036854775808, takes 20 characters, so to_chars cannot run
    // out of room and its error code needs no check.
    std::array<char, 24> text;
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value);
    out.append(text.data(), end.ptr);
}

}  // namespace

ValueFormat::ValueFormat(const FormatSettings& settings)
    : settings(settings), shortDate(settings.shortDateFormat), longTime(settings.longTimeFormat) {}

std::string_view textFieldBytes(const TField& field) {
    std::string_view bytes = field.AsBytes();
    if (field.DataType() == ftMemo) return bytes;
    // Without a NUL, find gives npos and substr keeps everything. Cutting here first means that
    // bytes after a NUL do not count towards the limit.
    bytes = bytes.substr(0, bytes.find('\0'));
    return bytes.substr(0, wholeCharactersWithin(bytes, kMaxStringBytes));
}

void appendValueText(std::string& out, const TField& field, const ValueFormat& format) {
    const FormatSettings& settings = format.settings;
    TDateParts date;
    TTimeParts time;
    switch (field.DataType()) {
        case ftString:
        case ftMemo:
            out.append(textFieldBytes(field));
            return;
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftAutoInc:
            appendInteger(out, field.AsInteger());
            return;
        case ftBoolean:
            out.append(field.AsInteger() != 0 ? "True" : "False");
            return;
        case ftFloat:
        case ftCurrency:
            appendGeneralNumber(out, field.AsFloat(), settings.decimalSeparator);
            return;
        case ftBCD: {
            TDecimal decimal;
            field.GetDecimal(decimal);
            if (!appendDecimalText(out, decimal, settings.decimalSeparator)) {
                throw EOverflow("Value of field '" + field.FieldName() + "' is out of range");
            }
            return;
        }
        case ftDate:
            field.GetDateTime(date, time);
            format.shortDate.append(out, date, time, settings);
            return;
        case ftTime:
            field.GetDateTime(date, time);
            format.longTime.append(out, kTimeOnlyDate, time, settings);
            return;
        case ftDateTime: {
            field.GetDateTime(date, time);
            format.shortDate.append(out, date, time, settings);
            // Midnight is written as the date alone unless the setting asks for the time.
            // Milliseconds are not looked at, so 00:00:00.500 counts as midnight too.
            if (settings.dateTimeAlwaysWithTime || time.hour != 0 || time.minute != 0 ||
                time.second != 0) {
                out += ' ';
                format.longTime.append(out, date, time, settings);
            }
            return;
        }
        default:
            throw EDatabaseError("Field '" + field.FieldName() + "' is of a type without a text");
    }
}

std::string_view valueText(const TField& field, const ValueFormat& format, std::string& scratch) {
    if (field.IsNull()) return {};
    const TFieldType type = field.DataType();
    // Text is returned without a copy and leaves scratch untouched.
    if (type == ftString || type == ftMemo) return textFieldBytes(field);
    scratch.clear();
    appendValueText(scratch, field, format);
    return scratch;
}
