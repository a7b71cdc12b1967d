#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ground/FileStamp.h"
#include "ground/UniqueFd.h"

// The files SQLite reads one table file from, opened by the program and
// handed to the table reader, which opens no file itself: the file, and the
// journal and write-ahead log SQLite looks for beside it.
struct TableFiles {
    // The path the table was asked for: errors name it, and the file's
    // table is chosen by its name.
    std::string path;
    // The table of a database file to read (an alias that is one file);
    // empty for a table file, whose one table is found in it. A table of a
    // database file is read from the state the reader holds of the file
    // since it listed its tables, so no descriptor comes with it.
    std::string table;
    // Where the file lies, no link in its name: its journal and its log lie
    // beside it there. Empty when that could not be told (the file moved).
    std::string realPath;
    // Why file is not open (an errno value), when it is not.
    int openError = 0;
    UniqueFd file;
    // The file as open was when opened here; not handed to the reader,
    // which looks at what it is handed itself.
    std::optional<FileStamp> stamp;
    // "<realPath>-journal" and "<realPath>-wal", when they are regular files.
    UniqueFd journal;
    UniqueFd log;

    // Opens the file at path read-only without blocking (a FIFO or a device
    // never waits for a peer), and the journal and log beside it. Never
    // raises but std::bad_alloc: what cannot be opened is left closed.
    static TableFiles open(const std::string& path);

    // Copies of the descriptors (for a reader in this process). Raises
    // std::system_error when they cannot be made.
    TableFiles duplicate() const;
};
