#pragma once

#include <optional>
#include <string>

// What the window program prints instead of opening its window when asked
// for its usage or version (`--help`, `-h`, `--version`, `-V`), so that both
// work without a display. Every other argument is left to Qt.
std::optional<std::string> informationRequested(int argc, char** argv);
