#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ExportOptions.h"

// The most tables --jobs writes at once: each has a reader process and
// its buffers.
constexpr unsigned kMostJobs = 64;

// What vorn-export was asked to do.
struct CommandLine {
    enum class Action { Export, List, Verify, Help, Version };
    Action action = Action::Export;
    // The alias, the text for null values and the manifest, as the run takes
    // them. A script is promised complete lines, not each line at once, so
    // lines go to the system in blocks.
    ExportOptions options = {.lineDelivery = LineDelivery::WholeLineBlocks};
    bool quiet = false;
    // A table that fails does not end the run (KeepGoingReport.h).
    bool keepGoing = false;
    // How many tables are written at once; 0 for one per processor.
    unsigned jobs = 1;
    // The destination is kept current (FolderUpdate.h); needs a manifest.
    bool update = false;
    // Values in the locale-free form instead of the regional settings' form.
    bool iso = false;
    // The engine's configuration file, when given in place of its default.
    std::optional<std::string> configPath;
    // "--manifest -": the manifest goes to standard output after the run.
    bool manifestToStandardOutput = false;
    // The file whose passwords answer every prompt, when given.
    std::optional<std::string> passwordFile;
    // For --verify: the manifest whose files are checked.
    std::string verifiedManifest;
    // The folder written to; for --verify, the folder checked, empty for the
    // manifest's own.
    std::string destination;
};

// A command line vorn-export cannot carry out; what() says what is wrong.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads arguments (the program's name left out) as getopt_long does: options
// in any order before or after DESTINATION, "--alias NAME" or
// "--alias=NAME", a long option shortened to any beginning that names it
// alone, short options alone or bundled ("-qV"), "--" ending the options, a
// lone "-" an operand. --help or --version anywhere asks for that alone.
// Raises UsageError for an unknown or ambiguous option, a missing or empty
// option value, a value given to an option that takes none, a --null TEXT
// holding a tab, CR or LF, a --manifest FILE matching *.txt, a --format
// other than tsv or csv, with csv a --null TEXT holding a comma or a double
// quote or a --manifest FILE matching *.csv, or not exactly
// one DESTINATION, or an empty one; with --list (action List, which --help
// or --version overrides), for any DESTINATION or a manifest; with --verify
// MANIFEST (action Verify, likewise overridden), for more than one
// DESTINATION, or --list besides; and for --update without --manifest FILE.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// Every option's long form ("--alias") and, where it has one, its short form
// ("-q"): what the manual page and the completion must name.
std::vector<std::string> optionNames();

// The synopsis, as shown after a usage error.
std::string usageText();

// The synopsis and what each option does, for --help.
std::string helpText();
