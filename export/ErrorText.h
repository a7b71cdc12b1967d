#pragma once

#include <exception>
#include <string>

// The message of error: an Exception's Message(), another standard
// exception's what(), "Unknown error" for anything else. error must not be
// null. Raises nothing but std::bad_alloc.
std::string errorMessage(const std::exception_ptr& error);

// The text shown for an error that ended a run, in the window's error box and
// on vorn-export's standard error alike: message with one period appended
// when message is not empty and the code of its last byte is above 0x2E
// ('.'); message unchanged otherwise. Raises nothing but std::bad_alloc.
std::string errorBoxText(const std::string& message);
