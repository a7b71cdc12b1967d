#pragma once

#include <string>
#include <vector>

#include "ExportWindow.h"
#include "TableSettling.h"
#include "TableWriting.h"

// Writes tables (export order) with common.options.jobs jobs at once, each
// on a thread of its own with a session of common.options.jobSessions, and
// settles each table with settling in export order on the calling thread, so that what the run leaves
// is what writing them one after another would leave. The window's label
// names the table last settled, its tables bar counts the tables settled,
// and its tables in flight follow the jobs. On a failure that ends the run,
// raises it once every job has stopped and the files made for the tables
// after the failing one are removed; a table after it that has not started
// never starts.
void exportInJobs(ExportWindow& window, const TableRun& common, TableSettling& settling,
                  const std::vector<std::string>& tables);
