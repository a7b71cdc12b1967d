#include "TTable.h"

#include "Exceptions.h"

void TTable::requireClosed() const {
    if (active_) throw EDatabaseError("Cannot perform this operation on an open dataset");
}

void TTable::requireOpen() const {
    if (!active_) throw EDatabaseError("Cannot perform this operation on a closed dataset");
}

void TTable::SetDatabaseName(const std::string& name) {
    requireClosed();
    if (name != databaseName_) fieldDefsUpToDate_ = false;
    databaseName_ = name;
}

void TTable::SetTableName(const std::string& name) {
    requireClosed();
    if (name != tableName_) fieldDefsUpToDate_ = false;
    tableName_ = name;
}

void TTable::UpdateFieldDefs() {
    if (fieldDefsUpToDate_ || active_) return;
    readFieldDefs(fieldDefs_);
    fieldDefsUpToDate_ = true;
}

void TTable::SetActive(bool active) {
    if (active == active_) return;
    if (active) {
        open(nullptr);
    } else {
        // The table counts as closed even when the engine's close fails:
        // nothing more can be read from it either way.
        active_ = false;
        closeTable();
    }
}

std::optional<RowidExtent> TTable::RowidExtentOf() {
    requireClosed();
    return rowidExtent();
}

void TTable::openRange(TFieldDefs&, const RowidRange&) {
    throw EDatabaseError("This table cannot be read over a range of its records");
}

void TTable::OpenRange(const RowidRange& range) {
    requireClosed();
    open(&range);
}

void TTable::open(const RowidRange* range) {
    // Opening reads the definitions again; when it fails they may be half
    // read, so the next refresh must read them anew.
    fieldDefsUpToDate_ = false;
    if (range != nullptr)
        openRange(fieldDefs_, *range);
    else
        openTable(fieldDefs_);
    fieldDefsUpToDate_ = true;
    active_ = true;
}

int TTable::RecordCount() {
    requireOpen();
    return recordCount();
}

bool TTable::Eof() const {
    requireOpen();
    return eof();
}

void TTable::Next() {
    requireOpen();
    next();
}

int TTable::FieldCount() const {
    requireOpen();
    return fieldCount();
}

TField& TTable::Fields(int position) {
    requireOpen();
    return field(position);
}

std::unique_ptr<TRecords> TTable::TakeRecords() {
    requireOpen();
    if (eof()) throw EDatabaseError("Cannot hand out records at the end of a dataset");
    return takeRecords();
}
