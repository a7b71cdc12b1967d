#pragma once

#include <optional>
#include <string>
#include <vector>

enum class ProgressBarId { Tables, Rows };

// A table being written while others are (ExportOptions::jobs): its lines
// written so far, of all (0 when unknown).
struct TableInFlight {
    std::string table;
    int lines = 0;
    int linesTotal = 0;
};

// What the export run needs of the main window. The window implements it;
// tests record the calls. Every call returns at once except
// chooseDestinationFolder (modal) and pump.
class ExportWindow {
public:
    virtual ~ExportWindow() = default;

    // The modal folder browser. The chosen folder's full path, or nothing
    // when the user cancelled.
    virtual std::optional<std::string> chooseDestinationFolder(const std::string& title) = 0;

    // Enables or disables the button that started the run.
    virtual void setExportEnabled(bool enabled) = 0;
    // The wait cursor over every window of the program, or the default one.
    virtual void setBusyCursor(bool busy) = 0;
    virtual void setTableLabel(const std::string& text) = 0;
    virtual void setBarMaximum(ProgressBarId bar, int maximum) = 0;
    virtual void setBarPosition(ProgressBarId bar, int position) = 0;
    // Adds the bar's step (1) to its position.
    virtual void stepBar(ProgressBarId bar) = 0;
    // Whether the rows bar's maximum is shown to anyone: a table's records
    // are counted only then, counting being a scan of its own.
    virtual bool showsRecordCount() const { return true; }

    // The tables being written at once, when a run writes several at a
    // time; the tables bar then counts those done. Never raises. A window
    // that runs one table at a time has nothing to show.
    virtual void showTablesInFlight(const std::vector<TableInFlight>& tables) { (void)tables; }

    // Handles every message waiting, then returns; never waits for one and
    // never ends the run. A close request met here is only recorded.
    virtual void pump() = 0;
};
