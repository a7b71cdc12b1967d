#include "reader/ReaderService.h"

#include <malloc.h>

#include <climits>
#include <exception>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "ground/EngineErrors.h"
#include "ground/ReaderProtocol.h"
#include "reader/RecordBatchWriter.h"
#include "reader/TableQueries.h"
#include "sqlite/DerivedKeys.h"
#include "sqlite/ReadOnlyVfs.h"
#include "sqlite/SqliteHandles.h"
#include "sqlite/TableFile.h"

struct ReaderService::Slot {
    DerivedKeys keys;
    // The table file, or the database file a table is read from, held by
    // the service (Databases) from its listing on.
    std::shared_ptr<TableFile> file;
    // The table of a database file; empty for a table file.
    std::string table;
    // Declared after the file: finalized before it closes.
    SqliteStmt stmt;
    TFieldDefs defs;
    std::vector<TableFile::StoredColumn> columns;
    // What the records read since the file was opened may still come to.
    std::optional<RecordBounds> bounds;
    // The rowids read, first and last, when a range of them is.
    std::optional<std::pair<std::int64_t, std::int64_t>> range;
    // The definitions were read from the file as it stands open.
    bool described = false;
    bool done = false;
    // The records sent since the reading started, and how many the table
    // holds once they are all sent.
    std::int64_t sent = 0;
    std::optional<std::int64_t> counted;

    void close() noexcept {
        stmt.reset();
        file.reset();
        described = false;
    }

    // The file, its table chosen.
    TableFile& chosen() {
        if (!table.empty()) file->selectTable(table);
        return *file;
    }
};

namespace {

// Freed memory the reader keeps rather than returning it to the system,
// and the size from which an allocation is mapped on its own.
constexpr int kKeptFreeBytes = 16 << 20;

}  // namespace

struct ReaderService::Databases {
    DerivedKeys keys;
    std::map<std::string, std::shared_ptr<TableFile>> held;
};

ReaderService::ReaderService() : databases_(std::make_unique<Databases>()) {}
ReaderService::~ReaderService() = default;

void ReaderService::warmUp() noexcept {
    // Freed memory stays with the reader, to be used again: each range of a
    // table is read through a connection of its own, whose page cache,
    // handed back to the system when it closed, would be faulted in again
    // page by page for the next.
    mallopt(M_MMAP_THRESHOLD, kKeptFreeBytes);
    mallopt(M_TRIM_THRESHOLD, kKeptFreeBytes);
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

ReaderService::Slot& ReaderService::slot(std::uint32_t table) {
    std::unique_ptr<Slot>& entry = slots_[table];
    if (!entry) entry = std::make_unique<Slot>();
    return *entry;
}

namespace {

// The reply of kind to sequence that says its request failed with failure.
std::string failedReply(ReaderReply kind, std::uint32_t sequence, const Failure& failure) {
    WireEncoder out;
    writeReplyHeader(out, kind, sequence, false);
    writeFailure(out, failure);
    return out.take();
}

// The reply of kind to sequence: the one result holds, or the one saying
// its request failed.
std::string replyOf(ReaderReply kind, std::uint32_t sequence, Result<std::string> result) {
    if (std::string* reply = std::get_if<std::string>(&result)) return std::move(*reply);
    return failedReply(kind, sequence, std::get<Failure>(result));
}

bool succeeded(const Result<std::string>& result) noexcept {
    return std::holds_alternative<std::string>(result);
}

}  // namespace

bool ReaderService::handle(std::string_view request, const TakeDescriptor& take,
                           const ReplyTo& reply) {
    try {
        WireDecoder in(request);
        const auto kind = static_cast<ReaderRequest>(in.u8());
        const std::uint32_t sequence = in.u32();
        const std::uint32_t table = in.u32();
        TableFiles files;
        std::vector<Secret> passwords;
        if (carriesTableFiles(kind)) {
            files = readTableFiles(in, take);
            passwords = readPasswords(in);
        }
        switch (kind) {
            case ReaderRequest::Describe:
                return describe(slot(table), sequence, std::move(files), passwords, reply);
            case ReaderRequest::ReadAhead:
                return readAhead(slot(table), sequence, std::move(files), passwords, reply);
            case ReaderRequest::Select:
                return select(slot(table), sequence, std::move(files), passwords, reply);
            case ReaderRequest::SelectRange: {
                const RowidRange range = readRowidRange(in);
                return select(slot(table), sequence, std::move(files), passwords, reply, &range);
            }
            case ReaderRequest::Extent:
                return extent(slot(table), sequence, std::move(files), passwords, reply);
            case ReaderRequest::Rows:
                return rows(table, sequence, reply);
            case ReaderRequest::Count:
                return counted(table, sequence, reply);
            case ReaderRequest::Close:
                if (auto found = slots_.find(table); found != slots_.end()) found->second->close();
                return true;
            case ReaderRequest::Forget:
                slots_.erase(table);
                return true;
            case ReaderRequest::ListTables:
                return listTables(sequence, std::move(files), passwords, reply);
        }
        return false;
    } catch (const MalformedWire&) {
        return false;
    }
}

Result<std::string> ReaderService::description(Slot& slot, std::uint32_t sequence, TableFiles files,
                                               const std::vector<Secret>& passwords) {
    // The definitions are read from the file afresh, opened anew.
    slot.close();
    const std::string path = files.path;
    Result<std::string> described = attempt(path, [&] {
        openFile(slot, std::move(files), passwords);
        slot.chosen().readFieldDefs(slot.defs, slot.columns);
        slot.described = true;
        WireEncoder out;
        writeReplyHeader(out, ReaderReply::Described, sequence, true);
        writeDefinitions(out, slot.defs);
        return out.take();
    });
    if (!succeeded(described)) slot.close();
    return described;
}

bool ReaderService::describe(Slot& slot, std::uint32_t sequence, TableFiles files,
                             const std::vector<Secret>& passwords, const ReplyTo& reply) {
    // The file stays open: the records are read from it when the program
    // opens the table next, unless the file at its path changed meanwhile.
    const std::string described = replyOf(ReaderReply::Described, sequence,
                                          description(slot, sequence, std::move(files), passwords));
    return reply({&described, 1});
}

bool ReaderService::readAhead(Slot& slot, std::uint32_t sequence, TableFiles files,
                              const std::vector<Secret>& passwords, const ReplyTo& reply) {
    const std::string path = files.path;
    std::vector<std::string> replies;
    // The description is not sent: the first batch's reply carries the
    // definitions too.
    if (succeeded(description(slot, sequence, std::move(files), passwords))) {
        Result<std::string> selected = selection(slot, sequence, path, ChangeCheck::ByProgram);
        // Only a table read whole is answered for: one read in part would be
        // held open, and locked against writers, until the program comes to it.
        if (succeeded(selected) && slot.counted) {
            replies.push_back(std::move(std::get<std::string>(selected)));
            replies.push_back(replyOf(ReaderReply::Count, sequence, count(slot, sequence, path)));
        }
    }
    slot.close();
    if (replies.empty()) {
        WireEncoder out;
        writeReplyHeader(out, ReaderReply::NotReadAhead, sequence, true);
        replies.push_back(out.take());
    }
    return reply(replies);
}

bool ReaderService::extent(Slot& slot, std::uint32_t sequence, TableFiles files,
                           const std::vector<Secret>& passwords, const ReplyTo& reply) {
    slot.close();
    const std::string path = files.path;
    const std::string answer =
        replyOf(ReaderReply::Extent, sequence, attempt(path, [&] {
                    openFile(slot, std::move(files), passwords);
                    TableFile& file = slot.chosen();
                    file.readFieldDefs(slot.defs, slot.columns);
                    file.allowScan(slot.columns.size());
                    WireEncoder out;
                    writeReplyHeader(out, ReaderReply::Extent, sequence, true);
                    writeExtent(out, file.stamp(), rowidExtent(file, slot.columns));
                    return out.take();
                }));
    slot.close();
    return reply({&answer, 1});
}

bool ReaderService::select(Slot& slot, std::uint32_t sequence, TableFiles files,
                           const std::vector<Secret>& passwords, const ReplyTo& reply,
                           const RowidRange* range) {
    slot.stmt.reset();
    slot.range.reset();
    const std::string path = files.path;
    Result<std::string> opened = attempt(path, [&] {
        // The file last opened for the table is read on, unless the table
        // is another one now or the file handed over is another (the one
        // at the path was replaced).
        if (!files.table.empty() || !slot.file || slot.file->path() != path ||
            !slot.file->isFileAt(files.file.get())) {
            slot.close();
            openFile(slot, std::move(files), passwords);
        } else {
            // The descriptors handed over again are of the file open
            // already: closing them lets go of its lock, taken again then.
            files = TableFiles();
            slot.file->holdAgain();
        }
        // Every range of a table is read from the state its extent was
        // taken from: records of two states would be no table at all.
        if (range != nullptr) {
            if (!(slot.file->stamp() == stampOfState(range->state))) slot.file->raiseChanged();
            slot.range.emplace(range->first, range->last);
        }
        return std::string();
    });
    if (!succeeded(opened)) {
        slot.close();
        const std::string failed = replyOf(ReaderReply::Selected, sequence, std::move(opened));
        return reply({&failed, 1});
    }
    return startReading(slot, sequence, path, reply);
}

bool ReaderService::startReading(Slot& slot, std::uint32_t sequence, const std::string& path,
                                 const ReplyTo& reply) {
    Result<std::string> selected = selection(slot, sequence, path, ChangeCheck::ByReader);
    // The file is let go before the program hears that the table is read:
    // the program may have it written to at once.
    if (succeeded(selected) && slot.done) letGoOfRead(slot);
    const std::string first = replyOf(ReaderReply::Selected, sequence, std::move(selected));
    return reply({&first, 1});
}

Result<std::string> ReaderService::selection(Slot& slot, std::uint32_t sequence,
                                             const std::string& path, ChangeCheck check) {
    slot.stmt.reset();
    slot.done = false;
    slot.counted.reset();
    Result<std::string> selected = attempt(path, [&] {
        TableFile& file = slot.chosen();
        // Definitions read from this file just now are not read again.
        if (!std::exchange(slot.described, false)) file.readFieldDefs(slot.defs, slot.columns);
        slot.stmt =
            slot.range ? prepareRecordsIn(file, slot.columns, slot.range->first, slot.range->second)
                       : prepareRecords(file, slot.columns);
        slot.bounds.emplace(file.size());
        file.allowScan(slot.columns.size());
        WireEncoder out;
        writeReplyHeader(out, ReaderReply::Selected, sequence, true);
        writeDefinitions(out, slot.defs);
        const WrittenBatch batch =
            writeBatch(out, file, slot.stmt.get(), slot.defs, slot.columns, *slot.bounds, check);
        slot.done = batch.end != BatchEnd::More;
        slot.sent = static_cast<std::int64_t>(batch.records);
        if (batch.end == BatchEnd::Done && !slot.range) slot.counted = slot.sent;
        return out.take();
    });
    if (!succeeded(selected)) slot.close();
    return selected;
}

Result<std::string> ReaderService::count(Slot& slot, std::uint32_t sequence,
                                         const std::string& path) {
    return attempt(path, [&] {
        std::int64_t records = 0;
        if (slot.counted) {
            records = *slot.counted;
        } else {
            TableFile& file = slot.chosen();
            records = countRecords(file, static_cast<std::uint64_t>(slot.defs.Count()));
            if (!slot.bounds->canHold(records)) file.raiseDamaged();
        }
        WireEncoder out;
        writeReplyHeader(out, ReaderReply::Count, sequence, true);
        out.i64(records);
        return out.take();
    });
}

bool ReaderService::rows(std::uint32_t table, std::uint32_t sequence, const ReplyTo& reply) {
    auto found = slots_.find(table);
    if (found == slots_.end() || !found->second->stmt || found->second->done) {
        const std::string failed = failedReply(
            ReaderReply::Rows, sequence,
            {EngineErrorCode::TableUnreadable, {textEntry("no table is open to read on")}});
        return reply({&failed, 1});
    }
    Slot& slot = *found->second;
    Result<std::string> batch = attempt(slot.file->path(), [&] {
        WireEncoder out;
        writeReplyHeader(out, ReaderReply::Rows, sequence, true);
        const WrittenBatch written =
            writeBatch(out, slot.chosen(), slot.stmt.get(), slot.defs, slot.columns, *slot.bounds);
        slot.done = written.end != BatchEnd::More;
        slot.sent += static_cast<std::int64_t>(written.records);
        if (written.end == BatchEnd::Done && !slot.range) slot.counted = slot.sent;
        return out.take();
    });
    if (!succeeded(batch)) slot.done = true;
    if (slot.done && succeeded(batch))
        letGoOfRead(slot);
    else if (slot.done)
        slot.close();
    const std::string rowsReply = replyOf(ReaderReply::Rows, sequence, std::move(batch));
    return reply({&rowsReply, 1});
}

bool ReaderService::counted(std::uint32_t table, std::uint32_t sequence, const ReplyTo& reply) {
    auto found = slots_.find(table);
    Slot* slot = found == slots_.end() ? nullptr : found->second.get();
    // A table is counted while its records are read, or once they all were.
    // A table read by ranges is counted whole while its file is open.
    const bool countable =
        slot != nullptr &&
        (slot->counted || (slot->range ? slot->file != nullptr : slot->stmt && !slot->done));
    if (!countable) {
        const std::string failed = failedReply(
            ReaderReply::Count, sequence,
            {EngineErrorCode::TableUnreadable, {textEntry("no table is open to count")}});
        return reply({&failed, 1});
    }
    const std::string answer =
        replyOf(ReaderReply::Count, sequence,
                count(*slot, sequence, slot->file ? slot->file->path() : std::string()));
    return reply({&answer, 1});
}

void ReaderService::letGoOfRead(Slot& slot) noexcept {
    // A range's statement ends; the file stays open, and under the shared
    // lock it was opened with, until the program closes the table.
    if (slot.range)
        slot.stmt.reset();
    else
        slot.close();
}

void ReaderService::openFile(Slot& slot, TableFiles files, const std::vector<Secret>& passwords) {
    if (files.table.empty()) {
        slot.table.clear();
        slot.file = std::make_shared<TableFile>(std::move(files), passwords, slot.keys);
        return;
    }
    const auto held = databases_->held.find(files.path);
    // Read from another state of the file, the table would not agree with
    // the tables read before it.
    if (held == databases_->held.end())
        raiseEngineError(EngineErrorCode::TableChangedWhileRead,
                         {contextEntry("File", files.path)});
    slot.file = held->second;
    slot.table = std::move(files.table);
}

bool ReaderService::listTables(std::uint32_t sequence, TableFiles files,
                               const std::vector<Secret>& passwords, const ReplyTo& reply) {
    const std::string path = files.path;
    // The state held before is let go first: each of its descriptors closed
    // would let go of every lock this process holds on the file, the new
    // state's among them.
    for (auto& [table, slot] : slots_)
        if (slot->file && !slot->table.empty() && slot->file->path() == path) slot->close();
    databases_->held.erase(path);
    Result<std::string> listed = attempt(path, [&] {
        auto database = std::make_shared<TableFile>(std::move(files), passwords, databases_->keys,
                                                    nullptr, TableFile::Holds::Tables);
        WireEncoder out;
        writeReplyHeader(out, ReaderReply::Tables, sequence, true);
        writeTableNames(out, database->readableTables());
        databases_->held[path] = std::move(database);
        return out.take();
    });
    const std::string answer = replyOf(ReaderReply::Tables, sequence, std::move(listed));
    return reply({&answer, 1});
}
