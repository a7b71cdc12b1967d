#include "EngineTable.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <tuple>
#include <utility>

#include "EngineErrors.h"
#include "EngineSession.h"
#include "TableReaderLink.h"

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
    if (session_ != nullptr) session_->reader().tell(ReaderRequest::Forget, id_);
}

void EngineTable::releaseHandles() noexcept {
    dropRecords();
    if (session_ != nullptr && std::exchange(readerHoldsFile_, false))
        session_->reader().tell(ReaderRequest::Close, id_);
}

void EngineTable::dropRecords() noexcept {
    if (session_ != nullptr) {
        for (const auto& request : {describeRequest_, countRequest_, rowsRequest_})
            if (request) session_->reader().abandon(*request);
    }
    describeRequest_.reset();
    countRequest_.reset();
    rowsRequest_.reset();
    fields_.clear();
    batch_.clear();
    cursor_ = WireReader();
    batchEnd_ = BatchEnd::Done;
    row_ = RowState{};
    open_ = false;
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

TableReaderLink& EngineTable::reader() const {
    return session().reader();
}

void EngineTable::requireHandles() const {
    if (!open_) throw EDatabaseError("The table was closed when its session stopped");
}

std::string EngineTable::tablePath() {
    return EngineSession::tablePath(session().connect(DatabaseName()), TableName());
}

void EngineTable::noteFileAtPath() {
    fileAtPath_ = stampAtPath(path_);
    replyLimit_ = largestReplyAbout(fileAtPath_ ? fileAtPath_->size : 0);
}

std::pair<std::uint32_t, std::string> EngineTable::askWithPasswords(
    ReaderRequest request, ReaderReply reply, std::initializer_list<ReaderReply> wanted) {
    // Whatever happens to the reader from here on comes of this table.
    session().readAhead_.settle(session().interruptHook_);
    for (;;) {
        readerHoldsFile_ = true;
        // The reader opens no file: the program hands it the table's.
        const TableFiles files = TableFiles::open(path_);
        noteHandedLog(files);
        const std::uint32_t sequence = reader().send(
            request, id_,
            [&](WireWriter& out) {
                writeTableFiles(out, files);
                writePasswords(out, session().Passwords());
            },
            wanted, path_, descriptorsOf(files));
        try {
            return {sequence,
                    reader().await(sequence, reply, path_, session().interruptHook_, replyLimit_)};
        } catch (const EDBEngineError& error) {
            reader().abandon(sequence);
            if (error.ErrorCode() != static_cast<int>(EngineErrorCode::InsufficientRights)) throw;
            SessionPrompts* prompts = session().Prompts();
            if (prompts == nullptr || !prompts->askPassword(session())) throw;
        }
    }
}

std::optional<std::pair<std::uint32_t, std::string>> EngineTable::adoptReadAhead() {
    std::optional<TableReadAhead::Asked> asked =
        session().readAhead_.take(path_, session().interruptHook_);
    if (!asked) return std::nullopt;
    std::string reply;
    try {
        reply = asked->described ? std::move(*asked->described)
                                 : reader().await(asked->sequence, ReaderReply::Described, path_,
                                                  session().interruptHook_, replyLimit_);
    } catch (const EDatabaseError&) {
        // Read as usual: a failure then comes as it would have.
        reader().abandon(asked->sequence);
        return std::nullopt;
    }
    FileStamp described;
    try {
        WireReader body = TableReaderLink::bodyOf(reply);
        described = readFileStamp(body);
    } catch (const MalformedWire&) {
        raiseReaderFault();
    }
    if (!TableReadAhead::isCurrent(*asked, described, fileAtPath_)) {
        reader().abandon(asked->sequence);
        return std::nullopt;
    }
    return std::pair{asked->sequence, std::move(reply)};
}

void EngineTable::readFieldDefs(TFieldDefs& defs) {
    dropRecords();
    path_ = tablePath();
    noteFileAtPath();
    // A table taken from a read-ahead had its log looked at after it was
    // read whole (see TableReadAhead::isCurrent).
    logPath_.clear();
    auto described = adoptReadAhead();
    if (!described)
        described = askWithPasswords(
            ReaderRequest::Describe, ReaderReply::Described,
            {ReaderReply::Described, ReaderReply::Selected, ReaderReply::Count});
    describeRequest_ = described->first;
    try {
        WireReader body = TableReaderLink::bodyOf(described->second);
        describedFile_ = readFileStamp(body);
        readDefinitions(body, defs);
    } catch (const MalformedWire&) {
        raiseReaderFault();
    }
}

void EngineTable::openTable(TFieldDefs& defs) {
    const std::optional<std::uint32_t> described = std::exchange(describeRequest_, std::nullopt);
    const std::string describedPath = path_;
    dropRecords();
    path_ = tablePath();
    noteFileAtPath();
    std::uint32_t sequence = 0;
    std::string reply;
    if (described && describedPath == path_ && fileAtPath_ == describedFile_) {
        // The reader started reading the records when it read the
        // definitions, from the file the path still names.
        sequence = *described;
        reply = reader().await(sequence, ReaderReply::Selected, path_, session().interruptHook_,
                               replyLimit_);
    } else {
        if (described) reader().abandon(*described);
        std::tie(sequence, reply) = askWithPasswords(ReaderRequest::Select, ReaderReply::Selected,
                                                     {ReaderReply::Selected, ReaderReply::Count});
    }
    countRequest_ = sequence;
    try {
        WireReader body = TableReaderLink::bodyOf(reply);
        readDefinitions(body, defs);
        row_.values.assign(static_cast<std::size_t>(defs.Count()), StoredValue{});
        row_.tablePath = path_;
        for (int position = 0; position < defs.Count(); ++position)
            fields_.push_back(std::make_unique<EngineField>(defs[position].Name,
                                                            defs[position].DataType, row_, position));
        open_ = true;
        takeBatch(std::move(reply), body);
        step();
    } catch (const MalformedWire&) {
        releaseHandles();
        raiseReaderFault();
    } catch (...) {
        releaseHandles();
        throw;
    }
}

void EngineTable::takeBatch(std::string reply, WireReader body) {
    // body reads into reply: its bytes must stay where they are.
    const std::size_t offset = reply.size() - body.remaining();
    batch_ = std::move(reply);
    cursor_ = WireReader(std::string_view(batch_).substr(offset));
    const std::uint8_t end = cursor_.u8();
    if (end > static_cast<std::uint8_t>(BatchEnd::Failed)) throw MalformedWire();
    batchEnd_ = static_cast<BatchEnd>(end);
    if (batchEnd_ == BatchEnd::More) {
        rowsRequest_ = reader().send(ReaderRequest::Rows, id_, [](WireWriter&) {},
                                     {ReaderReply::Rows}, path_);
        return;
    }
    // The reader lets go of a file it has read to its end.
    readerHoldsFile_ = false;
    // It has sent all it has to say of this table: it is free to read the
    // next ones while this one is written out.
    if (batchEnd_ == BatchEnd::Done) session().readAhead_.after(path_, session().Passwords());
}

void EngineTable::step() {
    for (;;) {
        const std::uint8_t mark = cursor_.u8();
        if (mark == kRecordMark) {
            readStoredRow(cursor_, row_.values);
            eof_ = false;
            return;
        }
        if (mark != kBatchEndMark) throw MalformedWire();
        eof_ = true;
        if (batchEnd_ == BatchEnd::Done) {
            if (logChangedSinceHanded())
                raiseEngineError(EngineErrorCode::TableChangedWhileRead,
                                 {contextEntry("File", path_)});
            return;
        }
        if (batchEnd_ == BatchEnd::Failed) raiseFailure(cursor_);
        const std::uint32_t request = *rowsRequest_;
        rowsRequest_.reset();
        std::string reply =
            reader().await(request, ReaderReply::Rows, path_, session().interruptHook_, replyLimit_);
        WireReader body = TableReaderLink::bodyOf(reply);
        takeBatch(std::move(reply), body);
    }
}

void EngineTable::noteHandedLog(const TableFiles& files) {
    logPath_ = files.realPath.empty() ? std::string() : files.realPath + "-wal";
    logHanded_.reset();
    struct stat info {};
    if (files.log.get() >= 0 && fstat(files.log.get(), &info) == 0) logHanded_ = stampOf(info);
}

bool EngineTable::logChangedSinceHanded() const {
    if (logPath_.empty()) return false;
    const std::optional<FileStamp> now = stampAtPath(logPath_);
    return now && now->size > 0 && now != logHanded_;
}

void EngineTable::raiseReaderFault() const {
    reader().raiseReaderFault(path_);
}

void EngineTable::closeTable() {
    releaseHandles();
}

int EngineTable::recordCount() {
    requireHandles();
    if (recordCount_) return *recordCount_;
    const std::uint32_t request = *countRequest_;
    countRequest_.reset();
    std::string reply =
        reader().await(request, ReaderReply::Count, path_, session().interruptHook_, replyLimit_);
    std::int64_t records = -1;
    try {
        WireReader body = TableReaderLink::bodyOf(reply);
        records = body.i64();
    } catch (const MalformedWire&) {
    }
    if (records < 0) raiseReaderFault();
    recordCount_ = records > INT_MAX ? -1 : static_cast<int>(records);
    return *recordCount_;
}

bool EngineTable::eof() const {
    return eof_;
}

void EngineTable::next() {
    requireHandles();
    if (eof_) return;
    try {
        step();
    } catch (const MalformedWire&) {
        eof_ = true;
        raiseReaderFault();
    }
}

int EngineTable::fieldCount() const {
    return static_cast<int>(fields_.size());
}

TField& EngineTable::field(int position) {
    if (position < 0 || position >= fieldCount())
        throw EDatabaseError("Field index out of range: " + std::to_string(position));
    return *fields_[static_cast<std::size_t>(position)];
}
