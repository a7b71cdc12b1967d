#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

class PinnedBytes;

// A SQLite VFS for reading table files without touching their folder: the
// main file is opened through a descriptor the caller already opened and
// checked (so a file swapped for a FIFO or a device after the check is never
// opened), and no journal, write-ahead log or other file is ever created or
// deleted beside it.
namespace ReadOnlyVfs {

// The VFS's name for sqlite3_open_v2; registers it on first use. Raises
// std::runtime_error when SQLite has no default VFS to build on.
const char* name();

// The URI that opens the regular file open at descriptor fd (whose path is
// path) through this VFS, read-only; immutable tells SQLite the file cannot
// change, so it reads the file alone, without locks or a write-ahead log.
// Open it with SQLITE_OPEN_URI; fd must stay open while the connection lives.
std::string uriFor(const std::string& path, int fd, bool immutable);

// While it lives, connections opened from then on on the file at descriptor
// fd through this VFS read pins' bytes wherever they cover a read, in place
// of what the file holds there by then: what was judged of the file is what
// SQLite reads. pins must outlive the object and every such connection.
class PinnedRead {
public:
    PinnedRead(int fd, PinnedBytes& pins);
    ~PinnedRead();
    PinnedRead(const PinnedRead&) = delete;
    PinnedRead& operator=(const PinnedRead&) = delete;

private:
    int fd_;
};

// While it lives, SQLite finds the files of one table file at the paths it
// derives from realPath (the file itself, "-journal" and "-wal" beside it)
// in the descriptors given, opened by whoever handed them over: a
// descriptor below 0 means no such file. Whatever SQLite looks up at those
// paths (existence, status, opening) is answered from the descriptors, so
// that it needs no access to the file system at all. Descriptors must
// outlive the object.
class HandedSiblings {
public:
    HandedSiblings(const std::string& realPath, int file, int journal, int log);
    ~HandedSiblings();
    HandedSiblings(const HandedSiblings&) = delete;
    HandedSiblings& operator=(const HandedSiblings&) = delete;

private:
    std::vector<std::string> paths_;
    // The file's status when handed over.
    struct stat fileStatus_ {};
};

// Forgets that a connection to the file at path (as in its URI) asked for
// its write-ahead log.
void clearLogRequest(const std::string& path);
// Whether a connection to the file at path asked for its write-ahead log
// (which this VFS refuses to create or remove) since clearLogRequest(path).
bool logRequested(const std::string& path);

}  // namespace ReadOnlyVfs
