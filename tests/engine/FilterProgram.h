#pragma once

#include <linux/filter.h>
#include <linux/seccomp.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>

// What a system call filter answers for one call, as the kernel runs it:
// the classic BPF program run over the call's number, architecture and
// arguments. Nothing when the program is not one the kernel would run.
std::optional<std::uint32_t> filterAnswer(std::span<const sock_filter> program, int number,
                                          std::uint32_t arch,
                                          const std::array<std::uint64_t, 6>& args);
