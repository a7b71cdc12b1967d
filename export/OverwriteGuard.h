#pragma once

#include <string>

// Refuses a destination folder that already holds text files. folder ends in
// "/". Raises Exception("Possible overwrite of existing text files - select a
// different folder") when any entry of the folder itself (not of its
// subfolders) matches "*.txt" in any letter case: files, folders and hidden
// entries alike. A folder that does not exist or cannot be listed passes.
void checkOverwrite(const std::string& folder);
