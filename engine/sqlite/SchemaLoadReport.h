#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "PinnedBytes.h"

// What loading a table file's schema in a child process found, as the child
// hands it back: SQLite's outcome, and every byte of the file the load read,
// as read, for the program to load the same bytes.
struct SchemaLoadReport {
    int rc = 0;  // SQLite's result code
    // The file is in WAL mode and asked for its log, which a reader refuses.
    bool logRequested = false;
    std::string error;  // SQLite's text for a failure
    PinnedBytes pages;

    std::string serialized() const;
    // Nothing when bytes are not a whole report.
    static std::optional<SchemaLoadReport> fromSerialized(std::string_view bytes);
};
