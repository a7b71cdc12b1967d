#include "TableFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "DeclaredType.h"
#include "EngineErrors.h"
#include "ReadOnlyVfs.h"
#include "SchemaScreen.h"
#include "Secret.h"
#include "StoredSchema.h"
#include "TextCompare.h"
#include "UntrustedConnection.h"

namespace {

// The columns of SQLite's schema table.
constexpr std::uint64_t kSchemaColumns = 5;
constexpr int kOpenFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
// The key (or the plain header) is only checked when the first page is read;
// SQLite then parses every schema entry.
constexpr const char* kLoadSchema = "SELECT count(*) FROM sqlite_master";

}  // namespace

std::string TableFile::quoteIdentifier(const std::string& name) {
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    return quoted + "\"";
}

TableFile::TableFile(TableFiles files, const std::vector<Secret>& passwords, DerivedKeys& keys)
    : path_(std::move(files.path)) {
    TableFileProbe probe = probeTableFile(std::move(files.file), files.openError);
    if (probe.kind == TableFileProbe::Kind::Missing)
        raiseEngineError(EngineErrorCode::TableMissing, {contextEntry("Table", path_)});
    if (probe.kind == TableFileProbe::Kind::NotTable)
        raiseEngineError(EngineErrorCode::NotATableFile, {contextEntry("File", path_)});
    fd_ = std::move(probe.fd);
    stamp_ = probe.stamp;
    // The files SQLite keeps beside a table file (its journal, its log) lie
    // beside the file itself, not beside a link that names it.
    filePath_ = std::move(files.realPath);
    if (filePath_.empty())
        raiseEngineError(EngineErrorCode::TableUnreadable,
                         {textEntry(std::strerror(ENOENT)), contextEntry("Table", path_)});
    journal_ = std::move(files.journal);
    log_ = std::move(files.log);
    siblings_.emplace(filePath_, fd_.get(), journal_.get(), log_.get());

    if (probe.kind == TableFileProbe::Kind::Plain) {
        if (std::optional<OpenFailure> failed = tryOpen(std::nullopt)) raiseOpenError(*failed);
    } else {
        openEncrypted(passwords, keys, probe.salt);
    }
    findTable();
}

bool TableFile::isFileAt(int fd) const noexcept {
    struct stat info {};
    return fd >= 0 && fstat(fd, &info) == 0 && stampOf(info).isSameFileAs(stamp_);
}

namespace {

// Whether fd is open on a file holding any bytes.
bool holdsBytes(const UniqueFd& fd) noexcept {
    struct stat info {};
    return fd.get() >= 0 && fstat(fd.get(), &info) == 0 && info.st_size > 0;
}

}  // namespace

void TableFile::openEncrypted(const std::vector<Secret>& passwords, DerivedKeys& keys,
                              const DerivedKeys::Salt& salt) {
    for (const Secret& password : passwords) {
        std::string_view secret(password);
        if (secret.empty()) continue;
        for (CipherFormat format : readableCipherFormats()) {
            const std::string_view key =
                unreadableOnFailure([&] { return keys.keyFor(salt, format, secret); });
            std::optional<OpenFailure> failed = tryOpen(Keying{key, format});
            if (!failed) return;
            // Only a wrong key reads as "not a database"; anything else
            // fails the same whatever the password.
            if (failed->rc != SQLITE_NOTADB) raiseOpenError(*failed);
        }
    }
    raiseEngineError(EngineErrorCode::InsufficientRights, {contextEntry("Table", path_)});
}

std::optional<TableFile::OpenFailure> TableFile::tryOpen(const std::optional<Keying>& keying) {
    db_.reset();
    pinnedRead_.reset();
    schemaPages_ = PinnedBytes();
    ReadOnlyVfs::clearLogRequest(filePath_);
    const std::string uri = ReadOnlyVfs::uriFor(filePath_, fd_.get(), immutable_);
    // Some schema entries (a table created AS SELECT, in any entry) fault
    // older SQLite while it parses them, at the first statement of any kind.
    // A plain file's schema is judged from its pages, and SQLite is then
    // given those pages as judged, whatever the file holds by the time it
    // reads them. One that cannot be judged so (encrypted, or only SQLite can
    // follow its pages) SQLite loads as it is: a fault then ends the table
    // reader this runs in, and the program reports the file as damaged.
    if (!keying && judgeStoredSchema() == SchemaScreen::EntryVerdict::Faulting)
        return failure(SQLITE_CORRUPT);
    if (!schemaPages_.empty()) pinnedRead_.emplace(fd_.get(), schemaPages_);

    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(uri.c_str(), &raw, kOpenFlags, vfsName());
    SqliteDb db(raw);
    if (rc != SQLITE_OK) return failure(rc);
    prepareUntrustedConnection(db.get(), stamp_.size);
    watch_.watch(db.get());
    watch_.allowSchemaLoad(stamp_.size);
    if (keying) {
        rc = applyKey(db.get(), keying->key, keying->format);
        if (rc != SQLITE_OK) return failure(rc);
    }
    // Every statement on the file from here on reads the one snapshot the
    // schema is loaded from, under one shared lock taken once: reading the
    // schema's version, which needs no schema, takes it.
    rc = sqlite3_exec(db.get(), "BEGIN; PRAGMA schema_version", nullptr, nullptr, nullptr);
    // Under the lock a writer can no longer change the file: it must still
    // hold the schema's pages as given, or a writer changed it in between.
    if (rc == SQLITE_OK && !schemaPages_.stillIn(fd_.get())) return failure(SQLITE_BUSY);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db.get(), kLoadSchema, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK && !immutable_ && ReadOnlyVfs::logRequested(filePath_)) {
        db.reset();
        return tryOpenWithoutLog(keying);
    }
    if (rc != SQLITE_OK) return OpenFailure{rc, sqlite3_errmsg(db.get())};
    db_ = std::move(db);
    noteOpenedState();
    return std::nullopt;
}

void TableFile::noteOpenedState() {
    // Under the shared lock a writer that honours it can change the file no
    // more; what changed before is the state the records are read from.
    struct stat info {};
    if (fstat(fd_.get(), &info) == 0) stamp_ = stampOf(info);
    header_.fill('\0');
    [[maybe_unused]] const ssize_t read = pread(fd_.get(), header_.data(), header_.size(), 0);
}

bool TableFile::changedSinceOpened() const noexcept {
    struct stat info {};
    if (fstat(fd_.get(), &info) != 0 || stampOf(info) != stamp_) return true;
    std::array<char, 100> header{};
    if (pread(fd_.get(), header.data(), header.size(), 0) < 0 || header != header_) return true;
    // Read without its log, the file holds every record only while the log
    // stays empty: a writer that opened the table since keeps its changes
    // there, and moves them into the file, unlocked, when it checkpoints.
    return immutable_ && holdsBytes(log_);
}

void TableFile::raiseChanged() const {
    raiseEngineError(EngineErrorCode::TableChangedWhileRead, {contextEntry("File", path_)});
}

std::optional<TableFile::OpenFailure> TableFile::tryOpenWithoutLog(
    const std::optional<Keying>& keying) {
    // A file in WAL mode wants its log and an index beside it, which a
    // reader must not create. With the log empty or gone, the file alone
    // holds every record.
    requireNoPendingLog();
    immutable_ = true;
    return tryOpen(keying);
}

TableFile::OpenFailure TableFile::failure(int rc) {
    return OpenFailure{rc, sqlite3_errstr(rc)};
}

const char* TableFile::vfsName() const {
    return unreadableOnFailure([] { return ReadOnlyVfs::name(); });
}

SchemaScreen::EntryVerdict TableFile::judgeStoredSchema() {
    // SQLite would first play back what a journal beside the file holds.
    if (holdsBytes(journal_)) return SchemaScreen::EntryVerdict::Unknown;
    StoredSchemaSql schema = readStoredSchemaSql(fd_.get());
    if (schema.outcome == StoredSchemaSql::Outcome::Malformed)
        return SchemaScreen::EntryVerdict::Faulting;
    if (schema.outcome == StoredSchemaSql::Outcome::Unfollowable)
        return SchemaScreen::EntryVerdict::Unknown;
    schemaPages_ = std::move(schema.pages);
    auto verdict = SchemaScreen::EntryVerdict::Sound;
    for (const std::string& sql : schema.sql) {
        SchemaScreen::EntryVerdict entry = SchemaScreen::judgeSchemaEntry(sql);
        if (entry == SchemaScreen::EntryVerdict::Faulting) return entry;
        if (entry == SchemaScreen::EntryVerdict::Unknown) verdict = entry;
    }
    return verdict;
}

void TableFile::requireNoPendingLog() const {
    if (holdsBytes(log_))
        raiseEngineError(EngineErrorCode::TableChangesPending, {contextEntry("File", path_)});
}

void TableFile::raiseOpenError(const OpenFailure& failure) const {
    switch (failure.rc & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            // Another program is writing the file: it is in use, not damaged.
        case SQLITE_CANTOPEN:
            // The file exists (it is open already): SQLite could not open it
            // as asked, which says nothing of its contents.
            raiseEngineError(EngineErrorCode::TableUnreadable,
                             {textEntry(failure.reason), contextEntry("Table", path_)});
        case SQLITE_READONLY:
            // SQLite would first roll back a transaction left in the file's
            // journal by a writer still at work or stopped mid-way.
            raiseEngineError(EngineErrorCode::TableUnreadable,
                             {textEntry("the table is being written: a transaction in its "
                                        "journal is not finished"),
                              contextEntry("Table", path_)});
        case SQLITE_INTERRUPT:
            // Stopped by its watch: it ran past anything the file can hold.
            raiseDamaged();
        default:
            raiseEngineError(EngineErrorCode::TableFileDamaged,
                             {textEntry(failure.reason), contextEntry("File", path_)});
    }
}

void TableFile::raiseUnreadable(const char* reason) const {
    raiseEngineError(EngineErrorCode::TableUnreadable,
                     {textEntry(reason), contextEntry("Table", path_)});
}

void TableFile::raiseReadError(int rc) const {
    // A value larger than the file holds is made of pages that loop; a
    // statement its watch stopped ran past anything the file can hold.
    if (rc == SQLITE_TOOBIG || rc == SQLITE_INTERRUPT) rc = SQLITE_CORRUPT;
    bool damaged = rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB;
    raiseEngineError(
        damaged ? EngineErrorCode::TableFileDamaged : EngineErrorCode::TableUnreadable,
        {textEntry(sqlite3_errstr(rc)), contextEntry(damaged ? "File" : "Table", path_)});
}

void TableFile::findTable() {
    // One plain scan of the schema, without WHERE or ORDER BY, so that no
    // index or statistics of the schema table take part in planning it.
    allowScan(kSchemaColumns);
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(
        db_.get(), "SELECT rowid, type, name, rootpage, sql, tbl_name FROM sqlite_master", -1, &raw,
        nullptr);
    SqliteStmt stmt(raw);
    if (rc != SQLITE_OK) raiseReadError(rc);
    struct Entry {
        sqlite3_int64 rowid;
        std::string name;
        std::string sql;
        bool isVirtual;
    };
    std::vector<Entry> tables;
    std::vector<std::string> virtualTables;
    std::optional<std::string> statisticsSql;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        if (columnText(stmt.get(), 1) != "table") continue;
        Entry entry{sqlite3_column_int64(stmt.get(), 0), std::string(columnText(stmt.get(), 2)),
                    std::string(columnText(stmt.get(), 4)), false};
        const bool declaredVirtual = SchemaScreen::declaresVirtualTable(entry.sql);
        // SQLite makes whatever the entry's statement says, whatever its
        // type: a view under a table's name would run its query here.
        if (!declaredVirtual && !SchemaScreen::declaresPlainTable(entry.sql)) raiseDamaged();
        // SQLite makes the table its statement names: an entry naming another
        // would be listed under one name and read under none.
        if (!declaredVirtual &&
            !namesAgree(entry.name, std::string(columnText(stmt.get(), 5)), entry.sql))
            raiseDamaged();
        entry.isVirtual = sqlite3_column_int64(stmt.get(), 3) == 0 || declaredVirtual;
        if (entry.isVirtual) virtualTables.push_back(entry.name);
        if (equalIgnoringAsciiCase(entry.name, "sqlite_stat1")) statisticsSql = entry.sql;
        if (entry.name.size() >= 7 && equalIgnoringAsciiCase(entry.name.substr(0, 7), "sqlite_"))
            continue;
        tables.push_back(std::move(entry));
    }
    if (rc != SQLITE_DONE) raiseReadError(rc);
    // The tables a virtual table keeps its data in are part of it, not tables
    // of their own.
    std::erase_if(tables, [&](const Entry& table) {
        return std::any_of(virtualTables.begin(), virtualTables.end(),
                           [&](const std::string& owner) {
                               return SchemaScreen::isShadowTableOf(table.name, owner);
                           });
    });
    std::sort(tables.begin(), tables.end(),
              [](const Entry& a, const Entry& b) { return a.rowid < b.rowid; });

    std::string fileName = path_.substr(path_.rfind('/') + 1);
    std::string baseName = fileName.substr(0, fileName.rfind('.'));
    const Entry* chosen = nullptr;
    for (const Entry& table : tables) {
        if (equalIgnoringAsciiCase(table.name, baseName)) {
            chosen = &table;
            break;
        }
    }
    if (chosen == nullptr && tables.size() == 1) chosen = &tables.front();
    if (chosen == nullptr)
        raiseEngineError(
            tables.empty() ? EngineErrorCode::NoTableInFile : EngineErrorCode::AmbiguousTable,
            {contextEntry("File", path_)});
    // A virtual table's module would run its own code on the file's
    // contents; the engine reads stored records only.
    if (chosen->isVirtual)
        raiseEngineError(EngineErrorCode::NotATableFile, {contextEntry("File", path_)});
    tableName_ = chosen->name;
    tableSql_ = chosen->sql;
    if (statisticsSql) checkStatistics(*statisticsSql);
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
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        if (equalIgnoringAsciiCase(upToNul(columnText(stmt.get(), 0)), tableName_) &&
            !SchemaScreen::statisticsAreSafe(upToNul(columnText(stmt.get(), 1))))
            raiseEngineError(EngineErrorCode::TableStatisticsInvalid,
                             {contextEntry("Table", path_)});
    }
    if (rc != SQLITE_DONE) raiseReadError(rc);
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
