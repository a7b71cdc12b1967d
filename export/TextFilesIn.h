#pragma once

#include <cstdint>
#include <map>
#include <string>

// The entries of folder whose names match "*.txt" (isTextFileName), keyed
// by their names escaped as a manifest writes them -> their names. Raises
// EInOutError naming folder when it cannot be listed.
std::map<std::string, std::string> textFilesIn(const std::string& folder);
// The same of the folder open at folderFd (named folder in an error).
std::map<std::string, std::string> textFilesIn(int folderFd, const std::string& folder);

// What a manifest records of a file, read back from it.
struct FileFigures {
    // Its LFs less one, the header's: a value's line breaks are escaped,
    // so the only LFs end record lines.
    std::uint64_t records = 0;
    std::uint64_t bytes = 0;
    std::string sha256 = {};
    // The errno of an open or a read that failed; 0 when it was read whole.
    int error = 0;
    // Something other than a regular file is at the name (a FIFO, a
    // device): never read, never waited on.
    bool notRegular = false;
};

// The figures of the file at path, read whole; a symbolic link is not
// followed (error ELOOP). Raises nothing but std::bad_alloc.
FileFigures figuresOf(const std::string& path);
// The same of name in the folder open at folderFd.
FileFigures figuresOf(int folderFd, const std::string& name);
