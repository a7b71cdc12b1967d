/*
 * Splits fuzzed bytes into a table file and an optional companion, then puts both on disk under
 * one path. The split only makes views into the input, so nothing is copied before writing.
 */
#include "TableFileInput.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

void writeFile(const std::string& path, std::string_view bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    // fclose is checked as well, since buffered bytes may fail to reach the file only then.
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fclose(file) != 0)
        std::abort();
}

}  // namespace

TableFileInput TableFileInput::split(const std::uint8_t* data, std::size_t size) noexcept {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.empty()) return {};
    TableFileInput input;
    switch (bytes.front()) {
        case 'j':
            input.besideSuffix = "-journal";
            break;
        case 'w':
            input.besideSuffix = "-wal";
            break;
        default:
            input.tableFile = bytes.substr(1);
            return input;
    }
    std::string_view rest = bytes.substr(1);
    std::size_t length = 0;
    // The bytes 'w' 0 0 0 2 A B C give the table file AB and the log C. With fewer than four
    // length bytes, those present form the number and both parts are empty.
    for (std::size_t i = 0; i < 4 && !rest.empty(); ++i) {
        length = length << 8 | static_cast<std::uint8_t>(rest.front());
        rest.remove_prefix(1);
    }
    length = std::min(length, rest.size());
    input.tableFile = rest.substr(0, length);
    input.beside = rest.substr(length);
    return input;
}

void TableFileInput::writeTo(const std::string& path) const {
    for (const char* suffix : {"-journal", "-wal", "-shm"}) unlink((path + suffix).c_str());
    writeFile(path, tableFile);
    if (!besideSuffix.empty()) writeFile(path + std::string(besideSuffix), beside);
}
