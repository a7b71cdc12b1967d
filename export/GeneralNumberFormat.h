#pragma once

#include <string>
#include <string_view>

// Appends value to out in the general number format with at most 15
// significant digits: plain notation for magnitudes from 1E-4 to below 1E15
// (after rounding), scientific ("1.5E-7", "1E15") outside it; no thousands
// separators, no plus signs, no trailing zeros. Zero (also negative zero)
// gives "0", infinities "INF" and "-INF", not-a-number "NAN". Raises nothing
// and allocates nothing once out has room.
void appendGeneralNumber(std::string& out, double value, std::string_view decimalSeparator);
