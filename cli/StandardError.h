#pragma once

#include <string_view>

// Writes text to standard error whole, going on after an interrupted write
// and giving up silently when the write fails (a closed pipe): what the
// program says is never worth ending it over. Raises nothing.
void writeToStandardError(std::string_view text) noexcept;
