#pragma once

#include <sqlite3.h>

#include <cstdint>

// Prepares a connection that is about to read a file of fileSize bytes that
// nobody here wrote: takes the settings SQLite advises for untrusted files
// where the library has them, and bounds every text or BLOB by the file's
// size, so a value whose pages loop fails with SQLITE_TOOBIG. Call it right
// after the connection is opened, before it reads anything.
void prepareUntrustedConnection(sqlite3* db, std::uint64_t fileSize) noexcept;
