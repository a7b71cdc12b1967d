// The date and time picture formatter with a fuzzed picture and fuzzed
// regional settings: never more than its limit, never a crash.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "DateTimePicture.h"
#include "FormatSettings.h"
#include "TField.h"

namespace {

// Month runs from 1 to 12. February has 29 days in 2000, which 400 divides, but 28 in 1900.
int daysIn(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    TDateParts date;
    date.year = input.ConsumeIntegralInRange(1, 9999);
    date.month = input.ConsumeIntegralInRange(1, 12);
    // Drawn after year and month, because they set its upper end; the picture code therefore gets
    // only dates that exist.
    date.day = input.ConsumeIntegralInRange(1, daysIn(date.year, date.month));
    TTimeParts time;
    time.hour = input.ConsumeIntegralInRange(0, 23);
    time.minute = input.ConsumeIntegralInRange(0, 59);
    time.second = input.ConsumeIntegralInRange(0, 59);
    time.millisecond = input.ConsumeIntegralInRange(0, 999);

    FormatSettings settings;
    settings.dateSeparator = input.ConsumeRandomLengthString(8);
    settings.timeSeparator = input.ConsumeRandomLengthString(8);
    settings.timeAMString = input.ConsumeRandomLengthString(16);
    settings.timePMString = input.ConsumeRandomLengthString(16);
    // Only the names of the drawn month are fuzzed, as no other month can be asked for by this
    // date.
    settings.shortMonthNames[date.month - 1] = input.ConsumeRandomLengthString(16);
    settings.longMonthNames[date.month - 1] = input.ConsumeRandomLengthString(32);
    settings.shortDayNames[input.ConsumeIntegralInRange(0, 6)] =
        input.ConsumeRandomLengthString(16);
    settings.longDayNames[input.ConsumeIntegralInRange(0, 6)] = input.ConsumeRandomLengthString(32);
    // Takes all that is left, so it has to come after every other draw.
    const std::string picture = input.ConsumeRemainingBytesAsString();

    // The text already in out shows whether the formatter only appends.
    std::string out = "before";
    appendDateTimePicture(out, picture, date, time, settings);
    // The comparison comes first: if out had shrunk below 6 bytes it would already differ, so the
    // subtraction cannot wrap round.
    if (out.compare(0, 6, "before") != 0 || out.size() - 6 > kMaxPictureText) std::abort();
    return 0;
}
