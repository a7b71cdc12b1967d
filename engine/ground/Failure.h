#pragma once

#include <exception>
#include <string>
#include <variant>
#include <vector>

#include "ground/EngineErrors.h"
#include "ground/Wire.h"

// Why the reader could not do what it was asked: an error of the engine,
// as it travels from the reader to the program and as the program raises
// it. The one form a failure takes between the two.
struct Failure {
    EngineErrorCode code = EngineErrorCode::TableUnreadable;
    std::vector<DBErrorEntry> entries;

    // Raises the engine's error (EDBEngineError) this failure stands for.
    [[noreturn]] void raise() const;
};

// The failure an exception raised while reading the table file at
// tablePath stands for: an engine error as it stands; any other error as
// the table being unreadable, for the reason the error gives.
Failure failureOf(const std::exception_ptr& error, const std::string& tablePath);

// What a piece of the reader's work gives: its value, or the failure that
// ended it.
template <class Value>
using Result = std::variant<Value, Failure>;

// Runs work, giving its value, or the failure (failureOf) any error it
// raises but std::bad_alloc stands for.
template <class Work>
auto attempt(const std::string& tablePath, Work&& work) -> Result<decltype(work())> {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        return failureOf(std::current_exception(), tablePath);
    }
}

void writeFailure(WireEncoder& out, const Failure& failure);
// Reads what writeFailure wrote. Raises MalformedWire, also for a code that
// is none of the engine's or more entries than its errors carry.
Failure readFailure(WireDecoder& in);
