#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Secret.h"
#include "TFieldDefs.h"
#include "client/RecordBatch.h"
#include "ground/FileStamp.h"
#include "ground/ReaderProtocol.h"
#include "ground/ReaderTransport.h"
#include "ground/TableFiles.h"

class InterruptHook;

// A request sent to the reader whose replies are still to be taken: its
// number, the table file it is about and the largest reply taken for it.
struct ReaderTicket {
    std::uint32_t sequence = 0;
    std::string path;
    std::uint64_t replyLimit = 0;
};

// What the reader says when it starts reading a table's records: the
// columns it reads and their first batch.
struct Selected {
    TFieldDefs definitions;
    RecordBatch first;
};

// The program's side of the table reader: starts it when first needed,
// sends it requests and gives its replies as values. Which replies answer
// which request is declared once (repliesTo); a reply that is not one of
// them, or comes twice, ends the reader as one that cannot be believed. A
// reply nobody waits for any more (its table closed) is dropped when it
// comes.
class ReaderClient {
public:
    // Starts a reader; raises std::system_error when it cannot.
    using MakeReader = std::function<std::unique_ptr<ReaderTransport>()>;

    // makeReader: how each reader is started; without it, in a process of
    // its own (ReaderProcess).
    explicit ReaderClient(MakeReader makeReader = {}) noexcept
        : makeReader_(std::move(makeReader)) {}
    ~ReaderClient();
    ReaderClient(const ReaderClient&) = delete;
    ReaderClient& operator=(const ReaderClient&) = delete;

    // Starts a reader when none runs, so that its start overlaps what the
    // program does before its first request. Never raises: a reader that
    // cannot be started is tried again, and its failure raised, at the
    // first request.
    void start() noexcept;

    // A number for a table of the program, not given before.
    std::uint32_t newTable() noexcept { return ++lastTable_; }

    // Every wait from now on asks hook (when not null) at least every
    // 100 ms whether to stop: once it asks for a stop, the reader is ended
    // and the hook's error raised. hook must outlive the waits.
    void setInterruptHook(const InterruptHook* hook) noexcept { hook_ = hook; }

    // Asks for kind about a table of the program, answered later; range is
    // given for SelectRange and only for it. Describe: open files afresh and
    // describe the table, reading no record. Select: start reading the
    // records of files (or of the file the table has open still, when it is
    // the same). ReadAhead: as Select, for a table the program has not come
    // to. SelectRange and Extent: a table read over rowid ranges, answered
    // as Select (selected) and by extent (ReaderProtocol.h). Each starts the
    // reader when none runs; raises ReaderNotStarted when none can be
    // started, and TableUnreadable naming files.path when the reader cannot
    // be reached (it then counts as ended).
    ReaderTicket ask(ReaderRequest kind, std::uint32_t table, const TableFiles& files,
                     const std::vector<Secret>& passwords, const RowidRange* range = nullptr);
    std::optional<RowidExtent> extent(const ReaderTicket& ticket);
    // Lists the tables of the database file of files, whose state the
    // reader then holds for every table of it read from now on, until the
    // tables are listed again or the reader ends. Raises as ask.
    ReaderTicket listTables(const TableFiles& files, const std::vector<Secret>& passwords);
    // Asks for the batch after the last one given for the request of. A
    // reader that cannot be reached here is in the middle of a table: its
    // end is the table's fault, raised when the batch is awaited.
    ReaderTicket moreRows(std::uint32_t table, const ReaderTicket& of);
    // Asks how many records the table being read by the request of holds;
    // raises as moreRows.
    ReaderTicket countRecords(std::uint32_t table, const ReaderTicket& of);
    // The reader closes the table's file, keeping the keys derived for it
    // (close), or forgetting them too (forget). Never raise.
    void close(std::uint32_t table) noexcept { sendUnanswered(ReaderRequest::Close, table); }
    void forget(std::uint32_t table) noexcept { sendUnanswered(ReaderRequest::Forget, table); }

    // The replies to a request, each waited for as long as it takes. Each
    // gives the reply's value; raises the engine's error the reader failed
    // with; and, when the reader ends, or sends what is no reply, more than
    // the ticket's limit or one reply twice, while one is awaited: ends it
    // and raises TableFileDamaged naming the ticket's path (the file it was
    // reading made it fail). When the reader ended before (the reply will
    // never come): TableUnreadable.
    TFieldDefs described(const ReaderTicket& ticket);
    Selected selected(const ReaderTicket& ticket);
    // As selected, for a read-ahead: nothing when the reader did not read
    // the table ahead.
    std::optional<Selected> selectedAhead(const ReaderTicket& ticket);
    RecordBatch rows(const ReaderTicket& ticket);
    std::int64_t count(const ReaderTicket& ticket);
    // The names of the tables listed, as stored, in the file's order.
    std::vector<std::string> tables(const ReaderTicket& ticket);

    // Whether the reader running holds a state of the database file at
    // path: its tables were listed since it started.
    bool holdsDatabase(const std::string& path) const noexcept;

    // The replies to ticket's request are awaited no more.
    void abandon(const ReaderTicket& ticket) noexcept;

    // Ends the reader, if it runs; replies awaited will never come. The
    // next request starts another reader.
    void end() noexcept;

    // Ends the reader, when a reply turned out to be nonsense, and raises
    // TableFileDamaged naming tablePath.
    [[noreturn]] void raiseReaderFault(const std::string& tablePath);

private:
    struct Awaited {
        std::uint32_t sequence;
        ReaderRequest request;
        // The replies received so far, one bit per kind.
        unsigned received = 0;
    };
    struct Arrived {
        std::uint32_t sequence;
        ReaderReply kind;
        std::string reply;
    };

    // Sends a request of kind about table (whose file is files, when
    // given), its body written by writeBody after the header. See the
    // public requests.
    ReaderTicket send(ReaderRequest kind, std::uint32_t table, const TableFiles* files,
                      const std::function<void(WireEncoder&)>& writeBody, std::string path,
                      std::uint64_t replyLimit);
    // Sends a request of kind about table that wants no answer; a reader
    // that cannot be reached is ended.
    void sendUnanswered(ReaderRequest kind, std::uint32_t table) noexcept;
    // What read makes of the reply to ticket that is one of kinds: of its
    // kind, the reply and its body (after the header). A reply read finds
    // malformed (MalformedWire) ends the reader (raiseReaderFault); raises
    // as await.
    template <class Read>
    auto decoded(const ReaderTicket& ticket, std::initializer_list<ReaderReply> kinds,
                 const Read& read);
    // Waits for the reply to ticket that is one of kinds; gives its kind
    // and its body (after the header) in reply. Raises the failure of a
    // request that did not succeed; see the public replies.
    ReaderReply await(const ReaderTicket& ticket, std::initializer_list<ReaderReply> kinds,
                      std::string& reply);
    // Takes the next reply from the reader into arrived_. Raises as await.
    void receive(const ReaderTicket& ticket);
    Awaited* awaitedAt(std::uint32_t sequence) noexcept;
    // Starts a reader allowing for table files of fileBytes (or the usual
    // size, when larger); raises ReaderNotStarted with the system's reason
    // when it cannot.
    void startReader(std::uint64_t fileBytes = 0);
    // Starts a reader when none runs, and sees that its memory allows for a
    // table file of fileBytes. Raises as startReader.
    void readyFor(std::uint64_t fileBytes);
    [[noreturn]] void raiseReaderEnded(const std::string& tablePath) const;

    const InterruptHook* hook_ = nullptr;
    MakeReader makeReader_;
    std::unique_ptr<ReaderTransport> reader_;
    std::uint32_t lastTable_ = 0;
    std::uint32_t lastSequence_ = 0;
    std::vector<Awaited> awaited_;
    std::vector<Arrived> arrived_;
    // The database files whose state the reader running holds.
    std::vector<std::string> heldDatabases_;
};
