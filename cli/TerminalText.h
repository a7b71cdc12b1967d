#pragma once

#include <string>
#include <string_view>

// text made safe to show on a terminal: every control byte (below 0x20, and
// DEL) and every C1 control character (U+0080 to U+009F, two bytes in UTF-8)
// is written as \xHH per byte (ESC as \x1B), and so is a byte from 0x80 to
// 0x9F that is no part of a UTF-8 character (a Latin-1 terminal obeys it as
// a control: 0x9B as CSI), so a name cannot move the
// cursor, change colours or ring the bell. With keepLineBreaks an LF stays
// an LF, for text whose lines are meant. Every other byte, backslash
// included, is kept. Raises nothing but std::bad_alloc.
std::string terminalText(std::string_view text, bool keepLineBreaks = false);
