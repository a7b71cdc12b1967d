#pragma once

#include "ExportRun.h"
#include "FileCalls.h"

// runExport (ExportRun.h) with the output files handed to the system through
// calls, so that tests can make a write or a close fail.
std::vector<ManifestEntry> runExport(ExportWindow& window, TSession& session,
                                     const FormatSettings& settings, const FileCalls& calls,
                                     const ExportOptions& options = {});
