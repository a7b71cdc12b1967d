#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "ground/Wire.h"

// The storage classes of a table file's values, numbered as the file's
// engine numbers them.
namespace StorageClass {
inline constexpr int Integer = 1;
inline constexpr int Real = 2;
inline constexpr int Text = 3;
inline constexpr int Blob = 4;
inline constexpr int Null = 5;
}  // namespace StorageClass

// Set in a value's storage class on the wire when an INTEGER or REAL is
// followed by its text (for a field that reads it as text): every other
// number goes without one.
inline constexpr std::uint8_t kNumberTextFollows = 0x80;

// One value of a record as the reader hands it to the program: its storage
// class as the file gave it, and what a field of its type reads of it.
struct StoredValue {
    int storageClass = StorageClass::Null;
    std::int64_t integer = 0;  // an INTEGER
    double real = 0;           // a REAL
    // A TEXT or BLOB: its bytes. An INTEGER or REAL read by a text field:
    // the file engine's own text of it. A view into the batch the value
    // came in.
    std::string_view bytes;
    // False when the reader could not get the bytes (it ran out of
    // memory): bytes then hold the reason.
    bool readable = true;
};

// Reads a record the reader wrote (writeStoredRow) into values (one per
// column, as many as values holds). Raises MalformedWire.
void readStoredRow(WireDecoder& in, std::span<StoredValue> values);
