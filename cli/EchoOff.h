#pragma once

#include <termios.h>

// The terminal of standard input with its echo off for the life of the
// object, when asked and possible. Meanwhile every catchable signal that
// would end the program (SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGUSR1, ...,
// the real-time ones) first restores the terminal, then ends it as it
// would have; SIGINT and SIGTERM, which the run takes itself, and signals
// found ignored are left alone. One instance at a time.
class EchoOff {
public:
    explicit EchoOff(bool wanted);
    // Restores the echo and the signals' former handling.
    ~EchoOff();
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    bool active_ = false;
};
