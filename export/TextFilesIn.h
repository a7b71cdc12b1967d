#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "OutputFormat.h"

// The entries of folder whose names match "*.txt" (isTextFileName), or the
// pattern of format (isOutputFileName), keyed by their names escaped as a
// manifest writes them -> their names. Raises EInOutError naming folder when
// it cannot be listed.
std::map<std::string, std::string> textFilesIn(const std::string& folder,
                                               OutputFormat format = OutputFormat::TabbedText);
// The same of the folder open at folderFd (named folder in an error).
std::map<std::string, std::string> textFilesIn(int folderFd, const std::string& folder,
                                               OutputFormat format = OutputFormat::TabbedText);

// What a manifest records of a file, read back from it.
struct FileFigures {
    // Its records, the header not counted: its LFs less one, as a value's
    // line breaks are escaped in the tab-separated form; in the csv form,
    // where a quoted value may hold line breaks, its LFs outside quotes less
    // one.
    std::uint64_t records = 0;
    std::uint64_t bytes = 0;
    std::string sha256 = {};
    // The errno of an open or a read that failed; 0 when it was read whole.
    int error = 0;
    // Something other than a regular file is at the name (a FIFO, a
    // device): never read, never waited on.
    bool notRegular = false;
};

// The figures of the file at path, read whole, its records counted as
// format writes them; a symbolic link is not followed (error ELOOP). Raises
// nothing but std::bad_alloc.
FileFigures figuresOf(const std::string& path, OutputFormat format = OutputFormat::TabbedText);
// The same of name in the folder open at folderFd.
FileFigures figuresOf(int folderFd, const std::string& name,
                      OutputFormat format = OutputFormat::TabbedText);
