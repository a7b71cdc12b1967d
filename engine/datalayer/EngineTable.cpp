#include "datalayer/EngineTable.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <utility>

#include "datalayer/EngineSession.h"
#include "ground/EngineErrors.h"

// The session keeps this object's plain address until the destructor removes it. The number from
// the reader is taken once and serves every later opening, whatever file is then named.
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

// The exchange makes a repeated call harmless, and a table already read to its end sends no close
// at all, since takeBatch() has cleared the flag.
void EngineTable::letGoOfFile() noexcept {
    dropRecords();
    if (session_ != nullptr && std::exchange(readerHoldsFile_, false))
        session_->reader().close(id_);
}

void EngineTable::dropRecords() noexcept {
    ahead_.reset();
    records_ = RecordStream();
    fields_.clear();
    current_.clear();
    row_ = RowState{};
    open_ = false;
    ranged_ = false;
    eof_ = true;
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
    dropRecords();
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
auto EngineTable::ask(const Send& send, const Take& take)
    -> decltype(take(std::declval<ReaderTicket>())) {
    // Whatever happens to the reader from here on comes of this table.
    session().readAhead_.awaitAnswers();
    return session().askWithPasswords(
        [&] {
            // The reader opens no file: the program hands it the table's.
            readerHoldsFile_ = true;
            return handedFiles();
        },
        send, take);
}

void EngineTable::readFieldDefs(TFieldDefs& defs) {
    locate();
    ahead_ = session().readAhead_.take(path_);
    if (ahead_) {
        defs = ahead_->definitions;
        return;
    }
    defs = ask(
        [&](const TableFiles& files, const std::vector<Secret>& passwords) {
            return reader().ask(ReaderRequest::Describe, id_, files, passwords);
        },
        [&](const ReaderTicket& ticket) { return reader().described(ticket); });
}

void EngineTable::openTable(TFieldDefs& defs) {
    std::optional<TableReadAhead::Read> ahead = std::exchange(ahead_, std::nullopt);
    locate();
    std::pair<TFieldDefs, RecordStream> opened;
    // What was read ahead for the definitions is taken while the path
    // still names the file as it was read; else the table is read afresh.
    if (ahead && ahead->path == path_ && table_.empty() && ahead->current()) {
        handedLog_ = HandedLog{};
        opened = {std::move(ahead->definitions), std::move(ahead->records)};
    } else {
        opened = selectWith([&](const TableFiles& files, const std::vector<Secret>& passwords) {
            return reader().ask(ReaderRequest::Select, id_, files, passwords);
        });
    }
    defs = std::move(opened.first);
    start(defs, std::move(opened.second));
}

template <class Send>
std::pair<TFieldDefs, RecordStream> EngineTable::selectWith(const Send& send) {
    return ask(
        [&](const TableFiles& files, const std::vector<Secret>& passwords) {
            // For a table of a database file: the log beside the file when
            // its state was taken.
            handedLog_ = files.table.empty() ? HandedLog::of(files) : session().heldDatabase_->log;
            return send(files, passwords);
        },
        [&](const ReaderTicket& ticket) {
            Selected selected = reader().selected(ticket);
            return std::pair{std::move(selected.definitions),
                             RecordStream(reader(), id_, ticket, std::move(selected.first),
                                          RecordStream::Count::Asked)};
        });
}

std::optional<RowidExtent> EngineTable::rowidExtent() {
    locate();
    // A table of a database file is read from the one state its tables
    // were listed from, by one reader.
    if (!table_.empty()) return std::nullopt;
    return ask(
        [&](const TableFiles& files, const std::vector<Secret>& passwords) {
            return reader().ask(ReaderRequest::Extent, id_, files, passwords);
        },
        [&](const ReaderTicket& ticket) { return reader().extent(ticket); });
}

void EngineTable::openRange(TFieldDefs& defs, const RowidRange& range) {
    locate();
    std::pair<TFieldDefs, RecordStream> opened =
        selectWith([&](const TableFiles& files, const std::vector<Secret>& passwords) {
            return reader().ask(ReaderRequest::SelectRange, id_, files, passwords, &range);
        });
    ranged_ = true;
    defs = std::move(opened.first);
    start(defs, std::move(opened.second), range.firstRecord);
}

void EngineTable::start(const TFieldDefs& defs, RecordStream records, long long firstRecord) {
    try {
        current_.assign(static_cast<std::size_t>(defs.Count()), StoredValue{});
        row_.values = current_;
        row_.record = firstRecord - 1;
        row_.tablePath = table_.empty() ? path_ : table_;
        row_.databasePath = table_.empty() ? std::string() : path_;
        for (int position = 0; position < defs.Count(); ++position)
            fields_.push_back(std::make_unique<EngineField>(
                defs[position].Name, defs[position].DataType, row_, position));
        open_ = true;
        records_ = std::move(records);
        records_.whenAllSent([this](bool readWhole) {
            // A range's file stays open for the table's next range.
            if (ranged_) return;
            // The reader lets go of a file it has read to its end.
            readerHoldsFile_ = false;
            // It has sent all it has to say of this table: it is free to
            // read the next ones while this one is written out.
            if (readWhole) session().readAhead_.after(path_, session().Passwords());
        });
        step();
    } catch (...) {
        letGoOfFile();
        throw;
    }
}

void EngineTable::step() {
    // A record that cannot be read ends the table there.
    eof_ = true;
    landOn(records_.next(current_));
}

void EngineTable::landOn(bool found) {
    if (found) {
        eof_ = false;
        ++row_.record;
    } else if (handedLog_.changed()) {
        raiseEngineError(EngineErrorCode::TableChangedWhileRead, {contextEntry("File", path_)});
    }
}

std::unique_ptr<TRecords> EngineTable::takeRecords() {
    requireOpen();
    std::shared_ptr<const std::string> bytes = records_.batchBytes();
    const std::string_view after = records_.batchUnread();
    const RowState first = row_;
    std::vector<StoredValue> firstValues = current_;
    std::size_t more = 0;
    std::exception_ptr error;
    // Read through here, so that what the batch holds and how it ends are
    // known on this thread; the records read it again.
    try {
        while (records_.nextInBatch(current_)) {
            ++more;
            ++row_.record;
        }
        eof_ = true;
        landOn(records_.nextAfterBatch(current_));
    } catch (...) {
        eof_ = true;
        error = std::current_exception();
    }
    auto taken =
        std::make_unique<EngineRecords>(fields_, first, firstValues, std::move(bytes), after, more);
    taken->endWith(std::move(error));
    return taken;
}

void EngineTable::closeTable() {
    letGoOfFile();
}

int EngineTable::recordCount() {
    requireOpen();
    // A table read ahead has its count on the way; others are counted when
    // asked, so a run that shows no count never has one read.
    const std::int64_t records = records_.count();
    return records > INT_MAX ? -1 : static_cast<int>(records);
}

bool EngineTable::eof() const {
    return eof_;
}

// Does nothing at the end, however often it is called. That includes the end left by a record that
// raised, as step() sets eof_ before it reads.
void EngineTable::next() {
    requireOpen();
    if (eof_) return;
    step();
}

int EngineTable::fieldCount() const {
    return static_cast<int>(fields_.size());
}

TField& EngineTable::field(int position) {
    return fieldAt(fields_, position);
}
