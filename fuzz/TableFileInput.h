#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// One input of the table file target: a table file and, beside it, the
// rollback journal or write-ahead log SQLite would read with it.
//
// The first byte says what lies beside the file: 'j' a journal, 'w' a log,
// anything else nothing, and then the rest is the table file. With a file
// beside it, the next four bytes give the table file's length (big-endian,
// cut to what is left), the table file follows and the rest lies beside it.
struct TableFileInput {
    std::string_view tableFile;
    std::string_view besideSuffix;  // "-journal", "-wal" or empty
    std::string_view beside;

    // Splits data (which must outlive the result). Never fails: any bytes
    // make an input.
    static TableFileInput split(const std::uint8_t* data, std::size_t size) noexcept;

    // Writes the table file to path and what lies beside it to path plus
    // its suffix, after removing every file SQLite keeps beside path (an
    // earlier input's). Aborts when a file cannot be written.
    void writeTo(const std::string& path) const;

    // The whole input's size: a bound of what SQLite may read of it.
    std::size_t size() const noexcept { return tableFile.size() + beside.size(); }
};
