#pragma once

#include <exception>
#include <string>

// What vorn-export writes to standard error for error, the error that ended
// it: "vorn-export: " and the text of the window's error box, then, where a
// file or folder is involved, a line with its path and the system's reason.
// An error of the engine's configuration (unreadable, malformed, or an alias
// it does not hold) is followed by a line naming configPath, the file read,
// or saying that none was found there. Control bytes are shown escaped
// (terminalText), the line breaks of an engine error's message kept. Ends in
// a newline. error must not be null. Raises nothing but std::bad_alloc.
std::string errorReport(const std::exception_ptr& error, const std::string& configPath);
