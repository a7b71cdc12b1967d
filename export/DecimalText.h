#pragma once

#include <string>
#include <string_view>

struct TDecimal;

// Appends the exact decimal value to out in plain decimal notation with at
// most four decimals: rounded to the nearest ten-thousandth, a value exactly
// halfway going to the even count; "-" only for a negative rounded value, at
// least one integer digit, the decimal separator and the decimals with their
// trailing zeros dropped only when the fraction is not zero.
// Gives false, and leaves out as it was, when the count of ten-thousandths
// does not fit into a signed 64-bit integer. Raises nothing.
bool appendDecimalText(std::string& out, const TDecimal& value, std::string_view decimalSeparator);
