/*
 * Compares a folder's output files with the manifest by elimination. The manifest is parsed first,
 * since its file names decide which form of file is looked for in the folder. Each listed entry is
 * then crossed off that listing and its recorded figures set against those read from the file.
 * Entries not found are reported as missing, and names left over at the end as unlisted.
 */
#include "ManifestCheck.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <string_view>

#include "FolderUpdate.h"
#include "ManifestLines.h"
#include "OutputFileName.h"
#include "TextFilesIn.h"

namespace {

std::string counted(std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + (count == 1 ? one : many);
}

// An object that is not regular or could not be read gives that one reason, with no figures
// compared. Otherwise the differences add up: 120 bytes and 3 records listed against 100 and 2
// read give "100 bytes, the manifest says 120; 2 records, the manifest says 3", then the SHA-256
// if it differs too. Empty text means a match.
std::string differences(const ManifestLine& listed, const FileFigures& read) {
    if (read.notRegular) return "not a regular file";
    if (read.error != 0) return std::string("cannot be read: ") + std::strerror(read.error);
    std::string text;
    const auto add = [&](const std::string& difference) {
        text += text.empty() ? "" : "; ";
        text += difference;
    };
    if (read.bytes != listed.bytes)
        add(counted(read.bytes, " byte", " bytes") + ", the manifest says " +
            std::to_string(listed.bytes));
    if (read.records != listed.records)
        add(counted(read.records, " record", " records") + ", the manifest says " +
            std::to_string(listed.records));
    if (read.sha256 != listed.sha256) add("SHA-256 differs");
    return text;
}

OutputFormat formatOfFile(std::string_view name) {
    return isOutputFileName(name, OutputFormat::Csv) ? OutputFormat::Csv : OutputFormat::TabbedText;
}

// The form of the files a manifest lists: csv when it lists "*.csv" files,
// else (also when it lists none) the tab-separated one.
OutputFormat formatOf(const std::vector<ManifestLine>& listed) {
    // One csv name settles the form for the whole folder.
    for (const ManifestLine& entry : listed)
        if (formatOfFile(entry.escapedFileName) == OutputFormat::Csv) return OutputFormat::Csv;
    return OutputFormat::TabbedText;
}

}  // namespace

std::vector<std::string> checkAgainstManifest(const std::string& manifestPath,
                                              const std::string& folder) {
    const std::vector<ManifestLine> listed = parseManifestLines(readWholeFile(manifestPath));
    std::map<std::string, std::string> unlisted = textFilesIn(folder, formatOf(listed));
    const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
    std::vector<std::string> report;
    for (const ManifestLine& entry : listed) {
        // Matched on the escaped name; the value found is the name the file is opened by.
        const auto found = unlisted.find(entry.escapedFileName);
        if (found == unlisted.end()) {
            report.push_back(entry.escapedFileName + ": missing");
            continue;
        }
        std::string difference =
            differences(entry, figuresOf(prefix + found->second, formatOfFile(found->second)));
        // Erased only after the last use of found. A name listed twice is therefore reported as
        // missing the second time.
        unlisted.erase(found);
        // Kept by --update --keep-going after its table failed: the file is
        // as listed, but not what the table holds now.
        if (FolderUpdate::isStale(entry.more))
            difference += difference.empty() ? "stale" : "; stale";
        if (!difference.empty()) report.push_back(entry.escapedFileName + ": " + difference);
    }
    for (const auto& [escapedName, name] : unlisted)
        report.push_back(escapedName + ": not in the manifest");
    return report;
}
