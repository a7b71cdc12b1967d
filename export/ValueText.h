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
