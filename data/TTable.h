#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "TFieldDefs.h"
#include "TRecords.h"

class TField;

// Where a table's records lie when they come in rowid order: its first and
// last rowid, the size of its file, and the state of the file they were
// taken from, which every range read over it must still find.
struct RowidExtent {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::uint64_t fileBytes = 0;
    std::string state;
};

// The records whose rowids lie from first to last (both included), read
// from the state extent names; the first of them is the table's record
// number firstRecord (from 1), as a value's error names it.
struct RowidRange {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::string state;
    long long firstRecord = 1;
};

// A table object: names a table of a database, describes its columns and,
// while open (Active), walks its records. The rules every table object
// follows live here; an engine supplies the hooks below.
//
// Names may only change while the table is closed (EDatabaseError otherwise).
// A TableName that differs from the current one (exact comparison) marks the
// definitions out of date; UpdateFieldDefs() reads them only then.
class TTable : public TRecordFields {
public:
    virtual ~TTable() = default;
    TTable(const TTable&) = delete;
    TTable& operator=(const TTable&) = delete;

    const std::string& DatabaseName() const noexcept { return databaseName_; }
    void SetDatabaseName(const std::string& name);

    const std::string& TableName() const noexcept { return tableName_; }
    void SetTableName(const std::string& name);

    // Refreshes FieldDefs from the engine without opening the table, when
    // they are out of date. May ask the session's password prompt. Raises
    // EDBEngineError when the table is gone or cannot be read.
    void UpdateFieldDefs();
    const TFieldDefs& FieldDefs() const noexcept { return fieldDefs_; }

    // Whether the named table's records come in rowid order, when the
    // engine can read them over rowid ranges; nothing when they do not, the
    // table has no record or the engine cannot tell. Needs a closed table.
    // Raises as UpdateFieldDefs.
    std::optional<RowidExtent> RowidExtentOf();

    bool Active() const noexcept { return active_; }
    // Opening reads the definitions again from the open table and stands on
    // the first record (Eof() exactly when there is none). Closing releases
    // the table; the database connection stays with the session.
    void SetActive(bool active);
    // Opens the table as SetActive(true) does, reading only the records of
    // range, in rowid order; closed by SetActive(false). Raises as
    // SetActive, and TableChangedWhileRead when the file is no longer in
    // the range's state.
    void OpenRange(const RowidRange& range);

    // The following need an open table (EDatabaseError otherwise).
    int RecordCount();  // -1 when the engine cannot tell
    bool Eof() const;
    void Next();        // moves one record on, or sets Eof()
    int FieldCount() const;
    TField& Fields(int position) override;  // the field of the definition at position
    // Hands out the current record and those after it that the engine
    // holds at hand, as records of their own (TRecords), and stands on the
    // record after them, or Eof(); needs Eof() false. What reading on
    // meets is raised by the records handed out, after their last, not
    // here. Nothing when the engine hands out no records (then read the
    // table itself).
    std::unique_ptr<TRecords> TakeRecords();

protected:
    TTable() = default;

    // Clears defs and fills them with the named table's columns.
    virtual void readFieldDefs(TFieldDefs& defs) = 0;
    // Opens the named table; afterwards the cursor hooks below serve it.
    virtual void openTable(TFieldDefs& defs) = 0;
    virtual std::optional<RowidExtent> rowidExtent() { return std::nullopt; }
    // Opens the named table over range; only for an engine whose
    // rowidExtent gives one.
    virtual void openRange(TFieldDefs& defs, const RowidRange& range);
    virtual void closeTable() = 0;
    virtual int recordCount() = 0;
    virtual bool eof() const = 0;
    virtual void next() = 0;
    virtual int fieldCount() const = 0;
    virtual TField& field(int position) = 0;
    virtual std::unique_ptr<TRecords> takeRecords() { return nullptr; }

private:
    void requireClosed() const;
    void requireOpen() const;
    // Opens the table over range, or whole when there is none.
    void open(const RowidRange* range);

    std::string databaseName_;
    std::string tableName_;
    TFieldDefs fieldDefs_;
    bool fieldDefsUpToDate_ = false;
    bool active_ = false;
};
