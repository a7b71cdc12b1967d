/*
 * Scans the command line for a help or version switch and gives the text to print, or nothing.
 */
#include "InformationRequest.h"

#include <string_view>

std::optional<std::string> informationRequested(int argc, char** argv) {
    // argv[0] is the program's name, so the scan starts at 1. The first match wins: "-V --help"
    // gives the version line and never reaches "--help".
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h")
            return "Usage: VornToTabbedText [Qt's options, such as -platform NAME]\n"
                   "Exports every table of the database alias UserData into a folder\n"
                   "you pick: one tab-separated text file per table.\n"
                   "\n"
                   "  -h, --help     show this help and exit\n"
                   "  -V, --version  show the program's version and exit\n"
                   "\n"
                   "See VornToTabbedText(1) for the alias, the files and the exit statuses.\n";
        if (argument == "--version" || argument == "-V")
            return "VornToTabbedText " VORN_VERSION "\n";
    }
    return std::nullopt;
}
