#pragma once

#include <optional>
#include <string>

#include "ground/FileStamp.h"
#include "ground/TableFiles.h"

// The write-ahead log beside a file handed to the reader, as it was then. A
// log that holds changes it did not hold then was written by a writer the
// file's mode does not lock out (one of a file read without its log) while
// the file was read.
struct HandedLog {
    // Where the log lies; empty when the file has none to look at.
    std::string path;
    std::optional<FileStamp> stamp;

    // The log beside files as they are handed over.
    static HandedLog of(const TableFiles& files) {
        if (files.realPath.empty()) return {};
        return {files.realPath + "-wal", stampOfOpen(files.log.get())};
    }

    // Whether the log holds changes now that it did not hold when handed.
    bool changed() const {
        if (path.empty()) return false;
        const std::optional<FileStamp> now = stampAtPath(path);
        return now && now->size > 0 && now != stamp;
    }
};
