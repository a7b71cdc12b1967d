#include "TerminalJobSessions.h"

#include <cstddef>
#include <utility>

#include "ExportInterrupted.h"
#include "InterruptSignals.h"
#include "TerminalWindow.h"
#include "datalayer/EngineSession.h"
#include "ground/InterruptHook.h"

namespace {

// Stops a job's read on a signal, as the run's own reads stop, and when the
// run no longer wants the job's table.
class JobInterruptHook : public InterruptHook {
public:
    JobInterruptHook(const InterruptSignals& interrupts, const JobStop& stop)
        : interrupts_(interrupts), stop_(stop) {}

    bool stopRequested() const noexcept override {
        return interrupts_.received() != 0 || stop_.cancelled();
    }
    [[noreturn]] void raiseStop() const override {
        if (const int signal = interrupts_.received())
            throw ExportInterrupted(signal, stop_.table());
        throw TableCancelled{};
    }

private:
    const InterruptSignals& interrupts_;
    const JobStop& stop_;
};

// Gives to each password from holds that it lacks (AddPassword keeps one
// copy of each); gives whether it gave any.
bool addMissingPasswords(const TSession& from, TSession& to) {
    const std::size_t held = to.Passwords().size();
    for (const Secret& password : from.Passwords()) to.AddPassword(password);
    return to.Passwords().size() > held;
}

// A job's prompts, one job at a time on the terminal. A password another
// job was given is tried before the user is asked again; one given here
// is held by the run's session for the jobs after.
class JobPrompts : public SessionPrompts {
public:
    JobPrompts(TSession& run, TerminalWindow& window, const TerminalJobSessions::AskPassword& ask,
               const JobStop& stop)
        : run_(run), window_(window), ask_(ask), stop_(stop) {}

    // The job's session starts connected: it never asks a login.
    bool askLogin(const std::string&, std::string&, Secret&) override { return false; }

    bool askPassword(TSession& session) override {
        const auto terminal = window_.holdTerminal();
        if (addMissingPasswords(run_, session)) return true;
        if (!ask_(session, stop_.table())) return false;
        addMissingPasswords(session, run_);
        return true;
    }

private:
    TSession& run_;
    TerminalWindow& window_;
    const TerminalJobSessions::AskPassword& ask_;
    const JobStop& stop_;
};

// What a job's session needs to outlive it, made before it.
struct JobSessionParts {
    JobInterruptHook hook;
    JobPrompts prompts;
};

class JobSession : private JobSessionParts, public EngineSession {
public:
    JobSession(JobSessionParts parts, EngineSession& run)
        : JobSessionParts(std::move(parts)), EngineSession(run, {}) {
        SetInterruptHook(&hook);
        SetPrompts(&prompts);
    }
};

}  // namespace

std::unique_ptr<TSession> TerminalJobSessions::sessionForJob(const JobStop& stop) {
    return std::make_unique<JobSession>(
        JobSessionParts{JobInterruptHook(interrupts_, stop),
                        JobPrompts(run_, window_, askPassword_, stop)},
        run_);
}

void TerminalJobSessions::checkStop(const std::string& table) const {
    if (const int signal = interrupts_.received()) throw ExportInterrupted(signal, table);
}
