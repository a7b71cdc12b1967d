#pragma once

#include <string>

// Refuses a manifest path that lies in aliasFolder, the folder of the table
// files being read, or in a folder below it, whatever links lead there: the
// manifest would replace a table file, or add a file where only table files
// belong. A manifest folder still to be made counts where its nearest
// existing folder lies. Raises RefusedFile naming manifestPath then; an
// alias folder that cannot be resolved (missing) is left to the run to
// report. Raises nothing else but std::bad_alloc.
void refuseManifestInAliasFolder(const std::string& manifestPath, const std::string& aliasFolder);
