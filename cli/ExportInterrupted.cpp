/*
 * Words the message, leaving the table out when its name is empty.
 */
#include "ExportInterrupted.h"

ExportInterrupted::ExportInterrupted(int signal, const std::string& table)
    : Exception(table.empty() ? "Export interrupted" : "Export interrupted while writing " + table),
      signal_(signal) {}
