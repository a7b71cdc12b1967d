/*
 * Passes numbered requests to a reader and hands back its replies, in whatever order they come.
 * send notes each wanted reply as a pair of sequence and kind; await takes in replies until its
 * own pair is there and keeps the others for later calls. A kept reply stays noted as awaited
 * until it is taken or abandoned, so nothing is kept when nothing is awaited. All tables share the
 * one reader, so ending it for one table loses the replies of the others too.
 */
#include "TableReaderLink.h"

#include <sqlite3.h>
#include <string.h>

#include <algorithm>
#include <system_error>

#include "EngineErrors.h"
#include "InProcessReader.h"
#include "InterruptHook.h"
#include "ReaderProcess.h"

TableReaderLink::~TableReaderLink() {
    end();
}

void TableReaderLink::startReader() {
    try {
        if (makeReader_)
            reader_ = makeReader_();
        else if (placement_ == Placement::ThisProcess)
            reader_ = std::make_unique<InProcessReader>();
        else
            reader_ = std::make_unique<ReaderProcess>();
    } catch (const std::system_error& failure) {
        // Nothing of the table is known yet: the failure is the program's.
        raiseEngineError(EngineErrorCode::ReaderNotStarted, {textEntry(failure.what())});
    }
}

std::uint32_t TableReaderLink::send(ReaderRequest kind, std::uint32_t table,
                                    const std::function<void(WireWriter&)>& writeBody,
                                    std::initializer_list<ReaderReply> wanted,
                                    const std::string& tablePath,
                                    std::span<const int> descriptors) {
    if (!reader_) startReader();
    const std::uint32_t sequence = ++lastSequence_;
    WireWriter out;
    writeRequestHeader(out, kind, sequence, table);
    writeBody(out);
    std::string request = out.take();
    // A request may hold passwords.
    struct Wipe {
        std::string& bytes;
        // Runs before request is destroyed, also when a send or a restart below raises.
        ~Wipe() { explicit_bzero(bytes.data(), bytes.size()); }
    } wipe{request};
    bool sent = reader_->send(request, descriptors);
    // A reader that ended while nothing was asked of it ended of nothing
    // this table did: another one is asked instead.
    if (!sent && kind != ReaderRequest::Rows && awaited_.empty()) {
        // With nothing awaited, no table loses a reply by this. The same bytes go out again under
        // the same sequence number, with the same descriptors, which must therefore still be open.
        end();
        startReader();
        sent = reader_->send(request, descriptors);
    }
    if (!sent && kind != ReaderRequest::Rows) {
        end();
        raiseReaderEnded(tablePath);
    }
    // Noted only now, so a request that raised above leaves nothing awaited. Rows is noted even
    // when it was not sent: await then gets past its first check and meets the reader's end in
    // receive.
    for (ReaderReply reply : wanted) awaited_.push_back({sequence, reply});
    return sequence;
}

void TableReaderLink::tell(ReaderRequest kind, std::uint32_t table) noexcept {
    if (!reader_) return;
    try {
        WireWriter out;
        writeRequestHeader(out, kind, ++lastSequence_, table);
        if (reader_->send(out.take(), {})) return;
    } catch (...) {
    }
    end();
}

void TableReaderLink::abandon(std::uint32_t sequence) noexcept {
    std::erase_if(awaited_, [&](const Awaited& entry) { return entry.sequence == sequence; });
    std::erase_if(arrived_, [&](const Arrived& entry) { return entry.sequence == sequence; });
}

bool TableReaderLink::isAwaited(std::uint32_t sequence, ReaderReply kind) const noexcept {
    return std::any_of(awaited_.begin(), awaited_.end(), [&](const Awaited& entry) {
        return entry.sequence == sequence && entry.kind == kind;
    });
}

std::string TableReaderLink::await(std::uint32_t sequence, ReaderReply kind,
                                   const std::string& tablePath, const InterruptHook* hook,
                                   std::uint64_t maxSize) {
    // Entries are awaited only while a reader is held, so this also keeps receive below from being
    // called on a null reader_.
    if (!isAwaited(sequence, kind)) raiseReaderEnded(tablePath);
    const std::function<bool()> stopWanted = [hook] {
        return hook != nullptr && hook->stopRequested();
    };
    for (;;) {
        // The reply may have come during an earlier await: if Count of request 7 is wanted but
        // Selected of 7 comes first, Selected is kept here and a later call finds it without
        // receiving.
        auto found = std::find_if(arrived_.begin(), arrived_.end(), [&](const Arrived& entry) {
            return entry.sequence == sequence && entry.kind == kind;
        });
        if (found != arrived_.end()) {
            std::string reply = std::move(found->reply);
            arrived_.erase(found);
            // Other kinds of the same request stay awaited, even when this one tells of a failure.
            std::erase_if(awaited_, [&](const Awaited& entry) {
                return entry.sequence == sequence && entry.kind == kind;
            });
            if (reply[kReplyHeaderSize - 1] != 0) return reply;
            WireReader failure = bodyOf(reply);
            try {
                raiseFailure(failure);
            } catch (const MalformedWire&) {
                raiseReaderFault(tablePath);
            }
        }
        std::string reply;
        // maxSize limits whichever reply comes next, including one to another request.
        const FrameWait wait = reader_->receive(reply, stopWanted, maxSize);
        // Tested before the damage check below, so that a reader ending during a requested stop is
        // not blamed on the table's file.
        if (wait == FrameWait::Stopped || (wait == FrameWait::Ended && stopWanted())) {
            end();
            hook->raiseStop();
        }
        if (wait == FrameWait::Ended || reply.size() < kReplyHeaderSize) raiseReaderFault(tablePath);
        WireReader header(reply);
        const auto replyKind = static_cast<ReaderReply>(header.u8());
        const std::uint32_t replySequence = header.u32();
        if (!isAwaited(replySequence, replyKind)) continue;
        // A request gets one reply of each kind: a reader that repeats one,
        // kept, could fill the program's memory.
        if (std::any_of(arrived_.begin(), arrived_.end(), [&](const Arrived& entry) {
                return entry.sequence == replySequence && entry.kind == replyKind;
            }))
            raiseReaderFault(tablePath);
        arrived_.push_back({replySequence, replyKind, std::move(reply)});
    }
}

// The reader returned looks into reply without copying it, so reply must outlive it.
WireReader TableReaderLink::bodyOf(const std::string& reply) noexcept {
    return WireReader(std::string_view(reply).substr(kReplyHeaderSize));
}

void TableReaderLink::end() noexcept {
    reader_.reset();
    awaited_.clear();
    arrived_.clear();
}

void TableReaderLink::raiseReaderFault(const std::string& tablePath) {
    end();
    raiseEngineError(EngineErrorCode::TableFileDamaged,
                     {textEntry(sqlite3_errstr(SQLITE_CORRUPT)), contextEntry("File", tablePath)});
}

void TableReaderLink::raiseReaderEnded(const std::string& tablePath) const {
    raiseEngineError(EngineErrorCode::TableUnreadable,
                     {textEntry("the table reader ended"), contextEntry("Table", tablePath)});
}
