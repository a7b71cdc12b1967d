#pragma once

#include <string>
#include <vector>

#include "ExportWindow.h"
#include "TableSettling.h"
#include "TableWriting.h"

class TSession;

// Writes tables (export order) and settles each with settling in export
// order on the calling thread, so that what the run leaves is what writing
// them one after another leaves.
//
// One job writes them on the calling thread through session and window,
// which it pumps line by line, settling each table as it is written. With
// common.jobs above 1, they are written that many at once at the most,
// each job on a thread of its own with a session of
// common.options.jobSessions, dealt its tables round the jobs and told their
// order; two jobs start, and more join while those working cannot keep up
// (a long table holds one up, or the files wait for the tables): the
// window's label
// then names the table last settled, its tables bar counts the tables
// settled, and its tables in flight follow the jobs. On a failure that ends
// the run, raises it once every job has stopped and the files made for the
// tables after the failing one are removed; a table after it that has not
// started never starts.
void writeTables(ExportWindow& window, TSession& session, const TableRun& common,
                 TableSettling& settling, const std::vector<std::string>& tables);
