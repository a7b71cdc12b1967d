/*
 * Quotes single fields for comma-separated output and counts records in such output by following
 * the quotes. Both sides rest on the same rule: a line break inside a field is always enclosed in
 * quotes, so a line feed outside them ends a record.
 */
#include "CsvQuoting.h"

#include <array>

namespace {

constexpr std::array<bool, 256> kNeedsQuotes = [] {
    std::array<bool, 256> special{};
    for (const unsigned char c : {',', '"', '\r', '\n'}) special[c] = true;
    return special;
}();

bool needsQuotes(std::string_view text, std::string_view nullText) noexcept {
    // With an empty nullText, a null leaves nothing between the commas and an empty value leaves
    // "".
    if (text.empty() || text == nullText) return true;
    for (const char c : text)
        if (kNeedsQuotes[static_cast<unsigned char>(c)]) return true;
    return false;
}

}  // namespace

void appendCsvField(std::string& out, std::string_view text, std::string_view nullText) {
    if (!needsQuotes(text, nullText)) {
        out.append(text);
        return;
    }
    out += '"';
    for (std::size_t at = 0;;) {
        const std::size_t quote = text.find('"', at);
        if (quote == std::string_view::npos) {
            out.append(text.substr(at));
            break;
        }
        // Copies up to and including the quote, then adds its twin: a"b comes out as "a""b".
        out.append(text.substr(at, quote + 1 - at));
        out += '"';
        at = quote + 1;
    }
    out += '"';
}

bool isCsvNullText(std::string_view text) noexcept {
    return text.find_first_of(",\"\r\n") == std::string_view::npos;
}

void CsvRecordCounter::add(std::string_view bytes) noexcept {
    // A doubled quote inside a quoted field turns the state twice: it stays
    // quoted.
    for (const char c : bytes) {
        // quoted_ outlives the call, so a piece may end inside a quoted field.
        if (c == '"')
            quoted_ = !quoted_;
        else if (c == '\n' && !quoted_)
            ++lineEnds_;
    }
}
