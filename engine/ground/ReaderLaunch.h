#pragma once

// How the program starts its table reader, known to both sides: the
// program's own file, started anew with one argument of its own and its end
// of the link at a descriptor of its own.
namespace ReaderLaunch {

// The one argument the program file is started with to serve as the table
// reader and nothing else. Nothing inherited (the environment, a descriptor
// left open) chooses the mode: a process started with it is a reader only
// when its link is a socket its parent made.
inline constexpr const char* kArgument = "--serve-as-table-reader";

// The reader's end of the link in the reader.
inline constexpr int kLinkFd = 3;

// In a sanitized build a sanitizer's report ends the reader with this
// status, and the program then aborts: a fault of the reader's own code
// must not pass for a damaged file.
inline constexpr int kSanitizerReport = 86;

// Notes that this program's main has checked whether it was started as the
// reader; a reader is started only then, since a program whose main does
// not check would run its whole self as the reader.
void noteEntryChecked() noexcept;
bool entryChecked() noexcept;

}  // namespace ReaderLaunch
