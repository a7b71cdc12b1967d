#pragma once

#include <cstdint>
#include <string_view>

// A field's value as the table file stores it, whatever the field's type: its
// storage class and what that class holds. A value outside its type's form
// reads here as it is stored, where the typed getters of TField refuse it.
struct TStoredValue {
    enum class Kind : std::uint8_t { Null, Integer, Real, Text, Blob };
    Kind kind = Kind::Null;
    std::int64_t integer = 0;  // an Integer
    double real = 0;           // a Real
    // A Text's bytes (UTF-8, any byte allowed) or a Blob's. A view that
    // stays valid until the table moves or closes.
    std::string_view bytes = {};
};
