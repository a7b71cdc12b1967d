#pragma once

#include "OutputFormat.h"

class DestinationFolder;

// Refuses a destination folder that already holds text files, or whose
// entries cannot all be read, before anything is written to it. Raises
// Exception("Possible overwrite of existing text files - select a different
// folder") when any entry of the folder itself (not of its subfolders)
// matches "*.txt" in any letter case ("*.csv" for the csv form): files,
// folders, links and hidden entries alike. Raises Exception("The entries of
// folder PATH cannot be read - select a different folder"), PATH being the
// folder's path, when the folder was opened but its listing cannot be
// opened or fails part way (a folder the user may write into but not list).
// A folder that could not be opened at all passes: nothing can be created in
// it, and the first output file reports why.
void checkOverwrite(const DestinationFolder& folder,
                    OutputFormat format = OutputFormat::TabbedText);
