#include "OutputFileName.h"

std::string outputFileName(const std::string& tableName) {
    const std::size_t last = tableName.find_last_of("./");
    std::string name = (last != std::string::npos && tableName[last] == '.')
                           ? tableName.substr(0, last)
                           : tableName;
    name += ".txt";
    return name;
}
