/*
 * Turns a manifest check into text and an exit code. The folder is settled first, then the check
 * returns its differences as a list, and the text is written only once that list is complete, so a
 * check that raises leaves standard output empty.
 */
#include "VerifyCommand.h"

#include <exception>
#include <string>
#include <vector>

#include "ErrorReport.h"
#include "ExportCommand.h"
#include "ManifestCheck.h"
#include "StandardError.h"
#include "StandardOutput.h"
#include "TerminalText.h"

namespace {

std::string folderOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // A slash at position 0 means the root: "/list" gives "/", where substr(0, 0) would give an
    // empty path.
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int verifyFromCommandLine(const CommandLine& line) {
    const std::string folder =
        line.destination.empty() ? folderOf(line.verifiedManifest) : line.destination;
    try {
        const std::vector<std::string> differences =
            checkAgainstManifest(line.verifiedManifest, folder);
        std::string text;
        for (const std::string& difference : differences) text += terminalText(difference) + "\n";
        writeToStandardOutput(text);
        return differences.empty() ? kExitSuccess : kExitFailure;
    } catch (...) {
        // No engine error comes from here: no configuration is named.
        writeToStandardError(errorReport(std::current_exception(), std::string()));
        return kExitFailure;
    }
}
