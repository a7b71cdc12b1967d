#include "datalayer/EngineTable.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <utility>

#include "datalayer/EngineSession.h"
#include "ground/EngineErrors.h"

EngineTable::EngineTable(EngineSession& session) : session_(&session) {
    session.tables_.push_back(this);
    id_ = session.reader().newTable();
}

EngineTable::~EngineTable() {
    release();
    if (session_ != nullptr) {
        auto& tables = session_->tables_;
        tables.erase(std::remove(tables.begin(), tables.end(), this), tables.end());
    }
}

void EngineTable::release() noexcept {
    dropRecords();
    if (session_ != nullptr) session_->reader().forget(id_);
}

void EngineTable::letGoOfFile() noexcept {
    dropRecords();
    if (session_ != nullptr && std::exchange(readerHoldsFile_, false))
        session_->reader().close(id_);
}

void EngineTable::dropRecords() noexcept {
    if (session_ != nullptr) {
        for (const auto* ticket : {&readAheadTicket_, &countTicket_, &rowsTicket_})
            if (*ticket) session_->reader().abandon(**ticket);
    }
    readAheadTicket_.reset();
    countTicket_.reset();
    rowsTicket_.reset();
    fields_.clear();
    batch_ = RecordBatch();
    row_ = RowState{};
    open_ = false;
    ranged_ = false;
    eof_ = true;
    recordCount_.reset();
}

void EngineTable::detachFromSession() noexcept {
    release();
    session_ = nullptr;
}

EngineSession& EngineTable::session() const {
    if (session_ == nullptr) throw EDatabaseError("The table's session no longer exists");
    return *session_;
}

ReaderClient& EngineTable::reader() const {
    return session().reader();
}

void EngineTable::requireOpen() const {
    if (!open_) throw EDatabaseError("The table was closed when its session stopped");
}

void EngineTable::locate() {
    EngineSession& owner = session();
    EngineSession::TableAddress address =
        owner.tableAddress(owner.connect(DatabaseName()), TableName());
    path_ = std::move(address.path);
    table_ = std::move(address.table);
}

TableFiles EngineTable::handedFiles() {
    if (table_.empty()) return TableFiles::open(path_);
    return session().databaseTableFiles(path_, table_);
}

template <class Send, class Take>
auto EngineTable::askWithPasswords(const Send& send, const Take& take)
    -> std::pair<ReaderTicket, decltype(take(std::declval<ReaderTicket>()))> {
    // Whatever happens to the reader from here on comes of this table.
    session().readAhead_.awaitAnswers();
    for (;;) {
        readerHoldsFile_ = true;
        // The reader opens no file: the program hands it the table's.
        const TableFiles files = handedFiles();
        noteHandedLog(files);
        const ReaderTicket ticket = send(files, session().Passwords());
        try {
            return {ticket, take(ticket)};
        } catch (const EDBEngineError& error) {
            reader().abandon(ticket);
            if (error.ErrorCode() != static_cast<int>(EngineErrorCode::InsufficientRights)) throw;
            SessionPrompts* prompts = session().Prompts();
            if (prompts == nullptr || !prompts->askPassword(session())) throw;
        }
    }
}

std::optional<std::pair<ReaderTicket, Described>> EngineTable::adoptReadAhead() {
    std::optional<TableReadAhead::Asked> asked = session().readAhead_.take(path_);
    if (!asked) return std::nullopt;
    const std::optional<FileStamp> fileAtPath = stampAtPath(path_);
    std::optional<Described> described;
    try {
        described =
            asked->described ? std::move(asked->described) : reader().describedAhead(asked->ticket);
    } catch (const EDatabaseError&) {
        // Read as usual: a failure then comes as it would have.
        reader().abandon(asked->ticket);
        return std::nullopt;
    }
    if (!described || !TableReadAhead::isCurrent(*asked, described->stamp, fileAtPath)) {
        reader().abandon(asked->ticket);
        return std::nullopt;
    }
    return std::pair{std::move(asked->ticket), std::move(*described)};
}

void EngineTable::readFieldDefs(TFieldDefs& defs) {
    dropRecords();
    locate();
    // A table taken from a read-ahead had its log looked at after it was
    // read whole (see TableReadAhead::isCurrent).
    logPath_.clear();
    if (auto adopted = adoptReadAhead()) {
        readAheadTicket_ = std::move(adopted->first);
        readAheadFile_ = adopted->second.stamp;
        defs = std::move(adopted->second.definitions);
        return;
    }
    defs = askWithPasswords(
               [&](const TableFiles& files, const std::vector<Secret>& passwords) {
                   return reader().describe(id_, files, passwords);
               },
               [&](const ReaderTicket& ticket) { return reader().described(ticket); })
               .second.definitions;
}

void EngineTable::openTable(TFieldDefs& defs) {
    std::optional<ReaderTicket> ahead = std::exchange(readAheadTicket_, std::nullopt);
    const std::string aheadPath = path_;
    const std::string aheadTable = table_;
    dropRecords();
    locate();
    std::optional<std::pair<ReaderTicket, Selected>> selected;
    if (ahead && aheadPath == path_ && aheadTable == table_ &&
        stampAtPath(path_) == readAheadFile_) {
        // The reader read the table whole ahead, from the file the path
        // still names; its count came with it.
        selected.emplace(*ahead, reader().selected(*ahead));
        countTicket_ = *ahead;
    } else {
        if (ahead) reader().abandon(*ahead);
        selected = askWithPasswords(
            [&](const TableFiles& files, const std::vector<Secret>& passwords) {
                return reader().select(id_, files, passwords);
            },
            [&](const ReaderTicket& ticket) { return reader().selected(ticket); });
    }
    takeSelected(defs, std::move(*selected), 1);
}

std::optional<RowidExtent> EngineTable::rowidExtent() {
    dropRecords();
    locate();
    // A table of a database file is read from the one state its tables
    // were listed from, by one reader.
    if (!table_.empty()) return std::nullopt;
    return askWithPasswords(
               [&](const TableFiles& files, const std::vector<Secret>& passwords) {
                   return reader().askExtent(id_, files, passwords);
               },
               [&](const ReaderTicket& ticket) { return reader().extent(ticket); })
        .second;
}

void EngineTable::openRange(TFieldDefs& defs, const RowidRange& range) {
    dropRecords();
    locate();
    auto selected = askWithPasswords(
        [&](const TableFiles& files, const std::vector<Secret>& passwords) {
            return reader().selectRange(id_, files, passwords, range);
        },
        [&](const ReaderTicket& ticket) { return reader().selected(ticket); });
    ranged_ = true;
    takeSelected(defs, std::move(selected), range.firstRecord);
}

void EngineTable::takeSelected(TFieldDefs& defs, std::pair<ReaderTicket, Selected> selected,
                               long long firstRecord) {
    readTicket_ = selected.first;
    try {
        defs = std::move(selected.second.definitions);
        row_.values.assign(static_cast<std::size_t>(defs.Count()), StoredValue{});
        row_.record = firstRecord - 1;
        row_.tablePath = table_.empty() ? path_ : table_;
        row_.databasePath = table_.empty() ? std::string() : path_;
        for (int position = 0; position < defs.Count(); ++position)
            fields_.push_back(std::make_unique<EngineField>(
                defs[position].Name, defs[position].DataType, row_, position));
        open_ = true;
        takeBatch(std::move(selected.second.first));
        step();
    } catch (...) {
        letGoOfFile();
        throw;
    }
}

void EngineTable::takeBatch(RecordBatch batch) {
    batch_ = std::move(batch);
    if (batch_.endsWithMore()) {
        rowsTicket_ = reader().moreRows(id_, readTicket_);
        return;
    }
    // A range's file stays open for the table's next range.
    if (ranged_) return;
    // The reader lets go of a file it has read to its end.
    readerHoldsFile_ = false;
    // It has sent all it has to say of this table: it is free to read the
    // next ones while this one is written out.
    if (batch_.endsTheTable()) session().readAhead_.after(path_, session().Passwords());
}

void EngineTable::step() {
    for (;;) {
        // A record that cannot be read ends the table there.
        eof_ = true;
        if (batch_.next(row_.values)) {
            eof_ = false;
            ++row_.record;
            return;
        }
        if (!batch_.endsWithMore()) {
            if (logChangedSinceHanded())
                raiseEngineError(EngineErrorCode::TableChangedWhileRead,
                                 {contextEntry("File", path_)});
            return;
        }
        const ReaderTicket ticket = *std::exchange(rowsTicket_, std::nullopt);
        takeBatch(reader().rows(ticket));
    }
}

void EngineTable::noteHandedLog(const TableFiles& files) {
    if (!files.table.empty()) {
        const auto& held = *session().heldDatabase_;
        logPath_ = held.logPath;
        logHanded_ = held.log;
        return;
    }
    logPath_ = files.realPath.empty() ? std::string() : files.realPath + "-wal";
    logHanded_ = stampOfOpen(files.log.get());
}

bool EngineTable::logChangedSinceHanded() const {
    if (logPath_.empty()) return false;
    const std::optional<FileStamp> now = stampAtPath(logPath_);
    return now && now->size > 0 && now != logHanded_;
}

void EngineTable::closeTable() {
    letGoOfFile();
}

int EngineTable::recordCount() {
    requireOpen();
    if (recordCount_) return *recordCount_;
    // Only a table read ahead has its count on the way: others are counted
    // when asked, and a run that shows no count never has one read.
    std::optional<ReaderTicket> ticket = std::exchange(countTicket_, std::nullopt);
    if (!ticket) ticket = reader().countRecords(id_, readTicket_);
    const std::int64_t records = reader().count(*ticket);
    recordCount_ = records > INT_MAX ? -1 : static_cast<int>(records);
    return *recordCount_;
}

bool EngineTable::eof() const {
    return eof_;
}

void EngineTable::next() {
    requireOpen();
    if (eof_) return;
    step();
}

int EngineTable::fieldCount() const {
    return static_cast<int>(fields_.size());
}

TField& EngineTable::field(int position) {
    if (position < 0 || position >= fieldCount())
        throw EDatabaseError("Field index out of range: " + std::to_string(position));
    return *fields_[static_cast<std::size_t>(position)];
}
