#pragma once

#include <optional>
#include <string>
#include <string_view>

// Checks on a table file's schema and statistics that keep a hostile file
// from reaching faults of the SQLite library the engine reads it with.
namespace SchemaScreen {

// Whether the CREATE statement sql makes a virtual table: its first two
// words (comments and blanks skipped, letter case ignored) are CREATE VIRTUAL.
bool declaresVirtualTable(std::string_view sql);

// Whether the CREATE statement sql makes a table of its own columns: CREATE
// [TEMP] TABLE [IF NOT EXISTS] name ( ... ), not a view, a virtual table, a
// table made from a query or any other statement.
bool declaresPlainTable(std::string_view sql);

// The name of the table a CREATE TABLE statement makes, unquoted as SQLite
// reads it (the last part of a schema-qualified name); nothing when sql is
// no CREATE TABLE statement. SQLite makes the table its statement names,
// whatever name the schema entry holding it gives.
std::optional<std::string> declaredTableName(std::string_view sql);

// The type SQLite's schema gives the object the CREATE statement sql makes
// ("table" for CREATE [TEMP] TABLE and CREATE VIRTUAL TABLE, "index",
// "view", "trigger"); nothing when sql makes none of them. SQLite builds that
// object whatever type the entry holding sql says.
std::optional<std::string_view> createdEntryType(std::string_view sql);

// Whether a schema entry's type column agrees with its statement sql: it is
// one of SQLite's entry types (ASCII letter case ignored, as SQLite compares
// it), that of the object sql makes, and "table" only when sql makes a table.
bool entryTypeAgrees(std::string_view type, std::string_view sql);

// Whether name is a table a virtual table named owner keeps its data in
// ("<owner>_…", ASCII letter case ignored).
bool isShadowTableOf(std::string_view name, std::string_view owner);

// The exact statement SQLite creates its statistics table with.
constexpr std::string_view kStatisticsTableSql = "CREATE TABLE sqlite_stat1(tbl,idx,stat)";

// Whether a statistics entry (a row's stat text) is safe to plan with: every
// "sz=" figure in it must be a plain decimal number from 2 to 2147483647.
// SQLite reads a row size below 2 (or one it cannot read) as zero and later
// divides by it.
bool statisticsAreSafe(std::string_view stat);

// What a schema entry's SQL text would do to SQLite as it loads the schema.
enum class EntryVerdict {
    Sound,     // no entry, or a CREATE statement SQLite loads safely
    Faulting,  // a table created AS SELECT: SQLite faults parsing it
    Unknown,   // anything else, which only SQLite can judge
};
EntryVerdict judgeSchemaEntry(std::string_view sql);

}  // namespace SchemaScreen
