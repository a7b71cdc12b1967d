#pragma once

#include <string>
#include <string_view>

#include "DateTimePicture.h"
#include "FormatSettings.h"

class TField;

// The settings values are written by, with their date and time pictures read
// once for all the values of a run rather than once for each.
struct ValueFormat {
    explicit ValueFormat(const FormatSettings& settings);

    // Const: the pictures are read from the settings and must not drift apart.
    const FormatSettings settings;
    const DateTimePicture shortDate;
    const DateTimePicture longTime;
};

// The value text of field's current value under format: the text that is
// written for it, before any escaping. A null value gives the empty text.
// The result views either scratch (reused by the caller from value to value,
// so no allocation is needed per value) or the field's own bytes; it stays
// valid until scratch is used again or the table moves.
// Raises EOverflow "Value of field '<name>' is out of range" for a decimal
// whose count of ten-thousandths does not fit into 64 bits, EDatabaseError for
// a field of a type outside the exported set, and passes the data layer's
// errors through.
std::string_view valueText(const TField& field, const ValueFormat& format, std::string& scratch);

// Appends valueText's text of field's current value under format to out,
// with no copy in between: numbers, dates and times are formatted straight
// into out. The value must not be null (the caller has asked IsNull once
// already). Raises as valueText does; out may then hold part of the text.
void appendValueText(std::string& out, const TField& field, const ValueFormat& format);

// The text of an ftString or ftMemo field's current value (not null) as
// valueText gives it: a memo's bytes whole, a string's up to its first NUL
// and at most 8192 bytes, never ending inside a UTF-8 character. The view
// stays valid until the table moves. Passes the data layer's errors through.
std::string_view textFieldBytes(const TField& field);
