#pragma once

#include "CommandLine.h"

// vorn-export --verify: checks the files of line's destination (or, when it
// is empty, of the folder of line's manifest) against line's manifest
// (checkAgainstManifest, ManifestCheck.h), reading no table and asking for
// no password. Writes each difference on a line of its own to standard
// output, names made safe for a terminal. Gives kExitSuccess when every file
// matches, kExitFailure when one does not; and kExitFailure, after writing
// the error to standard error, when the manifest or the folder cannot be
// read. Raises nothing but std::bad_alloc.
int verifyFromCommandLine(const CommandLine& line);
