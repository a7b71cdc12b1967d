#pragma once

#include <memory>
#include <string>

class TSession;

// What a job's reads ask while they wait on the engine (a job writes tables
// beside others, on a thread of its own; ExportOptions::jobs).
class JobStop {
public:
    virtual ~JobStop() = default;
    // The table the job is writing, to name in a message; read on the job's
    // thread only.
    virtual const std::string& table() const noexcept = 0;
    // Whether the run no longer wants the job's table (then TableCancelled
    // ends it). Any thread.
    virtual bool cancelled() const noexcept = 0;
};

// Ends a table the run no longer wants: one after a table whose failure
// ends the run. Such a table is never reported.
struct TableCancelled {};

// Where the jobs of a run that writes several tables at once get their
// sessions, and how they learn that the run must stop.
class JobSessions {
public:
    virtual ~JobSessions() = default;

    // A session for one job, used on that job's thread only: connected to
    // the run's alias as the run's session is (no login asked again),
    // holding its passwords, with a table reader of its own whose reads
    // give up when the run stops or stop is cancelled. Called on the run's
    // thread; stop outlives the session.
    virtual std::unique_ptr<TSession> sessionForJob(const JobStop& stop) = 0;

    // Raises what stops the run (a signal received), naming table; else
    // does nothing. Called from every job's thread.
    virtual void checkStop(const std::string& table) const = 0;
};
