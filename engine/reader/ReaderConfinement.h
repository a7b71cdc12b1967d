#pragma once

#include <cstdint>

// What the table reader may do once it serves the program: work on the
// descriptors it holds (the table files handed to it, its link) by reading,
// mapping and asking their status; take and free memory within a limit;
// end. It can open no file, start no process or program, make or reach no
// socket, send no signal to another process, and grow no file: a reader
// that a crafted file takes over through a fault of SQLite holds nothing
// but the tables it was handed.
namespace ReaderConfinement {

// Confines the calling process for good: no new privileges, no file it
// writes may grow, few descriptors, an address space sized for what a read
// takes (see allowMemoryFor), a fault that ends it by its signal, and the
// system call filter. A filter the
// kernel refuses is said once on standard error, and the process goes on
// without it: an export is worth more to the user than none. Never raises.
void confine() noexcept;

// Lets the address space grow to what reading a table file of fileSize
// bytes can take (a value may be twice the file's size, and it is copied
// into the reply), if the limit is lower. Does nothing unconfined.
void allowMemoryFor(std::uint64_t fileSize) noexcept;

}  // namespace ReaderConfinement
