#pragma once

#include <array>
#include <string>
#include <string_view>

// The regional settings that shape the text of numbers, dates and times.
// Default-constructed, it holds the values used when a setting cannot be read.
// Texts are UTF-8; each separator is exactly one character (possibly several
// bytes), which separatorOrDefault enforces for whoever fills the struct.
struct FormatSettings {
    std::string decimalSeparator = ".";
    std::string dateSeparator = "/";
    std::string timeSeparator = ":";
    std::string shortDateFormat = "m/d/yy";
    std::string longTimeFormat = "h:mm:ss AMPM";
    std::string timeAMString = "am";
    std::string timePMString = "pm";
    std::array<std::string, 12> shortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> longMonthNames{"January",   "February", "March",    "April",
                                               "May",       "June",     "July",     "August",
                                               "September", "October",  "November", "December"};
    // Sunday first.
    std::array<std::string, 7> shortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::array<std::string, 7> longDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};
    // A date-time at midnight shows its date only unless this is set.
    bool dateTimeAlwaysWithTime = false;
};

// Settings whose values another program can read without knowing this
// machine's locale: dates "2024-03-07", times "13:05:09" on a 24-hour clock
// with two-digit hours, date-times "2024-03-07 13:05:09" always with their
// time, "." as the decimal separator. Raises nothing but std::bad_alloc.
FormatSettings isoFormatSettings();

// Takes a separator as read from the regional settings (UTF-8) and the
// default for it. Gives the separator when it is exactly one well-formed
// character, else the default: an empty or longer separator counts as
// unreadable. Raises nothing.
std::string separatorOrDefault(std::string_view separator, std::string_view fallback);
