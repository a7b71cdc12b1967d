#pragma once

#include <string>
#include <string_view>

struct FormatSettings;
struct TDateParts;
struct TTimeParts;

// The longest text one picture gives, in bytes; a longer one is cut at the
// last whole character that fits.
inline constexpr std::size_t kMaxPictureText = 256;

// Appends to out the date and time formatted by picture. The picture is read
// left to right, letters in any case, a run of one letter being one element:
// d/dd day, ddd/dddd (or longer) day name, m/mm month (minutes right after an
// hour element), mmm/mmmm (or longer) month name, y/yy two-digit year, three
// or more y the four-digit year, h/hh hour, n/nn minutes, s/ss seconds,
// AMPM the settings' AM or PM designator, "/" and ":" the settings' date and
// time separators, text in single or double quotes as it stands, anything
// else itself. With an AMPM element anywhere the hour is on a 12-hour clock.
// Milliseconds never show. Raises nothing; allocates nothing once out has
// room.
void appendDateTimePicture(std::string& out, std::string_view picture, const TDateParts& date,
                           const TTimeParts& time, const FormatSettings& settings);
