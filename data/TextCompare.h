#pragma once

#include <string_view>

// True when a and b are equal with ASCII letter case ignored; other bytes
// (UTF-8 included) must match exactly.
bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept;
