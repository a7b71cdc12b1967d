#pragma once

#include <string>
#include <vector>

#include "FileIdentity.h"

// One file of a batch to sync: its name in the folder, the file made there,
// and the path its errors name.
struct MadeFileToSync {
    std::string name;
    FileIdentity made;
    std::string path;
};

// Syncs every file of files in the folder open at folderFd, as syncMadeFile
// does each, several at once; returns once all are on the disk. When any
// fails, raises, after the others have ended, the error of the first in
// the order of files.
void syncMadeFiles(int folderFd, const std::vector<MadeFileToSync>& files);
