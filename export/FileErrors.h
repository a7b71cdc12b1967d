#pragma once

#include "Exceptions.h"

// The EInOutError for an errno met while creating, writing or closing an
// output file: ENOENT, ENOTDIR, ENAMETOOLONG give 3 "Invalid filename";
// EACCES, EPERM, EROFS, EISDIR 5 "File access denied"; EMFILE, ENFILE 4 "Too
// many open files"; ENOSPC, EDQUOT 101 "Disk full"; any other errno e gives
// code e and "I/O error e", even where e equals one of the codes above.
EInOutError inOutErrorFromErrno(int errorNumber);

// The EInOutError for an opened object that is no regular file, character
// device or FIFO: code 105, "I/O error 105".
EInOutError inOutErrorNotAFile();
