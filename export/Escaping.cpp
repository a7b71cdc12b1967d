#include "Escaping.h"

void appendEscaped(std::string& out, std::string_view text) {
    constexpr std::string_view lineBreak = "\\x0D\\x0A";
    // One pass gives the same result as normalising the line breaks to CR LF
    // and then replacing each pair: a CR swallows the LF that follows it.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '\r':
                out.append(lineBreak);
                if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
                break;
            case '\n':
                out.append(lineBreak);
                break;
            case '\t':
                out.append("\\x09");
                break;
            case '"':
                out.append("\\x22");
                break;
            default:
                out.push_back(c);
        }
    }
}
