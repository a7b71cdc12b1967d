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
    for (std::size_t end = limit; end > 0 && end + 3 >= limit; --end) {
        if (!continues(end)) return end;
    }
    return limit;
}

void appendInteger(std::string& out, std::int64_t value) {
    std::array<char, 24> text;
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value);
    out.append(text.data(), end.ptr);
}

}  // namespace

ValueFormat::ValueFormat(const FormatSettings& settings)
    : settings(settings), shortDate(settings.shortDateFormat), longTime(settings.longTimeFormat) {}

std::string_view valueText(const TField& field, const ValueFormat& format, std::string& scratch) {
    const FormatSettings& settings = format.settings;
    if (field.IsNull()) return {};
    scratch.clear();
    TDateParts date;
    TTimeParts time;
    switch (field.DataType()) {
        case ftString: {
            std::string_view bytes = field.AsBytes();
            bytes = bytes.substr(0, bytes.find('\0'));
            return bytes.substr(0, wholeCharactersWithin(bytes, kMaxStringBytes));
        }
        case ftMemo:
            return field.AsBytes();
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftAutoInc:
            appendInteger(scratch, field.AsInteger());
            return scratch;
        case ftBoolean:
            return field.AsInteger() != 0 ? "True" : "False";
        case ftFloat:
        case ftCurrency:
            appendGeneralNumber(scratch, field.AsFloat(), settings.decimalSeparator);
            return scratch;
        case ftBCD: {
            TDecimal decimal;
            field.GetDecimal(decimal);
            if (!appendDecimalText(scratch, decimal, settings.decimalSeparator)) {
                throw EOverflow("Value of field '" + field.FieldName() + "' is out of range");
            }
            return scratch;
        }
        case ftDate:
            field.GetDateTime(date, time);
            format.shortDate.append(scratch, date, time, settings);
            return scratch;
        case ftTime:
            field.GetDateTime(date, time);
            format.longTime.append(scratch, kTimeOnlyDate, time, settings);
            return scratch;
        case ftDateTime: {
            field.GetDateTime(date, time);
            format.shortDate.append(scratch, date, time, settings);
            if (settings.dateTimeAlwaysWithTime || time.hour != 0 || time.minute != 0 ||
                time.second != 0) {
                scratch += ' ';
                format.longTime.append(scratch, date, time, settings);
            }
            return scratch;
        }
        default:
            throw EDatabaseError("Field '" + field.FieldName() + "' is of a type without a text");
    }
}
