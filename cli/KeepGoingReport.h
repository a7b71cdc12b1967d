#pragma once

#include <string>
#include <vector>

#include "TableOutcomes.h"

class FolderUpdate;
class TerminalWindow;

// vorn-export --keep-going: tells each failed table's error on standard
// error as it happens, keeps count, and sums up at the end.
class KeepGoingReport : public TableOutcomes {
public:
    // window's progress line is cleared before a message; configPath is
    // named by an engine error about the configuration; update, when the
    // folder is kept current, tells which failed tables keep an earlier
    // file. window and update must outlive the report.
    KeepGoingReport(TerminalWindow& window, std::string configPath,
                    const FolderUpdate* update = nullptr);

    void written(const std::string& tableName, const std::string& fileName) override;
    void skipped(const std::string& tableName) override;
    // The table's own failures are every error of the data layer and of the
    // output file, except a table reader that cannot start (no table can be
    // read then) and a signal: those end the run.
    bool failed(const std::string& tableName, const std::exception_ptr& error) override;

    // Nothing when no table failed; else "vorn-export: W tables written, F
    // failed:" (", S skipped as unchanged" after the tables written when
    // some were) and one line per failed table, its name and the first line
    // of its message, and " (earlier file kept, stale)" when it has one.
    // Raises nothing but std::bad_alloc.
    std::string summaryText() const;
    // 0 when no table failed, 3 when some failed and at least one was
    // written or skipped as unchanged, 1 when none was. Raises nothing.
    int exitStatus() const noexcept;

private:
    struct Failure {
        std::string tableName;
        std::string reason;
    };

    TerminalWindow& window_;
    std::string configPath_;
    const FolderUpdate* update_;
    std::size_t written_ = 0;
    std::size_t skipped_ = 0;
    std::vector<Failure> failures_;
};
