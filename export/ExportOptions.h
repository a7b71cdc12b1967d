#pragma once

#include <optional>
#include <string>
#include <vector>

#include "LineDelivery.h"

// What a run may do beyond the window's own export; default-constructed, the
// run writes exactly what the window writes.
struct ExportOptions {
    // The alias whose tables are exported; the window's is always "UserData".
    std::string databaseName = "UserData";
    // Written for a null value in place of the empty text, as it stands (see
    // isWritableNullText in LineText.h).
    std::string nullText = {};
    // When set, the manifest written after a successful run (ManifestFile.h);
    // isUsableManifestPath must hold for it.
    std::optional<std::string> manifestPath = std::nullopt;
    // When not empty, only the tables matching one of these patterns are
    // exported (keepMatchingTables in TablePatterns.h).
    std::vector<std::string> tablePatterns = {};
    // When true, a successful run gives back the manifest's entries (see
    // runExport), for a caller that shows them itself.
    bool manifestEntries = false;
    // How the output files hand on their lines; the window's way by default.
    LineDelivery lineDelivery = LineDelivery::EachLine;
};
