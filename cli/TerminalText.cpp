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

// The length of the well-formed UTF-8 character of two or more bytes at
// at, or 0 when none starts there.
std::size_t characterAt(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    if (length == 0 || at + length > text.size()) return 0;
    for (std::size_t next = at + 1; next < at + length; ++next)
        if ((static_cast<unsigned char>(text[next]) & 0xC0) != 0x80) return 0;
    return length;
}

// A byte from 0x80 to 0x9F outside a UTF-8 character: a terminal that reads
// bytes as Latin-1 obeys it as a control (0x9B begins an escape sequence).
bool isStrayC1Byte(unsigned char byte) {
    return byte >= 0x80 && byte <= 0x9F;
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
            appendEscapedByte(out, static_cast<unsigned char>(text[++at]));
        } else if (const std::size_t length = byte >= 0x80 ? characterAt(text, at) : 0;
                   length > 0) {
            out.append(text.substr(at, length));
            at += length - 1;
        } else if (isStrayC1Byte(byte)) {
            appendEscapedByte(out, byte);
        } else {
            out += text[at];
        }
    }
    return out;
}
