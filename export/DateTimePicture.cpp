#include "DateTimePicture.h"

#include "FormatSettings.h"
#include "TField.h"

namespace {

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isAmPmAt(std::string_view picture, std::size_t i) {
    constexpr std::string_view kAmPm = "ampm";
    if (picture.size() - i < kAmPm.size()) return false;
    for (std::size_t k = 0; k < kAmPm.size(); ++k) {
        if (lower(picture[i + k]) != kAmPm[k]) return false;
    }
    return true;
}

bool holdsAmPm(std::string_view picture) {
    for (std::size_t i = 0; i < picture.size(); ++i) {
        const char c = picture[i];
        if (c == '\'' || c == '"') {
            const std::size_t close = picture.find(c, i + 1);
            if (close == std::string_view::npos) return false;
            i = close;
        } else if (isAmPmAt(picture, i)) {
            return true;
        }
    }
    return false;
}

// The number in at least minDigits digits; values here are 0..9999.
void appendNumber(std::string& out, int value, int minDigits) {
    char text[8];
    int length = 0;
    do {
        text[length++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (length < minDigits) text[length++] = '0';
    while (length > 0) out += text[--length];
}

// 0 for Sunday.
int dayOfWeek(const TDateParts& date) {
    static constexpr int kMonthOffset[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    int year = date.year;
    if (date.month < 3) --year;
    return (year + year / 4 - year / 100 + year / 400 + kMonthOffset[(date.month - 1) % 12] +
            date.day) %
           7;
}

const std::string& byIndex(const auto& names, int index) {
    return names[static_cast<std::size_t>(index)];
}

// Cuts out back to start + kMaxPictureText bytes without splitting a UTF-8
// character.
void cutToLimit(std::string& out, std::size_t start) {
    if (out.size() - start <= kMaxPictureText) return;
    std::size_t end = start + kMaxPictureText;
    while (end > start && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80) --end;
    out.resize(end);
}

}  // namespace

void appendDateTimePicture(std::string& out, std::string_view picture, const TDateParts& date,
                           const TTimeParts& time, const FormatSettings& settings) {
    const std::size_t start = out.size();
    const bool twelveHourClock = holdsAmPm(picture);
    bool afterHour = false;

    std::size_t i = 0;
    while (i < picture.size() && out.size() - start <= kMaxPictureText) {
        const char c = picture[i];
        if (c == '\'' || c == '"') {
            std::size_t close = picture.find(c, i + 1);
            if (close == std::string_view::npos) close = picture.size();
            out.append(picture.substr(i + 1, close - i - 1));
            i = close + 1;
            continue;
        }
        if (isAmPmAt(picture, i)) {
            out += time.hour < 12 ? settings.timeAMString : settings.timePMString;
            afterHour = false;
            i += 4;
            continue;
        }
        const char letter = lower(c);
        std::size_t run = 1;
        while (i + run < picture.size() && lower(picture[i + run]) == letter) ++run;
        switch (letter) {
            case 'd':
                if (run <= 2) {
                    appendNumber(out, date.day, static_cast<int>(run));
                } else if (run == 3) {
                    out += byIndex(settings.shortDayNames, dayOfWeek(date));
                } else {
                    out += byIndex(settings.longDayNames, dayOfWeek(date));
                }
                break;
            case 'm':
                if (run <= 2 && afterHour) {
                    appendNumber(out, time.minute, static_cast<int>(run));
                } else if (run <= 2) {
                    appendNumber(out, date.month, static_cast<int>(run));
                } else if (run == 3) {
                    out += byIndex(settings.shortMonthNames, date.month - 1);
                } else {
                    out += byIndex(settings.longMonthNames, date.month - 1);
                }
                break;
            case 'y':
                if (run <= 2) {
                    appendNumber(out, date.year % 100, 2);
                } else {
                    appendNumber(out, date.year, 4);
                }
                break;
            case 'h': {
                int hour = time.hour;
                if (twelveHourClock) {
                    hour %= 12;
                    if (hour == 0) hour = 12;
                }
                appendNumber(out, hour, run >= 2 ? 2 : 1);
                break;
            }
            case 'n':
                appendNumber(out, time.minute, run >= 2 ? 2 : 1);
                break;
            case 's':
                appendNumber(out, time.second, run >= 2 ? 2 : 1);
                break;
            case '/':
                for (std::size_t k = 0; k < run; ++k) out += settings.dateSeparator;
                break;
            case ':':
                for (std::size_t k = 0; k < run; ++k) out += settings.timeSeparator;
                break;
            default:
                // One at a time, so that an AMPM right after it is still seen.
                out += c;
                run = 1;
                break;
        }
        if (letter == 'h') {
            afterHour = true;
        } else if (letter == 'd' || letter == 'm' || letter == 'y' || letter == 'n' ||
                   letter == 's') {
            afterHour = false;
        }
        i += run;
    }
    cutToLimit(out, start);
}
