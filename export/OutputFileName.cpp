/*
 * Derives an output file's name from its table's name and recognises such names by their
 * extension.
 */
#include "OutputFileName.h"

#include "TextCompare.h"

namespace {

std::string_view extensionOf(OutputFormat format) noexcept {
    return format == OutputFormat::Csv ? ".csv" : ".txt";
}

}  // namespace

std::string outputFileName(const std::string& tableName, OutputFormat format) {
    // Finds whichever comes last, point or slash. In "v1.2/orders" that is the slash, so the point
    // belongs to the folder and the result is "v1.2/orders.txt".
    const std::size_t last = tableName.find_last_of("./");
    std::string name = (last != std::string::npos && tableName[last] == '.')
                           ? tableName.substr(0, last)
                           : tableName;
    name += extensionOf(format);
    return name;
}

bool isOutputFileName(std::string_view name, OutputFormat format) noexcept {
    const std::string_view extension = extensionOf(format);
    // The length is tested first: for a shorter name the subtraction would wrap around and substr
    // would raise inside a noexcept function.
    return name.size() >= extension.size() &&
           equalIgnoringAsciiCase(name.substr(name.size() - extension.size()), extension);
}

bool isTextFileName(std::string_view name) noexcept {
    return isOutputFileName(name, OutputFormat::TabbedText);
}
