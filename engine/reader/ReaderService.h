#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Secret.h"
#include "ground/Failure.h"
#include "ground/TableFiles.h"
#include "ground/Wire.h"

struct RowidRange;

// See RecordBatchWriter.h.
enum class ChangeCheck : std::uint8_t;

// The table reader's side of the link: opens table files and reads their
// records with SQLite, as the program's requests ask, and answers each.
// This is where SQLite works on a table file's bytes; it runs in a process
// of its own (see ReaderClient), so that whatever a crafted file makes
// SQLite do ends there.
class ReaderService {
public:
    // Hands replies to the program, in order and at once: false when it is
    // gone.
    using ReplyTo = std::function<bool(std::span<const std::string> replies)>;

    ReaderService();
    ~ReaderService();

    // Does what would need the file system the first time SQLite works:
    // its start, its random seed, the read-only VFS; and has the heap keep
    // the memory freed, to use it again. Done before the reader is
    // confined. Never raises.
    static void warmUp() noexcept;
    ReaderService(const ReaderService&) = delete;
    ReaderService& operator=(const ReaderService&) = delete;

    // Gives the next descriptor passed along with the requests, none when
    // none is left.
    using TakeDescriptor = std::function<UniqueFd()>;

    // Handles one request, taking the descriptors it lists from take and
    // handing its replies (none to two) to reply in order. False when the
    // request is not one (the program is not a peer to serve) or a reply
    // could not be handed over. Raises std::bad_alloc only.
    bool handle(std::string_view request, const TakeDescriptor& take, const ReplyTo& reply);

private:
    // What the reader holds for one of the program's tables.
    struct Slot;
    Slot& slot(std::uint32_t table);
    // Each request's work, handing its replies to reply: false when they
    // could not be handed over.
    bool describe(Slot& slot, std::uint32_t sequence, TableFiles files,
                  const std::vector<Secret>& passwords, const ReplyTo& reply);
    bool readAhead(Slot& slot, std::uint32_t sequence, TableFiles files,
                   const std::vector<Secret>& passwords, const ReplyTo& reply);
    // Select, or SelectRange when range is given.
    bool select(Slot& slot, std::uint32_t sequence, TableFiles files,
                const std::vector<Secret>& passwords, const ReplyTo& reply,
                const RowidRange* range = nullptr);
    bool extent(Slot& slot, std::uint32_t sequence, TableFiles files,
                const std::vector<Secret>& passwords, const ReplyTo& reply);
    // A read come to its end lets go of the file, or, for a range, of its
    // statement alone.
    static void letGoOfRead(Slot& slot) noexcept;
    bool rows(std::uint32_t table, std::uint32_t sequence, const ReplyTo& reply);
    bool counted(std::uint32_t table, std::uint32_t sequence, const ReplyTo& reply);
    // Opens a database file's state, holds it and lists the file's tables.
    bool listTables(std::uint32_t sequence, TableFiles files, const std::vector<Secret>& passwords,
                    const ReplyTo& reply);
    // Gives slot the file of files: a table file opened anew, or the state
    // of a database file held since its tables were listed. Raises
    // TableChangedWhileRead naming the file when no state of it is held
    // (a reader started since, which cannot find that state again).
    void openFile(Slot& slot, TableFiles files, const std::vector<Secret>& passwords);
    // Starts reading the records of the slot's open file: hands the reply
    // Selected (with the first batch) to sequence. A table read to its end,
    // here or by Rows, lets go of its file at once: the file is neither held
    // open nor locked against writers while the program writes the table out.
    bool startReading(Slot& slot, std::uint32_t sequence, const std::string& path,
                      const ReplyTo& reply);

    // The pieces of an answer: each gives its reply to sequence, or the
    // failure that ended it (the slot's file then closed).
    // Described: the file opened afresh from files, and its definitions.
    Result<std::string> description(Slot& slot, std::uint32_t sequence, TableFiles files,
                                    const std::vector<Secret>& passwords);
    // Selected: the definitions and the first batch of records, checked for
    // a change of the file as check says.
    Result<std::string> selection(Slot& slot, std::uint32_t sequence, const std::string& path,
                                  ChangeCheck check);
    // Count: how many records the table holds; counted only when its
    // reading has not come to the end yet.
    Result<std::string> count(Slot& slot, std::uint32_t sequence, const std::string& path);

    // The database files held, by their paths, and the keys derived for
    // them; declared before the slots, which may share the files.
    struct Databases;
    std::unique_ptr<Databases> databases_;
    std::map<std::uint32_t, std::unique_ptr<Slot>> slots_;
};
