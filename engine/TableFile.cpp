/*
 * Opens a table file read-only, settles which table in it is meant and describes that table's
 * columns. The constructor judges the file by its size and first bytes, then opens it either
 * without a key or with the session's passwords in turn, prompting for more until one fits or the
 * prompt gives up. Only then does it look for the table, since that needs the open connection.
 * readFieldDefs() builds on the connection and table name left by the constructor. SQLite's text
 * for a failed attempt passes from tryOpen() to raiseOpenError() through openError_.
 */
#include "TableFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "DeclaredType.h"
#include "EngineErrors.h"
#include "TSession.h"
#include "TextCompare.h"

namespace {

constexpr char kPlainHeader[] = "SQLite format 3";  // followed by a NUL in the file

enum class FileKind { Missing, NotTable, Plain, MaybeEncrypted };

// What the file's first bytes and size say it can be. An encrypted file has
// no readable header, so anything of whole pages without the plain header may
// be one; shorter or ragged files cannot.
FileKind classify(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Only a path that leads nowhere counts as missing; a file that exists but may not be opened,
    // for example, is NotTable.
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? FileKind::Missing : FileKind::NotTable;
    struct stat info {};
    // sizeof counts the closing NUL, so 16 bytes are read and compared, the NUL among them.
    char header[sizeof kPlainHeader] = {};
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ssize_t count = ok && info.st_size > 0 ? read(fd, header, sizeof header) : 0;
    close(fd);
    if (!ok) return FileKind::NotTable;
    if (info.st_size == 0) return FileKind::Plain;  // SQLite reads it as an empty database
    if (count == static_cast<ssize_t>(sizeof header) &&
        std::memcmp(header, kPlainHeader, sizeof header) == 0)
        return FileKind::Plain;
    // 512 is SQLite's smallest page size. A file of 4096 bytes without the plain header may be
    // encrypted; one of 700 bytes cannot.
    if (info.st_size >= 512 && info.st_size % 512 == 0) return FileKind::MaybeEncrypted;
    return FileKind::NotTable;
}

}  // namespace

std::string TableFile::quoteIdentifier(const std::string& name) {
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c;
        // A quote inside the name is doubled, as SQL asks: a"b becomes "a""b". Otherwise it would
        // end the identifier early.
        if (c == '"') quoted += '"';
    }
    return quoted + "\"";
}

TableFile::TableFile(const std::string& path, TSession& session) : path_(path) {
    FileKind kind = classify(path_);
    if (kind == FileKind::Missing)
        raiseEngineError(EngineErrorCode::TableMissing, {contextEntry("Table", path_)});
    if (kind == FileKind::NotTable)
        raiseEngineError(EngineErrorCode::NotATableFile, {contextEntry("File", path_)});

    int rc = SQLITE_OK;
    if (kind == FileKind::Plain) {
        if (!tryOpen(nullptr, rc)) raiseOpenError(rc);
    } else {
        // Each round goes through the session's whole list again, because the prompt is given the
        // session between rounds. An empty list leads straight to the prompt.
        for (;;) {
            bool opened = false;
            for (std::string_view password : session.Passwords()) {
                if (tryOpen(&password, rc)) {
                    opened = true;
                    break;
                }
                // Only a wrong key reads as "not a database"; anything else
                // fails the same whatever the password.
                if (rc != SQLITE_NOTADB) raiseOpenError(rc);
            }
            if (opened) break;
            SessionPrompts* prompts = session.Prompts();
            if (prompts == nullptr || !prompts->askPassword(session))
                raiseEngineError(EngineErrorCode::InsufficientRights,
                                 {contextEntry("Table", path_)});
        }
    }
    findTable();
}

// Sets db_ only once the schema could be read; after a failure db_ is empty and rc holds the
// reason. SQLITE_NOTADB tells the constructor that another password may still fit.
bool TableFile::tryOpen(const std::string_view* password, int& rc) {
    db_.reset();
    // Counts as a wrong key without touching the file, so the constructor moves on to the next
    // password.
    if (password != nullptr && password->empty()) {
        rc = SQLITE_NOTADB;
        return false;
    }
    sqlite3* raw = nullptr;
    // NOMUTEX leaves out SQLite's own locking of the connection, so two threads must not use it at
    // the same time.
    rc = sqlite3_open_v2(path_.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    // Owned before rc is looked at: SQLite usually hands out a handle even when opening fails, and
    // that one must be closed too.
    SqliteDb db(raw);
    openError_ = sqlite3_errstr(rc);
    if (rc != SQLITE_OK) return false;
    if (password != nullptr) {
        rc = sqlite3_key(db.get(), password->data(), static_cast<int>(password->size()));
        if (rc != SQLITE_OK) return false;
    }
    // The key (or the plain header) is only checked when the first page is read.
    rc = sqlite3_exec(db.get(), "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        // Has to be copied before the return, which closes db and with it the message's storage.
        openError_ = sqlite3_errmsg(db.get());
        return false;
    }
    db_ = std::move(db);
    return true;
}

void TableFile::raiseOpenError(int rc) const {
    // The low byte is the primary code, so extended codes take the same branch: 517, a form of
    // SQLITE_BUSY, gives 5.
    switch (rc & 0xff) {
        case SQLITE_CANTOPEN:
            raiseEngineError(EngineErrorCode::TableMissing, {contextEntry("Table", path_)});
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            // Another program is writing the file: it is in use, not damaged.
            raiseEngineError(EngineErrorCode::TableUnreadable,
                             {textEntry(openError_), contextEntry("Table", path_)});
        default:
            raiseEngineError(EngineErrorCode::TableFileDamaged,
                             {textEntry(openError_), contextEntry("File", path_)});
    }
}

void TableFile::raiseReadError(int rc) const {
    bool damaged = rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB;
    raiseEngineError(
        damaged ? EngineErrorCode::TableFileDamaged : EngineErrorCode::TableUnreadable,
        {textEntry(sqlite3_errstr(rc)), contextEntry(damaged ? "File" : "Table", path_)});
}

void TableFile::findTable() {
    sqlite3_stmt* raw = nullptr;
    // An underscore is a wildcard in LIKE, so it is escaped: "sqlite_sequence" is left out, but a
    // table called "sqlites" is kept.
    int rc = sqlite3_prepare_v2(db_.get(),
                                "SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                "name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid",
                                -1, &raw, nullptr);
    SqliteStmt stmt(raw);
    if (rc != SQLITE_OK) raiseReadError(rc);

    // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole path is the file
    // name. Only the last extension goes: "/data/orders.v2.db" gives "orders.v2".
    std::string fileName = path_.substr(path_.rfind('/') + 1);
    std::string baseName = fileName.substr(0, fileName.rfind('.'));
    std::vector<std::string> tables;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW)
        tables.emplace_back(columnText(stmt.get(), 0));
    if (rc != SQLITE_DONE) raiseReadError(rc);

    // A table named like the file wins however many others there are. A lone table is taken under
    // any name, and several without a match are ambiguous.
    for (const std::string& table : tables) {
        if (equalIgnoringAsciiCase(table, baseName)) {
            tableName_ = table;
            return;
        }
    }
    if (tables.size() == 1) {
        tableName_ = tables.front();
        return;
    }
    raiseEngineError(
        tables.empty() ? EngineErrorCode::NoTableInFile : EngineErrorCode::AmbiguousTable,
        {contextEntry("File", path_)});
}

void TableFile::readFieldDefs(TFieldDefs& defs, std::vector<std::string>& columnNames) const {
    defs.Clear();
    columnNames.clear();

    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db_.get(),
                                "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1",
                                -1, &raw, nullptr);
    SqliteStmt stmt(raw);
    if (rc != SQLITE_OK) raiseReadError(rc);
    // SQLITE_STATIC makes no copy, so tableName_ must stay unchanged until the statement is
    // finalized.
    sqlite3_bind_text(stmt.get(), 1, tableName_.data(), static_cast<int>(tableName_.size()),
                      SQLITE_STATIC);
    rc = sqlite3_step(stmt.get());
    // SQLITE_DONE means the name found by findTable() has no row now, which is reported as damage.
    if (rc != SQLITE_ROW) raiseReadError(rc == SQLITE_DONE ? SQLITE_CORRUPT : rc);
    bool autoIncrement = declaresAutoIncrement(columnText(stmt.get(), 0));
    stmt.reset();

    // PRAGMA takes no parameters; the name goes in as a quoted identifier.
    std::string pragma = "PRAGMA table_info(" + quoteIdentifier(tableName_) + ")";
    rc = sqlite3_prepare_v2(db_.get(), pragma.c_str(), static_cast<int>(pragma.size()), &raw,
                            nullptr);
    // Taken over before rc is checked. When preparing fails SQLite sets raw to null, so nothing is
    // left to finalize.
    stmt.reset(raw);
    if (rc != SQLITE_OK) raiseReadError(rc);
    struct Column {
        std::string name;
        std::string type;
        int pk;
    };
    std::vector<Column> columns;
    int keyColumns = 0;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        // Columns 1, 2 and 5 of table_info are the name, the declared type and the place in the
        // primary key, counted from 1, or 0 outside it. The texts are copied because the next step
        // invalidates them.
        columns.push_back(Column{std::string(columnText(stmt.get(), 1)),
                                 std::string(columnText(stmt.get(), 2)),
                                 sqlite3_column_int(stmt.get(), 5)});
        if (columns.back().pk > 0) ++keyColumns;
    }
    if (rc != SQLITE_DONE) raiseReadError(rc);

    // A second pass, since keyColumns is final only after the last row. PRIMARY KEY (a, b) gives
    // 2, so neither column is taken as an automatic key.
    for (const Column& column : columns) {
        // AUTOINCREMENT is only allowed on a lone INTEGER PRIMARY KEY.
        bool autoKey = autoIncrement && column.pk > 0 && keyColumns == 1 &&
                       equalIgnoringAsciiCase(column.type, "INTEGER");
        ColumnType type = columnTypeOf(column.type, autoKey);
        defs.Add(column.name, type.dataType, type.size, type.precision);
        columnNames.push_back(column.name);
    }
}
