#include "OverwriteGuard.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "DestinationFolder.h"
#include "Exceptions.h"
#include "OutputFileName.h"

namespace {

struct DirCloser {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

[[noreturn]] void refuseUnreadable(const DestinationFolder& folder) {
    throw Exception("The entries of folder " + folder.path() +
                    " cannot be read - select a different folder");
}

// The folder opened for listing, through its own descriptor rather than its
// path, so the folder listed is the folder the files go to.
std::unique_ptr<DIR, DirCloser> openListing(const DestinationFolder& folder) {
    const int fd = ::openat(folder.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) refuseUnreadable(folder);
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
    if (!dir) {
        ::close(fd);
        refuseUnreadable(folder);
    }
    return dir;
}

}  // namespace

void checkOverwrite(const DestinationFolder& folder, OutputFormat format) {
    if (folder.descriptor() < 0) return;
    const std::unique_ptr<DIR, DirCloser> dir = openListing(folder);
    // A listing that stops early because of an error must not read as a
    // folder without text files: readdir tells the two apart only by errno.
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) refuseUnreadable(folder);
            return;
        }
        if (isOutputFileName(entry->d_name, format))
            throw Exception(
                "Possible overwrite of existing text files - select a different folder");
    }
}
