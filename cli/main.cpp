#include <QCoreApplication>
#include <QLocale>
#include <iostream>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "ExportCommand.h"
#include "RegionalSettings.h"

// vorn-export: the window's export run from a terminal or a script. Standard
// output stays empty; everything the program says goes to standard error.
int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    CommandLine line;
    try {
        line = parseCommandLine(arguments);
    } catch (const UsageError& error) {
        std::cerr << "vorn-export: " << error.what() << "\n" << usageText();
        return kExitUsage;
    }
    if (line.action == CommandLine::Action::Help) {
        std::cerr << helpText();
        return kExitSuccess;
    }
    if (line.action == CommandLine::Action::Version) {
        std::cerr << "vorn-export " VORN_VERSION "\n";
        return kExitSuccess;
    }
    // The application object reads the system's locale as the window's does.
    QCoreApplication application(argc, argv);
    return exportFromCommandLine(line, readRegionalSettings(QLocale::system()));
}
