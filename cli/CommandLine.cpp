#include "CommandLine.h"

#include <string_view>

#include "LineText.h"
#include "ManifestFile.h"

namespace {

// One option of the command line. Adding an option is adding a row.
struct OptionSpec {
    std::string_view name;
    bool takesValue;
    void (*apply)(CommandLine& line, const std::string& value);
};

constexpr OptionSpec kOptions[] = {
    {"--alias", true,
     [](CommandLine& line, const std::string& value) { line.options.databaseName = value; }},
    {"--quiet", false, [](CommandLine& line, const std::string&) { line.quiet = true; }},
    {"--iso", false, [](CommandLine& line, const std::string&) { line.iso = true; }},
    {"--null", true,
     [](CommandLine& line, const std::string& value) {
         if (!isWritableNullText(value))
             throw UsageError("the text for null values may not hold a tab, CR or LF");
         line.options.nullText = value;
     }},
    {"--manifest", true,
     [](CommandLine& line, const std::string& value) {
         if (!isUsableManifestPath(value))
             throw UsageError("the manifest needs a file name that does not match *.txt");
         line.options.manifestPath = value;
     }},
    {"--password-file", true,
     [](CommandLine& line, const std::string& value) { line.passwordFile = value; }},
    {"--help", false,
     [](CommandLine& line, const std::string&) { line.action = CommandLine::Action::Help; }},
    {"--version", false,
     [](CommandLine& line, const std::string&) { line.action = CommandLine::Action::Version; }},
};

const OptionSpec& findOption(std::string_view name) {
    for (const OptionSpec& option : kOptions)
        if (option.name == name) return option;
    throw UsageError("unknown option '" + std::string(name) + "'");
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const std::string& argument = arguments[at];
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        const std::string::size_type equals = argument.find('=');
        const OptionSpec& option = findOption(std::string_view(argument).substr(0, equals));
        std::string value;
        if (equals != std::string::npos) {
            if (!option.takesValue)
                throw UsageError("option '" + std::string(option.name) + "' takes no value");
            value = argument.substr(equals + 1);
        } else if (option.takesValue) {
            if (++at == arguments.size())
                throw UsageError("option '" + std::string(option.name) + "' needs a value");
            value = arguments[at];
        }
        if (option.takesValue && value.empty())
            throw UsageError("option '" + std::string(option.name) + "' needs a value");
        option.apply(line, value);
    }
    if (line.action != CommandLine::Action::Export) return line;
    if (operands.empty()) throw UsageError("no destination folder given");
    if (operands.size() > 1) throw UsageError("more than one destination folder given");
    // An empty DESTINATION (an unset variable in a script) would name the
    // root folder once the separator is appended.
    if (operands.front().empty()) throw UsageError("the destination folder is empty");
    line.destination = operands.front();
    return line;
}

std::string usageText() {
    return "Usage: vorn-export [--alias NAME] [--quiet] [--iso] [--null TEXT]\n"
           "                   [--manifest FILE] [--password-file FILE] DESTINATION\n"
           "       vorn-export --help | --version\n";
}

std::string helpText() {
    return usageText() +
           "\n"
           "Writes every table of the alias into the folder DESTINATION, one\n"
           "tab-separated text file per table, as VornToTabbedText does.\n"
           "\n"
           "  --alias NAME  the alias to export (default: UserData)\n"
           "  --quiet       no progress line on a terminal\n"
           "  --iso         dates 2024-03-07, times 13:05:09, date-times with\n"
           "                both, '.' as decimal separator, whatever the locale\n"
           "  --null TEXT   write a null value as TEXT (no tab, CR or LF)\n"
           "                instead of an empty item\n"
           "  --manifest FILE  after a successful run, list each file written\n"
           "                with its table, rows, bytes and SHA-256 in FILE\n"
           "                (tab-separated; not named *.txt)\n"
           "  --password-file FILE  answer the login and table passwords from FILE,\n"
           "                one password per line, instead of asking; FILE must\n"
           "                be private to its owner (chmod 600)\n"
           "  --help        show this text\n"
           "  --version     show the program's version\n"
           "\n"
           "Exit status: 0 done, 1 the export failed, 2 usage error,\n"
           "130 or 143 interrupted by SIGINT or SIGTERM.\n";
}
