// Preloaded into vorn-export by a test: ends the process with SIGKILL just
// before the N-th call that changes a file ($VORN_KILL_AT_CALL = N): a file
// made, bytes written to a regular file, a sync, a truncation, a rename or a
// removal. Only the process that reads the variable counts: it takes the
// variable out of the environment, so a program it starts counts nothing.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

long killAt = 0;
long calls = 0;

__attribute__((constructor)) void readCallNumber() {
    if (const char* text = std::getenv("VORN_KILL_AT_CALL")) killAt = std::atol(text);
    ::unsetenv("VORN_KILL_AT_CALL");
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
    return next<int (*)(int)>("fsync")(fd);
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
