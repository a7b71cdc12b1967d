// The escaping of field text: no line break, tab or double quote survives,
// and every other byte is kept.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Escaping.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string out = "x";
    appendEscaped(out, text);
    if (out.front() != 'x' || out.find_first_of("\r\n\t\"") != std::string::npos) std::abort();
    std::size_t kept = 0;
    for (char c : text)
        if (c != '\r' && c != '\n' && c != '\t' && c != '"') ++kept;
    if (out.size() - 1 < kept) std::abort();
    return 0;
}
