/*
 * Turns requests about tables into messages for one reader at a time, and the reader's replies
 * into values, errors or record batches. send numbers each request and notes it in awaited_; the
 * reply methods go through decoded to await, which calls receive until the wanted reply lies in
 * arrived_, so replies can be taken in another order than they come. Failures the reader reports
 * are raised as its own errors, while replies that break the protocol end it. end drops all state
 * tied to the running reader, but the counters for tables and requests run on, so a ticket from
 * before does not match a new reader's requests.
 */
#include "client/ReaderClient.h"

#include <string.h>

#include <algorithm>
#include <system_error>

#include "client/ReaderProcess.h"
#include "ground/EngineErrors.h"
#include "ground/Failure.h"
#include "ground/InterruptHook.h"
#include "ground/ReaderLaunch.h"
#include "ground/ReaderLimits.h"

namespace {

// The size of the table file handed over as files.
std::uint64_t fileBytesOf(const TableFiles& files) {
    // A stamp already taken is preferred to asking the open file. With neither, the size counts as
    // 0 and a new reader gets just the starting allowance.
    const std::optional<FileStamp> stamp =
        files.stamp ? files.stamp : stampOfOpen(files.file.get());
    return stamp ? stamp->size : 0;
}

bool answers(ReaderRequest request, ReaderReply reply) noexcept {
    const std::span<const ReaderReply> replies = repliesTo(request);
    return std::find(replies.begin(), replies.end(), reply) != replies.end();
}

// The shift is defined only for kinds below the width of unsigned. kind comes from a raw byte of
// the reader's, so receive asks answers first and gets here only with a declared kind.
unsigned bitOf(ReaderReply kind) noexcept {
    return 1u << static_cast<unsigned>(kind);
}

// Whether reply, taken, completes the answer to request.
bool completes(ReaderRequest request, ReaderReply reply, bool ok) noexcept {
    // The last kind in repliesTo closes the answer, and endsAnswer may close it sooner. Since
    // closing drops whatever else has arrived for the request, replies must be taken in the
    // declared order.
    const std::span<const ReaderReply> replies = repliesTo(request);
    return endsAnswer(reply, ok) || (!replies.empty() && replies.back() == reply);
}

}  // namespace

ReaderClient::~ReaderClient() {
    end();
}

void ReaderClient::startReader(std::uint64_t fileBytes) {
    try {
        // A makeReader_ is not told the size, and the file sizes of later requests reach its
        // reader through allowMemoryFor.
        reader_ = makeReader_ ? makeReader_()
                              : std::make_unique<ReaderProcess>(
                                    std::max(fileBytes, ReaderLaunch::kFileBytesAllowedAtStart));
    } catch (const std::system_error& failure) {
        // Nothing of the table is known yet: the failure is the program's.
        raiseEngineError(EngineErrorCode::ReaderNotStarted, {textEntry(failure.what())});
    }
}

void ReaderClient::start() noexcept {
    try {
        // reader_ is assigned only once a reader was made, so after a failure readyFor finds none
        // and tries again. No size is known here: a larger file has its allowance raised by
        // readyFor later.
        if (!reader_) startReader();
    } catch (...) {
        reader_.reset();
    }
}

void ReaderClient::readyFor(std::uint64_t fileBytes) {
    if (!reader_) {
        startReader(fileBytes);
    } else if (!reader_->allowMemoryFor(fileBytes) && awaited_.empty()) {
        // This process may not lift the reader's limit: a reader started
        // for the file reads it, unless the one there still owes answers.
        end();
        // The new reader knows nothing of the old one's tables, and holdsDatabase answers false
        // for every path until its tables are listed again.
        startReader(fileBytes);
    }
}

ReaderTicket ReaderClient::send(ReaderRequest kind, std::uint32_t table, const TableFiles* files,
                                const std::function<void(WireEncoder&)>& writeBody,
                                std::string path, std::uint64_t replyLimit) {
    const std::uint64_t fileBytes = files ? fileBytesOf(*files) : 0;
    // This comes before the request is numbered and noted, because it may end the reader, which
    // clears awaited_.
    readyFor(fileBytes);
    // Counting starts at 1, which lets receive treat 0 as a number never given.
    const std::uint32_t sequence = ++lastSequence_;
    WireEncoder out;
    writeRequestHeader(out, kind, sequence, table);
    writeBody(out);
    std::string request = out.take();
    // A request may hold passwords.
    struct Wipe {
        std::string& bytes;
        // explicit_bzero is not optimised away as a plain memset before destruction may be. As a
        // destructor it also runs when sending raises.
        ~Wipe() { explicit_bzero(bytes.data(), bytes.size()); }
    } wipe{request};
    const std::vector<int> descriptors = files ? descriptorsOf(*files) : std::vector<int>();
    bool sent = reader_->send(request, descriptors);
    // Rows and Count are asked in the middle of a table.
    const bool midTable = kind == ReaderRequest::Rows || kind == ReaderRequest::Count;
    // A reader that ended while nothing was asked of it ended of nothing
    // this table did: another one is asked instead.
    if (!sent && !midTable && awaited_.empty()) {
        end();
        readyFor(fileBytes);
        // The same bytes go out again under the same number, which stays valid because end leaves
        // lastSequence_ alone. There is no third try.
        sent = reader_->send(request, descriptors);
    }
    if (!sent && !midTable) {
        end();
        raiseReaderEnded(path);
    }
    // Noted only after sending: entered earlier, the request itself would make awaited_ non-empty
    // and rule out the second try. A Rows or Count that could not be sent is noted too, so that
    // awaiting it meets the reader's end.
    if (!repliesTo(kind).empty()) awaited_.push_back({sequence, kind});
    return {sequence, std::move(path), replyLimit};
}

template <class Read>
auto ReaderClient::decoded(const ReaderTicket& ticket, std::initializer_list<ReaderReply> kinds,
                           const Read& read) {
    std::string reply;
    const ReaderReply kind = await(ticket, kinds, reply);
    try {
        // body is a view into reply, so a read that moves reply away must finish with body first.
        WireDecoder body(std::string_view(reply).substr(kReplyHeaderSize));
        return read(kind, reply, body);
    } catch (const MalformedWire&) {
        raiseReaderFault(ticket.path);
    }
}

ReaderTicket ReaderClient::ask(ReaderRequest kind, std::uint32_t table, const TableFiles& files,
                               const std::vector<Secret>& passwords, const RowidRange* range) {
    return send(
        kind, table, &files,
        [&](WireEncoder& out) {
            writeTableFiles(out, files);
            writePasswords(out, passwords);
            if (range != nullptr) writeRowidRange(out, *range);
        },
        files.path, ReaderLimits::largestReplyAbout(fileBytesOf(files)));
}

std::optional<RowidExtent> ReaderClient::extent(const ReaderTicket& ticket) {
    return decoded(ticket, {ReaderReply::Extent},
                   [](ReaderReply, std::string&, WireDecoder& body) { return readExtent(body); });
}

ReaderTicket ReaderClient::listTables(const TableFiles& files,
                                      const std::vector<Secret>& passwords) {
    // Forgotten before asking, so the path counts as held again only once tables has decoded the
    // new list; a listing that fails leaves it out.
    std::erase(heldDatabases_, files.path);
    return ask(ReaderRequest::ListTables, newTable(), files, passwords);
}

ReaderTicket ReaderClient::moreRows(std::uint32_t table, const ReaderTicket& of) {
    return send(
        ReaderRequest::Rows, table, nullptr, [](WireEncoder&) {}, of.path, of.replyLimit);
}

ReaderTicket ReaderClient::countRecords(std::uint32_t table, const ReaderTicket& of) {
    return send(
        ReaderRequest::Count, table, nullptr, [](WireEncoder&) {}, of.path, of.replyLimit);
}

void ReaderClient::sendUnanswered(ReaderRequest kind, std::uint32_t table) noexcept {
    // Without a reader there is nothing to close, and none is started for it.
    if (!reader_) return;
    try {
        WireEncoder out;
        writeRequestHeader(out, kind, ++lastSequence_, table);
        // The number is used up but not entered in awaited_, so a reply to it would be dropped by
        // receive.
        if (reader_->send(out.take(), {})) return;
    } catch (...) {
    }
    end();
}

void ReaderClient::abandon(const ReaderTicket& ticket) noexcept {
    std::erase_if(awaited_,
                  [&](const Awaited& entry) { return entry.sequence == ticket.sequence; });
    std::erase_if(arrived_,
                  [&](const Arrived& entry) { return entry.sequence == ticket.sequence; });
}

ReaderClient::Awaited* ReaderClient::awaitedAt(std::uint32_t sequence) noexcept {
    // The pointer is into awaited_ and holds only until an entry is added or removed.
    const auto found = std::find_if(awaited_.begin(), awaited_.end(), [&](const Awaited& entry) {
        return entry.sequence == sequence;
    });
    return found == awaited_.end() ? nullptr : &*found;
}

void ReaderClient::receive(const ReaderTicket& ticket) {
    const InterruptHook* hook = hook_;
    const std::function<bool()> stopWanted = [hook] {
        return hook != nullptr && hook->stopRequested();
    };
    std::string reply;
    const FrameWait wait = reader_->receive(reply, stopWanted, ticket.replyLimit);
    // A reader found ended while a stop is wanted counts as stopped, so the user's stop is not
    // reported as a damaged file.
    if (wait == FrameWait::Stopped || (wait == FrameWait::Ended && stopWanted())) {
        end();
        hook->raiseStop();
    }
    // The size check also covers await, which reads the header's last byte without checking again.
    if (wait == FrameWait::Ended || reply.size() < kReplyHeaderSize) raiseReaderFault(ticket.path);
    WireDecoder header(reply);
    const auto kind = static_cast<ReaderReply>(header.u8());
    const std::uint32_t sequence = header.u32();
    Awaited* awaited = awaitedAt(sequence);
    // With lastSequence_ at 7, an unawaited reply numbered 5 is dropped, while one numbered 9 ends
    // the reader.
    if (awaited == nullptr) {
        // The answer to a request abandoned since; a number never given is
        // no answer at all.
        if (sequence == 0 || sequence > lastSequence_) raiseReaderFault(ticket.path);
        return;
    }
    // A request gets one reply of each kind: a reader that repeats one,
    // kept, could fill the program's memory.
    if (!answers(awaited->request, kind) || (awaited->received & bitOf(kind)) != 0)
        raiseReaderFault(ticket.path);
    arrived_.push_back({sequence, kind, std::move(reply)});
    // The bit stays set after the reply is taken, so a repeat is refused even then. A kind of
    // value 2 sets bit 4; a second such reply finds it set.
    awaited->received |= bitOf(kind);
}

ReaderReply ReaderClient::await(const ReaderTicket& ticket,
                                std::initializer_list<ReaderReply> kinds, std::string& reply) {
    for (;;) {
        Awaited* awaited = awaitedAt(ticket.sequence);
        // No entry means the answer was completed or abandoned, or the reader ended: waiting on
        // would bring nothing.
        if (awaited == nullptr) raiseReaderEnded(ticket.path);
        const auto found =
            std::find_if(arrived_.begin(), arrived_.end(), [&](const Arrived& entry) {
                return entry.sequence == ticket.sequence &&
                       std::find(kinds.begin(), kinds.end(), entry.kind) != kinds.end();
            });
        if (found == arrived_.end()) {
            // One call takes one reply, perhaps for another ticket, so the search starts over.
            receive(ticket);
            continue;
        }
        const ReaderReply kind = found->kind;
        reply = std::move(found->reply);
        arrived_.erase(found);
        const bool ok = reply[kReplyHeaderSize - 1] != 0;
        // Done before a failure is raised, so that a finished request does not stay in awaited_
        // and keep readyFor from replacing the reader. awaited dangles afterwards; reply was moved
        // out already.
        if (completes(awaited->request, kind, ok)) abandon(ticket);
        if (ok) return kind;
        Failure failure;
        try {
            WireDecoder body(std::string_view(reply).substr(kReplyHeaderSize));
            failure = readFailure(body);
        } catch (const MalformedWire&) {
            raiseReaderFault(ticket.path);
        }
        failure.raise();
    }
}

TFieldDefs ReaderClient::described(const ReaderTicket& ticket) {
    return decoded(ticket, {ReaderReply::Described},
                   [](ReaderReply, std::string&, WireDecoder& body) {
                       TFieldDefs definitions;
                       readDefinitions(body, definitions);
                       return definitions;
                   });
}

Selected ReaderClient::selected(const ReaderTicket& ticket) {
    // NotReadAhead answers a read-ahead alone: receive refuses it for any
    // other request.
    return *selectedAhead(ticket);
}

std::optional<Selected> ReaderClient::selectedAhead(const ReaderTicket& ticket) {
    return decoded(ticket, {ReaderReply::Selected, ReaderReply::NotReadAhead},
                   [&](ReaderReply kind, std::string& reply, WireDecoder& body) {
                       std::optional<Selected> selected;
                       if (kind == ReaderReply::NotReadAhead) return selected;
                       selected.emplace();
                       readDefinitions(body, selected->definitions);
                       // The batch begins where the definitions end: with a reply of 100 bytes and
                       // 60 remaining, at 40. It must be worked out before reply is moved.
                       const std::size_t batchAt = reply.size() - body.remaining();
                       selected->first = RecordBatch(std::move(reply), batchAt, *this, ticket.path);
                       return selected;
                   });
}

RecordBatch ReaderClient::rows(const ReaderTicket& ticket) {
    return decoded(ticket, {ReaderReply::Rows}, [&](ReaderReply, std::string& reply, WireDecoder&) {
        return RecordBatch(std::move(reply), kReplyHeaderSize, *this, ticket.path);
    });
}

std::int64_t ReaderClient::count(const ReaderTicket& ticket) {
    const std::int64_t records =
        decoded(ticket, {ReaderReply::Count},
                [](ReaderReply, std::string&, WireDecoder& body) { return body.i64(); });
    // A negative count decodes well but cannot be true, so it is treated like a malformed reply.
    if (records < 0) raiseReaderFault(ticket.path);
    return records;
}

std::vector<std::string> ReaderClient::tables(const ReaderTicket& ticket) {
    std::vector<std::string> names =
        decoded(ticket, {ReaderReply::Tables},
                [](ReaderReply, std::string&, WireDecoder& body) { return readTableNames(body); });
    heldDatabases_.push_back(ticket.path);
    return names;
}

bool ReaderClient::holdsDatabase(const std::string& path) const noexcept {
    return std::find(heldDatabases_.begin(), heldDatabases_.end(), path) != heldDatabases_.end();
}

void ReaderClient::end() noexcept {
    // Tickets still out find no entry in awaited_ afterwards, and awaiting them raises
    // TableUnreadable.
    reader_.reset();
    heldDatabases_.clear();
    awaited_.clear();
    arrived_.clear();
}

void ReaderClient::raiseReaderFault(const std::string& tablePath) {
    // tablePath is read after this call, so it must not refer to a string inside heldDatabases_,
    // which is cleared here.
    end();
    raiseEngineError(
        EngineErrorCode::TableFileDamaged,
        {textEntry("database disk image is malformed"), contextEntry("File", tablePath)});
}

void ReaderClient::raiseReaderEnded(const std::string& tablePath) const {
    raiseEngineError(EngineErrorCode::TableUnreadable,
                     {textEntry("the table reader ended"), contextEntry("Table", tablePath)});
}
