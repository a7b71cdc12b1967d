#include "Escaping.h"

namespace {

constexpr std::string_view kSpecial("\r\n\t\"", 4);

}  // namespace

void appendEscaped(std::string& out, std::string_view text) {
    constexpr std::string_view lineBreak = "\\x0D\\x0A";
    // One pass gives the same result as normalising the line breaks to CR LF
    // and then replacing each pair: a CR swallows the LF that follows it.
    // Plain runs are appended whole; most texts hold no special byte at all.
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t special = text.find_first_of(kSpecial, i);
        if (special == std::string_view::npos) {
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
