#pragma once

#include <string>
#include <string_view>

// Appends the escaped form of text to out: every line break (CR LF, a lone
// CR or a lone LF) becomes the eight characters \x0D\x0A, every tab \x09 and
// every double quote \x22; all other bytes, NUL and backslash included, are
// copied as they are. The whole text is escaped, also after a NUL byte.
// Raises nothing but std::bad_alloc.
void appendEscaped(std::string& out, std::string_view text);

// Appends the form a manifest gives a file or table name: every CR, LF, tab,
// double quote and backslash becomes \x and its two hexadecimal digits
// (\x0D, \x0A, \x09, \x22, \x5C), each byte on its own, so that two
// different names never read the same. A name with none of a lone CR or LF
// nor a backslash reads as appendEscaped gives it. Raises nothing but
// std::bad_alloc.
void appendManifestName(std::string& out, std::string_view name);
