#pragma once

#include <string>

#include "Exceptions.h"

// A file or folder vorn-export refuses before it writes anything, such as a
// password file that others may read. The message says what is wrong; the
// path and the system's reason (an errno, 0 for none) are shown after it.
class RefusedFile : public Exception {
public:
    RefusedFile(std::string message, std::string path, int systemError = 0)
        : Exception(std::move(message)), path_(std::move(path)), systemError_(systemError) {}
    const std::string& Path() const noexcept { return path_; }
    int SystemError() const noexcept { return systemError_; }

private:
    std::string path_;
    int systemError_;
};
