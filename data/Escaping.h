#pragma once

#include <string>
#include <string_view>

// Appends the escaped form of text to out: every line break (CR LF, a lone
// CR or a lone LF) becomes the eight characters \x0D\x0A, every tab \x09 and
// every double quote \x22; all other bytes, NUL and backslash included, are
// copied as they are. The whole text is escaped, also after a NUL byte.
// Raises nothing but std::bad_alloc.
void appendEscaped(std::string& out, std::string_view text);
