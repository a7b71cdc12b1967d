#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// How the program starts its table reader, known to both sides: the
// program's own file, started anew with an argument of its own (and the
// table files its memory is to allow for) and its end of the link at a
// descriptor of its own.
namespace ReaderLaunch {

// The one argument the program file is started with to serve as the table
// reader and nothing else. Nothing inherited (the environment, a descriptor
// left open) chooses the mode: a process started with it is a reader only
// when its link is a socket its parent made.
inline constexpr const char* kArgument = "--serve-as-table-reader";

// After it, the size in bytes (in decimal) of the largest table file the
// reader's address space is to allow for from its start: the program lifts
// the limit from outside for a larger one, and starts a reader allowing for
// it where it cannot.
inline constexpr std::uint64_t kFileBytesAllowedAtStart = std::uint64_t{32} << 20;
// The most a reader is started allowing for: its limit stays a number.
inline constexpr std::uint64_t kMostFileBytesAllowed = std::uint64_t{1} << 50;

// The reader's end of the link in the reader.
inline constexpr int kLinkFd = 3;

// Once confined, before it takes a request, the reader says how in one
// frame: the errno value the kernel refused its system call filter with, 0
// when the filter holds. The program tells the user of a refused filter.
std::string confinedFrame(int filterRefused);
// What confinedFrame said; raises MalformedWire for anything else.
int filterRefusedIn(std::string_view frame);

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
