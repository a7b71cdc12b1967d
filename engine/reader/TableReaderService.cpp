#include "TableReaderService.h"

#include <climits>
#include <exception>
#include <vector>

#include "DerivedKeys.h"
#include "EngineErrors.h"
#include "ReaderProtocol.h"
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
    std::vector<TFieldType> types;
    bool done = false;

    void close() noexcept {
        stmt.reset();
        file.reset();
        types.clear();
    }
};

TableReaderService::TableReaderService() = default;
TableReaderService::~TableReaderService() = default;

TableReaderService::Slot& TableReaderService::slot(std::uint32_t table) {
    std::unique_ptr<Slot>& entry = slots_[table];
    if (!entry) entry = std::make_unique<Slot>();
    return *entry;
}

namespace {

std::unique_ptr<TableFile> openTableFile(const std::string& path,
                                         const std::vector<Secret>& passwords, DerivedKeys& keys) {
    // No hook: the program stops the reader itself when it is asked to stop.
    return std::make_unique<TableFile>(path, passwords, keys);
}

// Reads records into out until the batch is full or the table ends.
void writeBatch(WireWriter& out, TableFile& file, sqlite3_stmt* stmt,
                const std::vector<TFieldType>& types, bool& done) {
    const std::size_t endAt = out.size();
    out.u8(0);
    const auto end = [&](BatchEnd how) {
        out.u8(kBatchEndMark);
        out.setU8At(endAt, static_cast<std::uint8_t>(how));
    };
    const std::size_t start = out.size();
    // No record can be larger than SQLite lets any one value of this file
    // be: one made of pages the file reuses again and again is damage.
    const std::uint64_t largestRecord = 2 * file.size() + (std::uint64_t{1} << 16);
    for (int records = 0;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            const std::size_t recordStart = out.size();
            out.u8(kRecordMark);
            writeStoredRow(out, stmt, types);
            if (out.size() - recordStart > largestRecord) {
                out.truncate(recordStart);
                end(BatchEnd::Failed);
                try {
                    file.raiseReadError(SQLITE_TOOBIG);
                } catch (...) {
                    writeFailure(out, std::current_exception(), file.path());
                }
                done = true;
                return;
            }
            if (++records >= kBatchRecords || out.size() - start >= kBatchBytes) {
                end(BatchEnd::More);
                return;
            }
            continue;
        }
        done = true;
        if (rc == SQLITE_DONE) {
            end(BatchEnd::Done);
            return;
        }
        end(BatchEnd::Failed);
        try {
            file.raiseReadError(rc);
        } catch (...) {
            writeFailure(out, std::current_exception(), file.path());
        }
        return;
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

bool TableReaderService::handle(std::string_view request, const ReplyTo& reply) {
    ReaderRequest kind{};
    std::uint32_t sequence = 0;
    std::uint32_t table = 0;
    std::string path;
    std::vector<Secret> passwords;
    try {
        WireReader in(request);
        kind = static_cast<ReaderRequest>(in.u8());
        sequence = in.u32();
        table = in.u32();
        if (kind == ReaderRequest::Describe || kind == ReaderRequest::Select) {
            path = in.bytes();
            passwords = readPasswords(in);
        }
    } catch (const MalformedWire&) {
        return false;
    }
    switch (kind) {
        case ReaderRequest::Describe:
            return reply(describe(slot(table), sequence, path, passwords));
        case ReaderRequest::Select:
            return select(slot(table), sequence, path, passwords, reply);
        case ReaderRequest::Rows:
            return reply(rows(table, sequence));
        case ReaderRequest::Close:
            if (auto found = slots_.find(table); found != slots_.end()) found->second->close();
            return true;
        case ReaderRequest::Forget:
            slots_.erase(table);
            return true;
    }
    return false;
}

std::string TableReaderService::describe(Slot& slot, std::uint32_t sequence,
                                         const std::string& path,
                                         const std::vector<Secret>& passwords) {
    // The definitions are read from the file afresh, opened anew.
    slot.close();
    WireWriter out;
    try {
        slot.file = openTableFile(path, passwords, slot.keys);
        TFieldDefs defs;
        std::vector<std::string> columnNames;
        slot.file->readFieldDefs(defs, columnNames);
        writeReplyHeader(out, ReaderReply::Described, sequence, true);
        writeDefinitions(out, defs);
    } catch (...) {
        slot.close();
        out = WireWriter();
        writeReplyHeader(out, ReaderReply::Described, sequence, false);
        writeFailure(out, std::current_exception(), path);
    }
    return out.take();
}

bool TableReaderService::select(Slot& slot, std::uint32_t sequence, const std::string& path,
                                const std::vector<Secret>& passwords, const ReplyTo& reply) {
    slot.stmt.reset();
    slot.types.clear();
    slot.done = false;
    WireWriter out;
    try {
        // The file the definitions were just read from is read on, unless
        // the table is another one now or its file was replaced.
        if (!slot.file || slot.file->path() != path || !slot.file->stillAtPath()) {
            slot.file.reset();
            slot.file = openTableFile(path, passwords, slot.keys);
        }
        TableFile& file = *slot.file;
        TFieldDefs defs;
        std::vector<std::string> columnNames;
        file.readFieldDefs(defs, columnNames);
        std::string select = "SELECT ";
        for (std::size_t i = 0; i < columnNames.size(); ++i)
            select += (i > 0 ? ", " : "") + TableFile::quoteIdentifier(columnNames[i]);
        select += " FROM " + TableFile::quoteIdentifier(file.tableName());
        slot.stmt = prepare(file, select);
        file.allowScan(columnNames.size());
        for (int position = 0; position < defs.Count(); ++position)
            slot.types.push_back(defs[position].DataType);
        writeReplyHeader(out, ReaderReply::Selected, sequence, true);
        writeDefinitions(out, defs);
        writeBatch(out, file, slot.stmt.get(), slot.types, slot.done);
    } catch (...) {
        slot.close();
        out = WireWriter();
        writeReplyHeader(out, ReaderReply::Selected, sequence, false);
        writeFailure(out, std::current_exception(), path);
        return reply(out.take());
    }
    if (!reply(out.take())) return false;
    // The program asks for the count right after the first record; it is
    // read while the program writes that record's line.
    return reply(count(slot, sequence, path));
}

std::string TableReaderService::count(Slot& slot, std::uint32_t sequence, const std::string& path) {
    WireWriter out;
    try {
        TableFile& file = *slot.file;
        // Without a WHERE clause SQLite counts the b-tree's pages in one
        // instruction, which nothing can stop; with one, it steps record by
        // record.
        SqliteStmt stmt = prepare(
            file, "SELECT count(*) FROM " + TableFile::quoteIdentifier(file.tableName()) + " WHERE 1");
        // The records' scan may be under way: the budget must still cover it.
        file.allowScan(slot.types.size());
        const int rc = sqlite3_step(stmt.get());
        if (rc != SQLITE_ROW) file.raiseReadError(rc);
        writeReplyHeader(out, ReaderReply::Count, sequence, true);
        out.i64(sqlite3_column_int64(stmt.get(), 0));
    } catch (...) {
        out = WireWriter();
        writeReplyHeader(out, ReaderReply::Count, sequence, false);
        writeFailure(out, std::current_exception(), path);
    }
    return out.take();
}

std::string TableReaderService::rows(std::uint32_t table, std::uint32_t sequence) {
    WireWriter out;
    auto found = slots_.find(table);
    if (found == slots_.end() || !found->second->stmt || found->second->done) {
        writeReplyHeader(out, ReaderReply::Rows, sequence, false);
        writeFailure(out, std::make_exception_ptr(EDatabaseError("The table is not open")), "");
        return out.take();
    }
    Slot& slot = *found->second;
    writeReplyHeader(out, ReaderReply::Rows, sequence, true);
    writeBatch(out, *slot.file, slot.stmt.get(), slot.types, slot.done);
    return out.take();
}
