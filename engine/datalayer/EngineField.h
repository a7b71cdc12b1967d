#pragma once

#include <memory>
#include <vector>

#include "TField.h"
#include "datalayer/RowState.h"
#include "ground/EngineErrors.h"

// The field of an open table at one column: reads the current record's value
// and checks that it is in the storage form of the field's type. Every
// definition gets one, unknown types included, so positions stay aligned.
class EngineField : public TField {
public:
    EngineField(std::string fieldName, TFieldType dataType, const RowState& row, int column)
        : TField(std::move(fieldName), dataType), row_(row), column_(column) {}

    bool IsNull() const override;
    std::int64_t AsInteger() const override;
    double AsFloat() const override;
    void GetDecimal(TDecimal& out) const override;
    void GetDateTime(TDateParts& date, TTimeParts& time) const override;
    std::string_view AsBytes() const override;
    TStoredValue AsStored() const override;

    // The current record's value as the table reader handed it over: its
    // storage class and what SQLite gave of it. Valid until the table moves
    // or closes. Raises std::out_of_range when the record has no such column.
    const StoredValue& storedValue() const { return value(); }

private:
    const StoredValue& value() const;
    int storageClass() const;
    // The stored text or BLOB, or a number's text; raises ValueUnreadable
    // when SQLite could not give it (out of memory), never an empty stand-in.
    std::string_view storedBytes() const;
    [[noreturn]] void raiseWrongGetter(const char* what) const;
    [[noreturn]] void raiseNotInForm() const;
    [[noreturn]] void raiseOutOfRange() const;
    [[noreturn]] void raiseUnreadable() const;
    // Raises code with entries, then the field and its table named, then
    // the entries of after.
    [[noreturn]] void raiseAboutValue(EngineErrorCode code, std::vector<DBErrorEntry> entries,
                                      std::vector<DBErrorEntry> after = {}) const;

    const RowState& row_;
    int column_;
};

// The field at position of fields, as a table's Fields gives it: raises
// EDatabaseError when there is none.
EngineField& fieldAt(const std::vector<std::unique_ptr<EngineField>>& fields, int position);
