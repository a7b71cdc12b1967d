#include "SchemaLoadReport.h"

#include <cstdint>

namespace {

void appendNumber(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>(value >> (8 * i));
}

bool takeNumber(std::string_view& in, std::uint64_t& value) {
    if (in.size() < 8) return false;
    value = 0;
    for (int i = 0; i < 8; ++i)
        value |= std::uint64_t{static_cast<unsigned char>(in[i])} << (8 * i);
    in.remove_prefix(8);
    return true;
}

}  // namespace

std::string SchemaLoadReport::serialized() const {
    std::string out;
    appendNumber(out, static_cast<std::uint32_t>(rc));
    appendNumber(out, logRequested ? 1 : 0);
    appendNumber(out, error.size());
    out += error;
    for (const auto& [offset, bytes] : pages.ranges()) {
        appendNumber(out, offset);
        appendNumber(out, bytes.size());
        out += bytes;
    }
    return out;
}

std::optional<SchemaLoadReport> SchemaLoadReport::fromSerialized(std::string_view in) {
    SchemaLoadReport report;
    std::uint64_t rc = 0;
    std::uint64_t logRequested = 0;
    std::uint64_t errorSize = 0;
    if (!takeNumber(in, rc) || !takeNumber(in, logRequested) || !takeNumber(in, errorSize) ||
        errorSize > in.size())
        return std::nullopt;
    report.rc = static_cast<int>(static_cast<std::uint32_t>(rc));
    report.logRequested = logRequested != 0;
    report.error = in.substr(0, errorSize);
    in.remove_prefix(errorSize);
    while (!in.empty()) {
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
        if (!takeNumber(in, offset) || !takeNumber(in, size) || size > in.size())
            return std::nullopt;
        report.pages.pin(offset, in.substr(0, size));
        in.remove_prefix(size);
    }
    return report;
}
