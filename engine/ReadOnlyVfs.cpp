#include "ReadOnlyVfs.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <charconv>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>

namespace {

constexpr char kVfsName[] = "vorn-read-only";
constexpr char kFdParameter[] = "vorn_fd";

thread_local bool walAsked = false;

// SQLite keeps the name a file was opened with for the file's life, so the
// name of each descriptor's /proc entry lives as long as the program.
const char* procNameOf(int fd) {
    static std::mutex mutex;
    static std::map<int, std::unique_ptr<char[]>> names;
    std::lock_guard lock(mutex);
    auto& name = names[fd];
    if (!name) {
        std::string text = "/proc/self/fd/" + std::to_string(fd);
        // Two NULs: the end of a name that carries no URI parameters.
        name = std::make_unique<char[]>(text.size() + 2);
        text.copy(name.get(), text.size());
        name[text.size()] = name[text.size() + 1] = '\0';
    }
    return name.get();
}

sqlite3_vfs* baseOf(sqlite3_vfs* vfs) {
    return static_cast<sqlite3_vfs*>(vfs->pAppData);
}

int openFile(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    sqlite3_vfs* base = baseOf(vfs);
    if ((flags & SQLITE_OPEN_MAIN_DB) != 0) {
        const char* fdText = name ? sqlite3_uri_parameter(name, kFdParameter) : nullptr;
        int fd = -1;
        if (fdText == nullptr ||
            std::from_chars(fdText, fdText + std::char_traits<char>::length(fdText), fd).ec !=
                std::errc() ||
            fd < 0)
            return SQLITE_CANTOPEN;
        struct stat info {};
        if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return SQLITE_CANTOPEN;
        // The descriptor's /proc entry reopens the very file that was checked,
        // whatever its path names by now; the pager still derives the names
        // of a journal or log from the path.
        int plainFlags = (flags & ~(SQLITE_OPEN_URI | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) |
                         SQLITE_OPEN_READONLY;
        return base->xOpen(base, procNameOf(fd), file, plainFlags, outFlags);
    }
    if (name != nullptr && (flags & (SQLITE_OPEN_CREATE | SQLITE_OPEN_READWRITE)) != 0) {
        // Would create or change a file beside the table file.
        if ((flags & SQLITE_OPEN_WAL) != 0) walAsked = true;
        return SQLITE_CANTOPEN;
    }
    // A nameless temporary file, or an existing journal opened to read it.
    return base->xOpen(base, name, file, flags, outFlags);
}

int deleteFile(sqlite3_vfs* vfs, const char* name, int) {
    // SQLite clears away the log of an empty database; a reader leaves it.
    sqlite3_vfs* base = baseOf(vfs);
    int exists = 0;
    if (base->xAccess(base, name, SQLITE_ACCESS_EXISTS, &exists) == SQLITE_OK && exists == 0)
        return SQLITE_IOERR_DELETE_NOENT;
    std::string_view text(name);
    if (text.size() >= 4 && text.substr(text.size() - 4) == "-wal") walAsked = true;
    return SQLITE_IOERR_DELETE;
}

sqlite3_vfs* registered() {
    static sqlite3_vfs vfs = [] {
        sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
        if (base == nullptr) throw std::runtime_error("SQLite has no default VFS");
        sqlite3_vfs copy = *base;
        copy.pNext = nullptr;
        copy.zName = kVfsName;
        copy.pAppData = base;
        copy.xOpen = openFile;
        copy.xDelete = deleteFile;
        if (sqlite3_vfs_register(&copy, 0) != SQLITE_OK)
            throw std::runtime_error("cannot register the read-only VFS");
        return copy;
    }();
    return &vfs;
}

}  // namespace

namespace ReadOnlyVfs {

const char* name() {
    return registered()->zName;
}

std::string uriFor(const std::string& path, int fd, bool immutable) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char c : path) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 0xf];
        }
    }
    uri += "?mode=ro&";
    uri += kFdParameter;
    uri += '=' + std::to_string(fd);
    if (immutable) uri += "&immutable=1";
    return uri;
}

void clearWalRequest() noexcept {
    walAsked = false;
}

bool walRequested() noexcept {
    return walAsked;
}

}  // namespace ReadOnlyVfs
