/*
 * Steps a statement record by record and encodes what it yields into one batch, laid out as an
 * ending byte, the marked records and an end mark, with a failure after that mark when the batch
 * failed. Each way out goes through the same closing step, which fills in the ending byte. The
 * caller's bounds are consulted for each record of acceptable size.
 */
#include "reader/RecordBatchWriter.h"

#include <exception>

#include "ground/Failure.h"
#include "ground/ReaderLimits.h"
#include "reader/StoredRow.h"

WrittenBatch writeBatch(WireEncoder& out, TableFile& file, sqlite3_stmt* stmt,
                        const TFieldDefs& defs, const std::vector<TableFile::StoredColumn>& columns,
                        RecordBounds& bounds, ChangeCheck check) {
    // Room for a full batch and a record more: a batch that grew by
    // doubling would copy itself again and again.
    out.reserve(ReaderLimits::kBatchBytes + (std::size_t{1} << 12));
    // The ending is known only after the records, so a zero holds its place until end overwrites
    // it.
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
        // Closing first keeps the records already written and puts the failure after the end mark.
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
    // Truncating to start spares the ending byte, which end still has to set; records is zeroed
    // before end copies it.
    const auto failChanged = [&] {
        out.truncate(start);
        records = 0;
        return fail([&] { file.raiseChanged(); });
    };
    const auto endUnlessChanged = [&](BatchEnd how) {
        // Only Done is left to the program: a full batch or a failed step is still checked here.
        const bool judgedByProgram = check == ChangeCheck::ByProgram && how == BatchEnd::Done;
        return !judgedByProgram && file.changedSinceOpened() ? failChanged() : end(how);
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
        const std::uint64_t payload = writeStoredRow(out, stmt, defs, columns);
        // The mark counts towards the size. A refused record is cut off whole before it is
        // counted, so records matches what remains.
        if (out.size() - recordStart > largestRecord || !bounds.admit(payload)) {
            out.truncate(recordStart);
            return fail([&] { file.raiseDamaged(); });
        }
        // Size is tested after the record is in, so a batch may pass kBatchBytes by its last
        // record.
        if (++records >= ReaderLimits::kBatchRecords ||
            out.size() - start >= ReaderLimits::kBatchBytes)
            return endUnlessChanged(BatchEnd::More);
    }
}
