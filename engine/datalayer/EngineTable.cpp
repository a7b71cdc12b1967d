#include "EngineTable.h"

#include <algorithm>
#include <climits>

#include "EngineErrors.h"
#include "EngineSession.h"

EngineTable::EngineTable(EngineSession& session) : session_(&session) {
    session.tables_.push_back(this);
}

EngineTable::~EngineTable() {
    release();
    if (session_ != nullptr) {
        auto& tables = session_->tables_;
        tables.erase(std::remove(tables.begin(), tables.end(), this), tables.end());
    }
}

void EngineTable::release() noexcept {
    releaseHandles();
    keys_.clear();
}

void EngineTable::releaseHandles() noexcept {
    fields_.clear();
    stmt_.reset();
    file_.reset();
    row_ = RowState{};
    eof_ = true;
    recordCount_.reset();
}

void EngineTable::detachFromSession() noexcept {
    release();
    session_ = nullptr;
}

EngineSession& EngineTable::session() const {
    if (session_ == nullptr) throw EDatabaseError("The table's session no longer exists");
    return *session_;
}

void EngineTable::requireHandles() const {
    if (!stmt_) throw EDatabaseError("The table was closed when its session stopped");
}

std::string EngineTable::tablePath() {
    const AliasConfig& alias = session().connect(DatabaseName());
    const std::string& name = TableName();
    // A table is a file of the alias's own folder, never one elsewhere.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        raiseEngineError(EngineErrorCode::InvalidTableName, {contextEntry("Table", name)});
    return alias.path + "/" + name;
}

void EngineTable::readFieldDefs(TFieldDefs& defs) {
    releaseHandles();
    std::string path = tablePath();
    auto file = std::make_unique<TableFile>(path, session(), keys_, session().interruptHook_);
    std::vector<std::string> columnNames;
    file->readFieldDefs(defs, columnNames);
    // Opening the table next reads it through this same connection: a table
    // file costs one open, one judgement of its schema, one password check.
    file_ = std::move(file);
}

void EngineTable::openTable(TFieldDefs& defs) {
    std::string path = tablePath();
    std::unique_ptr<TableFile> file = std::move(file_);
    releaseHandles();
    if (!file || file->path() != path || !file->stillAtPath())
        file = std::make_unique<TableFile>(path, session(), keys_, session().interruptHook_);
    std::vector<std::string> columnNames;
    file->readFieldDefs(defs, columnNames);

    std::string select = "SELECT ";
    for (std::size_t i = 0; i < columnNames.size(); ++i)
        select += (i > 0 ? ", " : "") + TableFile::quoteIdentifier(columnNames[i]);
    select += " FROM " + TableFile::quoteIdentifier(file->tableName());
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(file->handle(), select.c_str(), static_cast<int>(select.size()),
                                &raw, nullptr);
    SqliteStmt stmt(raw);
    if (rc != SQLITE_OK) file->raiseReadError(rc);
    file->allowScan(columnNames.size());

    file_ = std::move(file);
    stmt_ = std::move(stmt);
    row_.stmt = stmt_.get();
    row_.tablePath = path;
    row_.storageClasses.assign(columnNames.size(), SQLITE_NULL);
    for (int position = 0; position < defs.Count(); ++position)
        fields_.push_back(std::make_unique<EngineField>(defs[position].Name,
                                                        defs[position].DataType, row_, position));
    try {
        step();
    } catch (...) {
        releaseHandles();
        throw;
    }
}

void EngineTable::step() {
    int rc = sqlite3_step(stmt_.get());
    if (rc == SQLITE_ROW) {
        eof_ = false;
        for (std::size_t i = 0; i < row_.storageClasses.size(); ++i)
            row_.storageClasses[i] = sqlite3_column_type(stmt_.get(), static_cast<int>(i));
        return;
    }
    eof_ = true;
    if (rc != SQLITE_DONE) file_->raiseReadError(rc);
}

void EngineTable::closeTable() {
    releaseHandles();
}

int EngineTable::recordCount() {
    requireHandles();
    if (recordCount_) return *recordCount_;
    // Without a WHERE clause SQLite counts the b-tree's pages in one
    // instruction, which nothing can stop; with one, it steps record by
    // record.
    std::string count =
        "SELECT count(*) FROM " + TableFile::quoteIdentifier(file_->tableName()) + " WHERE 1";
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(file_->handle(), count.c_str(), static_cast<int>(count.size()),
                                &raw, nullptr);
    SqliteStmt stmt(raw);
    if (rc != SQLITE_OK) file_->raiseReadError(rc);
    // The records' scan may be under way: the budget must still cover it.
    file_->allowScan(row_.storageClasses.size());
    rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_ROW) file_->raiseReadError(rc);
    sqlite3_int64 records = sqlite3_column_int64(stmt.get(), 0);
    recordCount_ = records > INT_MAX ? -1 : static_cast<int>(records);
    return *recordCount_;
}

bool EngineTable::eof() const {
    return eof_;
}

void EngineTable::next() {
    requireHandles();
    if (!eof_) step();
}

int EngineTable::fieldCount() const {
    return static_cast<int>(fields_.size());
}

TField& EngineTable::field(int position) {
    if (position < 0 || position >= fieldCount())
        throw EDatabaseError("Field index out of range: " + std::to_string(position));
    return *fields_[static_cast<std::size_t>(position)];
}
