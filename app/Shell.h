#pragma once

#include <QApplication>
#include <functional>

#include "FormatSettings.h"
#include "ShellState.h"

// The application object: the message loop (exec()), the guard around the
// handling of every event, the error display, the quit request, the program's
// wait cursor, the message pump of an export run and the regional settings.
class Shell : public QApplication {
public:
    // Forms the application title from the program file's name, sets the
    // program's icon and reads the regional settings. The command line is
    // left to Qt's own options.
    Shell(int& argc, char** argv);

    // The title formed from the program file's name at start-up; the caption
    // of the error box.
    const QString& title() const noexcept { return title_; }

    // The regional settings, read at start-up and again on a locale change.
    // The reference stays valid for the life of the shell.
    const FormatSettings& formatSettings() const noexcept { return formatSettings_; }
    // Reads the regional settings from the system's locale again.
    void reloadFormatSettings();

    // Runs handler as the handler of a window message (a button's click).
    // An exception it raises is caught here and shown in the error box once
    // the event in hand has been handled; it never passes through Qt.
    void runHandler(const std::function<void()>& handler);
    // True while a handler given to runHandler is executing.
    bool handlerActive() const noexcept { return state_.handlerActive(); }

    // Records the quit request. The loop ends at once when no handler is
    // executing and no error is open or waiting, else as soon as the handler
    // has returned and every caught error has been shown.
    void requestQuit();
    bool quitRequested() const noexcept { return state_.quitRequestStands(); }

    // Handles every event waiting, then returns; never waits for one.
    void pump();
    // The wait cursor over every window of the program (one level, never
    // stacked), or no override at all.
    void setBusyCursor(bool busy);

    // Delivers event to receiver inside the guard: an exception that escapes
    // its handling is shown in the error box and the event counts as handled.
    // Errors caught while the box is open are shown in turn once it closes.
    bool notify(QObject* receiver, QEvent* event) override;

protected:
    bool event(QEvent* event) override;

private:
    // Shows every error that is waiting, one box after another, then ends the
    // loop when the quit request stands and no handler is executing. Does
    // nothing while an error box is open: the settle that opened it goes on.
    void settle();

    QString title_;
    FormatSettings formatSettings_;
    ShellState state_;
};
