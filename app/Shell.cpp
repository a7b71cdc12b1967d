#include "Shell.h"

#include <QCursor>
#include <QIcon>
#include <QLocale>
#include <QThread>

#include "ApplicationTitle.h"
#include "ErrorDisplay.h"
#include "ErrorText.h"
#include "RegionalSettings.h"

namespace {

// The drawings for the sizes a title bar and a task switcher ask for.
QIcon drawnIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64})
        icon.addFile(QStringLiteral(":/icons/vorntotabbedtext-%1.png").arg(size),
                     QSize(size, size));
    return icon;
}

}  // namespace

Shell::Shell(int& argc, char** argv)
    : QApplication(argc, argv), title_(applicationTitle(applicationFilePath())) {
    setWindowIcon(drawnIcon());
    setDesktopFileName(QStringLiteral("VornToTabbedText"));
    // The program ends when its main window is closed, and only then; a
    // closing dialog or error box never ends it.
    setQuitOnLastWindowClosed(false);
    reloadFormatSettings();
}

void Shell::reloadFormatSettings() {
    formatSettings_ = readRegionalSettings(QLocale::system());
}

void Shell::runHandler(const std::function<void()>& handler) {
    state_.handlerBegins();
    try {
        handler();
    } catch (...) {
        state_.errorCaught(std::current_exception());
    }
    state_.handlerEnds();
    // Called from outside any event (a click() from code): nobody else will.
    if (!state_.insideEvent()) settle();
}

void Shell::requestQuit() {
    state_.quitRequested();
    settle();
}

void Shell::pump() {
    QCoreApplication::processEvents();
}

void Shell::setBusyCursor(bool busy) {
    if (busy) {
        if (overrideCursor() != nullptr)
            changeOverrideCursor(Qt::WaitCursor);
        else
            setOverrideCursor(Qt::WaitCursor);
    } else {
        while (overrideCursor() != nullptr) restoreOverrideCursor();
    }
}

bool Shell::notify(QObject* receiver, QEvent* event) {
    if (QThread::currentThread() != thread()) return QApplication::notify(receiver, event);
    bool handled = true;
    state_.eventBegins();
    try {
        handled = QApplication::notify(receiver, event);
    } catch (...) {
        state_.errorCaught(std::current_exception());
    }
    state_.eventEnds();
    settle();
    return handled;
}

bool Shell::event(QEvent* event) {
    if (event->type() == QEvent::LocaleChange) reloadFormatSettings();
    return QApplication::event(event);
}

void Shell::settle() {
    for (;;) {
        switch (state_.next()) {
            case ShellState::Step::Wait:
                return;
            case ShellState::Step::ShowError: {
                const std::string message = errorMessage(state_.boxOpens());
                ErrorDisplay::show(message, title_);
                state_.boxClosed();
                break;
            }
            case ShellState::Step::Quit:
                state_.quitActedOn();
                // exit() leaves every running loop.
                exit(0);
                return;
        }
    }
}
