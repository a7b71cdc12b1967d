/*
 * Hands the text to writeWhole and drops its error result.
 */
#include "StandardError.h"

#include <unistd.h>

#include "FileCalls.h"

void writeToStandardError(std::string_view text) noexcept {
    writeWhole(::write, STDERR_FILENO, text);
}
