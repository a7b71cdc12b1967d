#include "OverwriteGuard.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "DestinationFolder.h"
#include "Exceptions.h"
#include "OutputFileName.h"

namespace {

struct DirCloser {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

// The folder opened for listing, through its own descriptor rather than its
// path, so the folder listed is the folder the files go to.
std::unique_ptr<DIR, DirCloser> openListing(const DestinationFolder& folder) {
    if (folder.descriptor() < 0) return nullptr;
    const int fd = ::openat(folder.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
    if (!dir) ::close(fd);
    return dir;
}

}  // namespace

void checkOverwrite(const DestinationFolder& folder) {
    const std::unique_ptr<DIR, DirCloser> dir = openListing(folder);
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (isTextFileName(entry->d_name))
            throw Exception(
                "Possible overwrite of existing text files - select a different folder");
    }
}
