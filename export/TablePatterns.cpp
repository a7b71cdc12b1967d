/*
 * Narrows a list of table names by shell patterns in two passes, checking every pattern before
 * erasing, so an unmatched one raises with tables untouched.
 */
#include "TablePatterns.h"

#include <fnmatch.h>

#include <algorithm>

namespace {

bool matches(const std::string& pattern, const std::string& name) {
    // Any nonzero result, an fnmatch error included, counts as no match.
    return ::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
}

}  // namespace

void keepMatchingTables(std::vector<std::string>& tables,
                        const std::vector<std::string>& patterns) {
    if (patterns.empty()) return;
    for (const std::string& pattern : patterns)
        if (std::none_of(tables.begin(), tables.end(),
                         [&](const std::string& name) { return matches(pattern, name); }))
            throw UnmatchedTablePattern(pattern);
    std::erase_if(tables, [&](const std::string& name) {
        return std::none_of(patterns.begin(), patterns.end(),
                            [&](const std::string& pattern) { return matches(pattern, name); });
    });
}
