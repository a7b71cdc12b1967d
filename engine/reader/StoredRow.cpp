#include "StoredRow.h"

#include "SqliteHandles.h"

namespace {

bool readsNumbersAsText(TFieldType type) {
    return type == ftString || type == ftMemo;
}

void writeBytes(WireWriter& out, sqlite3_stmt* stmt, std::optional<std::string_view> bytes) {
    out.u8(bytes ? 1 : 0);
    out.bytes(bytes ? *bytes : std::string_view(sqlite3_errmsg(sqlite3_db_handle(stmt))));
}

}  // namespace

void writeStoredRow(WireWriter& out, sqlite3_stmt* stmt, const TFieldDefs& defs) {
    for (int index = 0; index < defs.Count(); ++index) {
        const int storageClass = sqlite3_column_type(stmt, index);
        out.u8(static_cast<std::uint8_t>(storageClass));
        switch (storageClass) {
            case SQLITE_INTEGER:
                out.i64(sqlite3_column_int64(stmt, index));
                break;
            case SQLITE_FLOAT:
                out.f64(sqlite3_column_double(stmt, index));
                break;
            case SQLITE_TEXT:
                writeBytes(out, stmt, columnTextOf(stmt, index, storageClass));
                continue;
            case SQLITE_BLOB:
                writeBytes(out, stmt, columnBlobOf(stmt, index));
                continue;
            default:
                continue;
        }
        // The number goes first: its text is SQLite's conversion of it.
        if (readsNumbersAsText(defs[index].DataType))
            writeBytes(out, stmt, columnTextOf(stmt, index, storageClass));
        else
            writeBytes(out, stmt, std::string_view());
    }
}

void readStoredRow(WireReader& in, std::vector<StoredValue>& values) {
    for (StoredValue& value : values) {
        value = StoredValue{};
        value.storageClass = in.u8();
        switch (value.storageClass) {
            case SQLITE_NULL:
                continue;
            case SQLITE_INTEGER:
                value.integer = in.i64();
                break;
            case SQLITE_FLOAT:
                value.real = in.f64();
                break;
            case SQLITE_TEXT:
            case SQLITE_BLOB:
                break;
            default:
                throw MalformedWire();
        }
        value.readable = in.u8() != 0;
        value.bytes = in.bytes();
    }
}
