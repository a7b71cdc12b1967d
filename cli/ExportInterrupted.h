#pragma once

#include <string>

#include "Exceptions.h"

// The end of a run by SIGINT or SIGTERM, raised between two lines or at a
// prompt so the run's clean-up closes its files.
class ExportInterrupted : public Exception {
public:
    // signal: the signal received; table: the table being written, or empty
    // before the first one.
    ExportInterrupted(int signal, const std::string& table);
    int Signal() const noexcept { return signal_; }

private:
    int signal_;
};
