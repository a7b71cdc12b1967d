#include "TableReaderService.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "DerivedKeys.h"
#include "EngineErrors.h"
#include "ReadOnlyVfs.h"
#include "ReaderProtocol.h"
#include "RecordBounds.h"
#include "SqliteHandles.h"
#include "StoredRow.h"
#include "TableFile.h"

namespace {

// A batch ends after the record that takes it past either figure: the
// program writes each line while the next batch is read.
constexpr std::size_t kBatchBytes = std::size_t{1} << 16;
constexpr int kBatchRecords = 256;

}  // namespace

struct TableReaderService::Slot {
    DerivedKeys keys;
    std::unique_ptr<TableFile> file;
    // Declared after the file: finalized before it closes.
    SqliteStmt stmt;
    TFieldDefs defs;
    std::vector<TableFile::StoredColumn> columns;
    // What the records read since the file was opened may still come to.
    std::optional<RecordBounds> bounds;
    // The definitions were read from the file as it stands open.
    bool described = false;
    bool done = false;
    // How many records the table holds, when its first batch read it whole.
    std::optional<std::int64_t> counted;

    void close() noexcept {
        stmt.reset();
        file.reset();
        described = false;
    }
};

TableReaderService::TableReaderService(AllowMemory allowMemory)
    : allowMemory_(std::move(allowMemory)) {}
TableReaderService::~TableReaderService() = default;

void TableReaderService::warmUp() noexcept {
    sqlite3_initialize();
    // SQLite seeds its random numbers from the system's device once.
    unsigned char seed = 0;
    sqlite3_randomness(1, &seed);
    try {
        ReadOnlyVfs::name();
    } catch (...) {
        // Each table then fails as unreadable, saying why.
    }
}

void TableReaderService::allowMemoryFor(int fd) const {
    struct stat info {};
    if (allowMemory_ && fd >= 0 && fstat(fd, &info) == 0)
        allowMemory_(static_cast<std::uint64_t>(info.st_size));
}

TableReaderService::Slot& TableReaderService::slot(std::uint32_t table) {
    std::unique_ptr<Slot>& entry = slots_[table];
    if (!entry) entry = std::make_unique<Slot>();
    return *entry;
}

namespace {

// The reply of kind to sequence that says its request failed with failure.
std::string failedReply(ReaderReply kind, std::uint32_t sequence,
                        const std::exception_ptr& failure, const std::string& path) {
    WireWriter out;
    writeReplyHeader(out, kind, sequence, false);
    writeFailure(out, failure, path);
    return out.take();
}

struct WrittenBatch {
    BatchEnd end;
    int records;
};

// The bytes of text and blobs the record stmt stands on stores in its own
// cell: a column's default, stored once for the table, is not counted.
std::uint64_t storedPayload(sqlite3_stmt* stmt,
                            const std::vector<TableFile::StoredColumn>& columns) {
    std::uint64_t payload = 0;
    for (std::size_t index = 0; index < columns.size(); ++index) {
        const int column = static_cast<int>(index);
        const int storageClass = sqlite3_column_type(stmt, column);
        if (!columns[index].hasDefault &&
            (storageClass == SQLITE_TEXT || storageClass == SQLITE_BLOB))
            payload += static_cast<std::uint64_t>(sqlite3_column_bytes(stmt, column));
    }
    return payload;
}

// Reads records into out until the batch is full or the table ends. A batch
// goes out only while the file is as it was opened: records read after it
// changed may come from another state of it, and none of those goes out.
WrittenBatch writeBatch(WireWriter& out, TableFile& file, sqlite3_stmt* stmt,
                        const TFieldDefs& defs, const std::vector<TableFile::StoredColumn>& columns,
                        RecordBounds& bounds) {
    const std::size_t endAt = out.size();
    out.u8(0);
    const std::size_t start = out.size();
    int records = 0;
    const auto end = [&](BatchEnd how) {
        out.u8(kBatchEndMark);
        out.setU8At(endAt, static_cast<std::uint8_t>(how));
        return WrittenBatch{how, records};
    };
    // Ends the batch with the error raise raises, after the records before.
    const auto fail = [&](const auto& raise) {
        const WrittenBatch failed = end(BatchEnd::Failed);
        try {
            raise();
        } catch (...) {
            writeFailure(out, std::current_exception(), file.path());
        }
        return failed;
    };
    const auto failChanged = [&] {
        out.truncate(start);
        records = 0;
        return fail([&] { file.raiseChanged(); });
    };
    const auto endUnlessChanged = [&](BatchEnd how) {
        return file.changedSinceOpened() ? failChanged() : end(how);
    };
    // No record can be larger than SQLite lets any one value of this file
    // be: one made of pages the file reuses again and again is damage.
    const std::uint64_t largestRecord = 2 * file.size() + (std::uint64_t{1} << 16);
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) return endUnlessChanged(BatchEnd::Done);
        if (rc != SQLITE_ROW) {
            // A file overwritten under the read looks damaged to SQLite.
            if (file.changedSinceOpened()) return failChanged();
            return fail([&] { file.raiseReadError(rc); });
        }
        const std::size_t recordStart = out.size();
        out.u8(kRecordMark);
        writeStoredRow(out, stmt, defs);
        if (out.size() - recordStart > largestRecord ||
            !bounds.admit(storedPayload(stmt, columns))) {
            out.truncate(recordStart);
            return fail([&] { file.raiseDamaged(); });
        }
        if (++records >= kBatchRecords || out.size() - start >= kBatchBytes)
            return endUnlessChanged(BatchEnd::More);
    }
}

SqliteStmt prepare(const TableFile& file, const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    const int rc =
        sqlite3_prepare_v2(file.handle(), sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr);
    SqliteStmt stmt(raw);
    if (rc != SQLITE_OK) file.raiseReadError(rc);
    return stmt;
}

}  // namespace

bool TableReaderService::handle(std::string_view request, const TakeDescriptor& take,
                                const ReplyTo& reply) {
    try {
        WireReader in(request);
        const auto kind = static_cast<ReaderRequest>(in.u8());
        const std::uint32_t sequence = in.u32();
        const std::uint32_t table = in.u32();
        switch (kind) {
            case ReaderRequest::Describe: {
                TableFiles files = readTableFiles(in, take);
                return describe(slot(table), sequence, std::move(files), readPasswords(in), reply);
            }
            case ReaderRequest::ReadAhead: {
                TableFiles files = readTableFiles(in, take);
                return readAhead(slot(table), sequence, std::move(files), readPasswords(in), reply);
            }
            case ReaderRequest::Select: {
                TableFiles files = readTableFiles(in, take);
                return select(slot(table), sequence, std::move(files), readPasswords(in), reply);
            }
            case ReaderRequest::Rows:
                return rows(table, sequence, reply);
            case ReaderRequest::Close:
                if (auto found = slots_.find(table); found != slots_.end()) found->second->close();
                return true;
            case ReaderRequest::Forget:
                slots_.erase(table);
                return true;
            case ReaderRequest::TryReaching:
                return tryReaching(sequence, std::string(in.bytes()), reply);
            case ReaderRequest::ExhaustMemory:
                exhaustMemory();
        }
        return false;
    } catch (const MalformedWire&) {
        return false;
    }
}

bool TableReaderService::tryReaching(std::uint32_t sequence, const std::string& path,
                                     const ReplyTo& reply) {
    const auto outcome = [](int fd) {
        const int error = fd < 0 ? errno : 0;
        if (fd >= 0) close(fd);
        return error;
    };
    WireWriter out;
    writeReplyHeader(out, ReaderReply::Tried, sequence, true);
    out.i64(outcome(open(path.c_str(), O_RDONLY | O_CLOEXEC)));
    out.i64(outcome(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)));
    const std::string tried = out.take();
    return reply({&tried, 1});
}

void TableReaderService::exhaustMemory() {
    // As SQLite driven by a crafted file would: block after block, each
    // one used, until the system gives no more.
    std::vector<std::unique_ptr<char[]>> taken;
    for (;;) {
        constexpr std::size_t kBlock = std::size_t{16} << 20;
        taken.push_back(std::make_unique<char[]>(kBlock));
        std::memset(taken.back().get(), 1, kBlock);
    }
}

std::string TableReaderService::description(Slot& slot, std::uint32_t sequence, TableFiles files,
                                            const std::vector<Secret>& passwords, bool& ok) {
    // The definitions are read from the file afresh, opened anew.
    slot.close();
    const std::string path = files.path;
    WireWriter out;
    try {
        allowMemoryFor(files.file.get());
        slot.file = std::make_unique<TableFile>(std::move(files), passwords, slot.keys);
        slot.file->readFieldDefs(slot.defs, slot.columns);
        slot.described = true;
        writeReplyHeader(out, ReaderReply::Described, sequence, true);
        writeFileStamp(out, slot.file->stamp());
        writeDefinitions(out, slot.defs);
    } catch (...) {
        slot.close();
        ok = false;
        return failedReply(ReaderReply::Described, sequence, std::current_exception(), path);
    }
    ok = true;
    return out.take();
}

bool TableReaderService::describe(Slot& slot, std::uint32_t sequence, TableFiles files,
                                  const std::vector<Secret>& passwords, const ReplyTo& reply) {
    const std::string path = files.path;
    bool ok = false;
    std::vector<std::string> replies;
    replies.push_back(description(slot, sequence, std::move(files), passwords, ok));
    if (!ok) return reply(replies);
    // A table's definitions are read to open it next: its first records and
    // its count are read at once and are there when the program opens it.
    return startReading(slot, sequence, path, std::move(replies), reply);
}

bool TableReaderService::readAhead(Slot& slot, std::uint32_t sequence, TableFiles files,
                                   const std::vector<Secret>& passwords, const ReplyTo& reply) {
    const std::string path = files.path;
    bool ok = false;
    std::vector<std::string> replies;
    replies.push_back(description(slot, sequence, std::move(files), passwords, ok));
    if (ok) replies.push_back(selection(slot, sequence, path, ok));
    // Only a table read whole is answered for: one read in part would be
    // held open, and locked against writers, until the program comes to it.
    const bool whole = ok && slot.counted.has_value();
    if (whole) replies.push_back(count(slot, sequence, path));
    slot.close();
    if (whole) return reply(replies);
    const std::string skipped =
        failedReply(ReaderReply::Described, sequence,
                    std::make_exception_ptr(EDatabaseError("The table was not read ahead")), path);
    return reply({&skipped, 1});
}

bool TableReaderService::select(Slot& slot, std::uint32_t sequence, TableFiles files,
                                const std::vector<Secret>& passwords, const ReplyTo& reply) {
    slot.stmt.reset();
    const std::string path = files.path;
    try {
        // The file last opened for the table is read on, unless the table
        // is another one now or the file handed over is another (the one
        // at the path was replaced).
        if (!slot.file || slot.file->path() != path || !slot.file->isFileAt(files.file.get())) {
            slot.close();
            allowMemoryFor(files.file.get());
            slot.file = std::make_unique<TableFile>(std::move(files), passwords, slot.keys);
        }
    } catch (...) {
        slot.close();
        const std::string failed =
            failedReply(ReaderReply::Selected, sequence, std::current_exception(), path);
        return reply({&failed, 1});
    }
    return startReading(slot, sequence, path, {}, reply);
}

bool TableReaderService::startReading(Slot& slot, std::uint32_t sequence, const std::string& path,
                                      std::vector<std::string> first, const ReplyTo& reply) {
    bool ok = false;
    first.push_back(selection(slot, sequence, path, ok));
    // The program asks for the count right after opening the table, before
    // its first line: a table read whole in the first batch is counted at
    // once and all goes in one message; a larger one's count follows while
    // the program takes in the first batch.
    if (ok && slot.done) {
        first.push_back(count(slot, sequence, path));
        // The file is let go before the program hears that the table is
        // read: the program may have it written to at once.
        slot.close();
    }
    if (!reply(first)) return false;
    if (!ok || slot.done) return true;
    const std::string counted = count(slot, sequence, path);
    return reply({&counted, 1});
}

std::string TableReaderService::selection(Slot& slot, std::uint32_t sequence,
                                          const std::string& path, bool& ok) {
    slot.stmt.reset();
    slot.done = false;
    slot.counted.reset();
    WireWriter out;
    try {
        TableFile& file = *slot.file;
        // Definitions read from this file just now are not read again.
        if (!std::exchange(slot.described, false)) file.readFieldDefs(slot.defs, slot.columns);
        std::string select = "SELECT ";
        for (std::size_t i = 0; i < slot.columns.size(); ++i)
            select += (i > 0 ? ", " : "") + TableFile::quoteIdentifier(slot.columns[i].name);
        select += " FROM " + TableFile::quoteIdentifier(file.tableName());
        slot.stmt = prepare(file, select);
        slot.bounds.emplace(file.size());
        file.allowScan(slot.columns.size());
        writeReplyHeader(out, ReaderReply::Selected, sequence, true);
        writeDefinitions(out, slot.defs);
        const WrittenBatch batch =
            writeBatch(out, *slot.file, slot.stmt.get(), slot.defs, slot.columns, *slot.bounds);
        slot.done = batch.end != BatchEnd::More;
        if (batch.end == BatchEnd::Done) slot.counted = batch.records;
        ok = true;
    } catch (...) {
        slot.close();
        ok = false;
        return failedReply(ReaderReply::Selected, sequence, std::current_exception(), path);
    }
    return out.take();
}

std::string TableReaderService::count(Slot& slot, std::uint32_t sequence, const std::string& path) {
    WireWriter out;
    if (slot.counted) {
        writeReplyHeader(out, ReaderReply::Count, sequence, true);
        out.i64(*slot.counted);
        return out.take();
    }
    try {
        TableFile& file = *slot.file;
        // Without a WHERE clause SQLite counts the b-tree's pages in one
        // instruction, which nothing can stop; with one, it steps record by
        // record.
        SqliteStmt stmt = prepare(
            file, "SELECT count(*) FROM " + TableFile::quoteIdentifier(file.tableName()) + " WHERE 1");
        // The records' scan may be under way: the budget must still cover it.
        file.allowScan(static_cast<std::uint64_t>(slot.defs.Count()));
        const int rc = sqlite3_step(stmt.get());
        if (rc != SQLITE_ROW) file.raiseReadError(rc);
        const std::int64_t records = sqlite3_column_int64(stmt.get(), 0);
        if (!slot.bounds->canHold(records)) file.raiseDamaged();
        writeReplyHeader(out, ReaderReply::Count, sequence, true);
        out.i64(records);
    } catch (...) {
        return failedReply(ReaderReply::Count, sequence, std::current_exception(), path);
    }
    return out.take();
}

bool TableReaderService::rows(std::uint32_t table, std::uint32_t sequence, const ReplyTo& reply) {
    auto found = slots_.find(table);
    if (found == slots_.end() || !found->second->stmt || found->second->done) {
        const std::string failed =
            failedReply(ReaderReply::Rows, sequence,
                        std::make_exception_ptr(EDatabaseError("The table is not open")), "");
        return reply({&failed, 1});
    }
    Slot& slot = *found->second;
    WireWriter out;
    writeReplyHeader(out, ReaderReply::Rows, sequence, true);
    slot.done =
        writeBatch(out, *slot.file, slot.stmt.get(), slot.defs, slot.columns, *slot.bounds).end !=
        BatchEnd::More;
    if (slot.done) slot.close();
    const std::string batch = out.take();
    return reply({&batch, 1});
}
