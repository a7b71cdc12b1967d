/*
 * Copies text byte by byte, writing control characters as visible hex escapes. Single-byte
 * controls are tested first, then the two-byte C1 pairs; what is left passes through, so other
 * UTF-8 characters stay whole.
 */
#include "TerminalText.h"

namespace {

void appendEscapedByte(std::string& out, unsigned char byte) {
    constexpr const char* kDigits = "0123456789ABCDEF";
    out += "\\x";
    // High half first: 0x1B gives digits 1 and B.
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

bool isControl(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F;
}

// The lead byte of U+0080 to U+009F, which some terminals obey as controls.
bool startsC1Control(std::string_view text, std::size_t at) {
    return static_cast<unsigned char>(text[at]) == 0xC2 && at + 1 < text.size() &&
           static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
           static_cast<unsigned char>(text[at + 1]) <= 0x9F;
}

}  // namespace

std::string terminalText(std::string_view text, bool keepLineBreaks) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (keepLineBreaks && byte == '\n') {
            out += '\n';
        } else if (isControl(byte)) {
            appendEscapedByte(out, byte);
        } else if (startsC1Control(text, at)) {
            appendEscapedByte(out, byte);
            // Steps onto the second byte here so that the loop does not visit it again: C2 9B
            // becomes \xC2\x9B.
            appendEscapedByte(out, static_cast<unsigned char>(text[++at]));
        } else {
            out += text[at];
        }
    }
    return out;
}
