#pragma once

#include <vector>

#include "ExportOptions.h"
#include "ExportWindow.h"
#include "FormatSettings.h"
#include "ManifestFile.h"

class TSession;

// The export run behind the Export button: asks window for a destination
// folder, then writes one tab-separated text file per table of the alias
// "UserData" into it, driving window's label and bars and pumping its
// messages line by line. Returns when the run is complete or was cancelled;
// raises the error that ended it otherwise, after undoing everything it did
// to window and session. settings may change during the run (at a pump).
void runExport(ExportWindow& window, TSession& session, const FormatSettings& settings);

// runExport as above, doing what options ask besides: the tables are those
// of the alias options.databaseName that match options.tablePatterns
// (raising UnmatchedTablePattern, TablePatterns.h, before any file is
// written when a pattern matches none); a null value is written as
// options.nullText, and after a successful run the manifest of every output
// file written, in export order, is put at options.manifestPath
// (ManifestFile.h). Raises, besides the run's own errors, before anything
// else: Exception when the manifest path is not usable
// (isUsableManifestPath), EInOutError when no file can be made beside it;
// and EInOutError when the manifest cannot be written at the end. A run that
// fails or is cancelled leaves a file at the manifest path as it was. With
// options.keepGoing, a failure it calls the table's own does not end the
// run; with options.update, the destination is kept current instead of
// written anew; with options.jobs above 1, several tables are written at
// once, leaving what one after another leaves (all in ExportOptions.h). Gives the manifest's entries when
// options ask for them (manifestEntries), else nothing.
std::vector<ManifestEntry> runExport(ExportWindow& window, TSession& session,
                                     const FormatSettings& settings, const ExportOptions& options);
