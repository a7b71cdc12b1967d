#include "TerminalPrompts.h"

#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "ExportInterrupted.h"
#include "InterruptSignals.h"
#include "TerminalLine.h"
#include "TerminalWindow.h"

namespace {

void say(std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

bool TerminalPrompts::askLogin(const std::string& databaseName, std::string& userName,
                               std::string& password) {
    if (::isatty(STDIN_FILENO) == 0) return false;
    window_.clearProgress();
    say("Database login for " + databaseName + "\nUser name [" + userName + "]: ");
    TerminalLine name;
    TerminalLine typed;
    TerminalLine::Outcome outcome = name.read(signals_, true);
    if (outcome == TerminalLine::Outcome::Line) {
        say("Password: ");
        outcome = typed.read(signals_, false);
        say("\n");
    }
    if (outcome == TerminalLine::Outcome::Interrupted)
        throw ExportInterrupted(signals_.received(), window_.tableLabel());
    if (outcome != TerminalLine::Outcome::Line || typed.text().empty()) return false;
    if (!name.text().empty()) userName = name.text();
    password = typed.text();
    return true;
}

bool TerminalPrompts::askPassword(TSession& session) {
    if (::isatty(STDIN_FILENO) == 0) return false;
    window_.clearProgress();
    const std::string& table = window_.tableLabel();
    say(table.empty() ? std::string("Password: ") : "Password for " + table + ": ");
    TerminalLine typed;
    const TerminalLine::Outcome outcome = typed.read(signals_, false);
    say("\n");
    if (outcome == TerminalLine::Outcome::Interrupted)
        throw ExportInterrupted(signals_.received(), table);
    if (outcome != TerminalLine::Outcome::Line || typed.text().empty()) return false;
    std::string password(typed.text());
    session.AddPassword(password);
    explicit_bzero(password.data(), password.size());
    return true;
}
