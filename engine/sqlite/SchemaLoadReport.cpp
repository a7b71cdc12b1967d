/*
 * Writes a schema load report as a flat byte string and reads it back; the fields carry no names,
 * so both methods must keep the same order.
 */
#include "SchemaLoadReport.h"

#include "Wire.h"

std::string SchemaLoadReport::serialized() const {
    WireEncoder out;
    out.u32(static_cast<std::uint32_t>(rc));
    out.u8(logRequested ? 1 : 0);
    out.bytes(error);
    // No count is written: the decoder reads offset and bytes pairs until the input ends, so the
    // ranges must come last.
    for (const auto& [offset, bytes] : pages.ranges()) {
        out.u64(offset);
        out.bytes(bytes);
    }
    return out.take();
}

std::optional<SchemaLoadReport> SchemaLoadReport::fromSerialized(std::string_view bytes) {
    try {
        WireDecoder in(bytes);
        SchemaLoadReport report;
        report.rc = static_cast<int>(in.u32());
        report.logRequested = in.u8() != 0;
        report.error = in.bytes();
        while (!in.atEnd()) {
            const std::uint64_t offset = in.u64();
            report.pages.pin(offset, in.bytes());
        }
        return report;
    } catch (const MalformedWire&) {
        return std::nullopt;
    }
}
