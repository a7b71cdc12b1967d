#include "RegionalSettings.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "LongTimeFormat.h"

namespace {

// One piece of a format in Qt's format language: a run of a format letter
// (element), or one literal character, noting whether it stood in quotes.
struct QtFormatItem {
    bool element = false;
    char32_t character = 0;
    int run = 0;
    bool quoted = false;
};

// Splits format into items; letters holds the format letters of interest,
// every other character is literal. '' stands for one quote, inside quoted
// text and outside it.
std::vector<QtFormatItem> parseQtFormat(const QString& format, std::u32string_view letters) {
    const QList<uint> text = format.toUcs4();
    std::vector<QtFormatItem> items;
    bool inQuotes = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto c = static_cast<char32_t>(text[i]);
        if (c == U'\'') {
            if (i + 1 < text.size() && text[i + 1] == U'\'') {
                items.push_back({false, U'\'', 1, inQuotes});
                ++i;
            } else {
                inQuotes = !inQuotes;
            }
            continue;
        }
        if (!inQuotes && letters.find(c) != std::u32string_view::npos) {
            int run = 1;
            while (i + run < text.size() && text[i + run] == static_cast<uint>(c)) ++run;
            items.push_back({true, c, run, false});
            i += run - 1;
            continue;
        }
        items.push_back({false, c, 1, inQuotes});
    }
    return items;
}

// The first punctuation or symbol character that stands unquoted between two
// elements, as UTF-8; empty when there is none. Blanks and direction marks
// around a separator are passed over.
std::string separatorBetweenElements(const std::vector<QtFormatItem>& items) {
    bool seenElement = false;
    std::string candidate;
    for (const QtFormatItem& item : items) {
        if (item.element) {
            if (!candidate.empty()) return candidate;
            seenElement = true;
        } else if (seenElement && candidate.empty() && !item.quoted &&
                   (QChar::isPunct(item.character) || QChar::isSymbol(item.character))) {
            candidate = QString::fromUcs4(&item.character, 1).toStdString();
        }
    }
    return {};
}

constexpr std::u32string_view kQtDateLetters = U"dMy";
constexpr std::u32string_view kQtTimeLetters = U"hHmsaApPt";

bool isAsciiLetter(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

void appendQuotedCharacter(std::string& out, char32_t c, char& openQuote) {
    const char wanted = c == U'"' ? '\'' : '"';
    if (openQuote != wanted) {
        if (openQuote != 0) out += openQuote;
        out += wanted;
        openQuote = wanted;
    }
    out += QString::fromUcs4(&c, 1).toStdString();
}

void closeQuote(std::string& out, char& openQuote) {
    if (openQuote != 0) out += openQuote;
    openQuote = 0;
}

struct TimeSettings {
    bool hourLeadingZero = false;
    bool twelveHourClock = true;
    bool markerBeforeHour = false;
};

TimeSettings timeSettingsFromQtFormat(const std::vector<QtFormatItem>& items) {
    std::ptrdiff_t hourAt = -1;
    std::ptrdiff_t markerAt = -1;
    bool leadingZero = false;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const QtFormatItem& item = items[i];
        if (!item.element) continue;
        const auto at = static_cast<std::ptrdiff_t>(i);
        if ((item.character == U'h' || item.character == U'H') && hourAt < 0) {
            hourAt = at;
            leadingZero = item.run >= 2;
        } else if ((item.character == U'a' || item.character == U'A') && markerAt < 0) {
            markerAt = at;
        }
    }
    if (hourAt < 0) return {};
    return {leadingZero, markerAt >= 0, markerAt >= 0 && markerAt < hourAt};
}

std::string utf8OrDefault(const QString& text, const std::string& fallback) {
    return text.isEmpty() ? fallback : text.toStdString();
}

}  // namespace

std::string datePictureFromQtFormat(const QString& format) {
    std::string picture;
    char openQuote = 0;
    char32_t lastElement = 0;
    for (const QtFormatItem& item : parseQtFormat(format, kQtDateLetters)) {
        if (!item.element) {
            const char32_t c = item.character;
            if (isAsciiLetter(c) || c == U'"' || c == U'\'' ||
                (item.quoted && (c == U'/' || c == U':'))) {
                appendQuotedCharacter(picture, c, openQuote);
            } else {
                closeQuote(picture, openQuote);
                picture += QString::fromUcs4(&c, 1).toStdString();
            }
            lastElement = 0;
            continue;
        }
        // Qt reads a long run as a series of elements (yyyyy is yyyy then a
        // literal y); the picture would read it as one, so keep them apart.
        const char letter = item.character == U'M' ? 'm' : static_cast<char>(item.character);
        int left = item.run;
        while (left > 0) {
            int take = std::min(left, 4);
            if (item.character == U'y' && take < 4) take = take >= 2 ? 2 : 0;
            if (take == 0) {
                appendQuotedCharacter(picture, U'y', openQuote);
                lastElement = 0;
                --left;
                continue;
            }
            closeQuote(picture, openQuote);
            if (lastElement == item.character) picture += "\"\"";
            picture.append(static_cast<std::size_t>(take), letter);
            lastElement = item.character;
            left -= take;
        }
    }
    closeQuote(picture, openQuote);
    return picture;
}

FormatSettings readRegionalSettings(const QLocale& locale) {
    FormatSettings settings;

    settings.decimalSeparator =
        separatorOrDefault(locale.decimalPoint().toStdString(), settings.decimalSeparator);

    const QString dateFormat = locale.dateFormat(QLocale::ShortFormat);
    const std::string datePicture = datePictureFromQtFormat(dateFormat);
    if (!datePicture.empty()) settings.shortDateFormat = datePicture;
    settings.dateSeparator =
        separatorOrDefault(separatorBetweenElements(parseQtFormat(dateFormat, kQtDateLetters)),
                           settings.dateSeparator);

    // Some locales write the long time with words between the elements
    // ("h시 m분"); their short time format still shows the separator.
    const std::vector<QtFormatItem> longTime =
        parseQtFormat(locale.timeFormat(QLocale::LongFormat), kQtTimeLetters);
    std::string timeSeparator = separatorBetweenElements(longTime);
    if (timeSeparator.empty()) {
        timeSeparator = separatorBetweenElements(
            parseQtFormat(locale.timeFormat(QLocale::ShortFormat), kQtTimeLetters));
    }
    settings.timeSeparator = separatorOrDefault(timeSeparator, settings.timeSeparator);
    const TimeSettings time = timeSettingsFromQtFormat(longTime);
    settings.longTimeFormat =
        buildLongTimeFormat(time.hourLeadingZero, time.twelveHourClock, time.markerBeforeHour);

    settings.timeAMString = utf8OrDefault(locale.amText(), settings.timeAMString);
    settings.timePMString = utf8OrDefault(locale.pmText(), settings.timePMString);

    for (int month = 1; month <= 12; ++month) {
        const auto i = static_cast<std::size_t>(month - 1);
        settings.shortMonthNames[i] = utf8OrDefault(locale.monthName(month, QLocale::ShortFormat),
                                                    settings.shortMonthNames[i]);
        settings.longMonthNames[i] =
            utf8OrDefault(locale.monthName(month, QLocale::LongFormat), settings.longMonthNames[i]);
    }
    // Qt counts the days from Monday (1) to Sunday (7); the settings from Sunday.
    for (int day = 0; day < 7; ++day) {
        const auto i = static_cast<std::size_t>(day);
        const int qtDay = day == 0 ? 7 : day;
        settings.shortDayNames[i] =
            utf8OrDefault(locale.dayName(qtDay, QLocale::ShortFormat), settings.shortDayNames[i]);
        settings.longDayNames[i] =
            utf8OrDefault(locale.dayName(qtDay, QLocale::LongFormat), settings.longDayNames[i]);
    }
    return settings;
}
