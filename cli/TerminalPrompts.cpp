/*
 * Asks for logins and passwords, one TerminalLine per answer. Each prompt first checks that
 * standard input is a terminal, then clears the progress line, reads, and sorts the outcome: a
 * signal raises, an unfinished or empty answer cancels, and the rest is handed over. The plain
 * password prompt is the named one given the window's label.
 */
#include "TerminalPrompts.h"

#include <unistd.h>

#include <string>

#include "ExportInterrupted.h"
#include "InterruptSignals.h"
#include "StandardError.h"
#include "TerminalLine.h"
#include "TerminalText.h"
#include "TerminalWindow.h"

bool TerminalPrompts::askLogin(const std::string& databaseName, std::string& userName,
                               Secret& password) {
    if (::isatty(STDIN_FILENO) == 0) return false;
    window_.clearProgress();
    writeToStandardError("Database login for " + terminalText(databaseName) + "\n");
    TerminalLine name;
    TerminalLine typed;
    TerminalLine::Outcome outcome =
        name.read(interrupts_, "User name [" + terminalText(userName) + "]: ", true);
    // If the name was not finished, the password is not asked and the name's outcome goes through
    // the checks below.
    if (outcome == TerminalLine::Outcome::Line)
        outcome = typed.read(interrupts_, "Password: ", false);
    if (outcome == TerminalLine::Outcome::Interrupted)
        throw ExportInterrupted(interrupts_.received(), window_.tableLabel());
    if (outcome != TerminalLine::Outcome::Line || typed.text().empty()) return false;
    // Assigned only once the password is in, so a cancelled prompt leaves the caller's name as it
    // was.
    if (!name.text().empty()) userName = name.text();
    password.assign(typed.text());
    return true;
}

bool TerminalPrompts::askPassword(TSession& session) {
    return askPasswordFor(session, window_.tableLabel());
}

bool TerminalPrompts::askPasswordFor(TSession& session, const std::string& table) {
    if (::isatty(STDIN_FILENO) == 0) return false;
    window_.clearProgress();
    TerminalLine typed;
    const TerminalLine::Outcome outcome = typed.read(
        interrupts_, table.empty() ? "Password: " : "Password for " + terminalText(table) + ": ",
        false);
    if (outcome == TerminalLine::Outcome::Interrupted)
        throw ExportInterrupted(interrupts_.received(), table);
    if (outcome != TerminalLine::Outcome::Line || typed.text().empty()) return false;
    session.AddPassword(typed.text());
    return true;
}
