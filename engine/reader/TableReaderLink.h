#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ReaderProtocol.h"
#include "ReaderTransport.h"

class InterruptHook;

// The program's side of the table reader: starts it when first needed,
// numbers requests, and matches each reply to the request it answers. A
// reply nobody waits for any more (its table closed) is dropped when it comes.
class TableReaderLink {
public:
    enum class Placement {
        OwnProcess,   // the reader runs in a process of its own (see ReaderProcess)
        ThisProcess,  // the reader runs in this process (see InProcessReader)
    };

    explicit TableReaderLink(Placement placement = Placement::OwnProcess) noexcept
        : placement_(placement) {}
    ~TableReaderLink();
    TableReaderLink(const TableReaderLink&) = delete;
    TableReaderLink& operator=(const TableReaderLink&) = delete;

    // A number for a table of the program, not given before.
    std::uint32_t newTable() noexcept { return ++lastTable_; }

    // Sends the request kind about table, its body written by writeBody
    // after the header, with the descriptors given, and notes the replies of
    // the kinds wanted as awaited.
    // Starts the reader when none runs. Returns the request's sequence
    // number. Raises ReaderNotStarted when no reader can be started, and
    // TableUnreadable naming tablePath when it cannot be reached (the reader
    // then counts as ended), except for Rows:
    // a reader asked for more rows is in the middle of a table, so its end
    // is the table's fault, found by await after the records it did send.
    std::uint32_t send(ReaderRequest kind, std::uint32_t table,
                       const std::function<void(WireWriter&)>& writeBody,
                       std::initializer_list<ReaderReply> wanted, const std::string& tablePath,
                       std::span<const int> descriptors = {});

    // Sends the request kind about table, which wants no reply, when a
    // reader runs; one that cannot be reached is ended. Never raises.
    void tell(ReaderRequest kind, std::uint32_t table) noexcept;

    // The replies awaited for sequence are awaited no more.
    void abandon(std::uint32_t sequence) noexcept;

    // Waits for the reply of kind to sequence. Gives the reply of a request
    // that succeeded, whose body bodyOf reads; raises the failure of one that
    // did not. While waiting asks hook (when given) at least every 100 ms:
    // once it asks for a stop, ends the reader and raises the hook's error.
    // When the reader ends, or answers what is no reply, more than maxSize
    // bytes or one reply twice, while it is awaited: ends it and raises
    // TableFileDamaged naming tablePath (the file it was reading made it
    // fail). When the reader ended before (the reply will never come):
    // TableUnreadable.
    std::string await(std::uint32_t sequence, ReaderReply kind, const std::string& tablePath,
                      const InterruptHook* hook, std::uint64_t maxSize);

    // What follows the header of a reply await gave.
    static WireReader bodyOf(const std::string& reply) noexcept;

    // Ends the reader, if it runs; replies awaited will never come. The
    // next request starts another reader.
    void end() noexcept;

    // Ends the reader, when a reply's body turned out to be nonsense, and
    // raises TableFileDamaged naming tablePath.
    [[noreturn]] void raiseReaderFault(const std::string& tablePath);

private:
    friend class ReaderTransportForTesting;

    struct Awaited {
        std::uint32_t sequence;
        ReaderReply kind;
    };
    struct Arrived {
        std::uint32_t sequence;
        ReaderReply kind;
        std::string reply;
    };
    bool isAwaited(std::uint32_t sequence, ReaderReply kind) const noexcept;
    // Raises ReaderNotStarted with the system's reason when it cannot.
    void startReader();
    [[noreturn]] void raiseReaderEnded(const std::string& tablePath) const;

    Placement placement_;
    // Makes the reader in place of the placement, when a test gave one.
    std::function<std::unique_ptr<ReaderTransport>()> makeReader_;
    std::unique_ptr<ReaderTransport> reader_;
    std::uint32_t lastTable_ = 0;
    std::uint32_t lastSequence_ = 0;
    std::vector<Awaited> awaited_;
    std::vector<Arrived> arrived_;
};
