#pragma once

#include <string_view>

// Writes text to standard output whole, going on after an interrupted or a
// short write. Raises EInOutError (FileErrors.h) naming "standard output"
// when a write fails (a reader that went away: EPIPE), since what was asked
// for did not arrive.
void writeToStandardOutput(std::string_view text);
