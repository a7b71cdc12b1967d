#include "sqlite/TableFileProbe.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <bitset>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "ground/DescriptorStatus.h"

namespace {

constexpr std::string_view kPlainHeader{"SQLite format 3\0", 16};

// Headers of other programs' files that are sized in whole 512-byte sectors
// or pages, so their size alone could pass for an encrypted table file.
struct Magic {
    std::size_t offset;
    std::string_view bytes;
};
constexpr Magic kForeignHeaders[] = {
    {0, {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8}},  // compound document (thumbnail caches)
    {0, {"PK\x03\x04", 4}},                        // zip
    {0, {"\x1F\x8B", 2}},                          // gzip
    {0, {"BZh", 3}},                               // bzip2
    {0,
     {"\xFD"
      "7zXZ\0",
      6}},                                   // xz
    {0, {"7z\xBC\xAF\x27\x1C", 6}},          // 7-zip
    {0, {"\x89PNG", 4}},                     // PNG
    {0, {"%PDF", 4}},                        // PDF
    {0, {"\x00\x01\x00\x00Standard ", 13}},  // desktop database of the Jet family
    {12, {"\x00\x06\x15\x61", 4}},           // hash database, big-endian
    {12, {"\x61\x15\x06\x00", 4}},           // hash database, little-endian
    {12, {"\x00\x05\x31\x62", 4}},           // B-tree database, big-endian
    {12, {"\x62\x31\x05\x00", 4}},           // B-tree database, little-endian
};

// An encrypted table file has a random salt and encrypted pages: its first
// bytes look like noise. 512 random bytes hold about 221 distinct values (a
// spread of about 5), text, zeros or structured records far fewer.
constexpr std::size_t kSampleSize = 512;
constexpr std::size_t kMinDistinctBytes = 160;

bool looksEncrypted(std::string_view sample) {
    if (sample.size() < kSampleSize) return false;
    for (const Magic& magic : kForeignHeaders) {
        if (sample.substr(magic.offset, magic.bytes.size()) == magic.bytes) return false;
    }
    std::bitset<256> seen;
    for (unsigned char byte : sample.substr(0, kSampleSize)) seen.set(byte);
    return seen.count() >= kMinDistinctBytes;
}

}  // namespace

TableFileProbe probeTableFile(UniqueFd fd, int openError) {
    TableFileProbe probe;
    if (fd.get() < 0) {
        probe.kind = openError == ENOENT || openError == ENOTDIR ? TableFileProbe::Kind::Missing
                                                                 : TableFileProbe::Kind::NotTable;
        return probe;
    }
    probe.kind = TableFileProbe::Kind::NotTable;
    struct stat info {};
    if (descriptorStatus(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return probe;
    probe.stamp = stampOf(info);

    char buffer[kSampleSize];
    ssize_t count = info.st_size > 0 ? pread(fd.get(), buffer, sizeof buffer, 0) : 0;
    if (count < 0) return probe;
    std::string_view sample(buffer, static_cast<std::size_t>(count));
    if (info.st_size == 0 || sample.substr(0, kPlainHeader.size()) == kPlainHeader) {
        // An empty file reads as an empty database.
        probe.kind = TableFileProbe::Kind::Plain;
    } else if (info.st_size % 512 == 0 && looksEncrypted(sample)) {
        probe.kind = TableFileProbe::Kind::MaybeEncrypted;
        std::memcpy(probe.salt.data(), buffer, probe.salt.size());
    } else {
        return probe;
    }
    probe.fd = std::move(fd);
    return probe;
}
