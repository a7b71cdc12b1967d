/*
 * Picks an error's text by rethrowing it into handlers tried in order, and ends a message for
 * display.
 */
#include "ErrorText.h"

#include "Exceptions.h"

std::string errorMessage(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

std::string errorBoxText(const std::string& message) {
    // Unsigned, so that UTF-8 bytes from 0x80 up count as above '.'.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > 0x2E) return message + '.';
    return message;
}
