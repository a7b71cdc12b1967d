#pragma once

#include "CommandLine.h"
#include "FormatSettings.h"

// Exit statuses of vorn-export.
enum ExitStatus : int { kExitSuccess = 0, kExitFailure = 1, kExitUsage = 2 };

// Runs the export line asks for (action Export) with settings: the window's
// run on the engine's session, progress on standard error when it is a
// terminal and line is not quiet, prompts on the terminal, or answered
// from line's password file, read before anything else. Says nothing on
// standard output. Gives kExitSuccess; or, after writing the error box's
// text and a newline to standard error, kExitFailure when the run failed,
// 128 + the signal when SIGINT or SIGTERM ended it. Raises nothing but
// std::bad_alloc.
int exportFromCommandLine(const CommandLine& line, const FormatSettings& settings);
