#include <QCoreApplication>
#include <QLocale>
#include <iostream>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "ExportCommand.h"
#include "RegionalSettings.h"
#include "TerminalText.h"
#include "VerifyCommand.h"
#include "reader/ReaderEntry.h"

namespace {

QtMessageHandler qtHandler = nullptr;

// Qt 6.5 and later warn on standard error when the C library's locale is not
// UTF-8 (LC_ALL=C, or a locale the system lacks), then use UTF-8 anyway.
// Standard error holds the program's own messages only.
void withoutLocaleNotice(QtMsgType type, const QMessageLogContext& context,
                         const QString& message) {
    if (type == QtWarningMsg && message.startsWith(u"Detected locale \"")) return;
    if (qtHandler != nullptr)
        qtHandler(type, context, message);
    else
        std::cerr << qPrintable(qFormatLogMessage(type, context, message)) << "\n";
}

}  // namespace

// vorn-export: the window's export run from a terminal or a script. Standard
// output holds only what was asked for (help, version); everything else the
// program says goes to standard error.
int main(int argc, char** argv) {
    // Started as the table reader, this process serves as the reader and ends here.
    serveIfStartedAsTableReader(argc, argv);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    CommandLine line;
    try {
        line = parseCommandLine(arguments);
    } catch (const UsageError& error) {
        std::cerr << "vorn-export: " << terminalText(error.what()) << "\n" << usageText();
        return kExitUsage;
    }
    if (line.action == CommandLine::Action::Help || line.action == CommandLine::Action::Version) {
        std::cout << (line.action == CommandLine::Action::Help ? helpText()
                                                               : "vorn-export " VORN_VERSION "\n")
                  << std::flush;
        return std::cout ? kExitSuccess : kExitFailure;
    }
    if (line.action == CommandLine::Action::Verify) return verifyFromCommandLine(line);
    // The application object reads the system's locale as the window's does.
    qtHandler = qInstallMessageHandler(withoutLocaleNotice);
    QCoreApplication application(argc, argv);
    qInstallMessageHandler(qtHandler);
    return exportFromCommandLine(line, readRegionalSettings(QLocale::system()));
}
