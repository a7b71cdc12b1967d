#include "sqlite/ReadOnlyVfs.h"

#include <errno.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>

#include "defences/PinnedBytes.h"
#include "ground/DescriptorStatus.h"

namespace {

constexpr char kVfsName[] = "vorn-read-only";
constexpr char kFdParameter[] = "vorn_fd";

// The main files (by path) whose connections asked for their write-ahead
// log, which this VFS refuses to create or remove.
std::mutex logRequestsMutex;
std::set<std::string, std::less<>> logRequests;

// Notes a request for the log at logPath ("<main file>-wal").
void noteLogRequest(std::string_view logPath) noexcept try {
    constexpr std::string_view kSuffix = "-wal";
    if (logPath.size() < kSuffix.size() ||
        logPath.substr(logPath.size() - kSuffix.size()) != kSuffix)
        return;
    std::lock_guard lock(logRequestsMutex);
    logRequests.emplace(logPath.substr(0, logPath.size() - kSuffix.size()));
} catch (...) {
    // Unnoted, the open fails as any refused open does.
}

// The descriptor that the base VFS's open of the current thread hands over,
// and the name it is opened under.
thread_local int descriptorHandedOver = -1;
thread_local const char* nameHandedOver = nullptr;
sqlite3_syscall_ptr systemOpen = nullptr;
sqlite3_syscall_ptr systemAccess = nullptr;
sqlite3_syscall_ptr systemStat = nullptr;

// The files handed over, by the paths SQLite knows them by: a descriptor, or
// -1 for a file known not to be there. The last one handed over for a path
// answers.
std::mutex handedMutex;
struct Handed {
    int fd;
    const void* owner;
    // The file's status as it was handed over, when it is kept: SQLite
    // asks it of a path only for what a descriptor's file keeps for good
    // (which file it is, of what kind), so it is asked of the system once.
    const struct stat* status;
};
std::multimap<std::string, Handed, std::less<>> handedByPath;

// A file handed over for a path, as found: its descriptor, and its status
// when it is kept.
struct Found {
    int fd;
    std::optional<struct stat> status;
};

std::optional<Found> handedEntryAt(const char* path) noexcept {
    std::lock_guard lock(handedMutex);
    auto [first, last] = handedByPath.equal_range(std::string_view(path));
    if (first == last) return std::nullopt;
    const Handed& handed = std::prev(last)->second;
    if (handed.status == nullptr) {
        // A journal or log its writer removed since it was handed over is
        // not there any more: SQLite would find no file at its path. (The
        // C library's fstat names a path, which the confined reader may
        // not: it would fail there and leave the file looking present.)
        struct stat info {};
        if (handed.fd >= 0 && descriptorStatus(handed.fd, &info) == 0 && info.st_nlink == 0)
            return Found{-1, std::nullopt};
        return Found{handed.fd, std::nullopt};
    }
    return Found{handed.fd, *handed.status};
}

std::optional<int> handedAt(const char* path) noexcept {
    const std::optional<Found> handed = handedEntryAt(path);
    if (!handed) return std::nullopt;
    return handed->fd;
}

// The status of a file handed over, as fstat gives it.
int statusOf(const Found& handed, struct stat* info) noexcept {
    if (!handed.status) return descriptorStatus(handed.fd, info);
    *info = *handed.status;
    return 0;
}

// Answers for a file handed over as the system would for the file at its
// path; fails with ENOENT for one known not to be there.
int absent() noexcept {
    errno = ENOENT;
    return -1;
}

// Stands in for the open system call of SQLite's own VFS. Newer SQLite opens
// with O_NOFOLLOW, which refuses a descriptor's /proc entry (a link); a copy
// of the descriptor is the very file that was checked, and needs no /proc.
int openHandingOver(const char* path, int flags, int mode) {
    if (nameHandedOver != nullptr && std::strcmp(path, nameHandedOver) == 0)
        return fcntl(descriptorHandedOver, F_DUPFD_CLOEXEC, 3);
    if (const std::optional<int> handed = handedAt(path)) {
        if (*handed < 0) return absent();
        // A journal is only ever read: a writer's journal is no reader's to
        // play back.
        if ((flags & O_ACCMODE) != O_RDONLY) {
            errno = EACCES;
            return -1;
        }
        return fcntl(*handed, F_DUPFD_CLOEXEC, 3);
    }
    return reinterpret_cast<int (*)(const char*, int, int)>(systemOpen)(path, flags, mode);
}

int accessHanded(const char* path, int mode) {
    if (const std::optional<int> handed = handedAt(path)) {
        if (*handed < 0) return absent();
        if ((mode & W_OK) != 0) {
            errno = EACCES;
            return -1;
        }
        return 0;
    }
    return reinterpret_cast<int (*)(const char*, int)>(systemAccess)(path, mode);
}

int statHanded(const char* path, struct stat* info) {
    if (const std::optional<Found> handed = handedEntryAt(path))
        return handed->fd < 0 ? absent() : statusOf(*handed, info);
    return reinterpret_cast<int (*)(const char*, struct stat*)>(systemStat)(path, info);
}

// SQLite looks for links along a path: every path it is given has its links
// resolved already, so nothing but the files handed over is there to see.
int lstatHanded(const char* path, struct stat* info) {
    const std::optional<Found> handed = handedEntryAt(path);
    return handed && handed->fd >= 0 ? statusOf(*handed, info) : absent();
}

#if SQLITE_VERSION_NUMBER >= 3032000
struct FilenameFree {
    void operator()(const char* name) const noexcept { sqlite3_free_filename(name); }
};
using OwnedName = std::unique_ptr<const char, FilenameFree>;
#else
using OwnedName = std::unique_ptr<const char[]>;
#endif

// The name under which the base VFS opens the file at descriptor fd: its
// /proc entry. SQLite keeps the name a file was opened with for the file's
// life, so each descriptor's name lives as long as the program. Gives null
// when that fails (out of memory): SQLite's callbacks must not raise.
const char* procNameOf(int fd) noexcept try {
    static std::mutex mutex;
    static std::map<int, OwnedName> names;
    std::lock_guard lock(mutex);
    OwnedName& name = names[fd];
    if (name == nullptr) {
        const std::string text = "/proc/self/fd/" + std::to_string(fd);
#if SQLITE_VERSION_NUMBER >= 3032000
        // SQLite reads a main file's URI parameters by walking back from its
        // name to the start of a block of its own making: a name passed on
        // to another VFS must be made by SQLite too.
        name.reset(sqlite3_create_filename(text.c_str(), (text + "-journal").c_str(),
                                           (text + "-wal").c_str(), 0, nullptr));
#else
        // Two NULs: the end of a name that carries no URI parameters.
        auto block = std::make_unique<char[]>(text.size() + 2);
        text.copy(block.get(), text.size());
        name = std::move(block);
#endif
    }
    return name.get();
} catch (...) {
    return nullptr;
}

sqlite3_vfs* baseOf(sqlite3_vfs* vfs) {
    return static_cast<sqlite3_vfs*>(vfs->pAppData);
}

// The pins of the file open at each descriptor.
std::mutex pinningMutex;
std::map<int, PinnedBytes*> pinsByDescriptor;

PinnedBytes* pinsOf(int fd) {
    std::lock_guard lock(pinningMutex);
    auto found = pinsByDescriptor.find(fd);
    return found == pinsByDescriptor.end() ? nullptr : found->second;
}

// A main file as SQLite sees it: this, followed in memory by the base VFS's
// file; reads of pinned bytes are answered from the pins.
struct PinningFile {
    sqlite3_file header;  // first: SQLite reaches the methods through it
    PinnedBytes* pins;

    static PinningFile* of(sqlite3_file* file) { return reinterpret_cast<PinningFile*>(file); }
    sqlite3_file* inner() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

sqlite3_file* innerOf(sqlite3_file* file) {
    return PinningFile::of(file)->inner();
}

int pinnedRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    PinnedBytes* pins = PinningFile::of(file)->pins;
    const auto length = static_cast<std::uint64_t>(amount);
    const auto at = static_cast<std::uint64_t>(offset);
    if (pins != nullptr && pins->overlay(buffer, length, at)) return SQLITE_OK;
    sqlite3_file* inner = innerOf(file);
    int rc = inner->pMethods->xRead(inner, buffer, amount, offset);
    if (pins == nullptr || (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ)) return rc;
    pins->overlay(buffer, length, at);
    return rc;
}

// Every read goes through pinnedRead: no page is mapped into memory.
int noMapping(sqlite3_file*, sqlite3_int64, int, void** mapped) {
    *mapped = nullptr;
    return SQLITE_OK;
}

int noUnmapping(sqlite3_file*, sqlite3_int64, void*) {
    return SQLITE_OK;
}

const sqlite3_io_methods* innerMethods(sqlite3_file* file) {
    return innerOf(file)->pMethods;
}

const sqlite3_io_methods kPinningMethods = {
    3,
    [](sqlite3_file* f) { return innerMethods(f)->xClose(innerOf(f)); },
    pinnedRead,
    [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
        return innerMethods(f)->xWrite(innerOf(f), b, n, o);
    },
    [](sqlite3_file* f, sqlite3_int64 size) {
        return innerMethods(f)->xTruncate(innerOf(f), size);
    },
    [](sqlite3_file* f, int flags) { return innerMethods(f)->xSync(innerOf(f), flags); },
    [](sqlite3_file* f, sqlite3_int64* size) {
        return innerMethods(f)->xFileSize(innerOf(f), size);
    },
    [](sqlite3_file* f, int lock) { return innerMethods(f)->xLock(innerOf(f), lock); },
    [](sqlite3_file* f, int lock) { return innerMethods(f)->xUnlock(innerOf(f), lock); },
    [](sqlite3_file* f, int* reserved) {
        return innerMethods(f)->xCheckReservedLock(innerOf(f), reserved);
    },
    [](sqlite3_file* f, int op, void* arg) {
        return innerMethods(f)->xFileControl(innerOf(f), op, arg);
    },
    [](sqlite3_file* f) { return innerMethods(f)->xSectorSize(innerOf(f)); },
    [](sqlite3_file* f) { return innerMethods(f)->xDeviceCharacteristics(innerOf(f)); },
    [](sqlite3_file* f, int region, int size, int extend, void volatile** mapped) {
        const sqlite3_io_methods* m = innerMethods(f);
        return m->iVersion >= 2 && m->xShmMap ? m->xShmMap(innerOf(f), region, size, extend, mapped)
                                              : SQLITE_IOERR_SHMMAP;
    },
    [](sqlite3_file* f, int at, int count, int flags) {
        const sqlite3_io_methods* m = innerMethods(f);
        return m->iVersion >= 2 && m->xShmLock ? m->xShmLock(innerOf(f), at, count, flags)
                                               : SQLITE_IOERR_SHMLOCK;
    },
    [](sqlite3_file* f) {
        const sqlite3_io_methods* m = innerMethods(f);
        if (m->iVersion >= 2 && m->xShmBarrier) m->xShmBarrier(innerOf(f));
    },
    [](sqlite3_file* f, int deleteFlag) {
        const sqlite3_io_methods* m = innerMethods(f);
        return m->iVersion >= 2 && m->xShmUnmap ? m->xShmUnmap(innerOf(f), deleteFlag) : SQLITE_OK;
    },
    noMapping,
    noUnmapping,
};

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
        if (descriptorStatus(fd, &info) != 0 || !S_ISREG(info.st_mode)) return SQLITE_CANTOPEN;
        // The descriptor's /proc entry reopens the very file that was checked,
        // whatever its path names by now; the pager still derives the names
        // of a journal or log from the path.
        int plainFlags = (flags & ~(SQLITE_OPEN_URI | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) |
                         SQLITE_OPEN_READONLY;
        const char* procName = procNameOf(fd);
        if (procName == nullptr) return SQLITE_NOMEM;
        PinningFile* pinning = PinningFile::of(file);
        sqlite3_file* inner = pinning->inner();
        inner->pMethods = nullptr;
        descriptorHandedOver = fd;
        nameHandedOver = procName;
        int rc = base->xOpen(base, procName, inner, plainFlags, outFlags);
        descriptorHandedOver = -1;
        nameHandedOver = nullptr;
        pinning->pins = pinsOf(fd);
        file->pMethods = inner->pMethods != nullptr ? &kPinningMethods : nullptr;
        return rc;
    }
    if (name != nullptr && (flags & (SQLITE_OPEN_CREATE | SQLITE_OPEN_READWRITE)) != 0) {
        // Would create or change a file beside the table file.
        if ((flags & SQLITE_OPEN_WAL) != 0) noteLogRequest(name);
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
    noteLogRequest(name);
    return SQLITE_IOERR_DELETE;
}

sqlite3_vfs* registered() {
    static sqlite3_vfs* vfs = [] {
        static sqlite3_vfs shim;
        sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
        if (base == nullptr) throw std::runtime_error("SQLite has no default VFS");
        shim = *base;
        shim.pNext = nullptr;
        shim.zName = kVfsName;
        shim.pAppData = base;
        shim.szOsFile = static_cast<int>(sizeof(PinningFile)) + base->szOsFile;
        shim.xOpen = openFile;
        shim.xDelete = deleteFile;
        // Without a way to replace its open call, the base VFS opens the
        // /proc entry itself, which only older SQLite can.
        if (base->iVersion >= 3 && base->xGetSystemCall != nullptr &&
            base->xSetSystemCall != nullptr) {
            const auto replace = [base](const char* call, void* with) {
                sqlite3_syscall_ptr system = base->xGetSystemCall(base, call);
                if (system != nullptr &&
                    base->xSetSystemCall(base, call, reinterpret_cast<sqlite3_syscall_ptr>(with)) !=
                        SQLITE_OK)
                    system = nullptr;
                return system;
            };
            systemOpen = replace("open", reinterpret_cast<void*>(openHandingOver));
            systemAccess = replace("access", reinterpret_cast<void*>(accessHanded));
            systemStat = replace("stat", reinterpret_cast<void*>(statHanded));
            replace("lstat", reinterpret_cast<void*>(lstatHanded));
            // The C library's fstat names a path (an empty one), which the
            // table reader may not.
            replace("fstat", reinterpret_cast<void*>(&descriptorStatus));
        }
        if (sqlite3_vfs_register(&shim, 0) != SQLITE_OK)
            throw std::runtime_error("cannot register the read-only VFS");
        return &shim;
    }();
    return vfs;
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

PinnedRead::PinnedRead(int fd, PinnedBytes& pins) : fd_(fd) {
    std::lock_guard lock(pinningMutex);
    pinsByDescriptor[fd] = &pins;
}

PinnedRead::~PinnedRead() {
    std::lock_guard lock(pinningMutex);
    pinsByDescriptor.erase(fd_);
}

HandedSiblings::HandedSiblings(const std::string& realPath, int file, int journal, int log) {
    // The base VFS names the main file by its descriptor's /proc entry.
    const char* procName = procNameOf(file);
    if (procName == nullptr) throw std::bad_alloc();
    paths_ = {realPath, procName, realPath + "-journal", realPath + "-wal"};
    const struct stat* fileStatus =
        descriptorStatus(file, &fileStatus_) == 0 ? &fileStatus_ : nullptr;
    std::lock_guard lock(handedMutex);
    handedByPath.emplace(paths_[0], Handed{file, this, fileStatus});
    handedByPath.emplace(paths_[1], Handed{file, this, fileStatus});
    handedByPath.emplace(paths_[2], Handed{journal, this, nullptr});
    handedByPath.emplace(paths_[3], Handed{log, this, nullptr});
}

HandedSiblings::~HandedSiblings() {
    std::lock_guard lock(handedMutex);
    for (const std::string& path : paths_) {
        auto [first, last] = handedByPath.equal_range(path);
        for (auto entry = first; entry != last; ++entry) {
            if (entry->second.owner == this) {
                handedByPath.erase(entry);
                break;
            }
        }
    }
}

void clearLogRequest(const std::string& path) {
    std::lock_guard lock(logRequestsMutex);
    logRequests.erase(path);
}

bool logRequested(const std::string& path) {
    std::lock_guard lock(logRequestsMutex);
    return logRequests.contains(path);
}

}  // namespace ReadOnlyVfs
