#pragma once

#include <string>

#include "TFieldType.h"
#include "TStoredValue.h"

// Appends to out the text of value, stored in a field of type, as it is
// written for other programs to load: exact, whatever the locale, never
// rounded or cut. value must not be null. By storage class:
//   Integer  in full, 64 bits; in an ftBoolean field 1 or 0
//   Real     the shortest text that reads back as the same double,
//            "Infinity", "-Infinity", "NaN"; in an ftBCD or ftCurrency
//            field without an exponent (every digit spelt out)
//   Text     its bytes; in an ftDate, ftTime or ftDateTime field, when in
//            the field's form, YYYY-MM-DD, HH:MM:SS[.f], YYYY-MM-DD
//            HH:MM:SS[.f] (seconds always, the fraction without trailing
//            zeros, a blank between date and time)
//   Blob     "\x" and two lower-case hexadecimal digits per byte; in a text
//            field (ftString, ftMemo and the like) its bytes
// A Text in a field of a binary kind (ftBytes, ftBlob, ftGraphic ...) is
// written as a Blob. Raises nothing but std::bad_alloc.
void appendStoredValueText(std::string& out, TFieldType type, const TStoredValue& value);
