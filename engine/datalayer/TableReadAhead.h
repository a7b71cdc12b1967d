#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "Secret.h"
#include "TFieldDefs.h"
#include "client/ReaderClient.h"
#include "client/RecordStream.h"
#include "ground/FileStamp.h"

// A session's reading ahead. An export reads the tables in the order they
// were listed; once one is read to its end, the reader reads the two listed
// after it while the program writes out the last one's lines: one is ready
// when the program comes to it, and the reader has the next to read while
// the program takes that one in. The program takes what was read ahead only
// when the file is still as it was read (see Read::current); otherwise the
// table is read afresh at its turn. A file changed too lately for that is passed
// over: it keeps its place in the order, unread until its turn.
class TableReadAhead {
public:
    // A table the reader read whole ahead: its columns and its records, read
    // from its file as it stood when handed over (stamp), asked for at
    // askedAtNs on the wall clock, in nanoseconds.
    struct Read {
        std::string path;
        FileStamp stamp;
        std::int64_t askedAtNs = 0;
        TFieldDefs definitions;
        RecordStream records;

        // Whether the file at path is still the one read, as it was: the
        // same file, unchanged, and with no log of changes pending beside
        // it. A file that changed shortly before it was asked for may have
        // changed again within the same tick of its times, unseen: it is
        // not current either.
        bool current() const;
    };

    // Reads ahead through reader, for a table number of its own.
    explicit TableReadAhead(ReaderClient& reader);

    // A table to be read, as listed: its path and its file as the listing
    // found it, when it did.
    struct Listed {
        std::string path;
        std::optional<FileStamp> stamp;
    };
    // The tables to be read, in their order.
    void listed(std::vector<Listed> tables);
    // Forgets the listing and any table asked for.
    void clear() noexcept;

    // The table at path was read to its end: asks the reader to read those
    // listed after it (or after the last asked for), with passwords, until
    // two are asked for or passed over. A reader that cannot be asked is
    // not: the tables are read at their turn.
    void after(const std::string& path, const std::vector<Secret>& passwords);

    // Waits until the reader has answered for every table asked for,
    // keeping what it answered: whatever happens to the reader after comes
    // of what is asked of it next. A table the reader did not read ahead,
    // failed on or ended on is passed over: it is read at its turn.
    // Raises only the error of a stop the session's interrupt hook asks for.
    void awaitAnswers();

    // The table at path as the reader read it ahead, when it is the first
    // asked to be and its file is still as it was read (Read::current);
    // taken, it is asked for no more. Nothing when it was passed over, not
    // read ahead or changed since: it is then read as usual, and the ones
    // after it stay asked for. When another table was the first asked for,
    // the program has left the order, and every table asked for is let go
    // once the reader has answered for it (see awaitAnswers), so that
    // whatever happened to the reader while it read them ahead is told at
    // their own turn, never at this table's.
    std::optional<Read> take(const std::string& path);

private:
    // A table asked to be read ahead: its file as handed over and the
    // request while its answer is awaited, then the table as read, when it
    // was. Neither: passed over.
    struct Asked {
        std::string path;
        std::int64_t askedAtNs;
        FileStamp stamp;
        std::optional<ReaderTicket> ticket;
        std::optional<Read> read;
    };

    // Takes the reader's answer to asked.
    void answer(Asked& asked);
    // The table listed at path, or the end of the listing.
    std::vector<Listed>::iterator find(const std::string& path);
    // Lets go of every table asked for or passed over.
    void letGoOfAsked() noexcept;
    // Whether the file, as stamped, was left alone long enough before
    // askedAtNs for a read of it then to be taken later (see Read::current).
    static bool settledAt(const FileStamp& stamp, std::int64_t askedAtNs) noexcept;

    ReaderClient& reader_;
    std::uint32_t table_;
    std::vector<Listed> listed_;
    // Where find last found a table.
    std::size_t lastFound_ = 0;
    std::deque<Asked> asked_;
};
