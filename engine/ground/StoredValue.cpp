/*
 * Decodes a record value by value, each led by a mark byte that holds its storage class and, in
 * the top bit, whether a number's text follows. The caller's values may still hold an earlier
 * record, so every path that completes a value sets all of its fields.
 */
#include "ground/StoredValue.h"

void readStoredRow(WireDecoder& in, std::span<StoredValue> values) {
    for (StoredValue& value : values) {
        // Only what the storage class leaves unset is cleared: a record is
        // read for every line, and most of its values are numbers.
        const std::uint8_t mark = in.u8();
        // A mark of 0x81 is an Integer (1) followed by its text; 0x01 is the same without one.
        const bool textFollows = (mark & kNumberTextFollows) != 0;
        value.storageClass = mark & ~kNumberTextFollows;
        switch (value.storageClass) {
            case StorageClass::Null:
                if (textFollows) throw MalformedWire();
                value.integer = 0;
                value.real = 0;
                value.bytes = {};
                value.readable = true;
                continue;
            case StorageClass::Integer:
                value.integer = in.i64();
                value.real = 0;
                break;
            case StorageClass::Real:
                value.real = in.f64();
                value.integer = 0;
                break;
            case StorageClass::Text:
            case StorageClass::Blob:
                if (textFollows) throw MalformedWire();
                value.integer = 0;
                value.real = 0;
                break;
            default:
                throw MalformedWire();
        }
        // A plain number is complete here. Text, blobs and numbers with their text go on to the
        // readable byte and the bytes.
        if (!textFollows && (value.storageClass == StorageClass::Integer ||
                             value.storageClass == StorageClass::Real)) {
            value.bytes = {};
            value.readable = true;
            continue;
        }
        value.readable = in.u8() != 0;
        value.bytes = in.bytes();
    }
}
