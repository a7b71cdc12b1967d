#include "DestinationFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

std::string destinationFolder(const std::string& chosenPath) {
    if (!chosenPath.empty() && chosenPath.back() == '/') return chosenPath;
    return chosenPath + '/';
}

// O_PATH needs no read permission on the folder itself: a folder the user may
// create files in but not list is still opened here, so that the overwrite
// guard can refuse it with a message that says why.
DestinationFolder::DestinationFolder(const std::string& path)
    : path_(path), fd_(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) openError_ = errno;
}

DestinationFolder::~DestinationFolder() {
    if (fd_ >= 0) ::close(fd_);
}
