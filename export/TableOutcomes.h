#pragma once

#include <exception>
#include <string>

// What a run that keeps going past a failed table (ExportOptions::keepGoing)
// tells its caller, table by table, as it goes.
class TableOutcomes {
public:
    virtual ~TableOutcomes() = default;

    // tableName was written, complete, to fileName. Raises nothing but
    // std::bad_alloc.
    virtual void written(const std::string& tableName, const std::string& fileName) = 0;

    // tableName's file of an earlier run stays, its table unchanged
    // (ExportOptions::update). Raises nothing.
    virtual void skipped(const std::string& tableName) = 0;

    // tableName failed with error (never null). Gives true when the failure
    // is the table's own (its file damaged, locked or unreadable, its
    // password missing, its output file failing): the run then removes the
    // output file it made for the table and goes on with the next one. Gives
    // false when the failure ends the run (a signal, a reader that cannot
    // start): error then leaves the run as it would without keepGoing.
    // Raises nothing but std::bad_alloc.
    virtual bool failed(const std::string& tableName, const std::exception_ptr& error) = 0;
};
