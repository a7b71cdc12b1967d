/*
 * Decodes just enough of SQLite's file format to lift the SQL field out of each schema record with
 * plain pread calls. The entry function at the end takes page size, reserved space and encoding
 * from the file header and passes them to a reader object, whose recursive walk goes from page 1
 * down to the leaves. There each cell's payload is joined from its local part and overflow pages,
 * then its record is parsed and its text decoded. One set of visited page numbers covers the whole
 * walk, so loops and shared pages end it. The first failed check abandons the walk, and the pinned
 * pages are kept only when it succeeds.
 */
#include "defences/StoredSchema.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_set>

namespace {

constexpr std::size_t kHeaderSize = 100;
constexpr unsigned char kInteriorTablePage = 0x05;
constexpr unsigned char kLeafTablePage = 0x0D;
constexpr int kSqlColumn = 4;  // type, name, tbl_name, rootpage, sql
// SQLite reads no b-tree deeper than this.
constexpr int kMaxDepth = 20;
// A larger schema entry is left to SQLite to judge rather than held here.
constexpr std::uint64_t kMaxPayload = std::uint64_t{1} << 24;
// So are schemas spread over more bytes of pages than this.
constexpr std::uint64_t kMaxPages = std::uint64_t{1} << 26;

unsigned big16(const unsigned char* p) {
    return static_cast<unsigned>(p[0]) << 8 | p[1];
}

// Each byte is widened before its shift: as a plain int, a first byte of 0x80 or more would be
// shifted into the sign bit.
std::uint32_t big32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// Reads a b-tree varint at at (advanced past it); false when it runs past
// end.
bool readVarint(std::string_view bytes, std::size_t& at, std::uint64_t& value) {
    // The first eight bytes give seven bits each, high bits first, and a ninth gives all eight,
    // which makes 64. For example 0x81 0x00 reads as 1 << 7 | 0 = 128.
    value = 0;
    for (int i = 0; i < 9; ++i) {
        if (at >= bytes.size()) return false;
        auto byte = static_cast<unsigned char>(bytes[at++]);
        if (i == 8) {
            value = value << 8 | byte;
            return true;
        }
        value = value << 7 | (byte & 0x7f);
        if ((byte & 0x80) == 0) return true;
    }
    return true;
}

// The stored size of a record field of serial type type.
std::uint64_t fieldSize(std::uint64_t type) {
    // Types 8 and 9 stand for the constants 0 and 1 and so take no bytes. From 12 on the type
    // carries the length: 25 is a text of (25 - 12) / 2 = 6 bytes.
    static constexpr std::uint64_t kSizes[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, 0, 0};
    return type < 12 ? kSizes[type] : (type - 12) / 2;
}

// Serves a single walk, since the visited pages and the malformed mark are never reset. It borrows
// the descriptor, the header bytes and the page store, which must all outlive it.
class SchemaReader {
public:
    SchemaReader(int fd, std::string_view header, std::uint32_t pageSize, std::uint32_t usable,
                 std::uint64_t pageCount, unsigned encoding, PinnedBytes& pages)
        : fd_(fd),
          header_(header),
          pageSize_(pageSize),
          usable_(usable),
          pageCount_(pageCount),
          encoding_(encoding),
          pages_(pages) {}

    // Walks the b-tree rooted at page, depth pages below the root,
    // collecting each entry's SQL text.
    bool walk(std::uint64_t page, int depth, std::vector<std::string>& sql) {
        std::string bytes;
        // The page is marked as visited before it is read, so a child pointer back to an ancestor
        // fails here instead of recursing again.
        if (depth > kMaxDepth || !visit(page) || !readPage(page, bytes)) return false;
        // On page 1 the b-tree header follows the file header, yet cell offsets still count from
        // the start of the page.
        std::size_t header = page == 1 ? kHeaderSize : 0;
        auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        unsigned char kind = p[header];
        if (kind != kLeafTablePage && kind != kInteriorTablePage) return false;
        bool leaf = kind == kLeafTablePage;
        // An interior page's header is four bytes longer, as it ends with the number of the
        // rightmost child.
        std::size_t pointers = header + (leaf ? 8 : 12);
        unsigned cells = big16(p + header + 3);
        if (pointers + 2 * std::size_t{cells} > usable_) return false;
        for (unsigned i = 0; i < cells; ++i) {
            std::size_t cell = big16(p + pointers + 2 * i);
            // A cell may not start inside the headers nor in the reserved bytes at the page's end.
            if (cell < pointers || cell >= usable_) return false;
            if (!leaf) {
                // An interior cell starts with its left child's page number; the key after it is
                // not needed to visit all children.
                if (cell + 4 > usable_ || !walk(big32(p + cell), depth + 1, sql)) return false;
                continue;
            }
            std::string_view rest(bytes.data() + cell, usable_ - cell);
            std::size_t at = 0;
            std::uint64_t payloadSize = 0;
            std::uint64_t rowid = 0;
            if (!readVarint(rest, at, payloadSize) || !readVarint(rest, at, rowid)) return false;
            std::string payload;
            if (!readPayload(rest.substr(at), payloadSize, payload)) return false;
            std::optional<std::string> text = sqlOf(payload);
            // Stopping at the first malformed text lets the caller tell this failure from a tree
            // that cannot be followed.
            if (!text || malformed_) return false;
            sql.push_back(std::move(*text));
        }
        // The rightmost child has no cell of its own and comes last, which keeps the entries in
        // rowid order. A leaf without cells succeeds and adds nothing.
        return leaf || walk(big32(p + header + 8), depth + 1, sql);
    }

    // Whether a text read so far holds a lone surrogate.
    bool foundMalformedText() const noexcept { return malformed_; }

    // Reads page into bytes and pins it as read. The first page must begin
    // with the header the page size and encoding were taken from.
    bool readPage(std::uint64_t page, std::string& bytes) {
        if (page < 1 || page > pageCount_ || pages_.size() + pageSize_ > kMaxPages) return false;
        bytes.resize(pageSize_);
        const auto offset = (page - 1) * pageSize_;
        // A short read counts as failure, as when the file has shrunk since its size was taken.
        // Comparing page 1 with the header catches a header changed between the two reads.
        if (pread(fd_, bytes.data(), pageSize_, static_cast<off_t>(offset)) !=
                static_cast<ssize_t>(pageSize_) ||
            (page == 1 && std::string_view(bytes).substr(0, header_.size()) != header_))
            return false;
        pages_.pin(offset, bytes);
        return true;
    }

private:
    // Tree pages and overflow pages share this set, so no page can serve twice or in both roles.
    bool visit(std::uint64_t page) {
        return page >= 1 && page <= pageCount_ && visited_.insert(page).second;
    }

    // The cell's payload: its local part in local (after the cell's sizes),
    // the rest from its chain of overflow pages.
    bool readPayload(std::string_view local, std::uint64_t size, std::string& payload) {
        // These are SQLite's limits for a table leaf. With 4096 usable bytes, up to 4061 stay in
        // the cell, and a longer payload keeps at least 489 there.
        const std::uint64_t maxLocal = usable_ - 35;
        const std::uint64_t minLocal = (usable_ - 12) * 32 / 255 - 23;
        std::uint64_t inCell = size;
        if (size > maxLocal) {
            // The local part is chosen so that the overflow pages come out full where possible.
            // With 4096 usable bytes, a payload of 5000 keeps 489 + 4511 % 4092 = 908 and leaves
            // 4092, exactly one page. For 4070 the sum is 4070, above 4061, so only 489 stay.
            inCell = minLocal + (size - minLocal) % (usable_ - 4);
            if (inCell > maxLocal) inCell = minLocal;
        }
        // The four extra bytes are the first overflow page's number, which is read below without a
        // further check.
        if (size > kMaxPayload || inCell + (inCell < size ? 4 : 0) > local.size()) return false;
        payload.assign(local.substr(0, inCell));
        if (inCell == size) return true;
        std::uint64_t next = big32(reinterpret_cast<const unsigned char*>(local.data()) + inCell);
        std::string bytes;
        // The size alone ends the chain: the next-page number in the last page is loaded but not
        // followed.
        while (payload.size() < size) {
            if (!visit(next) || !readPage(next, bytes)) return false;
            std::size_t take = std::min<std::uint64_t>(usable_ - 4, size - payload.size());
            payload.append(bytes, 4, take);
            next = big32(reinterpret_cast<const unsigned char*>(bytes.data()));
        }
        return true;
    }

    // The record's SQL field as SQLite hands it to its schema parser;
    // nothing for a record SQLite would find damaged.
    std::optional<std::string> sqlOf(std::string_view record) {
        std::size_t at = 0;
        std::uint64_t headerSize = 0;
        if (!readVarint(record, at, headerSize) || headerSize > record.size()) return std::nullopt;
        std::string_view header = record.substr(0, headerSize);
        // The header size counts its own varint, so the first field's value starts right at that
        // offset.
        std::uint64_t offset = headerSize;
        for (int column = 0; at < header.size(); ++column) {
            std::uint64_t type = 0;
            if (!readVarint(header, at, type) || type == 10 || type == 11) return std::nullopt;
            std::uint64_t size = fieldSize(type);
            // Subtracting instead of adding keeps a huge size from wrapping round and passing the
            // check.
            if (offset > record.size() || size > record.size() - offset) return std::nullopt;
            if (column == kSqlColumn)
                return type < 12 ? std::string() : decoded(record.substr(offset, size));
            offset += size;
        }
        // A record with fewer than five fields has no SQL, which SQLite would read as NULL.
        return std::string();
    }

    // Encoding 2 is UTF-16 little-endian and 3 big-endian; other text is copied as it stands. Each
    // 16-bit unit gives one byte, so a surrogate pair becomes two 0x80 bytes, and an odd last byte
    // is dropped.
    std::string decoded(std::string_view stored) {
        if (encoding_ != 2 && encoding_ != 3) return std::string(stored);
        std::string text;
        bool highPending = false;
        for (std::size_t i = 0; i + 1 < stored.size(); i += 2) {
            auto low = static_cast<unsigned char>(stored[encoding_ == 2 ? i : i + 1]);
            auto high = static_cast<unsigned char>(stored[encoding_ == 2 ? i + 1 : i]);
            const bool leading = high >= 0xD8 && high <= 0xDB;
            const bool trailing = high >= 0xDC && high <= 0xDF;
            // One comparison finds both faults: a trailing half with no leading half before it,
            // and a leading half followed by anything else.
            if (trailing != highPending) malformed_ = true;
            highPending = leading;
            text += high == 0 && low < 0x80 ? static_cast<char>(low) : '\x80';
        }
        if (highPending) malformed_ = true;
        return text;
    }

    int fd_;
    std::string_view header_;
    std::uint32_t pageSize_;
    std::uint32_t usable_;
    std::uint64_t pageCount_;
    unsigned encoding_;
    std::unordered_set<std::uint64_t> visited_;
    bool malformed_ = false;
    PinnedBytes& pages_;
};

}  // namespace

StoredSchemaSql readStoredSchemaSql(int fd, std::uint64_t fileSize) {
    // SQLite takes an empty file for an empty database, so this is a successful read without
    // entries.
    if (fileSize == 0) return {StoredSchemaSql::Outcome::Read, {}, {}};
    unsigned char header[kHeaderSize];
    if (pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) return {};
    std::uint32_t pageSize = big16(header + 16);
    // The two-byte field cannot hold 65536, which the format writes as 1.
    if (pageSize == 1) pageSize = 65536;
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0) return {};
    std::uint32_t usable = pageSize - header[20];
    // SQLite's own minimum; it also keeps the subtractions in the payload limits above zero.
    if (usable < 480) return {};
    unsigned encoding = big32(header + 56);
    if (encoding > 3) return {};
    StoredSchemaSql schema;
    // The division rounds down, so a partial page at the end of the file is out of reach.
    SchemaReader reader(fd, std::string_view(reinterpret_cast<const char*>(header), sizeof header),
                        pageSize, usable, fileSize / pageSize, encoding, schema.pages);
    if (reader.walk(1, 0, schema.sql))
        schema.outcome = StoredSchemaSql::Outcome::Read;
    else if (reader.foundMalformedText())
        schema.outcome = StoredSchemaSql::Outcome::Malformed;
    // Texts gathered before a failure stay in sql, so a caller must look at the outcome first.
    if (schema.outcome != StoredSchemaSql::Outcome::Read) schema.pages = PinnedBytes();
    return schema;
}
