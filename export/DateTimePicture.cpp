/*
 * Formats dates and times by a picture in two phases. The constructor reads the picture once into
 * a list of steps, and append walks that list for each value, taking names, separators and
 * designators from the settings passed in. Literal text from the whole picture is pooled in one
 * string that the text steps point into by offset. Since append changes no member, one object
 * serves any number of values.
 */
#include "DateTimePicture.h"

#include "FormatSettings.h"
#include "TField.h"

namespace {

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isAmPmAt(std::string_view picture, std::size_t i) {
    constexpr std::string_view kAmPm = "ampm";
    // Needs i no greater than picture.size(), or the unsigned subtraction wraps; both callers test
    // i against the size first.
    if (picture.size() - i < kAmPm.size()) return false;
    for (std::size_t k = 0; k < kAmPm.size(); ++k) {
        if (lower(picture[i + k]) != kAmPm[k]) return false;
    }
    return true;
}

// Looks ahead over the whole picture, skipping quoted text, because an hour may stand before the
// AMPM that changes its clock. An unclosed quote turns the rest into text, so nothing after it can
// count.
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

// 0 for Sunday.
int dayOfWeek(const TDateParts& date) {
    static constexpr int kMonthOffset[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    int year = date.year;
    // January and February count as the end of the year before, which puts the leap day last. For
    // 29 February 2024 the sum is 2023 + 505 - 20 + 5 + 3 + 29 = 2545, and 2545 % 7 = 4, a
    // Thursday.
    if (date.month < 3) --year;
    return (year + year / 4 - year / 100 + year / 400 + kMonthOffset[(date.month - 1) % 12] +
            date.day) %
           7;
}

// The number in at least minDigits digits; values here are 0..9999.
void appendNumber(std::string& out, int value, int minDigits) {
    // Days, months, hours, minutes and seconds take the short way.
    if (value < 100 && minDigits <= 2) {
        // 7 gives "7" with minDigits 1 and "07" with 2.
        if (value >= 10 || minDigits == 2) out += static_cast<char>('0' + value / 10);
        out += static_cast<char>('0' + value % 10);
        return;
    }
    // Digits are collected last first, padded with zeros and then written backwards: 987 in four
    // digits is stored as 7, 8, 9, 0 and comes out as "0987".
    char digits[8];
    int length = 0;
    do {
        digits[length++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (length < minDigits) digits[length++] = '0';
    while (length > 0) out += digits[--length];
}

const std::string& byIndex(const auto& names, int index) {
    // There is no range check here: day names are indexed 0 to 6 from Sunday, month names 0 to 11,
    // hence the month less one in append.
    return names[static_cast<std::size_t>(index)];
}

}  // namespace

DateTimePicture::DateTimePicture(std::string_view picture)
    : twelveHourClock_(holdsAmPm(picture)) {
    const auto add = [&](Element element, std::size_t count = 0) {
        steps_.push_back({.element = element, .count = static_cast<int>(count)});
    };
    // Neighbouring text becomes one step.
    const auto addText = [&](std::string_view text) {
        // The step keeps an offset and not a view, because text_ may move its bytes as it grows.
        if (steps_.empty() || steps_.back().element != Element::Text)
            steps_.push_back({.element = Element::Text, .textStart = text_.size()});
        text_ += text;
        steps_.back().textLength += text.size();
    };

    // Decides what m means. An hour sets it, separators and literal text leave it alone, and any
    // other element clears it. In "hh:mm mm/dd" the first mm is therefore minutes and the second,
    // with the flag cleared by the first, the month.
    bool afterHour = false;
    std::size_t i = 0;
    while (i < picture.size()) {
        const char c = picture[i];
        if (c == '\'' || c == '"') {
            std::size_t close = picture.find(c, i + 1);
            // Without a closing quote the rest of the picture is text; i then ends past the size
            // and the loop stops.
            if (close == std::string_view::npos) close = picture.size();
            addText(picture.substr(i + 1, close - i - 1));
            i = close + 1;
            continue;
        }
        // Tested before runs are formed, as the letters a and p have no element of their own and
        // would end up as text.
        if (isAmPmAt(picture, i)) {
            add(Element::AmPm);
            afterHour = false;
            i += 4;
            continue;
        }
        const char letter = lower(c);
        // Letters are compared in lower case, so "Dd" is one run of two.
        std::size_t run = 1;
        while (i + run < picture.size() && lower(picture[i + run]) == letter) ++run;
        switch (letter) {
            case 'd':
                if (run <= 2) {
                    add(Element::Day, run);
                } else {
                    add(run == 3 ? Element::ShortDayName : Element::LongDayName);
                }
                break;
            case 'm':
                if (run <= 2) {
                    add(afterHour ? Element::Minute : Element::Month, run);
                } else {
                    add(run == 3 ? Element::ShortMonthName : Element::LongMonthName);
                }
                break;
            case 'y':
                if (run <= 2) {
                    // Even a single y gives two digits: 2005 is written as "05".
                    add(Element::TwoDigitYear, 2);
                } else {
                    add(Element::FourDigitYear, 4);
                }
                break;
            case 'h':
                add(Element::Hour, run >= 2 ? 2 : 1);
                break;
            case 'n':
                add(Element::Minute, run >= 2 ? 2 : 1);
                break;
            case 's':
                add(Element::Second, run >= 2 ? 2 : 1);
                break;
            case '/':
                // A run of separators is kept as one step whose count repeats the settings'
                // separator, so "//" writes it twice.
                add(Element::DateSeparator, run);
                break;
            case ':':
                add(Element::TimeSeparator, run);
                break;
            default:
                // One at a time, so that an AMPM right after it is still seen.
                addText(picture.substr(i, 1));
                run = 1;
                break;
        }
        // Runs after the switch because the m case needs the flag as the elements before it left
        // it.
        if (letter == 'h') {
            afterHour = true;
        } else if (letter == 'd' || letter == 'm' || letter == 'y' || letter == 'n' ||
                   letter == 's') {
            afterHour = false;
        }
        i += run;
    }
}

void DateTimePicture::append(std::string& out, const TDateParts& date, const TTimeParts& time,
                             const FormatSettings& settings) const {
    // out may already hold earlier text; the length limit below counts from here.
    const std::size_t start = out.size();
    for (const Step& step : steps_) {
        switch (step.element) {
            case Element::Text:
                out.append(text_, step.textStart, step.textLength);
                break;
            case Element::Day:
                appendNumber(out, date.day, step.count);
                break;
            case Element::ShortDayName:
                out += byIndex(settings.shortDayNames, dayOfWeek(date));
                break;
            case Element::LongDayName:
                out += byIndex(settings.longDayNames, dayOfWeek(date));
                break;
            case Element::Month:
                appendNumber(out, date.month, step.count);
                break;
            case Element::ShortMonthName:
                out += byIndex(settings.shortMonthNames, date.month - 1);
                break;
            case Element::LongMonthName:
                out += byIndex(settings.longMonthNames, date.month - 1);
                break;
            case Element::TwoDigitYear:
                appendNumber(out, date.year % 100, step.count);
                break;
            case Element::FourDigitYear:
                appendNumber(out, date.year, step.count);
                break;
            case Element::Hour: {
                int hour = time.hour;
                if (twelveHourClock_) {
                    // Hour 0 becomes 12, 12 stays 12 and 13 becomes 1. Only the local copy
                    // changes, as the AmPm step needs the hour on the 24-hour clock.
                    hour %= 12;
                    if (hour == 0) hour = 12;
                }
                appendNumber(out, hour, step.count);
                break;
            }
            case Element::Minute:
                appendNumber(out, time.minute, step.count);
                break;
            case Element::Second:
                appendNumber(out, time.second, step.count);
                break;
            case Element::AmPm:
                out += time.hour < 12 ? settings.timeAMString : settings.timePMString;
                break;
            case Element::DateSeparator:
                for (int k = 0; k < step.count; ++k) out += settings.dateSeparator;
                break;
            case Element::TimeSeparator:
                for (int k = 0; k < step.count; ++k) out += settings.timeSeparator;
                break;
        }
    }
    // Written straight into out, and cut afterwards in the rare case it is
    // too long: a bounded buffer of its own costs every value a copy.
    if (out.size() - start > kMaxPictureText) {
        // out[end] is the first byte to drop. While it is a UTF-8 continuation byte, end moves
        // back, so a character that straddles the limit goes whole: one at bytes 255 to 257 of the
        // text leaves 255 bytes.
        std::size_t end = start + kMaxPictureText;
        while (end > start && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80) --end;
        out.resize(end);
    }
}

void appendDateTimePicture(std::string& out, std::string_view picture, const TDateParts& date,
                           const TTimeParts& time, const FormatSettings& settings) {
    // Reads the picture anew on each call; for many values with one picture, keep a
    // DateTimePicture instead.
    DateTimePicture(picture).append(out, date, time, settings);
}
