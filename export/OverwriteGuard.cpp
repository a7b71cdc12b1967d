#include "OverwriteGuard.h"

#include <dirent.h>
#include <fnmatch.h>

#include <memory>

#include "Exceptions.h"

namespace {

struct DirCloser {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

}  // namespace

void checkOverwrite(const std::string& folder) {
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir.get())) {
        // No FNM_PERIOD: a hidden ".notes.txt" counts like any other entry.
        if (::fnmatch("*.txt", entry->d_name, FNM_CASEFOLD) == 0)
            throw Exception(
                "Possible overwrite of existing text files - select a different folder");
    }
}
