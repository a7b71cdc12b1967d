#pragma once

#include <string>
#include <string_view>

#include "FormatSettings.h"

class TField;

// The value text of field's current value under settings: the text that is
// written for it, before any escaping. A null value gives the empty text.
// The result views either scratch (reused by the caller from value to value,
// so no allocation is needed per value) or the field's own bytes; it stays
// valid until scratch is used again or the table moves.
// Raises EOverflow for a decimal that does not fit, and passes the data
// layer's errors through.
std::string_view valueText(const TField& field, const FormatSettings& settings,
                           std::string& scratch);
