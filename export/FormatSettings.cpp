/*
 * Fills and checks format settings: a separator is measured by its UTF-8 lead byte and replaced by
 * the fallback unless its size and continuation bytes agree.
 */
#include "FormatSettings.h"

namespace {

// The length of the UTF-8 sequence that starts with lead, 0 when lead cannot
// start one.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    // C0 and C1 could only start overlong forms, and bytes above F4 would pass the last Unicode
    // code point.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

}  // namespace

std::string separatorOrDefault(std::string_view separator, std::string_view fallback) {
    if (separator.empty()) return std::string(fallback);
    const std::size_t length = sequenceLength(static_cast<unsigned char>(separator[0]));
    // "," has length 1 and size 1 and goes on; ", " has size 2 and gives the fallback.
    if (length == 0 || length != separator.size()) return std::string(fallback);
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(separator[i]) & 0xC0) != 0x80) {
            return std::string(fallback);
        }
    }
    return std::string(separator);
}

FormatSettings isoFormatSettings() {
    // Month names, day names and the AM and PM texts keep their defaults.
    FormatSettings settings;
    settings.decimalSeparator = ".";
    settings.dateSeparator = "-";
    settings.timeSeparator = ":";
    settings.shortDateFormat = "yyyy-mm-dd";
    settings.longTimeFormat = "hh:nn:ss";
    settings.dateTimeAlwaysWithTime = true;
    return settings;
}
