/*
 * Turns failures at output files into EInOutError, grouping related errno values under one code
 * and text while the original errno travels beside it. The two functions for a name already taken
 * carry no errno or path and put the file's name in the message instead.
 */
#include "FileErrors.h"

#include <cerrno>
#include <string>

namespace {

constexpr int kInvalidFilename = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kDiskFull = 101;
constexpr int kNotAFile = 105;

// Code and errno are the same number here, so a code alone can be ambiguous: on Linux EIO is 5,
// the value of kAccessDenied, and only the message and errno tell them apart.
EInOutError unnamed(int code, std::string path) {
    return EInOutError(code, "I/O error " + std::to_string(code), code, std::move(path));
}

}  // namespace

EInOutError inOutErrorFromErrno(int errorNumber, std::string path) {
    switch (errorNumber) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
            return EInOutError(kInvalidFilename, "Invalid filename", errorNumber, std::move(path));
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return EInOutError(kAccessDenied, "File access denied", errorNumber, std::move(path));
        case EMFILE:
        case ENFILE:
            return EInOutError(kTooManyOpenFiles, "Too many open files", errorNumber,
                               std::move(path));
        case ENOSPC:
        case EDQUOT:
            return EInOutError(kDiskFull, "Disk full", errorNumber, std::move(path));
        case EFBIG:
            // Unlike the default case, only the text differs.
            return EInOutError(EFBIG, "File too large", errorNumber, std::move(path));
        default:
            return unnamed(errorNumber, std::move(path));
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
