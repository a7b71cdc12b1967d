#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TTable.h"
#include "client/ReaderClient.h"
#include "datalayer/EngineField.h"
#include "datalayer/RowState.h"
#include "ground/FileStamp.h"
#include "ground/TableFiles.h"

class EngineSession;

// A table object of the engine: the file <alias folder>/<TableName> of the
// alias named by DatabaseName, read by the session's table reader. Records
// come from the reader in batches, the next one read while the program
// works through the last; a record the reader fails on raises its error
// when the table steps onto it, after every record before it.
class EngineTable : public TTable {
public:
    explicit EngineTable(EngineSession& session);
    // Closes the table when it is open; never raises.
    ~EngineTable() override;

protected:
    void readFieldDefs(TFieldDefs& defs) override;
    void openTable(TFieldDefs& defs) override;
    std::optional<RowidExtent> rowidExtent() override;
    void openRange(TFieldDefs& defs, const RowidRange& range) override;
    void closeTable() override;
    int recordCount() override;
    bool eof() const override;
    void next() override;
    int fieldCount() const override;
    TField& field(int position) override;

private:
    friend class EngineSession;

    // The session stops or goes away: the table's records are let go and
    // the reader forgets the keys derived for it.
    void release() noexcept;
    // The table closes: its records are let go and the reader closes its file.
    void letGoOfFile() noexcept;
    // The records read so far are let go; the reader is told nothing.
    void dropRecords() noexcept;
    void detachFromSession() noexcept;
    EngineSession& session() const;
    ReaderClient& reader() const;
    // Raises EDatabaseError when the session released the open table.
    void requireOpen() const;
    // Finds where the table lies now: path_, and table_ for a table of a
    // database file.
    void locate();
    // The files to hand the reader for the table, opened afresh.
    TableFiles handedFiles();
    // Once the reader has answered for the tables read ahead, hands it the
    // files at path_ with the session's passwords (send) and takes its
    // answer (take); while no password opens the file, asks the session's
    // password prompt for another and tries again. Gives the request's
    // ticket and the answer.
    template <class Send, class Take>
    auto askWithPasswords(const Send& send, const Take& take)
        -> std::pair<ReaderTicket, decltype(take(std::declval<ReaderTicket>()))>;
    // The table at path_ as the reader read it ahead, with its ticket, when
    // the file is still as it was read; nothing when it was not read ahead,
    // that failed or it changed since (it is then described as usual).
    std::optional<std::pair<ReaderTicket, Described>> adoptReadAhead();
    // Starts reading the records selected answers, the first of them
    // numbered firstRecord.
    void takeSelected(TFieldDefs& defs, std::pair<ReaderTicket, Selected> selected,
                      long long firstRecord);
    // Takes batch as the one to read on, asking for the next batch at once
    // when more follow.
    void takeBatch(RecordBatch batch);
    void step();
    // Notes the log handed to the reader beside the table's file (for a
    // table of a database file: beside the file when its state was taken).
    void noteHandedLog(const TableFiles& files);
    // Whether a log beside the file holds changes now that it did not hold
    // when it was handed over: a writer the file's mode does not lock out
    // (one of a file read without its log) was at work during the read.
    bool logChangedSinceHanded() const;

    EngineSession* session_;
    // The table's number at the reader.
    std::uint32_t id_ = 0;
    bool open_ = false;
    // Open over a rowid range (TTable::OpenRange).
    bool ranged_ = false;
    // The reader may hold the table's file open: it is told to close it.
    bool readerHoldsFile_ = false;
    std::string path_;
    // The table in the database file at path_; empty for a table file.
    std::string table_;
    // The file the reader read ahead, as it stood then.
    std::optional<FileStamp> readAheadFile_;
    // Where the log of the file handed to the reader lies (none for a table
    // taken from a read-ahead), and the log as it was handed, if it was.
    std::string logPath_;
    std::optional<FileStamp> logHanded_;
    // The read-ahead taken for the definitions, whose records and count
    // the reader sent already; then the request whose count is awaited (a
    // read-ahead's), and the one asking for the next batch.
    std::optional<ReaderTicket> readAheadTicket_;
    std::optional<ReaderTicket> countTicket_;
    std::optional<ReaderTicket> rowsTicket_;
    // The request that started reading the records: the batches after its
    // first are asked for as its own.
    ReaderTicket readTicket_;
    // The batch being read.
    RecordBatch batch_;
    RowState row_;
    std::vector<std::unique_ptr<EngineField>> fields_;
    bool eof_ = true;
    std::optional<int> recordCount_;
};
