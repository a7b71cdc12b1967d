/*
 * Turns one column of the record held in row_ into the type a caller asks for. value() looks the
 * column up anew on each call, so a field keeps no copy of what it reads. The getters for one kind
 * of type check DataType() first, then NULL, then the storage class, and convert last; AsStored
 * goes by the storage class alone. Errors about a stored value meet in raiseAboutValue, which adds
 * where the value stands.
 */
#include "datalayer/EngineField.h"

#include <charconv>
#include <cstdint>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>

#include "Escaping.h"
#include "StoredValueForms.h"
#include "ground/EngineErrors.h"

const StoredValue& EngineField::value() const {
    // A negative column turns into a huge number here, so the one comparison below refuses it as
    // well as a column past the end.
    const auto at = static_cast<std::size_t>(column_);
    if (at >= row_.values.size())
        throw std::out_of_range("The record has no column " + std::to_string(column_));
    return row_.values[at];
}

EngineField& fieldAt(const std::vector<std::unique_ptr<EngineField>>& fields, int position) {
    if (position < 0 || static_cast<std::size_t>(position) >= fields.size())
        throw EDatabaseError("Field index out of range: " + std::to_string(position));
    return *fields[static_cast<std::size_t>(position)];
}

int EngineField::storageClass() const {
    return value().storageClass;
}

std::string_view EngineField::storedBytes() const {
    // Checked before the bytes are handed out, since those of an unreadable value go into the
    // error as its text and are not the column's content.
    if (!value().readable) raiseUnreadable();
    return value().bytes;
}

void EngineField::raiseWrongGetter(const char* what) const {
    throw EDatabaseError("Field '" + FieldName() + "' cannot be read as " + what);
}

// A user with a million records can find the one that stopped the export
// only by its position and its value; the value is cut, since it may be
// a whole memo, and escaped as the files would hold it.
void EngineField::raiseNotInForm() const {
    constexpr std::size_t shownBytes = 40;
    // Declared outside the branches because stored becomes a view into it and is used after them.
    std::string number;
    std::string_view stored = value().readable ? value().bytes : std::string_view();
    if (storageClass() == StorageClass::Integer) {
        number = std::to_string(value().integer);
        stored = number;
    } else if (storageClass() == StorageClass::Real) {
        // The shortest text that reads back as the same double takes at most 24 characters, so the
        // end pointer is used without a check for failure.
        char shortest[32];
        const auto end = std::to_chars(std::begin(shortest), std::end(shortest), value().real).ptr;
        number.assign(shortest, end);
        stored = number;
    }
    if (stored.size() > shownBytes) {
        // stored[cut] is the first byte left out. If a two-byte character fills bytes 39 and 40,
        // byte 40 is a continuation byte, cut steps back to 39, and the character is dropped
        // whole.
        std::size_t cut = shownBytes;
        // Never half a UTF-8 character.
        while (cut > 0 && (static_cast<unsigned char>(stored[cut]) & 0xC0) == 0x80) --cut;
        stored = stored.substr(0, cut);
    }
    std::string shown;
    appendEscaped(shown, stored);
    raiseAboutValue(
        EngineErrorCode::ValueNotInForm, {},
        {contextEntry("Record", std::to_string(row_.record)), contextEntry("Value", shown)});
}

void EngineField::raiseUnreadable() const {
    raiseAboutValue(EngineErrorCode::ValueUnreadable, {textEntry(std::string(value().bytes))});
}

void EngineField::raiseOutOfRange() const {
    raiseAboutValue(EngineErrorCode::ValueOutOfRange, {});
}

// Puts the entries together in a fixed order: the caller's own, then field, table and file (left
// out when the record has no database path), then those in after.
void EngineField::raiseAboutValue(EngineErrorCode code, std::vector<DBErrorEntry> entries,
                                  std::vector<DBErrorEntry> after) const {
    entries.push_back(contextEntry("Field", FieldName()));
    entries.push_back(contextEntry("Table", row_.tablePath));
    if (!row_.databasePath.empty()) entries.push_back(contextEntry("File", row_.databasePath));
    for (DBErrorEntry& entry : after) entries.push_back(std::move(entry));
    raiseEngineError(code, std::move(entries));
}

bool EngineField::IsNull() const {
    return storageClass() == StorageClass::Null;
}

std::int64_t EngineField::AsInteger() const {
    std::int64_t low = 0;
    std::int64_t high = 0;
    // The type is settled before NULL is looked at, so a wrong getter raises on a NULL too instead
    // of passing for 0.
    switch (DataType()) {
        case ftSmallint:
            low = std::numeric_limits<std::int16_t>::min();
            high = std::numeric_limits<std::int16_t>::max();
            break;
        case ftWord:
            // low stays 0: 65535 passes, while -1 and 65536 are out of range.
            high = std::numeric_limits<std::uint16_t>::max();
            break;
        case ftInteger:
        case ftAutoInc:
            low = std::numeric_limits<std::int32_t>::min();
            high = std::numeric_limits<std::int32_t>::max();
            break;
        case ftBoolean:
            // The whole 64-bit range is let through: a stored 2 comes back as 2, and telling true
            // from false is left to the caller.
            low = std::numeric_limits<std::int64_t>::min();
            high = std::numeric_limits<std::int64_t>::max();
            break;
        default:
            raiseWrongGetter("an integer");
    }
    if (IsNull()) return 0;
    if (storageClass() != StorageClass::Integer) raiseNotInForm();
    const std::int64_t integer = value().integer;
    // Refused, not cut to fit: 40000 raises for ftSmallint, though ftWord takes it.
    if (integer < low || integer > high) raiseOutOfRange();
    return integer;
}

double EngineField::AsFloat() const {
    if (DataType() != ftFloat && DataType() != ftCurrency) raiseWrongGetter("a float");
    switch (storageClass()) {
        case StorageClass::Null:
            return 0;
        case StorageClass::Integer:
            // A double holds whole numbers exactly up to 2^53; beyond that the nearest one is
            // given, so 9007199254740993 becomes 9007199254740992.
            return static_cast<double>(value().integer);
        case StorageClass::Real:
            return value().real;
        default:
            raiseNotInForm();
    }
}

void EngineField::GetDecimal(TDecimal& out) const {
    if (DataType() != ftBCD) raiseWrongGetter("a decimal");
    switch (storageClass()) {
        case StorageClass::Null:
            out = TDecimal{};
            return;
        case StorageClass::Integer:
            decimalFromInteger(value().integer, out);
            return;
        case StorageClass::Real:
            if (!decimalFromReal(value().real, out)) raiseNotInForm();
            return;
        case StorageClass::Text:
            // Text can fail in two ways: storedBytes raises when it is unreadable, and
            // raiseNotInForm when it was read but is no decimal.
            if (!parseDecimalText(storedBytes(), out)) raiseNotInForm();
            return;
        default:
            raiseNotInForm();
    }
}

void EngineField::GetDateTime(TDateParts& date, TTimeParts& time) const {
    const TFieldType type = DataType();
    if (type != ftDate && type != ftTime && type != ftDateTime) raiseWrongGetter("a date or time");
    // Both parts are reset before the value is looked at, so a NULL leaves nothing of an earlier
    // record, and a date alone leaves time at its default.
    date = TDateParts{};
    time = TTimeParts{};
    if (IsNull()) return;
    if (storageClass() != StorageClass::Text) raiseNotInForm();
    const std::string_view text = storedBytes();
    const bool ok = type == ftDate   ? parseDate(text, date)
                    : type == ftTime ? parseTime(text, time)
                                     : parseDateTime(text, date, time);
    if (!ok) raiseNotInForm();
}

// Gives a view, not a copy: it holds only as long as the bytes the record's value points into.
std::string_view EngineField::AsBytes() const {
    if (DataType() != ftString && DataType() != ftMemo) raiseWrongGetter("bytes");
    // A NULL reads as no bytes; a number as SQLite's own text of it.
    return IsNull() ? std::string_view() : storedBytes();
}

TStoredValue EngineField::AsStored() const {
    // DataType() is not asked, so a value that a typed getter refuses as not in form can still be
    // fetched as it is stored. NULL falls to the default branch, and unreadable text or blobs
    // still raise through storedBytes.
    const StoredValue& stored = value();
    switch (stored.storageClass) {
        case StorageClass::Integer:
            return {.kind = TStoredValue::Kind::Integer, .integer = stored.integer};
        case StorageClass::Real:
            return {.kind = TStoredValue::Kind::Real, .real = stored.real};
        case StorageClass::Text:
            return {.kind = TStoredValue::Kind::Text, .bytes = storedBytes()};
        case StorageClass::Blob:
            return {.kind = TStoredValue::Kind::Blob, .bytes = storedBytes()};
        default:
            return {};
    }
}
