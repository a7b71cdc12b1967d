// The decoders of stored values: whatever the text, a value they accept is
// in its type's range, and an accepted decimal holds digits only.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "StoredValueForms.h"

namespace {

// Checks each part on its own: the day's limit is 31 whatever the month, so 31 April would pass
// here.
void requireDate(const TDateParts& date) {
    if (date.year < 1 || date.year > 9999 || date.month < 1 || date.month > 12 || date.day < 1 ||
        date.day > 31)
        std::abort();
}

// A decoder that accepts a leap second, such as 23:59:60, aborts the run.
void requireTime(const TTimeParts& time) {
    if (time.hour < 0 || time.hour > 23 || time.minute < 0 || time.minute > 59 || time.second < 0 ||
        time.second > 59 || time.millisecond < 0 || time.millisecond > 999)
        std::abort();
}

// Zero needs at least one digit, as empty digits abort. The scale has no upper bound here.
void requireDecimal(const TDecimal& decimal) {
    if (decimal.digits.empty() || decimal.scale < 0) std::abort();
    for (char c : decimal.digits)
        if (c < '0' || c > '9') std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const double real = input.ConsumeFloatingPoint<double>();
    const auto integer = input.ConsumeIntegral<std::int64_t>();
    // Taken last because it uses up the input; the numbers before it come off the end, so the text
    // is the leading bytes.
    const std::string text = input.ConsumeRemainingBytesAsString();

    TDecimal decimal;
    if (parseDecimalText(text, decimal)) requireDecimal(decimal);
    if (decimalFromReal(real, decimal)) requireDecimal(decimal);
    // Has no refusal to test: every 64-bit integer, the lowest included, must give a valid
    // decimal.
    decimalFromInteger(integer, decimal);
    requireDecimal(decimal);

    TDateParts date;
    TTimeParts time;
    if (parseDate(text, date)) requireDate(date);
    if (parseTime(text, time)) requireTime(time);
    if (parseDateTime(text, date, time)) {
        requireDate(date);
        requireTime(time);
    }
    return 0;
}
