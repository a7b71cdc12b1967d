/*
 * Decodes one record of a batch into values the caller has sized beforehand, one per column.
 */
#include "ground/StoredValue.h"

void readStoredRow(WireDecoder& in, std::vector<StoredValue>& values) {
    for (StoredValue& value : values) {
        // The vector may be reused from record to record: nothing of the last one may remain.
        value = StoredValue{};
        value.storageClass = in.u8();
        switch (value.storageClass) {
            case StorageClass::Null:
                // A NULL is its storage class alone; reading on would take bytes of the next
                // value.
                continue;
            case StorageClass::Integer:
                value.integer = in.i64();
                break;
            case StorageClass::Real:
                value.real = in.f64();
                break;
            case StorageClass::Text:
            case StorageClass::Blob:
                break;
            default:
                throw MalformedWire();
        }
        value.readable = in.u8() != 0;
        value.bytes = in.bytes();
    }
}
