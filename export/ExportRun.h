#pragma once

#include <string>

#include "ExportWindow.h"
#include "FormatSettings.h"

class TSession;

// The export run behind the Export button: asks window for a destination
// folder, then writes one tab-separated text file per table of the alias
// databaseName (the window's is "UserData") into it, driving window's label
// and bars and pumping its messages line by line. Returns when the run is
// complete or was cancelled; raises the error that ended it otherwise, after
// undoing everything it did to window and session. settings may change
// during the run (at a pump).
void runExport(ExportWindow& window, TSession& session, const FormatSettings& settings,
               const std::string& databaseName = "UserData");
