#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Appends text to out as one field of a comma-separated line (RFC 4180):
// enclosed in double quotes, each double quote inside doubled, when it holds
// a comma, a double quote, CR or LF, when it is empty, or when it equals
// nullText (so a value never reads back as a null); as it is otherwise.
// Raises nothing but std::bad_alloc.
void appendCsvField(std::string& out, std::string_view text, std::string_view nullText);

// True when text may stand for a null value in a comma-separated file: it
// holds no comma, double quote, CR or LF, which an unquoted field cannot.
bool isCsvNullText(std::string_view text) noexcept;

// Counts the records of a comma-separated file read in pieces: the line ends
// outside quoted fields, so a record whose fields hold line breaks counts
// once.
class CsvRecordCounter {
public:
    void add(std::string_view bytes) noexcept;
    // The line ends seen so far, the header's included.
    std::uint64_t lineEnds() const noexcept { return lineEnds_; }

private:
    bool quoted_ = false;
    std::uint64_t lineEnds_ = 0;
};
