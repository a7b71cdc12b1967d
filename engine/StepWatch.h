#pragma once

#include <sqlite3.h>

class InterruptHook;

// Watches every statement of a connection while it runs, so that a program
// asked to stop is heard within one long step. A statement it stops fails
// with SQLITE_INTERRUPT.
namespace StepWatch {

// Makes db's statements give up as soon as hook's stopRequested() gives
// true. hook may be null (nothing is watched) and must outlive db.
void watch(sqlite3* db, const InterruptHook* hook) noexcept;

// Raises the hook's error when rc is SQLITE_INTERRUPT and hook asked for the
// stop; returns otherwise.
void raiseWhenStopped(int rc, const InterruptHook* hook);

}  // namespace StepWatch
