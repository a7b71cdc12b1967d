#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ExportWindow.h"

// A window that records every call of the run as one line of text ("pump",
// "label orders.db", "max rows 3", ...) and can act inside pump(), so a test
// can change the world at a chosen pump point.
class RecordingWindow : public ExportWindow {
public:
    // What the folder browser returns; nothing means Cancel.
    std::optional<std::string> folder;
    // Called inside every pump, after "pump" is recorded, with the log so far.
    std::function<void(const std::vector<std::string>& log)> onPump;
    std::vector<std::string> log;

    std::optional<std::string> chooseDestinationFolder(const std::string& title) override;
    void setExportEnabled(bool enabled) override;
    void setBusyCursor(bool busy) override;
    void setTableLabel(const std::string& text) override;
    void setBarMaximum(ProgressBarId bar, int maximum) override;
    void setBarPosition(ProgressBarId bar, int position) override;
    void stepBar(ProgressBarId bar) override;
    void pump() override;
};
