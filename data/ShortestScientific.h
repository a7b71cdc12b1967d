#pragma once

#include <charconv>
#include <cstdint>

// Writes value into [first, last) exactly as std::to_chars(first, last, value,
// std::chars_format::scientific) does: the shortest digits that read back as
// value, in the form "-d.ddde+xx". Most values a table holds are short
// decimals (prices, amounts, measures), whose digits come straight from an
// integer here, far cheaper than the general search; any other value takes
// std::to_chars itself. Gives what std::to_chars gives, errc::value_too_large
// included when the range is too short.
std::to_chars_result shortestScientific(char* first, char* last, double value) noexcept;

// The decimal of fewest places that reads back as magnitude (finite, > 0),
// as its digits and places (magnitude == digits / 10^places), when it has at
// most 7 places and digits below 2^52: true then. digits may end in one
// zero more than the decimal needs while places > 0. False for any other
// magnitude, which only the general search can give.
bool shortDecimal(double magnitude, std::uint64_t& digits, int& places) noexcept;
