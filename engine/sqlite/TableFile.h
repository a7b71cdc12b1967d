#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TFieldDefs.h"
#include "defences/PinnedBytes.h"
#include "defences/SchemaScreen.h"
#include "defences/StepWatch.h"
#include "ground/FileStamp.h"
#include "ground/TableFiles.h"
#include "sqlite/CipherFormat.h"
#include "sqlite/DerivedKeys.h"
#include "sqlite/ReadOnlyVfs.h"
#include "sqlite/SchemaTables.h"
#include "sqlite/SqliteHandles.h"
#include "sqlite/TableFileProbe.h"

class Secret;

// One table file, opened read-only: a plain SQLite file, or one encrypted
// with one of the passwords given.
// Finds the file's one table and describes its columns; or, for a database
// file, lists its tables and reads the one chosen, every one of them from
// the state the connection holds from its open to its end. Nothing is ever
// created, changed or removed in the file's folder.
class TableFile {
public:
    // What the file is to the alias: one table, or a database of its own.
    enum class Holds { OneTable, Tables };

    // Opens the table file of files (taking them over): SQLite reads it,
    // its journal and its log through the descriptors handed over and
    // opens nothing itself. For an encrypted file, tries passwords in turn;
    // the key of each is taken from keys, or derived into it.
    // Raises EDBEngineError naming the file or table: gone, not a table file
    // (not a regular file, junk, or a virtual table), damaged (a schema
    // SQLite would fault on as it loads it included), in use by a
    // writer, changes pending in its write-ahead log, statistics SQLite
    // cannot plan with, no table or several candidates, insufficient rights
    // (no password opens it). allowMemory, when given, is handed the file's
    // size once it is known, before SQLite reads the file.
    // For Holds::Tables no table is chosen (see selectTable), and a file
    // without any table is no error.
    TableFile(TableFiles files, const std::vector<Secret>& passwords, DerivedKeys& keys,
              const std::function<void(std::uint64_t fileSize)>& allowMemory = {},
              Holds holds = Holds::OneTable);
    // The connection's watch lives in the object: it stays where it is.
    TableFile(const TableFile&) = delete;
    TableFile& operator=(const TableFile&) = delete;

    const std::string& path() const noexcept { return path_; }
    // The file opened, as it stood when it was opened.
    const FileStamp& stamp() const noexcept { return stamp_; }
    std::uint64_t size() const noexcept { return stamp_.size; }
    // Whether the file open at fd is the one opened here.
    bool isFileAt(int fd) const noexcept;
    sqlite3* handle() const noexcept { return db_.get(); }
    // The name of the file's table (the one chosen), as stored.
    const std::string& tableName() const noexcept { return tableName_; }

    // The tables of a database file whose records the engine reads, by
    // their names as stored, in the order the file made them: neither
    // views, virtual tables (their module would run its own code on the
    // file's contents), SQLite's own tables nor the tables a virtual table
    // keeps its data in; nor a table whose name could not name a file of
    // its own (one holding '/').
    std::vector<std::string> readableTables() const;
    // Makes the table named name (letter case ignored) the one that
    // tableName, readFieldDefs and the queries on handle() read. Raises
    // TableMissing naming the file when it holds no such readable table,
    // TableStatisticsInvalid when its statistics are unsafe to plan with.
    void selectTable(const std::string& name);

    // The user's tables SQLite builds from the file's schema: one for every
    // entry whose statement creates a table, whatever the entry's type says.
    // Raises TableFileDamaged naming the file when an entry's type is none
    // of SQLite's or disagrees with its statement, when an entry creates a
    // table from a query, or names another table than its statement does.
    SchemaTables listTables() const;

    // A column as the file stores it.
    struct StoredColumn {
        // As stored (a definition may rename a repeated one).
        std::string name;
        // Records written before the column was added give its default,
        // which the file stores once, not in each record.
        bool hasDefault = false;
    };
    // Fills defs (cleared first) with the table's columns in stored order,
    // and columns with the same columns as stored. Raises TableFileDamaged
    // when the table has no column.
    void readFieldDefs(TFieldDefs& defs, std::vector<StoredColumn>& columns) const;

    // Whether the file differs from what it was when the connection took
    // hold of it: its size, times or header, or (read without its log) a
    // log holding changes beside it now. A writer that ignores locks, or
    // one the file's mode does not lock out, changed it under the read.
    bool changedSinceOpened() const noexcept;
    // Raises TableChangedWhileRead naming the file.
    [[noreturn]] void raiseChanged() const;
    // Takes the file's shared lock again, its statements all ended, after
    // this process closed another descriptor of the file: that lets go of
    // every lock the process holds on it, the connection's among them.
    // Raises TableChangedWhileRead when a writer changed the file meanwhile.
    void holdAgain();
    // Raises TableFileDamaged naming the file.
    [[noreturn]] void raiseDamaged() const;

    // Lets the statements from now on run for about as long as a scan of
    // every record the file can hold, reading columns values of each, needs;
    // one that runs longer stops with SQLITE_INTERRUPT (its b-tree loops).
    void allowScan(std::uint64_t columns) const noexcept { watch_.allowScan(stamp_.size, columns); }

    // The table's name quoted as an SQL identifier.
    static std::string quoteIdentifier(const std::string& name);

    // Raises TableUnreadable (or TableFileDamaged for a damaged file) with
    // SQLite's text for rc and the table named. A statement stopped for
    // running too long means a damaged file.
    [[noreturn]] void raiseReadError(int rc) const;

private:
    // A key for an encrypted file (as sqlite3_key takes it) and the format
    // it is to be read in.
    struct Keying {
        std::string_view key;
        CipherFormat format;
    };
    // Tries passwords on an encrypted file with the salt given, in every
    // format the library reads.
    void openEncrypted(const std::vector<Secret>& passwords, DerivedKeys& keys,
                       const DerivedKeys::Salt& salt);
    // Why an attempt to open the file failed: SQLite's code and its text.
    struct OpenFailure {
        int rc;
        std::string reason;
    };
    // One attempt to open the file, keyed when keying is given: nothing once
    // db_ holds the connection.
    std::optional<OpenFailure> tryOpen(const std::optional<Keying>& keying);
    // tryOpen, again as long as a writer's commit explains the failure.
    std::optional<OpenFailure> openPastWriters(const std::optional<Keying>& keying);
    bool mayOpenAgain(const OpenFailure& failure, const std::optional<Keying>& keying) const;
    // tryOpen again, reading a WAL-mode file alone; raises
    // TableChangesPending when its log holds changes.
    std::optional<OpenFailure> tryOpenWithoutLog(const std::optional<Keying>& keying);
    static OpenFailure failure(int rc);
    // The read-only VFS's name; raises TableUnreadable when it cannot be
    // registered.
    const char* vfsName() const;
    // Judges the schema entries of a plain file from its pages: Sound only
    // when each one is, Faulting when any one is (or a UTF-16 text is
    // malformed), else Unknown. The pages read are kept in schemaPages_.
    SchemaScreen::EntryVerdict judgeStoredSchema();
    // Raises TableChangesPending when the file's write-ahead log holds
    // frames: reading the file alone would miss them.
    void requireNoPendingLog() const;
    // Raises the error of a failed open: the file in use by a writer or not
    // opened by SQLite (TableUnreadable), or not readable as a table file
    // (TableFileDamaged).
    [[noreturn]] void raiseOpenError(const OpenFailure& failure) const;
    // Chooses the file's table among those listed and checks its
    // statistics.
    void findTable();
    // Lists the tables of a database file, and which of them have
    // statistics SQLite cannot plan with.
    void listDatabaseTables();
    // Whether a schema entry named name, of the table tableName, made by
    // the statement sql, names one table throughout (letter case aside).
    static bool namesAgree(const std::string& name, const std::string& tableName,
                           const std::string& sql);
    // Notes the file as it is once the connection holds it: every record
    // is to come from this state.
    void noteOpenedState();
    // The result of step, which may raise std::runtime_error when the system
    // fails it (out of memory, no key derivation); that is raised as
    // TableUnreadable naming the table, with the failure's text.
    template <typename Step>
    auto unreadableOnFailure(Step step) const {
        try {
            return step();
        } catch (const std::runtime_error& failure) {
            raiseUnreadable(failure.what());
        }
    }
    [[noreturn]] void raiseUnreadable(const char* reason) const;
    // Raises TableStatisticsInvalid when the statistics SQLite plans the
    // table's queries with hold a figure it would divide by zero with.
    void checkStatistics(const std::string& statisticsSql) const;
    // The tables (as named in the statistics) whose statistics hold a figure SQLite would divide by
    // zero with. Raises TableStatisticsInvalid naming the file when the statistics table is not of
    // the shape SQLite makes.
    std::vector<std::string> tablesWithUnsafeStatistics(const std::string& statisticsSql) const;

    // The path the file was asked for (which errors name and the table is
    // chosen by), and the path of the file it names.
    std::string path_;
    std::string filePath_;
    Holds holds_;
    FileStamp stamp_;
    // The file's header as the connection took hold of it.
    std::array<char, 100> header_{};
    // Watches every statement on db_, so it must outlive db_; the budget it
    // keeps changes as statements run.
    mutable StepWatch watch_;
    // The file as checked; the connection reads it through this descriptor,
    // so it must outlive db_.
    UniqueFd fd_;
    // Its journal and log when they were there (the connection reads them
    // through these), and SQLite's way to them: all must outlive db_.
    UniqueFd journal_;
    UniqueFd log_;
    std::optional<ReadOnlyVfs::HandedSiblings> siblings_;
    // The schema's pages as judged or loaded, and what hands them to SQLite
    // in place of the file's: both must outlive db_.
    PinnedBytes schemaPages_;
    std::optional<ReadOnlyVfs::PinnedRead> pinnedRead_;
    SqliteDb db_;
    // Read without locks or write-ahead log: a file in WAL mode whose log is
    // empty or gone.
    bool immutable_ = false;
    std::string tableName_;
    std::string tableSql_;
    // A database file's readable tables, and those of them whose
    // statistics are unsafe.
    std::vector<SchemaTable> tables_;
    std::vector<std::string> unsafeStatistics_;
};
