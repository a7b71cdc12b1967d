/*
 * Turns a caught exception into plain data, a code with its entries, that can be encoded, decoded
 * elsewhere and raised again as an engine error.
 */
#include "ground/Failure.h"

#include "ground/ReaderLimits.h"

void Failure::raise() const {
    raiseEngineError(code, entries);
}

// The pointer must hold an exception, as rethrowing a null one is undefined.
Failure failureOf(const std::exception_ptr& error, const std::string& tablePath) {
    try {
        std::rethrow_exception(error);
    } catch (const EDBEngineError& engineError) {
        // An engine error keeps its own code and entries, and tablePath is not added to them.
        return {static_cast<EngineErrorCode>(engineError.ErrorCode()), engineError.Entries()};
    } catch (const EDatabaseError& dataLayerError) {
        return {EngineErrorCode::TableUnreadable,
                {textEntry(dataLayerError.Message()), contextEntry("Table", tablePath)}};
    } catch (const std::exception& other) {
        return {EngineErrorCode::TableUnreadable,
                {textEntry(other.what()), contextEntry("Table", tablePath)}};
    }
}

// The order and widths here must match readFailure exactly.
void writeFailure(WireEncoder& out, const Failure& failure) {
    out.i64(static_cast<std::int64_t>(failure.code));
    out.u32(static_cast<std::uint32_t>(failure.entries.size()));
    for (const DBErrorEntry& entry : failure.entries) {
        out.bytes(entry.text);
        out.bytes(entry.context);
        out.u8(entry.hasNativeError ? 1 : 0);
    }
}

Failure readFailure(WireDecoder& in) {
    const std::int64_t code = in.i64();
    // Only the engine's own codes: the reader never raises any other.
    if (code < 0 || code > 0xffff || *engineErrorText(static_cast<EngineErrorCode>(code)) == '\0')
        throw MalformedWire();
    Failure failure{static_cast<EngineErrorCode>(code), {}};
    std::uint32_t count = in.u32();
    // Checked before the loop, so a corrupt count cannot make the list grow without bound.
    if (count > ReaderLimits::kMostErrorEntries) throw MalformedWire();
    for (; count > 0; --count) {
        DBErrorEntry entry;
        entry.text = in.bytes();
        entry.context = in.bytes();
        entry.hasNativeError = in.u8() != 0;
        failure.entries.push_back(std::move(entry));
    }
    return failure;
}
