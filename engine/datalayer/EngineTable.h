#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TTable.h"
#include "client/ReaderClient.h"
#include "client/RecordStream.h"
#include "datalayer/EngineField.h"
#include "datalayer/EngineRecords.h"
#include "datalayer/HandedLog.h"
#include "datalayer/RowState.h"
#include "datalayer/TableReadAhead.h"
#include "ground/FileStamp.h"
#include "ground/TableFiles.h"

class EngineSession;

// A table object of the engine: the file <alias folder>/<TableName> of the
// alias named by DatabaseName, read by the session's table reader: a cursor
// over the stream of its records (RecordStream), taken from what the reader
// read ahead or started when the table opens; a record the reader fails on
// raises its error when the table steps onto it, after every record before
// it.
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
    // The current record and the rest of its batch, read here; reading on
    // into the next batch, and what it raises, goes with them.
    std::unique_ptr<TRecords> takeRecords() override;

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
    // Lets go of the records read so far and finds where the table lies
    // now: path_, and table_ for a table of a database file.
    void locate();
    // The files to hand the reader for the table, opened afresh.
    TableFiles handedFiles();
    // Once the reader has answered for the tables read ahead, hands it the
    // table's files and takes its answer (see
    // EngineSession::askWithPasswords).
    template <class Send, class Take>
    auto ask(const Send& send, const Take& take) -> decltype(take(std::declval<ReaderTicket>()));
    // Sends the request send makes of the table's files and passwords
    // (a Select or a range's), noting the log handed beside them, and
    // gives its columns and its records.
    template <class Send>
    std::pair<TFieldDefs, RecordStream> selectWith(const Send& send);
    // Stands on the first of records, read as defs describe them, the
    // first of them numbered firstRecord.
    void start(const TFieldDefs& defs, RecordStream records, long long firstRecord = 1);
    void step();
    // Stands on the record found, or at the end when none was: raises
    // TableChangedWhileRead then when the file changed while read.
    void landOn(bool found);

    EngineSession* session_;
    // The table's number at the reader.
    std::uint32_t id_ = 0;
    bool open_ = false;
    // Open over a rowid range (TTable::OpenRange): the reader keeps the
    // file for the table's next range.
    bool ranged_ = false;
    // The reader may hold the table's file open: it is told to close it.
    bool readerHoldsFile_ = false;
    std::string path_;
    // The table in the database file at path_; empty for a table file.
    std::string table_;
    // The table as the reader read it ahead, taken for its definitions and
    // opened from when its file is still as it was read.
    std::optional<TableReadAhead::Read> ahead_;
    // The log beside the file whose records are read, as it was handed to
    // the reader; none for a table read ahead, whose log was looked at
    // after it was read whole (see TableReadAhead::Read::current).
    HandedLog handedLog_;
    RecordStream records_;
    // The current record's values, which row_ reads.
    std::vector<StoredValue> current_;
    RowState row_;
    std::vector<std::unique_ptr<EngineField>> fields_;
    bool eof_ = true;
};
