#pragma once

#include <string>
#include <vector>

#include "ExportOptions.h"
#include "ManifestFile.h"
#include "OutputFiles.h"
#include "TableWriting.h"

class DestinationFolder;

// What a run does with each table once it is written or skipped, table by
// table in export order: puts a folder kept current's new file in place,
// tells options.keepGoing, removes the file of a failed table the run goes
// on past (or that a folder kept current must not keep), and gathers the
// manifest's entries.
class TableSettling {
public:
    // Everything given must outlive the settling.
    TableSettling(const ExportOptions& options, const DestinationFolder& folder, OutputFiles& files,
                  std::vector<ManifestEntry>& manifest)
        : options_(options), folder_(folder), files_(files), manifest_(manifest) {}

    // tableName's file of an earlier run stays, as entry lists it
    // (FolderUpdate::unchanged).
    void unchanged(const std::string& tableName, ManifestEntry entry);

    // tableName was written as outcome tells. Raises the table's error when
    // it ends the run: always without options.keepGoing, else when
    // keepGoing does not call it the table's own. outcome's file is then
    // left as it is, unless the folder is kept current.
    void written(const std::string& tableName, TableOutcome& outcome);

private:
    const ExportOptions& options_;
    const DestinationFolder& folder_;
    OutputFiles& files_;
    std::vector<ManifestEntry>& manifest_;
};
