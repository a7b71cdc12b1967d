/*
 * An export window without widgets, which records what it is told. The setters change only look;
 * pump copies look into painted and then hands it to onPump, so a look that is replaced before the
 * next pump is never recorded. The when functions work by setting onPump, and the query functions
 * search painted.
 */
#include "WatchedWindow.h"

#include <QByteArray>
#include <algorithm>

// QCOMPARE finds this overload through the argument's type and frees the result with delete[],
// which is why the text is copied with qstrdup.
char* toString(const WindowLook& look) {
    const auto bar = [](const BarLook& bar) {
        return std::to_string(bar.position) + "/" + std::to_string(bar.maximum);
    };
    const std::string text = "label \"" + look.label + "\", tables " + bar(look.tables) +
                             ", rows " + bar(look.rows) +
                             (look.exportEnabled ? ", Export enabled" : ", Export disabled") +
                             (look.busyCursor ? ", busy cursor" : ", default cursor");
    return qstrdup(text.c_str());
}

char* toString(const std::optional<WindowLook>& look) {
    return look ? toString(*look) : qstrdup("never painted");
}

void WatchedWindow::whenFirstPainted(std::function<bool(const WindowLook&)> moment,
                                     std::function<void()> action) {
    onPump = [moment = std::move(moment), action = std::move(action),
              done = false](const WindowLook& now) mutable {
        if (done || !moment(now)) return;
        // Set before the call, so that a pump made from within action does not run it a second
        // time.
        done = true;
        action();
    };
}

void WatchedWindow::whenLabelFirstShows(const std::string& label, std::function<void()> action) {
    whenFirstPainted([label](const WindowLook& now) { return now.label == label; },
                     std::move(action));
}

std::optional<WindowLook> WatchedWindow::lastPainted() const {
    if (painted.empty()) return std::nullopt;
    return painted.back();
}

std::optional<WindowLook> WatchedWindow::lastPaintedShowing(const std::string& label) const {
    // Searches from the newest look backwards, so the first match is the last one painted.
    const auto last = std::find_if(painted.rbegin(), painted.rend(),
                                   [&](const WindowLook& seen) { return seen.label == label; });
    if (last == painted.rend()) return std::nullopt;
    return *last;
}

std::vector<std::string> WatchedWindow::labelsShown() const {
    std::vector<std::string> labels;
    // Looks painted before a label was set are skipped. Labels painted as "", b.db, c.db, b.db
    // give b.db, c.db.
    for (const WindowLook& seen : painted)
        if (!seen.label.empty() &&
            std::find(labels.begin(), labels.end(), seen.label) == labels.end())
            labels.push_back(seen.label);
    return labels;
}

std::optional<std::string> WatchedWindow::chooseDestinationFolder(const std::string& title) {
    browserTitle = title;
    return folder;
}

void WatchedWindow::setExportEnabled(bool enabled) {
    look.exportEnabled = enabled;
}

void WatchedWindow::setBusyCursor(bool busy) {
    look.busyCursor = busy;
}

void WatchedWindow::setTableLabel(const std::string& text) {
    look.label = text;
}

void WatchedWindow::setBarMaximum(ProgressBarId bar, int maximum) {
    barOf(bar).maximum = maximum;
}

void WatchedWindow::setBarPosition(ProgressBarId bar, int position) {
    barOf(bar).position = position;
}

void WatchedWindow::stepBar(ProgressBarId bar) {
    // The position is not held to the maximum, so a step too many stays visible to a test.
    ++barOf(bar).position;
}

void WatchedWindow::pump() {
    // Kept before onPump runs, so an action already finds the current look at the end of painted.
    painted.push_back(look);
    if (onPump) onPump(look);
}
