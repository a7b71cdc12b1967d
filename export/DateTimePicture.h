#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct FormatSettings;
struct TDateParts;
struct TTimeParts;

// The longest text one picture gives, in bytes; a longer one is cut at the
// last whole character that fits.
inline constexpr std::size_t kMaxPictureText = 256;

// A date and time picture, read once so that many values can be formatted by
// it. The picture is read left to right, letters in any case, a run of one
// letter being one element: d/dd day, ddd/dddd (or longer) day name, m/mm
// month (minutes right after an hour element), mmm/mmmm (or longer) month
// name, y/yy two-digit year, three or more y the four-digit year, h/hh hour,
// n/nn minutes, s/ss seconds, AMPM the settings' AM or PM designator, "/" and
// ":" the settings' date and time separators, text in single or double quotes
// as it stands, anything else itself. With an AMPM element anywhere the hour
// is on a 12-hour clock. Milliseconds never show.
class DateTimePicture {
public:
    explicit DateTimePicture(std::string_view picture);

    // Appends to out the date and time formatted by the picture, at most
    // kMaxPictureText bytes of it. Raises nothing but std::bad_alloc;
    // allocates nothing once out has room for the text.
    void append(std::string& out, const TDateParts& date, const TTimeParts& time,
                const FormatSettings& settings) const;

private:
    enum class Element : std::uint8_t {
        Text,
        Day,
        ShortDayName,
        LongDayName,
        Month,
        ShortMonthName,
        LongMonthName,
        TwoDigitYear,
        FourDigitYear,
        Hour,
        Minute,
        Second,
        AmPm,
        DateSeparator,
        TimeSeparator,
    };

    struct Step {
        Element element;
        // The least number of digits of a number; the repeats of a separator.
        int count = 0;
        // Text: where its bytes lie in text_.
        std::size_t textStart = 0;
        std::size_t textLength = 0;
    };

    std::vector<Step> steps_;
    std::string text_;
    bool twelveHourClock_ = false;
};

// Appends to out the date and time formatted by picture, read as
// DateTimePicture reads it. Raises nothing but std::bad_alloc.
void appendDateTimePicture(std::string& out, std::string_view picture, const TDateParts& date,
                           const TTimeParts& time, const FormatSettings& settings);
