#pragma once

class DestinationFolder;

// Refuses a destination folder that already holds text files. Raises
// Exception("Possible overwrite of existing text files - select a different
// folder") when any entry of the folder itself (not of its subfolders)
// matches "*.txt" in any letter case: files, folders, links and hidden
// entries alike. A folder that could not be opened or cannot be listed
// passes.
void checkOverwrite(const DestinationFolder& folder);
