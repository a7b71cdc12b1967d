#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "defences/PinnedBytes.h"

// The SQL text of every entry of a plain table file's schema, read straight
// from the file's pages (the schema table's b-tree, rooted at page 1),
// without SQLite: the text SQLite would parse as it loads the schema.
struct StoredSchemaSql {
    enum class Outcome {
        Read,          // sql holds every entry's text
        Unfollowable,  // the pages do not form a b-tree this reader can follow, or cannot be read
        Malformed,     // a UTF-16 text holds a surrogate without its other half, which
                       // SQLite's decoding may read together with the next character
    };
    Outcome outcome = Outcome::Unfollowable;
    // Text of a UTF-16 file keeps its ASCII characters; any other character
    // reads as byte 0x80. A value that is neither text nor bytes reads as
    // empty.
    std::vector<std::string> sql;
    // Every page the text was read from, as it was read (with Read only).
    PinnedBytes pages;
};

// Reads the schema's SQL text through fd, open on a file of fileSize bytes
// (as found just before). Never raises.
StoredSchemaSql readStoredSchemaSql(int fd, std::uint64_t fileSize);
