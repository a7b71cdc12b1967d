#pragma once

#include <cstdint>
#include <string_view>

#include "TField.h"

// The accepted storage forms of values, read into their typed form. Each
// returns false (leaving out in an unspecified state) when text is not in
// the form.

// A decimal number: optional sign, digits, optionally a point and digits.
bool parseDecimalText(std::string_view text, TDecimal& out);
// The exact decimal of an integer.
void decimalFromInteger(std::int64_t value, TDecimal& out);
// The shortest decimal that reads back as value; false for infinities and NaN.
bool decimalFromReal(double value, TDecimal& out);
// YYYY-MM-DD, a real calendar day of the years 1 to 9999.
bool parseDate(std::string_view text, TDateParts& out);
// HH:MM, HH:MM:SS or HH:MM:SS.fff.
bool parseTime(std::string_view text, TTimeParts& out);
// A date, a blank or "T", and a time.
bool parseDateTime(std::string_view text, TDateParts& date, TTimeParts& time);
