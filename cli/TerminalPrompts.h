#pragma once

#include <string>

#include "TSession.h"

class InterruptSignals;
class TerminalWindow;

// The session's prompts asked on the terminal: the question on standard
// error, the answer read from standard input with echo off for a password.
// With no terminal on standard input every prompt is answered as Cancel, so
// a run without one fails the way a cancelled dialog makes it fail.
class TerminalPrompts : public SessionPrompts {
public:
    // window names the table being written and owns the progress line, which
    // a prompt clears first; both arguments must outlive the prompts.
    TerminalPrompts(TerminalWindow& window, const InterruptSignals& interrupts)
        : window_(window), interrupts_(interrupts) {}

    // Asks the user name (an empty line keeps userName) and the password.
    // False, both arguments unchanged, for an empty password line, the end
    // of input or no terminal. Raises ExportInterrupted when SIGINT or
    // SIGTERM arrives meanwhile, with the terminal's echo restored.
    bool askLogin(const std::string& databaseName, std::string& userName,
                  Secret& password) override;

    // Asks the password of the table being written and adds it to session's
    // passwords. False for an empty line, the end of input or no terminal;
    // raises as askLogin.
    bool askPassword(TSession& session) override;
    // askPassword for the table named table, when the window's label does
    // not name it (tables written at once).
    bool askPasswordFor(TSession& session, const std::string& table);

private:
    TerminalWindow& window_;
    const InterruptSignals& interrupts_;
};
