#pragma once

#include "CommandLine.h"
#include "FormatSettings.h"

// Exit statuses of vorn-export.
enum ExitStatus : int {
    kExitSuccess = 0,
    kExitFailure = 1,
    kExitUsage = 2,
    // --keep-going: some tables failed, at least one was written.
    kExitSomeTablesFailed = 3,
};

// Runs the export line asks for (action Export) with settings, or lists the
// tables it would write on standard output (action List): the window's
// run on the engine's session (line's configuration), progress on standard
// error when it is a terminal and line is not quiet, prompts on the
// terminal, or answered from line's password file. Before anything is
// written, refuses a password file others could reach and a manifest in the
// alias's folder; then creates a missing destination (mode 0777 less the
// umask) whose parent exists, removed again when the run fails and leaves it
// empty. Writes the manifest to standard output after a successful run when
// line asks for it, else nothing there. With line's keepGoing, a
// table's own failure is reported and the run goes on (KeepGoingReport.h),
// the summary following the run. Gives kExitSuccess; with keepGoing,
// kExitSomeTablesFailed or kExitFailure when tables failed; or,
// after writing errorReport's text to standard error, kExitFailure when the
// run failed, kExitUsage (the usage text following) when a table pattern
// matches no table, 128 + the signal when SIGINT or SIGTERM ended it. Raises
// nothing but std::bad_alloc.
int exportFromCommandLine(const CommandLine& line, const FormatSettings& settings);
