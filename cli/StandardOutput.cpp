/*
 * Writes through writeWhole and turns a nonzero errno it gives into an exception.
 */
#include "StandardOutput.h"

#include <unistd.h>

#include "FileCalls.h"
#include "FileErrors.h"

void writeToStandardOutput(std::string_view text) {
    if (const int error = writeWhole(::write, STDOUT_FILENO, text); error != 0)
        throw inOutErrorFromErrno(error, "standard output");
}
