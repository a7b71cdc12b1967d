#include "sqlite/TableFile.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "Secret.h"
#include "TextCompare.h"
#include "defences/SchemaScreen.h"
#include "defences/StoredSchema.h"
#include "defences/UntrustedConnection.h"
#include "ground/DescriptorStatus.h"
#include "ground/EngineErrors.h"
#include "ground/ReaderLimits.h"
#include "sqlite/DeclaredType.h"
#include "sqlite/ReadOnlyVfs.h"

namespace {

constexpr int kOpenFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
// The key (or the plain header) is only checked when the first page is read;
// SQLite then parses every schema entry.
constexpr const char* kLoadSchema = "SELECT count(*) FROM sqlite_master";

// Waits a millisecond for a writer's commit to end, about kWriterWaitMs in
// all. SQLite's own busy timeout waits ever longer at a time (whole seconds
// in some builds), and a writer that commits often has its lock again each
// time it looks.
int waitForWriter(void*, int waitsBefore) {
    if (waitsBefore >= ReaderLimits::kWriterWaitMs) return 0;
    const timespec millisecond{0, 1'000'000};
    nanosleep(&millisecond, nullptr);
    return 1;
}

}  // namespace

std::string TableFile::quoteIdentifier(const std::string& name) {
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    return quoted + "\"";
}

TableFile::TableFile(TableFiles files, const std::vector<Secret>& passwords, DerivedKeys& keys,
                     const std::function<void(std::uint64_t fileSize)>& allowMemory, Holds holds)
    : path_(std::move(files.path)), holds_(holds) {
    TableFileProbe probe = probeTableFile(std::move(files.file), files.openError);
    if (probe.kind == TableFileProbe::Kind::Missing)
        raiseEngineError(EngineErrorCode::TableMissing, {contextEntry("Table", path_)});
    if (probe.kind == TableFileProbe::Kind::NotTable)
        raiseEngineError(EngineErrorCode::NotATableFile, {contextEntry("File", path_)});
    fd_ = std::move(probe.fd);
    stamp_ = probe.stamp;
    if (allowMemory) allowMemory(stamp_.size);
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
        if (std::optional<OpenFailure> failed = openPastWriters(std::nullopt))
            raiseOpenError(*failed);
    } else {
        openEncrypted(passwords, keys, probe.salt);
    }
    if (holds == Holds::Tables)
        listDatabaseTables();
    else
        findTable();
}

bool TableFile::isFileAt(int fd) const noexcept {
    struct stat info {};
    return fd >= 0 && descriptorStatus(fd, &info) == 0 && stampOf(info).isSameFileAs(stamp_);
}

namespace {

// Whether fd is open on a file holding any bytes.
bool holdsBytes(const UniqueFd& fd) noexcept {
    struct stat info {};
    return fd.get() >= 0 && descriptorStatus(fd.get(), &info) == 0 && info.st_size > 0;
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
            std::optional<OpenFailure> failed = openPastWriters(Keying{key, format});
            if (!failed) return;
            // Only a wrong key reads as "not a database"; anything else
            // fails the same whatever the password.
            if (failed->rc != SQLITE_NOTADB) raiseOpenError(*failed);
        }
    }
    raiseEngineError(EngineErrorCode::InsufficientRights, {contextEntry("Table", path_)});
}

std::optional<TableFile::OpenFailure> TableFile::openPastWriters(
    const std::optional<Keying>& keying) {
    std::optional<OpenFailure> failed = tryOpen(keying);
    for (int again = 0;
         failed && mayOpenAgain(*failed, keying) && again < ReaderLimits::kWriterRetries; ++again)
        failed = tryOpen(keying);
    return failed;
}

bool TableFile::mayOpenAgain(const OpenFailure& failure,
                             const std::optional<Keying>& keying) const {
    // A database file's writer may commit between the schema's judging
    // and the lock: its state is judged again, as often as it takes a
    // writer that pauses between its commits.
    if ((failure.rc & 0xff) == SQLITE_BUSY) return holds_ == Holds::Tables && !keying;
    // SQLite looks at the journal, then at the writer's lock: a writer that
    // ends its transaction in between leaves SQLite taking its journal for
    // one a writer left unfinished, which a read-only connection cannot
    // play back. A journal its writer removed since was no such journal.
    struct stat journal {};
    return (failure.rc & 0xff) == SQLITE_READONLY && journal_.get() >= 0 &&
           descriptorStatus(journal_.get(), &journal) == 0 && journal.st_nlink == 0;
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
    if (holds_ == Holds::Tables) sqlite3_busy_handler(db.get(), waitForWriter, nullptr);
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
    if (descriptorStatus(fd_.get(), &info) == 0) stamp_ = stampOf(info);
    header_.fill('\0');
    // The schema's pages were found unchanged under the lock (tryOpen): the
    // header is the start of the first of them.
    if (schemaPages_.overlay(header_.data(), header_.size(), 0)) return;
    [[maybe_unused]] const ssize_t read = pread(fd_.get(), header_.data(), header_.size(), 0);
}

bool TableFile::changedSinceOpened() const noexcept {
    struct stat info {};
    if (descriptorStatus(fd_.get(), &info) != 0 || stampOf(info) != stamp_) return true;
    std::array<char, 100> header{};
    if (pread(fd_.get(), header.data(), header.size(), 0) < 0 || header != header_) return true;
    // Read without its log, the file holds every record only while the log
    // stays empty: a writer that opened the table since keeps its changes
    // there, and moves them into the file, unlocked, when it checkpoints.
    return immutable_ && holdsBytes(log_);
}

void TableFile::holdAgain() {
    // A file read without its log takes no lock to lose.
    if (immutable_ || !db_) return;
    if (sqlite3_exec(db_.get(), "COMMIT; BEGIN; PRAGMA schema_version", nullptr, nullptr,
                     nullptr) != SQLITE_OK ||
        changedSinceOpened())
        raiseChanged();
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
    StoredSchemaSql schema = readStoredSchemaSql(fd_.get(), stamp_.size);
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
