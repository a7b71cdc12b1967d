/*
 * Derives a table's output name and recognises names with the same extension.
 */
#include "OutputFileName.h"

#include "TextCompare.h"

std::string outputFileName(const std::string& tableName) {
    // Whichever character comes last decides: in "dir.d/orders" it is the slash, so the point
    // belongs to the folder and nothing is cut.
    const std::size_t last = tableName.find_last_of("./");
    std::string name = (last != std::string::npos && tableName[last] == '.')
                           ? tableName.substr(0, last)
                           : tableName;
    name += ".txt";
    return name;
}

bool isTextFileName(std::string_view name) noexcept {
    constexpr std::string_view extension = ".txt";
    return name.size() >= extension.size() &&
           equalIgnoringAsciiCase(name.substr(name.size() - extension.size()), extension);
}
