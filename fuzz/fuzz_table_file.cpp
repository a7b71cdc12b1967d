// A whole table file of mutated bytes, with a journal or write-ahead log of
// mutated bytes beside it or not (TableFileInput.h), exported as the export
// exports it: its field definitions read, and, when it has exported columns,
// opened and walked to its end, every exported field's value text read.
// Each input ends in the engine's or data layer's error or in the last
// record. A table read to its end without an error of the engine (a value
// not in its field's form aside) is then read by SQLite alone
// (PlainTableScan.h), and what the engine read must be what the file holds;
// a difference aborts. The file is read as a database of its own too, each
// of its first tables compared the same way.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Exceptions.h"
#include "FormatSettings.h"
#include "PlainTableScan.h"
#include "TTable.h"
#include "TableFileInput.h"
#include "TableSelection.h"
#include "ValueText.h"
#include "datalayer/EngineField.h"
#include "datalayer/EngineSession.h"
#include "reader/InProcessService.h"
#include "sqlite/DeclaredType.h"
#include "sqlite/SqliteHandles.h"

namespace {

// The alias's data folder, with its configuration beside it, made at the
// first input and removed when the fuzzer ends.
class DataFolder {
public:
    DataFolder() {
        char root[] = "/tmp/vorn-fuzz-table-XXXXXX";
        if (mkdtemp(root) == nullptr) std::abort();
        root_ = root;
        path_ = root_ + "/userdata";
        const std::string config = root_ + "/aliases.ini";
        FILE* file = std::fopen(config.c_str(), "w");
        if (file == nullptr || mkdir(path_.c_str(), 0700) != 0) std::abort();
        // The same file read as a database of its own.
        std::fprintf(file, "[UserData]\nPATH=%s\n[Whole]\nPATH=%s/t.db\n", path_.c_str(),
                     path_.c_str());
        if (std::fclose(file) != 0) std::abort();
        setenv("VORNDB_CONFIG", config.c_str(), 1);
    }
    ~DataFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    const std::string& path() const noexcept { return path_; }

private:
    std::string root_;
    std::string path_;
};

// A value as the engine read it, kept past the record it came from.
struct ReadValue {
    int storageClass;
    std::int64_t integer;
    double real;
    std::string bytes;

    explicit ReadValue(const StoredValue& value)
        : storageClass(value.storageClass),
          integer(value.integer),
          real(value.real),
          bytes(value.bytes) {}
};

// What the engine read of a table it read to its end.
struct EngineReading {
    int fieldCount = 0;
    // The positions of the exported fields, and each one's type.
    std::vector<std::int32_t> columns;
    std::vector<TFieldType> types;
    int recordCount = -1;
    // Each record's values of the exported fields.
    std::vector<std::vector<ReadValue>> records;
};

[[noreturn]] void mismatch(const std::string& what) {
    std::fprintf(stderr, "fuzz_table_file: the engine's reading differs from the file: %s\n",
                 what.c_str());
    std::abort();
}

std::string atRecord(std::size_t record) {
    return " (record " + std::to_string(record + 1) + ")";
}

// Reads table as the export does, keeping each exported value as stored.
// Nothing when a value is one SQLite could not hand over: the export would
// stop there with the engine's error.
std::optional<EngineReading> exportTable(TTable& table) {
    EngineReading reading;
    readExportedColumns(table, reading.columns);
    reading.fieldCount = table.FieldDefs().Count();
    for (std::int32_t column : reading.columns)
        reading.types.push_back(table.FieldDefs()[column].DataType);
    if (reading.columns.empty()) return reading;
    const ValueFormat format{FormatSettings{}};
    std::string scratch;
    table.SetActive(true);
    reading.recordCount = table.RecordCount();
    for (; !table.Eof(); table.Next()) {
        std::vector<ReadValue>& record = reading.records.emplace_back();
        for (std::int32_t column : reading.columns) {
            const auto& field = dynamic_cast<const EngineField&>(table.Fields(column));
            if (!field.storedValue().readable) return std::nullopt;
            record.emplace_back(field.storedValue());
            try {
                valueText(field, format, scratch);
            } catch (const Exception&) {
                // A value not in its field's form ends the export; the walk
                // goes on to reach the rest of the file, and its values are
                // compared all the same.
            }
        }
    }
    table.SetActive(false);
    return reading;
}

// The engine's reading of the table file at name in the alias's folder;
// nothing when the engine raised an error for it.
std::optional<EngineReading> readThroughEngine(const std::string& name) {
    // The reader runs here, where the fuzzer sees into SQLite's work.
    EngineSession session(std::nullopt, startInProcessService);
    try {
        std::vector<std::string> names;
        session.GetTableNames("UserData", "*.db", true, false, names);
        if (names.size() != 1 || names.front() != name) return std::nullopt;
        std::unique_ptr<TTable> table = session.CreateTable();
        table->SetDatabaseName("UserData");
        table->SetTableName(name);
        return exportTable(*table);
    } catch (const Exception&) {
        return std::nullopt;
    }
}

// The engine's readings of the tables of the file read as the database
// file of the alias Whole, by their names, as far as the engine read them
// without an error; the first few tables only.
std::vector<std::pair<std::string, EngineReading>> readAsDatabase() {
    constexpr std::size_t kMostTables = 4;
    std::vector<std::pair<std::string, EngineReading>> readings;
    EngineSession session(std::nullopt, startInProcessService);
    try {
        std::vector<std::string> names;
        session.GetTableNames("Whole", "*", false, false, names);
        if (names.size() > kMostTables) names.resize(kMostTables);
        std::unique_ptr<TTable> table = session.CreateTable();
        table->SetDatabaseName("Whole");
        for (const std::string& name : names) {
            table->SetTableName(name + ".db");
            std::optional<EngineReading> reading = exportTable(*table);
            if (!reading) break;
            readings.emplace_back(name, std::move(*reading));
        }
    } catch (const Exception&) {
    }
    return readings;
}

// Whether stmt's value at column is value, as stored: the same storage class
// and the same number or bytes; a number with SQLite's own text of it when
// the field reads numbers as text. Nothing when SQLite could not hand it over.
std::optional<bool> sameAsStored(const ReadValue& value, TFieldType type, sqlite3_stmt* stmt,
                                 int column) {
    const int storageClass = sqlite3_column_type(stmt, column);
    if (storageClass != value.storageClass) return false;
    std::optional<std::string_view> bytes = std::string_view();
    switch (storageClass) {
        case SQLITE_NULL:
            return true;
        case SQLITE_INTEGER:
            if (sqlite3_column_int64(stmt, column) != value.integer) return false;
            if (type == ftString || type == ftMemo)
                bytes = columnTextOf(stmt, column, storageClass);
            break;
        case SQLITE_FLOAT: {
            const double real = sqlite3_column_double(stmt, column);
            if (std::memcmp(&real, &value.real, sizeof real) != 0) return false;
            if (type == ftString || type == ftMemo)
                bytes = columnTextOf(stmt, column, storageClass);
            break;
        }
        case SQLITE_TEXT:
            bytes = columnTextOf(stmt, column, storageClass);
            break;
        default:
            bytes = columnBlobOf(stmt, column);
    }
    if (!bytes) return std::nullopt;
    return *bytes == value.bytes;
}

// Aborts unless the engine's reading of the table file at path is what
// SQLite alone reads of it; compares nothing when SQLite alone cannot read
// it.
void compareWithFile(const EngineReading& reading, const std::string& path,
                     const std::string& baseName, std::uint64_t size) {
    PlainTableScan file(path, baseName, size);
    if (file.ambiguous())
        mismatch("a table read of several SQLite built, none named after the file");
    if (!file.found()) return;
    const std::vector<std::string>& declared = file.declaredTypes();
    // A table has at least one column, and a field for each.
    if (declared.empty()) mismatch("the table has no columns SQLite knows of");
    if (static_cast<std::size_t>(reading.fieldCount) != declared.size())
        mismatch("not one field for each declared column");
    // Columns of the types exported, and no others, are exported.
    std::vector<std::int32_t> exported;
    for (std::size_t i = 0; i < declared.size(); ++i) {
        if (isExportedType(columnTypeOf(declared[i], false).dataType))
            exported.push_back(static_cast<std::int32_t>(i));
    }
    if (exported != reading.columns) mismatch("not the columns of exported types");
    if (reading.columns.empty()) return;

    std::size_t records = 0;
    for (;;) {
        const PlainTableScan::Step step = file.next();
        if (step == PlainTableScan::Step::Failed) return;
        if (step == PlainTableScan::Step::Done) break;
        if (records == reading.records.size())
            mismatch("a record more in the file" + atRecord(records));
        const std::vector<ReadValue>& record = reading.records[records];
        for (std::size_t i = 0; i < reading.columns.size(); ++i) {
            const std::optional<bool> same =
                sameAsStored(record[i], reading.types[i], file.record(), reading.columns[i]);
            if (!same) return;
            if (!*same)
                mismatch("another value in exported column " + std::to_string(i + 1) +
                         atRecord(records));
        }
        ++records;
    }
    if (records != reading.records.size())
        mismatch(std::to_string(records) + " records in the file, " +
                 std::to_string(reading.records.size()) + " read");
    if (reading.recordCount != -1 && static_cast<std::size_t>(reading.recordCount) != records)
        mismatch("a record count of " + std::to_string(reading.recordCount) + " for " +
                 std::to_string(records) + " records");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const DataFolder folder;
    const std::string name = "t.db";
    const std::string path = folder.path() + "/" + name;
    // A fresh file each time: SQLite must not see what an earlier input
    // left beside it.
    const TableFileInput input = TableFileInput::split(data, size);
    input.writeTo(path);
    if (std::optional<EngineReading> reading = readThroughEngine(name))
        compareWithFile(*reading, path, "t", input.size());
    for (const auto& [table, reading] : readAsDatabase())
        compareWithFile(reading, path, table, input.size());
    return 0;
}
