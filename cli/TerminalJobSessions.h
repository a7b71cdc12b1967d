#pragma once

#include <functional>
#include <memory>
#include <string>

#include "JobSessions.h"

class EngineSession;
class InterruptSignals;
class TSession;
class TerminalWindow;

// vorn-export's sessions for the jobs of a run that writes several tables
// at once (--jobs): each a copy of the run's session with a reader of its
// own, its reads stopped by SIGINT or SIGTERM as the run's are, and its
// password prompts asked one at a time on the terminal.
class TerminalJobSessions : public JobSessions {
public:
    // Asks the password of a table for session (the table named); gives
    // whether a password was added to it, as SessionPrompts::askPassword.
    using AskPassword = std::function<bool(TSession& session, const std::string& table)>;

    // run: the run's session, active and connected; askPassword: how a
    // job's table that no held password opens asks for one. Every argument
    // must outlive the sessions made.
    TerminalJobSessions(EngineSession& run, const InterruptSignals& interrupts,
                        TerminalWindow& window, AskPassword askPassword)
        : run_(run),
          interrupts_(interrupts),
          window_(window),
          askPassword_(std::move(askPassword)) {}

    std::unique_ptr<TSession> sessionForJob(const JobStop& stop) override;
    // Raises ExportInterrupted naming table once a signal was received.
    void checkStop(const std::string& table) const override;

private:
    EngineSession& run_;
    const InterruptSignals& interrupts_;
    TerminalWindow& window_;
    AskPassword askPassword_;
};
