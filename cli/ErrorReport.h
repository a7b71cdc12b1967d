#pragma once

#include <exception>
#include <string>

// What vorn-export writes to standard error for error, the error that ended
// it: the text of the window's error box, then, for a file or folder
// involved, a line with its path and the system's reason. Ends in a newline.
// error must not be null. Raises nothing but std::bad_alloc.
std::string errorReport(const std::exception_ptr& error);
