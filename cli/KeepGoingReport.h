#pragma once

#include <string>
#include <vector>

#include "TableOutcomes.h"

class TerminalWindow;

// vorn-export --keep-going: tells each failed table's error on standard
// error as it happens, keeps count, and sums up at the end.
class KeepGoingReport : public TableOutcomes {
public:
    // window's progress line is cleared before a message; configPath is
    // named by an engine error about the configuration. window must outlive
    // the report.
    KeepGoingReport(TerminalWindow& window, std::string configPath);

    void written(const std::string& tableName, const std::string& fileName) override;
    // The table's own failures are every error of the data layer and of the
    // output file, except a table reader that cannot start (no table can be
    // read then) and a signal: those end the run.
    bool failed(const std::string& tableName, const std::exception_ptr& error) override;

    // Nothing when no table failed; else "vorn-export: W tables written, F
    // failed:" and one line per failed table, its name and the first line
    // of its message. Raises nothing but std::bad_alloc.
    std::string summaryText() const;
    // 0 when no table failed, 3 when some failed and at least one was
    // written, 1 when none was written. Raises nothing.
    int exitStatus() const noexcept;

private:
    struct Failure {
        std::string tableName;
        std::string reason;
    };

    TerminalWindow& window_;
    std::string configPath_;
    std::size_t written_ = 0;
    std::vector<Failure> failures_;
};
