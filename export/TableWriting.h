#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "ExportOptions.h"
#include "ExportWindow.h"
#include "FileCalls.h"
#include "ManifestFile.h"
#include "OutputFiles.h"

class DestinationFolder;
class JobStop;
class SpareReaders;
class TRecordFields;
class TTable;
struct ValueFormat;

// What every table of a run is written with, shared by all of them.
struct TableRun {
    const ValueFormat& format;
    const FileCalls& calls;
    const ExportOptions& options;
    const DestinationFolder& folder;
    // The folder's path, ending in "/", to name a file in an error.
    const std::string& folderPath;
    OutputFiles& files;
    // How many tables are written at once: options.jobs where jobs beside
    // the run's thread may read its tables, else 1 (writeTables).
    unsigned jobs;
    // Whether each file is counted and hashed for the manifest.
    bool keepsManifest;
    // Readers a job may borrow to read a large table beside its own
    // (SplitTableWriting.h); none for a run one table after another.
    SpareReaders* spares = nullptr;
};

// What one table's writing works with: the run's, the window and table
// object it goes through, and buffers reused from record to record and from
// table to table.
struct TableExport {
    const TableRun& common;
    ExportWindow& window;
    TTable& table;
    std::vector<std::int32_t> columns = {};
    std::string line = {};
    // A value's text before it is quoted, in the csv form.
    std::string scratch = {};
    // The job writing the table, when a job of several is.
    const JobStop* jobStop = nullptr;
};

// Replaces run.line with the line of run.table's current record, in the
// run's form; passes the data layer's errors through.
void buildRecordOf(TableExport& run);
// Replaces line with the line of record, as buildRecordOf does, its columns
// and form those of run; scratch is reused from line to line.
void buildLineOf(const TableRun& run, const std::vector<std::int32_t>& columns,
                 TRecordFields& record, std::string& line, std::string& scratch);

// What writing one table came to.
struct TableOutcome {
    // When the run keeps a manifest, the entry of the file written (with
    // options.update, written under its partial name, not yet in place).
    std::optional<ManifestEntry> entry;
    // The file made for the table, once made.
    std::optional<MadeFile> madeFile;
    // What ended the table before its end, or null.
    std::exception_ptr error;
};

// Writes the table name of run's database to its output file, as the run's
// table number turn (from 0, in export order): sets the window's label and
// rows bar and pumps it line by line. A table without exported columns
// gets no file. Raises nothing: what ended the table is in the outcome; its
// file then holds the complete lines written before.
TableOutcome writeTable(TableExport& run, const std::string& name, std::size_t turn) noexcept;
