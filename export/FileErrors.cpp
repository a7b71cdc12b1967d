#include "FileErrors.h"

#include <cerrno>
#include <string>

namespace {

constexpr int kInvalidFilename = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kDiskFull = 101;
constexpr int kNotAFile = 105;

EInOutError unnamed(int code) {
    return EInOutError(code, "I/O error " + std::to_string(code));
}

}  // namespace

EInOutError inOutErrorFromErrno(int errorNumber) {
    switch (errorNumber) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
            return EInOutError(kInvalidFilename, "Invalid filename");
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return EInOutError(kAccessDenied, "File access denied");
        case EMFILE:
        case ENFILE:
            return EInOutError(kTooManyOpenFiles, "Too many open files");
        case ENOSPC:
        case EDQUOT:
            return EInOutError(kDiskFull, "Disk full");
        case EFBIG:
            return EInOutError(EFBIG, "File too large");
        default:
            return unnamed(errorNumber);
    }
}

EInOutError inOutErrorNotAFile(const std::string& fileName) {
    return EInOutError(kNotAFile, "Output file " + fileName +
                                      " is a link or a special file - select a different folder");
}

EInOutError inOutErrorAlreadyThere(const std::string& fileName) {
    return EInOutError(EEXIST,
                       "Output file " + fileName + " already exists - select a different folder");
}
