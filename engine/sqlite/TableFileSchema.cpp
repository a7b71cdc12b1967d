#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TextCompare.h"
#include "defences/SchemaScreen.h"
#include "ground/EngineErrors.h"
#include "sqlite/DeclaredType.h"
#include "sqlite/SchemaTables.h"
#include "sqlite/TableFile.h"

// What of a table file's schema the engine reads: which table the file
// holds, its statistics, its columns.

namespace {

// The columns of SQLite's schema table.
constexpr std::uint64_t kSchemaColumns = 5;

}  // namespace

SchemaTables TableFile::listTables() const {
    // One plain scan of the schema, without WHERE or ORDER BY, so that no
    // index or statistics of the schema table take part in planning it.
    allowScan(kSchemaColumns);
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(
        db_.get(), "SELECT rowid, type, name, rootpage, sql, tbl_name FROM sqlite_master", -1, &raw,
        nullptr);
    SqliteStmt stmt(raw);
    if (rc != SQLITE_OK) raiseReadError(rc);
    std::vector<std::pair<sqlite3_int64, SchemaTable>> tables;
    std::vector<std::string> virtualTables;
    SchemaTables schema;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        SchemaTable table{.name = std::string(columnText(stmt.get(), 2)),
                          .sql = std::string(columnText(stmt.get(), 4))};
        // SQLite builds whatever an entry's statement makes, whatever its
        // type says: an entry typed as anything else would hide its table
        // from the choice, and let another table's records pass under its
        // name.
        if (!SchemaScreen::entryTypeAgrees(columnText(stmt.get(), 1), table.sql)) raiseDamaged();
        if (SchemaScreen::createdEntryType(table.sql) != "table") continue;
        const bool declaredVirtual = SchemaScreen::declaresVirtualTable(table.sql);
        // A table made from a query runs it as it is read.
        if (!declaredVirtual && !SchemaScreen::declaresPlainTable(table.sql)) raiseDamaged();
        // SQLite makes the table its statement names: an entry naming another
        // would be listed under one name and read under none.
        if (!declaredVirtual &&
            !namesAgree(table.name, std::string(columnText(stmt.get(), 5)), table.sql))
            raiseDamaged();
        table.isVirtual = sqlite3_column_int64(stmt.get(), 3) == 0 || declaredVirtual;
        if (table.isVirtual) virtualTables.push_back(table.name);
        if (equalIgnoringAsciiCase(table.name, "sqlite_stat1")) schema.statisticsSql = table.sql;
        if (table.name.size() >= 7 && equalIgnoringAsciiCase(table.name.substr(0, 7), "sqlite_"))
            continue;
        tables.emplace_back(sqlite3_column_int64(stmt.get(), 0), std::move(table));
    }
    if (rc != SQLITE_DONE) raiseReadError(rc);
    // The tables a virtual table keeps its data in are part of it, not tables
    // of their own.
    std::erase_if(tables, [&](const auto& entry) {
        return std::any_of(virtualTables.begin(), virtualTables.end(),
                           [&](const std::string& owner) {
                               return SchemaScreen::isShadowTableOf(entry.second.name, owner);
                           });
    });
    std::sort(tables.begin(), tables.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& entry : tables) schema.tables.push_back(std::move(entry.second));
    return schema;
}

void TableFile::findTable() {
    const SchemaTables schema = listTables();
    const SchemaTable& chosen = chooseTable(schema.tables, path_);
    // A virtual table's module would run its own code on the file's
    // contents; the engine reads stored records only.
    if (chosen.isVirtual)
        raiseEngineError(EngineErrorCode::NotATableFile, {contextEntry("File", path_)});
    tableName_ = chosen.name;
    tableSql_ = chosen.sql;
    if (schema.statisticsSql) checkStatistics(*schema.statisticsSql);
}

namespace {

bool isReadable(const std::string& name, bool isVirtual) {
    return !isVirtual && name.find('/') == std::string::npos;
}

bool namesAny(const std::vector<std::string>& names, const std::string& name) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& listed) {
        return equalIgnoringAsciiCase(listed, name);
    });
}

}  // namespace

void TableFile::listDatabaseTables() {
    SchemaTables schema = listTables();
    tables_ = std::move(schema.tables);
    std::erase_if(
        tables_, [](const SchemaTable& table) { return !isReadable(table.name, table.isVirtual); });
    if (schema.statisticsSql) unsafeStatistics_ = tablesWithUnsafeStatistics(*schema.statisticsSql);
}

std::vector<std::string> TableFile::readableTables() const {
    std::vector<std::string> names;
    names.reserve(tables_.size());
    for (const SchemaTable& table : tables_) names.push_back(table.name);
    return names;
}

void TableFile::selectTable(const std::string& name) {
    if (equalIgnoringAsciiCase(tableName_, name) && !tableName_.empty()) return;
    const auto chosen = std::find_if(tables_.begin(), tables_.end(), [&](const SchemaTable& table) {
        return equalIgnoringAsciiCase(table.name, name);
    });
    if (chosen == tables_.end())
        raiseEngineError(EngineErrorCode::TableMissing,
                         {contextEntry("Table", name), contextEntry("File", path_)});
    if (namesAny(unsafeStatistics_, name))
        raiseEngineError(EngineErrorCode::TableStatisticsInvalid,
                         {contextEntry("Table", name), contextEntry("File", path_)});
    tableName_ = chosen->name;
    tableSql_ = chosen->sql;
}

bool TableFile::namesAgree(const std::string& name, const std::string& tableName,
                           const std::string& sql) {
    const std::optional<std::string> declared = SchemaScreen::declaredTableName(sql);
    return declared && equalIgnoringAsciiCase(*declared, name) &&
           equalIgnoringAsciiCase(tableName, name);
}

void TableFile::raiseDamaged() const {
    raiseEngineError(EngineErrorCode::TableFileDamaged,
                     {textEntry(sqlite3_errstr(SQLITE_CORRUPT)), contextEntry("File", path_)});
}

void TableFile::checkStatistics(const std::string& statisticsSql) const {
    if (namesAny(tablesWithUnsafeStatistics(statisticsSql), tableName_))
        raiseEngineError(EngineErrorCode::TableStatisticsInvalid, {contextEntry("Table", path_)});
}

std::vector<std::string> TableFile::tablesWithUnsafeStatistics(
    const std::string& statisticsSql) const {
    // Any other shape (a view, a virtual table, a table without rowid) could
    // run code or fault the planner on the very query that checks it.
    if (statisticsSql != SchemaScreen::kStatisticsTableSql)
        raiseEngineError(EngineErrorCode::TableStatisticsInvalid, {contextEntry("Table", path_)});
    allowScan(3);
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db_.get(), "SELECT tbl, stat FROM sqlite_stat1", -1, &raw, nullptr);
    SqliteStmt stmt(raw);
    if (rc != SQLITE_OK) raiseReadError(rc);
    // SQLite reads both as C strings: up to the first NUL.
    auto upToNul = [](std::string_view text) { return text.substr(0, text.find('\0')); };
    std::vector<std::string> unsafe;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        if (!SchemaScreen::statisticsAreSafe(upToNul(columnText(stmt.get(), 1))))
            unsafe.emplace_back(upToNul(columnText(stmt.get(), 0)));
    }
    if (rc != SQLITE_DONE) raiseReadError(rc);
    return unsafe;
}

void TableFile::readFieldDefs(TFieldDefs& defs, std::vector<StoredColumn>& stored) const {
    defs.Clear();
    stored.clear();

    bool autoIncrement = declaresAutoIncrement(tableSql_);

    // PRAGMA takes no parameters; the name goes in as a quoted identifier.
    std::string pragma = "PRAGMA table_info(" + quoteIdentifier(tableName_) + ")";
    allowScan(kSchemaColumns);
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db_.get(), pragma.c_str(), static_cast<int>(pragma.size()), &raw,
                                nullptr);
    SqliteStmt stmt(raw);
    if (rc != SQLITE_OK) raiseReadError(rc);
    struct Column {
        std::string name;
        std::string type;
        int pk;
        bool hasDefault;
    };
    std::vector<Column> columns;
    int keyColumns = 0;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        columns.push_back(Column{
            std::string(columnText(stmt.get(), 1)), std::string(columnText(stmt.get(), 2)),
            sqlite3_column_int(stmt.get(), 5), sqlite3_column_type(stmt.get(), 4) != SQLITE_NULL});
        if (columns.back().pk > 0) ++keyColumns;
    }
    if (rc != SQLITE_DONE) raiseReadError(rc);
    // A table SQLite loaded has a column at least: none means its entry
    // describes no table SQLite holds.
    if (columns.empty()) raiseDamaged();

    for (const Column& column : columns) {
        // AUTOINCREMENT is only allowed on a lone INTEGER PRIMARY KEY.
        bool autoKey = autoIncrement && column.pk > 0 && keyColumns == 1 &&
                       equalIgnoringAsciiCase(column.type, "INTEGER");
        ColumnType type = columnTypeOf(column.type, autoKey);
        defs.Add(column.name, type.dataType, type.size, type.precision);
        stored.push_back(StoredColumn{column.name, column.hasDefault});
    }
}
