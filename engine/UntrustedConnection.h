#pragma once

#include <sqlite3.h>

// Prepares a connection that is about to read a file nobody here wrote: takes
// the settings SQLite advises for untrusted files where the library has them.
// Call it right after the connection is opened, before it reads anything.
void prepareUntrustedConnection(sqlite3* db) noexcept;
