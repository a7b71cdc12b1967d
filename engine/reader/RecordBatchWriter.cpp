#include "reader/RecordBatchWriter.h"

#include <exception>

#include "ground/Failure.h"
#include "ground/ReaderLimits.h"
#include "reader/StoredRow.h"

namespace {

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

}  // namespace

WrittenBatch writeBatch(WireEncoder& out, TableFile& file, sqlite3_stmt* stmt,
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
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
            writeFailure(out, failureOf(std::current_exception(), file.path()));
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
    const std::uint64_t largestRecord = ReaderLimits::largestRecordOf(file.size());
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
        if (++records >= ReaderLimits::kBatchRecords ||
            out.size() - start >= ReaderLimits::kBatchBytes)
            return endUnlessChanged(BatchEnd::More);
    }
}
