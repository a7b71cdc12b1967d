#include "Shell.h"

#include <QCursor>
#include <QIcon>
#include <QLocale>
#include <QThread>
#include <utility>

#include "ApplicationTitle.h"
#include "ErrorDisplay.h"
#include "ErrorText.h"
#include "RegionalSettings.h"

Shell::Shell(int& argc, char** argv)
    : QApplication(argc, argv), title_(applicationTitle(applicationFilePath())) {
    setWindowIcon(QIcon(QStringLiteral(":/icons/vorntotabbedtext.png")));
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
    ++handlerDepth_;
    try {
        handler();
    } catch (...) {
        pendingError_ = std::current_exception();
    }
    --handlerDepth_;
    // Called from outside any event (a click() from code): nobody else will.
    if (notifyDepth_ == 0) settle();
}

void Shell::requestQuit() {
    quitRequested_ = true;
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
    ++notifyDepth_;
    try {
        handled = QApplication::notify(receiver, event);
    } catch (...) {
        pendingError_ = std::current_exception();
    }
    --notifyDepth_;
    settle();
    return handled;
}

bool Shell::event(QEvent* event) {
    if (event->type() == QEvent::LocaleChange) reloadFormatSettings();
    return QApplication::event(event);
}

void Shell::settle() {
    if (showingError_) return;
    if (pendingError_) {
        const std::string message = errorMessage(std::exchange(pendingError_, nullptr));
        showingError_ = true;
        ErrorDisplay::show(message, title_);
        showingError_ = false;
    }
    if (quitRequested_ && handlerDepth_ == 0) {
        // The request is acted on once; exit() leaves every running loop.
        quitRequested_ = false;
        exit(0);
    }
}
