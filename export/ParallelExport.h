#pragma once

#include <string>
#include <vector>

#include "ExportOptions.h"
#include "ExportWindow.h"
#include "FileCalls.h"
#include "OutputFiles.h"
#include "TableSettling.h"

class DestinationFolder;
class ValueFormat;

// What a run that writes several tables at once works with; all of it is
// the run's and outlives the jobs.
struct JobsRun {
    ExportWindow& window;
    const ValueFormat& format;
    const FileCalls& calls;
    const ExportOptions& options;
    const DestinationFolder& folder;
    const std::string& folderPath;
    OutputFiles& files;
    TableSettling& settling;
};

// Writes tables (export order) with options.jobs jobs at once, each on a
// thread of its own with a session of options.jobSessions, and settles each
// table in export order on the calling thread, so that what the run leaves
// is what writing them one after another would leave. The window's label
// names the table last settled, its tables bar counts the tables settled,
// and its tables in flight follow the jobs. On a failure that ends the run,
// raises it once every job has stopped and the files made for the tables
// after the failing one are removed; a table after it that has not started
// never starts.
void exportInJobs(const JobsRun& run, const std::vector<std::string>& tables);
