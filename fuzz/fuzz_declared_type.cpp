// The declared-type reader: any declared type gives a logical type with
// sizes of zero or more; any CREATE TABLE text an answer on AUTOINCREMENT.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sqlite/DeclaredType.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (bool autoIncrementKey : {false, true}) {
        const ColumnType type = columnTypeOf(text, autoIncrementKey);
        if (type.size < 0 || type.precision < 0) std::abort();
    }
    declaresAutoIncrement(text);
    return 0;
}
