#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ExportWindow.h"

// A progress bar as a user sees it; a new bar has Qt's default range.
struct BarLook {
    int position = 0;
    int maximum = 100;
    bool operator==(const BarLook&) const = default;
};

// The window as a user sees it: a new one shows no label, empty bars, the
// Export button enabled and the default cursor.
struct WindowLook {
    std::string label = {};
    BarLook tables = {};
    BarLook rows = {};
    bool exportEnabled = true;
    bool busyCursor = false;
    bool operator==(const WindowLook&) const = default;
};

// look on one line, for QCOMPARE's failure message (a new[] string).
char* toString(const WindowLook& look);
char* toString(const std::optional<WindowLook>& look);

// A window that keeps what a user would see of it and the look it had at
// each pump, when the real window repaints, and can act inside a pump so
// that a test can change the world at a chosen moment.
class WatchedWindow : public ExportWindow {
public:
    // What the folder browser returns; nothing means Cancel.
    std::optional<std::string> folder;
    // The folder browser's title, once the browser was shown.
    std::optional<std::string> browserTitle;
    // The look now.
    WindowLook look;
    // The look at every pump so far, oldest first.
    std::vector<WindowLook> painted;
    // Called inside every pump, after the look was kept.
    std::function<void(const WindowLook&)> onPump;

    // Makes the first pump whose look is one moment accepts call action (and
    // no later pump); replaces onPump.
    void whenFirstPainted(std::function<bool(const WindowLook&)> moment,
                          std::function<void()> action);
    // whenFirstPainted at the first look that shows label in the label.
    void whenLabelFirstShows(const std::string& label, std::function<void()> action);
    // The last look painted; nothing before the first pump.
    std::optional<WindowLook> lastPainted() const;
    // The last look painted while the label showed label; nothing when it
    // never did.
    std::optional<WindowLook> lastPaintedShowing(const std::string& label) const;
    // The labels painted, each once, in the order they first showed.
    std::vector<std::string> labelsShown() const;

    std::optional<std::string> chooseDestinationFolder(const std::string& title) override;
    void setExportEnabled(bool enabled) override;
    void setBusyCursor(bool busy) override;
    void setTableLabel(const std::string& text) override;
    void setBarMaximum(ProgressBarId bar, int maximum) override;
    void setBarPosition(ProgressBarId bar, int position) override;
    void stepBar(ProgressBarId bar) override;
    void pump() override;

private:
    BarLook& barOf(ProgressBarId bar) {
        return bar == ProgressBarId::Tables ? look.tables : look.rows;
    }
};
