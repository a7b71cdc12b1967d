/*
 * Encodes the statement's current row column by column: a byte for the storage class, then the
 * value in the form that class calls for. Text and blobs share one helper, and so does the text
 * that follows some numbers. Along the way it adds up the bytes that count towards the record's
 * own payload, which writeBatch passes to its bounds.
 */
#include "reader/StoredRow.h"

#include "sqlite/SqliteHandles.h"

// SQLite's class codes are written out as they are, so they must equal the ones StorageClass
// names.
static_assert(StorageClass::Integer == SQLITE_INTEGER && StorageClass::Real == SQLITE_FLOAT &&
              StorageClass::Text == SQLITE_TEXT && StorageClass::Blob == SQLITE_BLOB &&
              StorageClass::Null == SQLITE_NULL);

namespace {

bool readsNumbersAsText(TFieldType type) {
    return type == ftString || type == ftMemo;
}

// Writes bytes, or SQLite's reason when it could not give them; gives how
// many bytes of the value were written.
std::uint64_t writeBytes(WireEncoder& out, sqlite3_stmt* stmt,
                         std::optional<std::string_view> bytes) {
    // The leading byte tells a value (1) from an error message (0); a message counts as no
    // payload.
    out.u8(bytes ? 1 : 0);
    out.bytes(bytes ? *bytes : std::string_view(sqlite3_errmsg(sqlite3_db_handle(stmt))));
    return bytes ? bytes->size() : 0;
}

}  // namespace

std::uint64_t writeStoredRow(WireEncoder& out, sqlite3_stmt* stmt, const TFieldDefs& defs,
                             std::span<const TableFile::StoredColumn> columns) {
    std::uint64_t payload = 0;
    // A column past the end of columns counts as stored in the cell, so with the default empty
    // span all text and blobs count.
    const auto inCell = [&](int index) {
        return static_cast<std::size_t>(index) >= columns.size() ||
               !columns[static_cast<std::size_t>(index)].hasDefault;
    };
    for (int index = 0; index < defs.Count(); ++index) {
        // Read before any text is fetched, since SQLite leaves the column's type undefined after a
        // conversion.
        const int storageClass = sqlite3_column_type(stmt, index);
        const bool number = storageClass == SQLITE_INTEGER || storageClass == SQLITE_FLOAT;
        const bool withText = number && readsNumbersAsText(defs[index].DataType);
        // An integer 7 in an ftString column gets the flag here, then goes out as the number, a 1
        // and the text "7", adding nothing to payload.
        out.u8(static_cast<std::uint8_t>(storageClass | (withText ? kNumberTextFollows : 0)));
        switch (storageClass) {
            case SQLITE_INTEGER:
                out.i64(sqlite3_column_int64(stmt, index));
                break;
            case SQLITE_FLOAT:
                out.f64(sqlite3_column_double(stmt, index));
                break;
            case SQLITE_TEXT: {
                const std::uint64_t bytes =
                    writeBytes(out, stmt, columnTextOf(stmt, index, storageClass));
                if (inCell(index)) payload += bytes;
                continue;
            }
            case SQLITE_BLOB: {
                const std::uint64_t bytes = writeBytes(out, stmt, columnBlobOf(stmt, index));
                if (inCell(index)) payload += bytes;
                continue;
            }
            default:
                // A null is its class byte alone.
                continue;
        }
        // The number goes first: its text is SQLite's conversion of it.
        if (withText) writeBytes(out, stmt, columnTextOf(stmt, index, storageClass));
    }
    return payload;
}
