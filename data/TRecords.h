#pragma once

class TField;

// The fields of one record, read value by value: an open table's current
// record, or that of records handed off the table (TRecords).
class TRecordFields {
public:
    // The field of the definition at position, reading the current record.
    virtual TField& Fields(int position) = 0;

protected:
    TRecordFields() = default;
    ~TRecordFields() = default;
};

// Records an open table handed out (TTable::TakeRecords), walked as a
// cursor of their own: by any one thread at a time, beside the table's.
// They stand on their first record at first; their fields read as the
// table's would, naming each record by its number in the table.
class TRecords : public TRecordFields {
public:
    virtual ~TRecords() = default;
    TRecords(const TRecords&) = delete;
    TRecords& operator=(const TRecords&) = delete;

    virtual bool Eof() const = 0;
    // Moves one record on, or sets Eof(); after the last record raises
    // what the table met reading beyond it, once, as the table's Next
    // would have.
    virtual void Next() = 0;

protected:
    TRecords() = default;
};
