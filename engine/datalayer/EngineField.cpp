#include "EngineField.h"

#include <cstdint>
#include <limits>

#include "EngineErrors.h"
#include "SqliteHandles.h"
#include "StoredValueForms.h"

int EngineField::storageClass() const {
    return row_.storageClasses.at(static_cast<std::size_t>(column_));
}

std::string_view EngineField::storedText() const {
    if (auto text = columnTextOf(row_.stmt, column_, storageClass())) return *text;
    raiseUnreadable();
}

std::string_view EngineField::storedBlob() const {
    if (auto bytes = columnBlobOf(row_.stmt, column_)) return *bytes;
    raiseUnreadable();
}

void EngineField::raiseWrongGetter(const char* what) const {
    throw EDatabaseError("Field '" + FieldName() + "' cannot be read as " + what);
}

void EngineField::raiseNotInForm() const {
    raiseEngineError(EngineErrorCode::ValueNotInForm,
                     {contextEntry("Field", FieldName()), contextEntry("Table", row_.tablePath)});
}

void EngineField::raiseUnreadable() const {
    raiseEngineError(EngineErrorCode::ValueUnreadable,
                     {textEntry(sqlite3_errmsg(sqlite3_db_handle(row_.stmt))),
                      contextEntry("Field", FieldName()), contextEntry("Table", row_.tablePath)});
}

void EngineField::raiseOutOfRange() const {
    raiseEngineError(EngineErrorCode::ValueOutOfRange,
                     {contextEntry("Field", FieldName()), contextEntry("Table", row_.tablePath)});
}

bool EngineField::IsNull() const {
    return storageClass() == SQLITE_NULL;
}

std::int64_t EngineField::AsInteger() const {
    std::int64_t low = 0;
    std::int64_t high = 0;
    switch (DataType()) {
        case ftSmallint:
            low = std::numeric_limits<std::int16_t>::min();
            high = std::numeric_limits<std::int16_t>::max();
            break;
        case ftWord:
            high = std::numeric_limits<std::uint16_t>::max();
            break;
        case ftInteger:
        case ftAutoInc:
            low = std::numeric_limits<std::int32_t>::min();
            high = std::numeric_limits<std::int32_t>::max();
            break;
        case ftBoolean:
            low = std::numeric_limits<std::int64_t>::min();
            high = std::numeric_limits<std::int64_t>::max();
            break;
        default:
            raiseWrongGetter("an integer");
    }
    if (IsNull()) return 0;
    if (storageClass() != SQLITE_INTEGER) raiseNotInForm();
    std::int64_t value = sqlite3_column_int64(row_.stmt, column_);
    if (value < low || value > high) raiseOutOfRange();
    return value;
}

double EngineField::AsFloat() const {
    if (DataType() != ftFloat && DataType() != ftCurrency) raiseWrongGetter("a float");
    switch (storageClass()) {
        case SQLITE_NULL:
            return 0;
        case SQLITE_INTEGER:
            return static_cast<double>(sqlite3_column_int64(row_.stmt, column_));
        case SQLITE_FLOAT:
            return sqlite3_column_double(row_.stmt, column_);
        default:
            raiseNotInForm();
    }
}

void EngineField::GetDecimal(TDecimal& out) const {
    if (DataType() != ftBCD) raiseWrongGetter("a decimal");
    switch (storageClass()) {
        case SQLITE_NULL:
            out = TDecimal{};
            return;
        case SQLITE_INTEGER:
            decimalFromInteger(sqlite3_column_int64(row_.stmt, column_), out);
            return;
        case SQLITE_FLOAT:
            if (!decimalFromReal(sqlite3_column_double(row_.stmt, column_), out)) raiseNotInForm();
            return;
        case SQLITE_TEXT:
            if (!parseDecimalText(storedText(), out)) raiseNotInForm();
            return;
        default:
            raiseNotInForm();
    }
}

void EngineField::GetDateTime(TDateParts& date, TTimeParts& time) const {
    const TFieldType type = DataType();
    if (type != ftDate && type != ftTime && type != ftDateTime) raiseWrongGetter("a date or time");
    date = TDateParts{};
    time = TTimeParts{};
    if (IsNull()) return;
    if (storageClass() != SQLITE_TEXT) raiseNotInForm();
    const std::string_view text = storedText();
    const bool ok = type == ftDate   ? parseDate(text, date)
                    : type == ftTime ? parseTime(text, time)
                                     : parseDateTime(text, date, time);
    if (!ok) raiseNotInForm();
}

std::string_view EngineField::AsBytes() const {
    if (DataType() != ftString && DataType() != ftMemo) raiseWrongGetter("bytes");
    switch (storageClass()) {
        case SQLITE_NULL:
            return {};
        case SQLITE_BLOB:
            return storedBlob();
        default:
            // Text, or SQLite's own text of a number.
            return storedText();
    }
}
