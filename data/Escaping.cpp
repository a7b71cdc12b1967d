#include "Escaping.h"

#include <array>

namespace {

// The bytes that are escaped, as a table: find_first_of would search the set
// once for every byte of the text.
constexpr std::array<bool, 256> kSpecial = [] {
    std::array<bool, 256> special{};
    for (const unsigned char c : {'\r', '\n', '\t', '"'}) special[c] = true;
    return special;
}();

std::size_t nextSpecial(std::string_view text, std::size_t from) {
    while (from < text.size() && !kSpecial[static_cast<unsigned char>(text[from])]) ++from;
    return from;
}

}  // namespace

void appendEscaped(std::string& out, std::string_view text) {
    constexpr std::string_view lineBreak = "\\x0D\\x0A";
    // One pass gives the same result as normalising the line breaks to CR LF
    // and then replacing each pair: a CR swallows the LF that follows it.
    // Plain runs are appended whole; most texts hold no special byte at all.
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t special = nextSpecial(text, i);
        if (special == text.size()) {
            out.append(text.substr(i));
            return;
        }
        out.append(text.substr(i, special - i));
        i = special + 1;
        switch (text[special]) {
            case '\r':
                out.append(lineBreak);
                if (i < text.size() && text[i] == '\n') ++i;
                break;
            case '\n':
                out.append(lineBreak);
                break;
            case '\t':
                out.append("\\x09");
                break;
            default:
                out.append("\\x22");
                break;
        }
    }
}

void appendManifestName(std::string& out, std::string_view name) {
    for (const char c : name) {
        switch (c) {
            case '\r':
                out.append("\\x0D");
                break;
            case '\n':
                out.append("\\x0A");
                break;
            case '\t':
                out.append("\\x09");
                break;
            case '"':
                out.append("\\x22");
                break;
            case '\\':
                out.append("\\x5C");
                break;
            default:
                out.push_back(c);
        }
    }
}
