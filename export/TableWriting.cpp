#include "TableWriting.h"

#include <climits>
#include <utility>

#include "CsvLineText.h"
#include "FileErrors.h"
#include "FolderUpdate.h"
#include "Guarded.h"
#include "LineText.h"
#include "LinesMadeAhead.h"
#include "OutputFileName.h"
#include "SplitTableWriting.h"
#include "TTable.h"
#include "TabbedTextFile.h"
#include "TableSelection.h"
#include "ValueText.h"
#include "WrittenBytes.h"

namespace {

void buildHeader(TableExport& run) {
    if (run.common.options.format == OutputFormat::Csv)
        buildCsvHeaderLine(run.table, run.columns, run.common.options.nullText, run.line);
    else
        buildHeaderLine(run.table, run.columns, run.line);
}

// Writes the header and every record, the records' lines from split when
// the table is split; gives the number of records written.
std::uint64_t writeRecords(TableExport& run, TabbedTextFile& file, SplitTable* split) {
    const auto written = [&](std::string_view line) {
        file.writeLine(line);
        run.window.stepBar(ProgressBarId::Rows);
        run.window.pump();
    };
    buildHeader(run);
    written(run.line);
    if (split != nullptr) return split->writeRecords(written);
    // Lines promised whole, not each before the next record is read, may
    // be made ahead of the writing, beside it.
    if (run.common.options.lineDelivery == LineDelivery::WholeLineBlocks && !run.table.Eof())
        if (std::unique_ptr<TRecords> first = run.table.TakeRecords())
            return writeLinesMadeAhead(run, std::move(first), written);
    std::uint64_t records = 0;
    while (!run.table.Eof()) {
        buildRecordOf(run);
        written(run.line);
        ++records;
        run.table.Next();
    }
    return records;
}

// Two tables can end up with one output file: the engine lists table files
// without regard to letter case, so orders.db and ORDERS.db both make
// orders.txt, and a destination that ignores letter case (a FAT stick) makes
// ORDERS.txt and orders.txt one file. Creating it again would fail naming the
// file but neither table, so the file is compared by identity, not by name,
// before that.
void writeOpenTable(TableExport& run, std::size_t turn, TableOutcome& outcome, SplitTable* split) {
    run.window.setBarPosition(ProgressBarId::Rows, 0);
    run.window.pump();
    if (run.window.showsRecordCount()) {
        const int count = run.table.RecordCount();
        // A count the engine cannot give (-1) leaves the bar at a maximum of 0.
        run.window.setBarMaximum(ProgressBarId::Rows, count < INT_MAX ? count + 1 : INT_MAX);
        run.window.pump();
    }
    const std::string fileName = outputFileName(run.table.TableName(), run.common.options.format);
    // Only a run that writes a manifest pays for counting and hashing.
    std::optional<WrittenBytes> tally;
    if (run.common.keepsManifest) tally.emplace();
    std::uint64_t records = 0;
    // A folder kept current gets each file whole, or keeps the old one.
    const std::string madeName =
        run.common.options.update ? FolderUpdate::partialName(fileName) : fileName;
    run.common.files.awaitTurn(turn, [&] { run.window.pump(); });
    run.common.files.refuseShared(run.table.TableName(), fileName);
    // An earlier table's file may still wait under its partial name, to be
    // put in place with its batch.
    if (madeName != fileName)
        run.common.files.refuseShared(run.table.TableName(), fileName, madeName);
    namingPathOnError(run.common.folderPath + fileName, [&] {
        TabbedTextFile file(run.common.folder, madeName,
                            tally ? tallyingCalls(run.common.calls, *tally) : run.common.calls,
                            run.common.options.lineDelivery);
        outcome.madeFile.emplace(MadeFile{madeName, file.identity()});
        run.common.files.made(*outcome.madeFile, run.table.TableName());
        run.common.files.passTurn(turn);
        guarded([&] { records = writeRecords(run, file, split); }, [&] { file.close(); });
    });
    if (tally)
        outcome.entry.emplace(ManifestEntry{.fileName = fileName,
                                            .tableName = run.table.TableName(),
                                            .records = records,
                                            .bytes = tally->count,
                                            .sha256 = tally->sha256.hexDigest()});
}

}  // namespace

void buildRecordOf(TableExport& run) {
    buildLineOf(run.common, run.columns, run.table, run.line, run.scratch);
}

void buildLineOf(const TableRun& run, const std::vector<std::int32_t>& columns,
                 TRecordFields& record, std::string& line, std::string& scratch) {
    if (run.options.format == OutputFormat::Csv)
        buildCsvRecordLine(record, columns, run.options.nullText, line, scratch);
    else
        buildRecordLine(record, columns, run.format, line, run.options.nullText);
}

TableOutcome writeTable(TableExport& run, const std::string& name, std::size_t turn) noexcept {
    TableOutcome outcome;
    try {
        run.window.setTableLabel(name);
        run.window.pump();
        run.table.SetTableName(name);
        run.table.UpdateFieldDefs();
        run.columns.clear();
        appendWrittenColumns(run.table.FieldDefs(), run.common.options.format, run.columns);
        if (!run.columns.empty()) {
            // A large table may be read through several readers at once.
            SplitTable split(run);
            if (split.planned())
                split.open();
            else
                run.table.SetActive(true);
            guarded([&] { writeOpenTable(run, turn, outcome, split.planned() ? &split : nullptr); },
                    [&] { run.table.SetActive(false); });
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    run.common.files.passTurn(turn);
    return outcome;
}
