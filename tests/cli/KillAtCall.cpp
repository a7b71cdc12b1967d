// Preloaded into vorn-export by a test: ends the process with SIGKILL just
// before the N-th call that changes a file ($VORN_KILL_AT_CALL = N): a file
// made, bytes written to a regular file, a sync, a truncation, a rename or a
// removal. Only the process that reads the variable counts: it takes the
// variable out of the environment, so a program it starts counts nothing.
//
// With $VORN_KILL_SHADOW naming a folder, it also keeps there what a power
// cut at that point would leave of each file and folder synced: at each
// fsync or fdatasync of a regular file, a copy of its bytes as "INODE"; of
// a folder, its regular files as "dir-INODE", one "NAME<TAB>INODE" line
// each. What was never synced is what a power cut may lose.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

long killAt = 0;
// Atomic: the program may sync several files from threads at once.
std::atomic<long> calls = 0;
// Plain pointers: a constructor of the library may run before a global
// std::string is constructed.
const char* shadow = nullptr;

__attribute__((constructor)) void readCallNumber() {
    if (const char* text = std::getenv("VORN_KILL_AT_CALL")) killAt = std::atol(text);
    if (const char* folder = std::getenv("VORN_KILL_SHADOW")) shadow = ::strdup(folder);
    ::unsetenv("VORN_KILL_AT_CALL");
    ::unsetenv("VORN_KILL_SHADOW");
}

void countCall() {
    if (killAt > 0 && ++calls == killAt) ::raise(SIGKILL);
}

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

mode_t modeOf(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

// The library's own files are written through the system's calls, never
// its own, so that they count nothing.
void writeShadow(const std::string& name, const std::string& bytes) {
    const auto open = next<int (*)(const char*, int, ...)>("open");
    const auto write = next<ssize_t (*)(int, const void*, size_t)>("write");
    const int out = open((std::string(shadow) + "/" + name).c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) return;
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t count = write(out, bytes.data() + at, bytes.size() - at);
        if (count <= 0) break;
        at += static_cast<std::size_t>(count);
    }
    ::close(out);
}

void keepSynced(int fd) {
    struct stat status {};
    if (shadow == nullptr || ::fstat(fd, &status) != 0) return;
    std::string bytes;
    if (S_ISREG(status.st_mode)) {
        // Opened anew for reading: fd may be open for writing only.
        const int file = next<int (*)(const char*, int, ...)>("open")(
            ("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC, 0);
        if (file < 0) return;
        char block[65536];
        for (;;) {
            const ssize_t count = ::read(file, block, sizeof block);
            if (count <= 0) break;
            bytes.append(block, static_cast<std::size_t>(count));
        }
        ::close(file);
        writeShadow(std::to_string(status.st_ino), bytes);
    } else if (S_ISDIR(status.st_mode)) {
        const int listing = next<int (*)(int, const char*, int, ...)>("openat")(
            fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
        if (dir == nullptr) return;
        while (const dirent* entry = ::readdir(dir)) {
            struct stat file {};
            if (::fstatat(fd, entry->d_name, &file, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(file.st_mode))
                bytes += std::string(entry->d_name) + "\t" + std::to_string(file.st_ino) + "\n";
        }
        ::closedir(dir);
        writeShadow("dir-" + std::to_string(status.st_ino), bytes);
    }
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    if ((flags & O_CREAT) != 0) countCall();
    return next<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    if ((flags & O_CREAT) != 0) countCall();
    return next<int (*)(const char*, int, ...)>("open64")(path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    if ((flags & O_CREAT) != 0) countCall();
    return next<int (*)(int, const char*, int, ...)>("openat")(folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    if ((flags & O_CREAT) != 0) countCall();
    return next<int (*)(int, const char*, int, ...)>("openat64")(folder, path, flags, mode);
}

ssize_t write(int fd, const void* bytes, size_t count) {
    struct stat status {};
    if (killAt > 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) countCall();
    return next<ssize_t (*)(int, const void*, size_t)>("write")(fd, bytes, count);
}

int fsync(int fd) {
    countCall();
    const int result = next<int (*)(int)>("fsync")(fd);
    if (result == 0) keepSynced(fd);
    return result;
}

int fdatasync(int fd) {
    countCall();
    const int result = next<int (*)(int)>("fdatasync")(fd);
    if (result == 0) keepSynced(fd);
    return result;
}

int ftruncate(int fd, off_t length) {
    countCall();
    return next<int (*)(int, off_t)>("ftruncate")(fd, length);
}

int rename(const char* from, const char* to) {
    countCall();
    return next<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    countCall();
    return next<int (*)(int, const char*, int, const char*)>("renameat")(fromFolder, from, toFolder,
                                                                         to);
}

int unlink(const char* path) {
    countCall();
    return next<int (*)(const char*)>("unlink")(path);
}

int unlinkat(int folder, const char* path, int flags) {
    countCall();
    return next<int (*)(int, const char*, int)>("unlinkat")(folder, path, flags);
}

}  // extern "C"
