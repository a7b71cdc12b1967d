#pragma once

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string_view>

#include "ground/EngineErrors.h"

struct SqliteCloser {
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};

struct SqliteFinalizer {
    void operator()(sqlite3_stmt* stmt) const noexcept { sqlite3_finalize(stmt); }
};

using SqliteDb = std::unique_ptr<sqlite3, SqliteCloser>;
using SqliteStmt = std::unique_ptr<sqlite3_stmt, SqliteFinalizer>;

// The value at column, whose storage class right after the step was
// storageClass, as UTF-8 text, every byte of it (NUL included); SQLite
// converts the text of a UTF-16 file and its own text of a number. Valid
// until the statement moves on. A NULL value gives an empty text. Gives
// nothing when SQLite gave no text for a value that has one: it ran out of
// memory converting it (its byte count then reads 0, so only the pointer
// tells an empty text from a lost one).
inline std::optional<std::string_view> columnTextOf(sqlite3_stmt* stmt, int column,
                                                    int storageClass) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    if (text == nullptr)
        return storageClass == SQLITE_NULL ? std::optional<std::string_view>(std::string_view())
                                           : std::nullopt;
    return std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
}

// The BLOB at column, every byte of it. Valid until the statement moves on.
// Gives nothing when SQLite gave no bytes for a BLOB that has some: it ran
// out of memory making them.
inline std::optional<std::string_view> columnBlobOf(sqlite3_stmt* stmt, int column) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, column));
    const auto count = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
    if (bytes == nullptr)
        return count == 0 ? std::optional<std::string_view>(std::string_view()) : std::nullopt;
    return std::string_view(bytes, count);
}

// The value at column as columnTextOf gives it, for the engine's reads of a
// table file's own definitions. Raises EDBEngineError TableUnreadable with
// SQLite's text and the file named when SQLite could not give the text.
inline std::string_view columnText(sqlite3_stmt* stmt, int column) {
    if (auto text = columnTextOf(stmt, column, sqlite3_column_type(stmt, column))) return *text;
    sqlite3* db = sqlite3_db_handle(stmt);
    const char* file = sqlite3_db_filename(db, "main");
    raiseEngineError(EngineErrorCode::TableUnreadable,
                     {textEntry(sqlite3_errmsg(db)), contextEntry("Table", file ? file : "")});
}
