/*
 * Turns the program's arguments into a CommandLine, stopping with UsageError at the first thing it
 * cannot accept. A single table of options drives the parsing, the options' part of --help and the
 * list of option names, so the three cannot drift apart. Parsing has two stages: a loop over the
 * arguments looks up each option and lets its row store the value at once, setting operands aside;
 * then rules that join several settings are checked, since options may come in any order. An index
 * into the arguments is shared by reference, so an option that takes its value from the next
 * argument also moves the loop past it.
 */
#include "CommandLine.h"

#include <string_view>

#include "CsvQuoting.h"
#include "LineText.h"
#include "ManifestFile.h"
#include "OutputFileName.h"

namespace {

// One option of the command line, as it is read and as --help tells of it.
// Adding an option is adding a row; the manual page and the bash completion
// are held to these rows by a test.
struct OptionSpec {
    // Holds the leading dashes as well, since lookup compares it with the argument as typed, up to
    // any '='.
    std::string_view name;
    char shortName;              // '\0' for none
    std::string_view valueName;  // empty for an option that takes no value
    std::string_view help;       // its lines for --help, split at '\n'
    // Runs as soon as the option is read, so it sees only what earlier arguments have set. It may
    // throw UsageError for a value that is wrong by itself; a rule that depends on another option
    // belongs at the end of parseCommandLine. The lambdas capture nothing, which lets them convert
    // to plain function pointers in a constexpr table.
    void (*apply)(CommandLine& line, const std::string& value);

    bool takesValue() const { return !valueName.empty(); }
};

// The order of the rows is the order of --help and of optionNames. A new row can also make a
// shortened name ambiguous that used to work: --ver already fits both --verify and --version.
constexpr OptionSpec kOptions[] = {
    {"--alias", '\0', "NAME", "the alias to export (default: UserData)",
     [](CommandLine& line, const std::string& value) { line.options.databaseName = value; }},
    {"--config", '\0', "FILE",
     "the engine's configuration file, in place of\n"
     "$VORNDB_CONFIG or ~/.config/vorndb/aliases.ini",
     [](CommandLine& line, const std::string& value) { line.configPath = value; }},
    {"--quiet", 'q', "", "no progress line on a terminal",
     [](CommandLine& line, const std::string&) { line.quiet = true; }},
    {"--iso", '\0', "",
     "dates 2024-03-07, times 13:05:09, date-times with\n"
     "both, '.' as decimal separator, whatever the locale",
     [](CommandLine& line, const std::string&) { line.iso = true; }},
    {"--format", '\0', "tsv|csv",
     "tsv (the default): the window's tab-separated\n"
     "files; csv: NAME.csv files for other programs to\n"
     "load, comma-separated and quoted (RFC 4180), every\n"
     "column, every value exactly as stored, whatever the\n"
     "locale",
     [](CommandLine& line, const std::string& value) {
         if (value == "tsv")
             line.options.format = OutputFormat::TabbedText;
         else if (value == "csv")
             line.options.format = OutputFormat::Csv;
         else
             throw UsageError("--format takes tsv or csv");
     }},
    {"--null", '\0', "TEXT",
     "write a null value as TEXT (no tab, CR or LF; with\n"
     "csv no comma or double quote) instead of an empty item",
     [](CommandLine& line, const std::string& value) {
         if (!isWritableNullText(value))
             throw UsageError("the text for null values may not hold a tab, CR or LF");
         // Stored without the stricter csv check, because --format csv may still follow.
         line.options.nullText = value;
     }},
    {"--manifest", '\0', "FILE",
     "after a successful run, list each file written\n"
     "with its table, rows, bytes and SHA-256 in FILE\n"
     "(tab-separated; not named *.txt); - for standard\n"
     "output",
     [](CommandLine& line, const std::string& value) {
         // Tested before the path check, as "-" is no file name here. manifestPath stays as it
         // was, so giving both "--manifest -" and "--manifest FILE" keeps both outputs.
         if (value == "-") {
             line.manifestToStandardOutput = true;
             line.options.manifestEntries = true;
             return;
         }
         if (!isUsableManifestPath(value))
             throw UsageError("the manifest needs a file name that does not match *.txt");
         line.options.manifestPath = value;
     }},
    {"--password-file", '\0', "FILE",
     "answer the login and table passwords from FILE,\n"
     "one password per line, instead of asking; FILE must\n"
     "be private to its owner (chmod 600)",
     [](CommandLine& line, const std::string& value) { line.passwordFile = value; }},
    {"--table", '\0', "PATTERN",
     "export only the tables whose file name matches\n"
     "PATTERN (shell wildcards, letter case ignored); may\n"
     "be given more than once",
     [](CommandLine& line, const std::string& value) {
         // Repeated patterns add up, whereas a repeated --alias or --config replaces the earlier
         // value.
         line.options.tablePatterns.push_back(value);
     }},
    {"--keep-going", 'k', "",
     "a table that fails (damaged, locked, unreadable,\n"
     "no password) does not end the run: its file is\n"
     "removed, the run goes on, and a summary of the\n"
     "tables that failed ends it",
     [](CommandLine& line, const std::string&) { line.keepGoing = true; }},
    {"--update", '\0', "",
     "keep DESTINATION current: export only the tables\n"
     "changed since the run that wrote its manifest, put\n"
     "each new file in place whole, remove the files of\n"
     "tables gone; needs --manifest FILE",
     [](CommandLine& line, const std::string&) { line.update = true; }},
    {"--no-sync", '\0', "",
     "do not wait for the files and the manifest to reach\n"
     "the disk before ending: a power cut may then lose\n"
     "them, or a folder kept with --update",
     [](CommandLine& line, const std::string&) { line.options.syncFiles = false; }},
    {"--jobs", 'j', "N",
     "write N tables at once, each read by a reader of\n"
     "its own (default 1; 0: one per processor); the\n"
     "files, the manifest and what a failure leaves are\n"
     "as with one",
     [](CommandLine& line, const std::string& value) {
         // The length test comes first so that std::stoul never meets a number too large for it,
         // and the digit test keeps out signs, spaces and text it would throw on or half read. So
         // "064" is taken as 64, while "65", "-1" and "1000" are refused.
         if (value.size() > 3 || value.find_first_not_of("0123456789") != std::string::npos ||
             std::stoul(value) > kMostJobs)
             throw UsageError("--jobs takes a number from 0 to " + std::to_string(kMostJobs));
         // A 0 is kept as it is; exportTables replaces it with the number of processors when the
         // run starts.
         line.jobs = static_cast<unsigned>(std::stoul(value));
     }},
    {"--list", '\0', "",
     "write nothing; print each table an export would\n"
     "write and its file, tab-separated, on standard output",
     [](CommandLine& line, const std::string&) {
         if (line.action == CommandLine::Action::Verify)
             throw UsageError("--list and --verify go alone");
         // Replaces only the default action, so that a --help or --version read earlier stays in
         // force.
         if (line.action == CommandLine::Action::Export) line.action = CommandLine::Action::List;
     }},
    {"--verify", '\0', "MANIFEST",
     "write nothing; check each file MANIFEST lists\n"
     "(in DESTINATION, or beside MANIFEST) against its\n"
     "size, SHA-256 and record count, and report each file\n"
     "missing, different or not listed on standard output",
     [](CommandLine& line, const std::string& value) {
         if (line.action == CommandLine::Action::List)
             throw UsageError("--list and --verify go alone");
         if (line.action == CommandLine::Action::Export) line.action = CommandLine::Action::Verify;
         line.verifiedManifest = value;
     }},
    {"--help", 'h', "", "show this text",
     [](CommandLine& line, const std::string&) { line.action = CommandLine::Action::Help; }},
    {"--version", 'V', "", "show the program's version",
     [](CommandLine& line, const std::string&) { line.action = CommandLine::Action::Version; }},
};

// The options' part of --help: each option's forms padded to the column of
// its help, or on a line of their own should they reach past it.
std::string optionsHelp() {
    constexpr std::size_t helpColumn = 16;
    std::string text;
    for (const OptionSpec& option : kOptions) {
        std::string forms = "  ";
        if (option.shortName != '\0') forms += std::string("-") + option.shortName + ", ";
        forms += option.name;
        if (option.takesValue()) forms += " " + std::string(option.valueName);
        // At least two spaces part the forms from the help, and the test also keeps the unsigned
        // subtraction from wrapping round. "  -q, --quiet" has 13 characters and gets 3 spaces, "
        // --alias NAME" has 14 and gets 2; anything longer gets 2 as well, its help starting
        // further right.
        forms.append(forms.size() + 2 > helpColumn ? 2 : helpColumn - forms.size(), ' ');
        std::string_view help = option.help;
        // The forms lead the first line only; later lines of the same help start with 16 spaces.
        for (std::string indent = forms;; indent = std::string(helpColumn, ' ')) {
            const std::size_t end = help.find('\n');
            text += indent + std::string(help.substr(0, end)) + "\n";
            // Must come before remove_prefix: npos + 1 wraps to 0, which would remove nothing and
            // repeat the last line for ever.
            if (end == std::string_view::npos) break;
            help.remove_prefix(end + 1);
        }
    }
    return text;
}

// The long option name stands for: itself, or the one option it begins
// (--man for --manifest), as getopt_long takes them.
const OptionSpec& findLongOption(std::string_view name) {
    const OptionSpec* found = nullptr;
    for (const OptionSpec& option : kOptions) {
        // An exact name wins at once, even if a longer name that it begins was found before. A
        // name that begins two others must still stand ahead of the second of them in the table,
        // or the ambiguity is raised before its own row is reached.
        if (option.name == name) return option;
        if (option.name.starts_with(name)) {
            // A second match settles it: --n fits --null and --no-sync. An argument such as "--=x"
            // leaves just "--" as the name, which begins every row, and ends here too.
            if (found != nullptr)
                throw UsageError("option '" + std::string(name) + "' is ambiguous");
            found = &option;
        }
    }
    if (found == nullptr) throw UsageError("unknown option '" + std::string(name) + "'");
    return *found;
}

const OptionSpec& findShortOption(char name) {
    // The test for '\0' keeps a zero byte in an argument from matching the first row without a
    // short form.
    for (const OptionSpec& option : kOptions)
        if (option.shortName != '\0' && option.shortName == name) return option;
    throw UsageError("unknown option '-" + std::string(1, name) + "'");
}

void applyOption(CommandLine& line, const OptionSpec& option, const std::string& value) {
    // Catches both "--alias=" and an empty next argument, so a row that takes a value never sees
    // an empty one. The --jobs row relies on this: an empty string passes its own checks and would
    // make std::stoul throw something other than UsageError.
    if (option.takesValue() && value.empty())
        throw UsageError("option '" + std::string(option.name) + "' needs a value");
    option.apply(line, value);
}

// The value of an option that takes one and was given without "=": the next
// argument.
std::string nextValue(const OptionSpec& option, const std::vector<std::string>& arguments,
                      std::size_t& at) {
    // Moves the caller's index onto the value, so the main loop does not read it again as an
    // option or operand. The value is taken even if it starts with a dash: "--null --iso" makes
    // "--iso" the null text.
    if (++at == arguments.size())
        throw UsageError("option '" + std::string(option.name) + "' needs a value");
    return arguments[at];
}

void parseLongOption(CommandLine& line, const std::vector<std::string>& arguments,
                     std::size_t& at) {
    const std::string& argument = arguments[at];
    // Only the first '=' divides name from value, so "--null=a=b" gives "a=b". Without one, substr
    // up to npos yields the whole argument as the name.
    const std::string::size_type equals = argument.find('=');
    const OptionSpec& option = findLongOption(std::string_view(argument).substr(0, equals));
    std::string value;
    if (equals != std::string::npos) {
        // The '=' alone is enough to be refused, so "--quiet=" fails even though nothing follows
        // it.
        if (!option.takesValue())
            throw UsageError("option '" + std::string(option.name) + "' takes no value");
        value = argument.substr(equals + 1);
    } else if (option.takesValue()) {
        value = nextValue(option, arguments, at);
    }
    applyOption(line, option, value);
}

// Short options bundle as getopt's do: -qV is -q -V.
void parseShortOptions(CommandLine& line, const std::vector<std::string>& arguments,
                       std::size_t& at) {
    const std::string& argument = arguments[at];
    for (std::size_t letter = 1; letter < argument.size(); ++letter) {
        const OptionSpec& option = findShortOption(argument[letter]);
        if (!option.takesValue()) {
            applyOption(line, option, {});
            continue;
        }
        // The first letter that takes a value claims the rest of the argument, or the next
        // argument if nothing is left: "-qj4" and "-qj 4" both mean --quiet and 4 jobs. An '=' is
        // not skipped, so "-j=4" hands "=4" to the --jobs row, which refuses it.
        const std::string rest = argument.substr(letter + 1);
        applyOption(line, option, rest.empty() ? nextValue(option, arguments, at) : rest);
        return;
    }
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    // Set before any option is read, so that --no-sync can turn it off wherever it stands.
    line.options.syncFiles = true;
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const std::string& argument = arguments[at];
        // A lone "-" and an empty argument count as operands. The size test also ensures that
        // argument[1] exists for the branches below.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            operands.push_back(argument);
        } else if (argument == "--") {
            // Only the first "--" ends the options; a later one is an operand, as the flag is
            // tested first.
            optionsEnded = true;
        } else if (argument[1] == '-') {
            parseLongOption(line, arguments, at);
        } else {
            parseShortOptions(line, arguments, at);
        }
    }
    // Checked after the loop because a destination or --manifest may stand on either side of
    // --list.
    if (line.action == CommandLine::Action::List) {
        if (!operands.empty()) throw UsageError("--list takes no destination folder");
        if (line.options.manifestPath || line.manifestToStandardOutput)
            throw UsageError("--list writes no manifest");
        return line;
    }
    if (line.action == CommandLine::Action::Verify) {
        if (operands.size() > 1) throw UsageError("more than one destination folder given");
        // Left empty when no folder is given, which stands for the manifest's own folder.
        if (!operands.empty()) line.destination = operands.front();
        return line;
    }
    // Help and version need no destination, so they leave before the export's checks.
    if (line.action != CommandLine::Action::Export) return line;
    // Options come in any order: what --format asks of the others is
    // checked once all are read.
    if (line.options.format == OutputFormat::Csv) {
        if (!isCsvNullText(line.options.nullText))
            throw UsageError("the text for null values may not hold a comma or a double quote");
        // Applies only to a named file; "--manifest -" leaves manifestPath unset.
        if (line.options.manifestPath &&
            isOutputFileName(*line.options.manifestPath, OutputFormat::Csv))
            throw UsageError("the manifest needs a file name that does not match *.csv");
    }
    if (operands.empty()) throw UsageError("no destination folder given");
    if (operands.size() > 1) throw UsageError("more than one destination folder given");
    // An empty DESTINATION (an unset variable in a script) would name the
    // root folder once the separator is appended.
    if (operands.front().empty()) throw UsageError("the destination folder is empty");
    line.destination = operands.front();
    // "--update --manifest -" is refused too, since standard output cannot be read back as the
    // folder's manifest. exportTables dereferences manifestPath for an update on the strength of
    // this check.
    if (line.update && !line.options.manifestPath)
        throw UsageError("--update needs --manifest FILE, the folder's manifest");
    return line;
}

std::vector<std::string> optionNames() {
    std::vector<std::string> names;
    for (const OptionSpec& option : kOptions) {
        names.emplace_back(option.name);
        if (option.shortName != '\0') names.push_back(std::string("-") + option.shortName);
    }
    return names;
}

// Written out by hand rather than built from kOptions, so a new row does not appear here by
// itself. exportFromCommandLine also prints it after an error that ends with the usage status,
// such as a table pattern that matches nothing.
std::string usageText() {
    return "Usage: vorn-export [--alias NAME] [--config FILE] [-q|--quiet] [--iso]\n"
           "                   [--null TEXT] [--manifest FILE] [--password-file FILE]\n"
           "                   [-k|--keep-going] [--update] [--table PATTERN]...\n"
           "                   [-j|--jobs N] [--format tsv|csv] DESTINATION\n"
           "       vorn-export --list [--alias NAME] [--config FILE]\n"
           "                   [--password-file FILE] [--table PATTERN]... [--format tsv|csv]\n"
           "       vorn-export --verify MANIFEST [DESTINATION]\n"
           "       vorn-export -h|--help | -V|--version\n";
}

// The exit statuses named here must agree with statusOf and the keep-going report. An interrupted
// run gives 128 plus the signal's number: 130 for SIGINT (2), 143 for SIGTERM (15).
std::string helpText() {
    return usageText() +
           "\n"
           "Writes every table of the alias into the folder DESTINATION, one\n"
           "tab-separated text file per table, as VornToTabbedText does. A missing\n"
           "DESTINATION whose parent folder exists is created.\n"
           "\n" +
           optionsHelp() +
           "\n"
           "Exit status: 0 done (--verify: every file matches), 1 the export\n"
           "failed (--verify: a file does not match; with --keep-going: no\n"
           "table was written), 2 usage error, 3 with --keep-going: some tables\n"
           "failed, the others were written, 130 or 143 interrupted by SIGINT or\n"
           "SIGTERM.\n";
}
