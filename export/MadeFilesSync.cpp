#include "MadeFilesSync.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <thread>

#include "FolderFiles.h"

namespace {

// Files whose writeback is under way cost an fsync mostly the wait for the
// journal's commit and the disk's cache flush, not the processor. Issued
// from a few threads at once, the waits overlap and the file system joins
// them in fewer commits (2,000 small files on ext4: the syncs took less
// than half the time of one after another). A single syncfs of the folder's
// file system was cheaper still on a quiet disk, but it also writes out
// whatever else is dirty there, other programs' writes (0.7 s in one round
// of seven while other builds wrote to the disk), and on some file systems
// and kernels it reports no error of the writeback or makes nothing durable
// at all; each file's own fsync keeps each file's error and means the same
// on ext4, xfs and btrfs.
constexpr std::size_t kSyncThreads = 8;

}  // namespace

void syncMadeFiles(int folderFd, const std::vector<MadeFileToSync>& files) {
    std::vector<std::exception_ptr> errors(files.size());
    std::atomic<std::size_t> next{0};
    const auto syncSome = [&] {
        for (std::size_t at; (at = next.fetch_add(1)) < files.size();) {
            try {
                syncMadeFile(folderFd, files[at].name, files[at].made, files[at].path);
            } catch (...) {
                errors[at] = std::current_exception();
            }
        }
    };
    const std::size_t helpers = std::min(kSyncThreads, files.size()) - (files.empty() ? 0 : 1);
    {
        std::vector<std::jthread> threads;
        threads.reserve(helpers);
        for (std::size_t count = 0; count < helpers; ++count) threads.emplace_back(syncSome);
        syncSome();
    }
    for (const std::exception_ptr& error : errors)
        if (error) std::rethrow_exception(error);
}
