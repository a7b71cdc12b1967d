#include "ExportRun.h"

// Placeholder until the run is in.
void runExport(ExportWindow&, TSession&, const FormatSettings&) {}
