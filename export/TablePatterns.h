#pragma once

#include <string>
#include <vector>

#include "Exceptions.h"

// A table pattern that matches no table the run would consider; the message
// names the pattern.
class UnmatchedTablePattern : public Exception {
public:
    explicit UnmatchedTablePattern(const std::string& pattern)
        : Exception("no table matches the pattern '" + pattern + "'") {}
};

// Keeps in tables, in their order, the names that match at least one of
// patterns: shell wildcards (*, ?, [...]) matched against the whole name,
// letter case ignored and a leading point matched like any byte, as the
// "*.db" rule of the table list matches. Every name is kept when patterns is
// empty. Raises UnmatchedTablePattern for the first pattern that matches no
// name of tables.
void keepMatchingTables(std::vector<std::string>& tables, const std::vector<std::string>& patterns);
