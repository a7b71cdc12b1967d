/*
 * Wraps a set of file calls so that write also counts and hashes; after a short write only the
 * accepted leading bytes are added.
 */
#include "WrittenBytes.h"

FileCalls tallyingCalls(const FileCalls& calls, WrittenBytes& tally) {
    FileCalls tallying = calls;
    tallying.write = [write = calls.write, &tally](int fd, const void* bytes, std::size_t count) {
        const ssize_t written = write(fd, bytes, count);
        if (written > 0) {
            tally.count += static_cast<std::uint64_t>(written);
            tally.sha256.add(bytes, static_cast<std::size_t>(written));
        }
        return written;
    };
    return tallying;
}
