#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Secret.h"
#include "TFieldDefs.h"
#include "TTable.h"
#include "ground/FileStamp.h"
#include "ground/TableFiles.h"
#include "ground/Wire.h"

// What the program asks its table reader, each request headed by its kind,
// its sequence number and the program's number for the table.
enum class ReaderRequest : std::uint8_t {
    Describe = 1,  // open the file at a path afresh and describe its columns; no
                   // record is read or counted
    Select,        // open the file at a path (or keep it) and start reading its records
    Rows,          // the next batch of records
    Close,         // close the file, keeping the keys derived for it
    Forget,        // close the file and forget its keys
    ReadAhead,     // for a table the program has not come to yet: answered with its
                   // first batch and count (Selected, Count) when the first batch
                   // reads it whole, else with NotReadAhead; the file is let go
                   // either way
    ListTables,    // open a database file at a path and list its tables; the reader
                   // holds the state of the file it read them from, and reads every
                   // table of the file from it, until it is asked to list them again
    Count,         // the record count of the table being read (or read to its end)
    SelectRange,   // as Select, reading only the records of a rowid range (RowidRange)
                   // from the file in the state the range names; the file stays open
                   // for the next range until Close
    Extent,        // open the file at a path afresh and say whether its records come in
                   // rowid order, and their first and last rowid; the file is let go
};
// Whether a request of kind carries, after its header, the table's files
// (TableFiles, their descriptors passed along with the request) and the
// session's passwords: all but Rows, Count, Close and Forget do.
bool carriesTableFiles(ReaderRequest kind) noexcept;
// What the reader answers, headed by its kind, the sequence number of the
// request answered and whether it succeeded (else a Failure follows).
enum class ReaderReply : std::uint8_t {
    Described = 1,  // the field definitions
    Selected,       // the field definitions, then the first batch of records
    Rows,           // a batch of records
    Count,          // the record count, answering Count (or sent after a read-ahead's Selected)
    // (5 is given to no reply: the fuzzers' seed replies keep their meaning)
    NotReadAhead = 6,  // the table asked to be read ahead was not: it is read at its turn
    Tables,            // the names of a database file's tables (writeTableNames)
    Extent,            // the file's stamp, whether its records come in rowid order and
                       // then their first and last rowid (writeExtent)
};

// The replies that answer a request of kind; none for a request that wants
// no answer. They come in this order, and the last one completes the answer;
// a request that fails is answered by its first reply alone, which says
// why, and ReadAhead either by NotReadAhead alone or by the two of a table
// read whole. Any other reply to it is not the reader's to send.
std::span<const ReaderReply> repliesTo(ReaderRequest kind) noexcept;
// Whether reply ends what request will be answered: its failure, or
// NotReadAhead.
bool endsAnswer(ReaderReply reply, bool ok) noexcept;

// How a batch of records ends, told before its records.
enum class BatchEnd : std::uint8_t {
    Done = 0,    // the table's records are all read
    More = 1,    // more follow on request
    Failed = 2,  // reading the next record failed: the error follows
};
// Each record in a batch is headed by this mark, the batch's end by
// kBatchEndMark, followed by the error when the batch ends Failed.
constexpr std::uint8_t kRecordMark = 1;
constexpr std::uint8_t kBatchEndMark = 0;

constexpr std::size_t kReplyHeaderSize = 6;

void writeRequestHeader(WireEncoder& out, ReaderRequest kind, std::uint32_t sequence,
                        std::uint32_t table);
void writeReplyHeader(WireEncoder& out, ReaderReply kind, std::uint32_t sequence, bool ok);

// The descriptors of files that writeTableFiles lists, in its order, to
// pass along with the request.
std::vector<int> descriptorsOf(const TableFiles& files);
// Writes files but their descriptors.
void writeTableFiles(WireEncoder& out, const TableFiles& files);
// Reads what writeTableFiles wrote, taking the descriptors it lists from
// take in order. Raises MalformedWire, also when take has none left.
TableFiles readTableFiles(WireDecoder& in, const std::function<UniqueFd()>& take);

void writePasswords(WireEncoder& out, const std::vector<Secret>& passwords);
std::vector<Secret> readPasswords(WireDecoder& in);

void writeTableNames(WireEncoder& out, const std::vector<std::string>& names);
// Raises MalformedWire, also for a name that is empty or holds '/' or NUL.
std::vector<std::string> readTableNames(WireDecoder& in);

void writeFileStamp(WireEncoder& out, const FileStamp& stamp);
FileStamp readFileStamp(WireDecoder& in);

// A table's rowid extent as Extent answers it: nothing when its records do
// not come in rowid order. The state is the file's stamp (writeFileStamp).
void writeExtent(WireEncoder& out, const FileStamp& stamp,
                 const std::optional<std::pair<std::int64_t, std::int64_t>>& rowids);
// Raises MalformedWire, also for a first rowid after the last.
std::optional<RowidExtent> readExtent(WireDecoder& in);
// The range of a SelectRange, after its files and passwords.
void writeRowidRange(WireEncoder& out, const RowidRange& range);
// Raises MalformedWire, also for a state that is no file's stamp.
RowidRange readRowidRange(WireDecoder& in);
// The file's stamp a range's state names; raises MalformedWire when it
// names none.
FileStamp stampOfState(const std::string& state);

void writeDefinitions(WireEncoder& out, const TFieldDefs& defs);
// Raises MalformedWire for a type that is no TFieldType, a name given twice
// (ASCII letter case ignored) or more definitions than a table has columns.
void readDefinitions(WireDecoder& in, TFieldDefs& defs);
