#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "TFieldType.h"
#include "TStoredValue.h"

// An exact decimal number: (negative ? -1 : 1) * digits * 10^-scale.
// digits holds decimal digits only (at least one); scale is 0 or more.
struct TDecimal {
    bool negative = false;
    std::string digits = "0";
    int scale = 0;
};

struct TDateParts {
    int year = 0;   // 1..9999
    int month = 0;  // 1..12
    int day = 0;    // 1..31
};

struct TTimeParts {
    int hour = 0;         // 0..23
    int minute = 0;       // 0..59
    int second = 0;       // 0..59
    int millisecond = 0;  // 0..999
};

// The field of an open table at one position: its name, its logical type and
// the current record's value in the typed form of that type. Getters read the
// current record; a stored value not in its type's form, or one the engine
// could not read whole, raises EDBEngineError naming the field and the table.
// A getter that does not belong to the field's type raises EDatabaseError.
// Callers test IsNull() first.
class TField {
public:
    TField(std::string fieldName, TFieldType dataType)
        : fieldName_(std::move(fieldName)), dataType_(dataType) {}
    virtual ~TField() = default;
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    const std::string& FieldName() const noexcept { return fieldName_; }
    TFieldType DataType() const noexcept { return dataType_; }

    virtual bool IsNull() const = 0;

    // ftSmallint, ftInteger, ftWord, ftAutoInc: the value, checked against the
    // type's range. ftBoolean: the stored integer (zero is false).
    virtual std::int64_t AsInteger() const = 0;

    // ftFloat, ftCurrency.
    virtual double AsFloat() const = 0;

    // ftBCD: the stored decimal, exact (never through a double). Fills out so
    // that a caller can reuse its buffer.
    virtual void GetDecimal(TDecimal& out) const = 0;

    // ftDate, ftTime, ftDateTime: the stored date and time of day, read in
    // one go; the parts a type does not hold are left zero.
    virtual void GetDateTime(TDateParts& date, TTimeParts& time) const = 0;

    // ftString, ftMemo: the stored bytes, every one of them (NUL included).
    // The view stays valid until the table moves or closes.
    virtual std::string_view AsBytes() const = 0;

    // Any type: the current record's value as stored, never checked against
    // the type's form (a null included). Raises EDBEngineError naming the
    // field and the table only when the engine could not read the value whole.
    virtual TStoredValue AsStored() const = 0;

private:
    std::string fieldName_;
    TFieldType dataType_;
};
