/*
 * Turns the messages between the program and its reader into bytes and back, and says which
 * replies a request may get. Each write function has a read function that takes the fields in the
 * same order, so the two must change together. Descriptors travel beside the bytes: descriptorsOf
 * lists them, and a byte of flags in the message tells readTableFiles which ones to take. What is
 * read is checked before it is narrowed or used, and a value out of range raises MalformedWire.
 */
#include "ground/ReaderProtocol.h"

#include <climits>

#include "ground/ReaderLimits.h"

// The spans point at static arrays, so a caller may keep one after the call returns.
std::span<const ReaderReply> repliesTo(ReaderRequest kind) noexcept {
    static constexpr ReaderReply kDescribed[] = {ReaderReply::Described};
    static constexpr ReaderReply kReadAhead[] = {ReaderReply::NotReadAhead, ReaderReply::Selected,
                                                 ReaderReply::Count};
    static constexpr ReaderReply kSelected[] = {ReaderReply::Selected};
    static constexpr ReaderReply kCount[] = {ReaderReply::Count};
    static constexpr ReaderReply kRows[] = {ReaderReply::Rows};
    static constexpr ReaderReply kTables[] = {ReaderReply::Tables};
    static constexpr ReaderReply kExtent[] = {ReaderReply::Extent};
    switch (kind) {
        case ReaderRequest::Describe:
            return kDescribed;
        case ReaderRequest::ReadAhead:
            return kReadAhead;
        case ReaderRequest::Select:
        case ReaderRequest::SelectRange:
            return kSelected;
        case ReaderRequest::Extent:
            return kExtent;
        case ReaderRequest::Rows:
            return kRows;
        case ReaderRequest::ListTables:
            return kTables;
        case ReaderRequest::Count:
            return kCount;
        case ReaderRequest::Close:
        case ReaderRequest::Forget:
            break;
    }
    // Close and Forget end here, as would a value outside the enum: the empty span means that no
    // reply is to be waited for.
    return {};
}

bool carriesTableFiles(ReaderRequest kind) noexcept {
    return kind == ReaderRequest::Describe || kind == ReaderRequest::Select ||
           kind == ReaderRequest::SelectRange || kind == ReaderRequest::ReadAhead ||
           kind == ReaderRequest::Extent || kind == ReaderRequest::ListTables;
}

// Tells only of an answer cut short. A successful Rows gives false although nothing follows it, so
// the normal end has to be found from the last entry of repliesTo.
bool endsAnswer(ReaderReply reply, bool ok) noexcept {
    return !ok || reply == ReaderReply::NotReadAhead;
}

void writeRequestHeader(WireEncoder& out, ReaderRequest kind, std::uint32_t sequence,
                        std::uint32_t table) {
    out.u8(static_cast<std::uint8_t>(kind));
    out.u32(sequence);
    out.u32(table);
}

// One byte of kind, four of sequence and one of success make the 6 of kReplyHeaderSize: a field
// added here changes that constant too.
void writeReplyHeader(WireEncoder& out, ReaderReply kind, std::uint32_t sequence, bool ok) {
    out.u8(static_cast<std::uint8_t>(kind));
    out.u32(sequence);
    out.u8(ok ? 1 : 0);
}

namespace {

// Which of a table's files are open, as one byte.
constexpr std::uint8_t kFileOpen = 1;
// Each flag is a bit of its own, so that one byte can hold any combination of the three.
constexpr std::uint8_t kJournalOpen = 2;
constexpr std::uint8_t kLogOpen = 4;

}  // namespace

// Closed files are skipped, so a descriptor's position does not tell which file it is; the flags
// of writeTableFiles do. The numbers stay owned by files, which must live until they have been
// sent.
std::vector<int> descriptorsOf(const TableFiles& files) {
    std::vector<int> descriptors;
    for (const UniqueFd* fd : {&files.file, &files.journal, &files.log})
        if (fd->get() >= 0) descriptors.push_back(fd->get());
    return descriptors;
}

void writeTableFiles(WireEncoder& out, const TableFiles& files) {
    out.bytes(files.path);
    out.bytes(files.table);
    out.bytes(files.realPath);
    out.i64(files.openError);
    // A file with a log but no journal gives 1 | 4 = 5, and descriptorsOf then lists two
    // descriptors.
    out.u8((files.file.get() >= 0 ? kFileOpen : 0) | (files.journal.get() >= 0 ? kJournalOpen : 0) |
           (files.log.get() >= 0 ? kLogOpen : 0));
}

TableFiles readTableFiles(WireDecoder& in, const std::function<UniqueFd()>& take) {
    TableFiles files;
    files.path = in.bytes();
    files.table = in.bytes();
    files.realPath = in.bytes();
    const std::int64_t openError = in.i64();
    if (openError < 0 || openError > INT_MAX) throw MalformedWire();
    files.openError = static_cast<int>(openError);
    const std::uint8_t open = in.u8();
    // A file whose flag is clear calls take not at all, which keeps the later descriptors in step.
    // A flag that is set with no descriptor to match it makes the message malformed.
    const auto taken = [&](std::uint8_t which) {
        if ((open & which) == 0) return UniqueFd();
        UniqueFd fd = take();
        if (fd.get() < 0) throw MalformedWire();
        return fd;
    };
    // These three calls follow the order of descriptorsOf: swapped, the journal's descriptor could
    // end up as the log's.
    files.file = taken(kFileOpen);
    files.journal = taken(kJournalOpen);
    files.log = taken(kLogOpen);
    return files;
}

void writePasswords(WireEncoder& out, const std::vector<Secret>& passwords) {
    out.u32(static_cast<std::uint32_t>(passwords.size()));
    for (const Secret& password : passwords) out.bytes(password);
}

std::vector<Secret> readPasswords(WireDecoder& in) {
    std::vector<Secret> passwords;
    // Nothing is reserved from the count, which comes from the other side: the vector grows only
    // as passwords are read.
    for (std::uint32_t count = in.u32(); count > 0; --count) passwords.emplace_back(in.bytes());
    return passwords;
}

void writeTableNames(WireEncoder& out, const std::vector<std::string>& names) {
    out.u32(static_cast<std::uint32_t>(names.size()));
    for (const std::string& name : names) out.bytes(name);
}

std::vector<std::string> readTableNames(WireDecoder& in) {
    std::vector<std::string> names;
    for (std::uint32_t count = in.u32(); count > 0; --count) {
        std::string name(in.bytes());
        // A name the reader would have left out: a file of its own it could not name.
        if (name.empty() || name.find('/') != std::string::npos ||
            name.find('\0') != std::string::npos)
            throw MalformedWire();
        names.push_back(std::move(name));
    }
    return names;
}

void writeFileStamp(WireEncoder& out, const FileStamp& stamp) {
    out.u64(stamp.device);
    out.u64(stamp.inode);
    out.u64(stamp.size);
    out.i64(stamp.modifiedNs);
    out.i64(stamp.changedNs);
}

FileStamp readFileStamp(WireDecoder& in) {
    FileStamp stamp;
    stamp.device = in.u64();
    stamp.inode = in.u64();
    stamp.size = in.u64();
    stamp.modifiedNs = in.i64();
    stamp.changedNs = in.i64();
    return stamp;
}

void writeExtent(WireEncoder& out, const FileStamp& stamp,
                 const std::optional<std::pair<std::int64_t, std::int64_t>>& rowids) {
    writeFileStamp(out, stamp);
    // The stamp goes out either way; this byte tells readExtent whether two rowids follow it.
    out.u8(rowids ? 1 : 0);
    if (!rowids) return;
    out.i64(rowids->first);
    out.i64(rowids->second);
}

std::optional<RowidExtent> readExtent(WireDecoder& in) {
    // The stamp is encoded again to give the extent its state, in the very form that stampOfState
    // decodes when a range brings it back.
    WireEncoder state;
    const FileStamp stamp = readFileStamp(in);
    writeFileStamp(state, stamp);
    const std::uint8_t ordered = in.u8();
    if (ordered > 1) throw MalformedWire();
    if (ordered == 0) return std::nullopt;
    RowidExtent extent;
    extent.first = in.i64();
    extent.last = in.i64();
    // Equal rowids pass: a table with one record has the same first and last.
    if (extent.first > extent.last) throw MalformedWire();
    extent.fileBytes = stamp.size;
    extent.state = state.take();
    return extent;
}

void writeRowidRange(WireEncoder& out, const RowidRange& range) {
    out.i64(range.first);
    out.i64(range.last);
    out.bytes(range.state);
}

RowidRange readRowidRange(WireDecoder& in) {
    RowidRange range;
    range.first = in.i64();
    range.last = in.i64();
    range.state = std::string(in.bytes());
    // Called only for its check: the stamp is dropped, and a state that does not decode raises
    // here, before the range is used.
    stampOfState(range.state);
    return range;
}

FileStamp stampOfState(const std::string& state) {
    WireDecoder in(state);
    const FileStamp stamp = readFileStamp(in);
    // Bytes left over are refused, so a state is exactly one stamp and nothing more.
    if (in.remaining() != 0) throw MalformedWire();
    return stamp;
}

void writeDefinitions(WireEncoder& out, const TFieldDefs& defs) {
    out.u32(static_cast<std::uint32_t>(defs.Count()));
    for (int position = 0; position < defs.Count(); ++position) {
        const TFieldDef& def = defs[position];
        out.bytes(def.Name);
        out.u8(def.DataType);
        out.i64(def.Size);
        out.i64(def.Precision);
    }
}

void readDefinitions(WireDecoder& in, TFieldDefs& defs) {
    // What defs held is lost even when the message then proves malformed, and the definitions
    // added before the error stay in it.
    defs.Clear();
    // Each definition added costs a look at those before it: no more than a
    // table can have columns.
    std::uint32_t count = in.u32();
    // A count of 32767 passes and 32768 is refused before any definition is read.
    if (count > ReaderLimits::kMostColumns) throw MalformedWire();
    for (; count > 0; --count) {
        const std::string name(in.bytes());
        const std::uint8_t type = in.u8();
        const std::int64_t size = in.i64();
        const std::int64_t precision = in.i64();
        // Size and precision travel as 64-bit integers, so both are held to 32 bits before the
        // casts below; the type is bounded before it becomes a TFieldType.
        if (type > ftGuid || size < INT32_MIN || size > INT32_MAX || precision < INT32_MIN ||
            precision > INT32_MAX)
            throw MalformedWire();
        const TFieldDef& added = defs.Add(name, static_cast<TFieldType>(type),
                                          static_cast<int>(size), static_cast<int>(precision));
        // The reader's names are unique already, as TFieldDefs makes them.
        if (added.Name != name) throw MalformedWire();
    }
}
