#pragma once

#include <unistd.h>

#include <string>
#include <utility>

#include "ground/FileStamp.h"
#include "ground/UniqueFd.h"
#include "sqlite/DerivedKeys.h"

// What a file in the alias folder can be, judged from its type, size and
// first bytes before SQLite reads it.
struct TableFileProbe {
    enum class Kind {
        Missing,         // no such file
        NotTable,        // not a regular file, unreadable, or junk
        Plain,           // a plain SQLite file (or an empty one)
        MaybeEncrypted,  // whole pages that look like an encrypted table file
    };
    Kind kind = Kind::Missing;
    // The regular file that was judged, open read-only, for Plain and
    // MaybeEncrypted.
    UniqueFd fd;
    // The file as it stood when it was judged.
    FileStamp stamp;
    // For MaybeEncrypted: the file's first bytes, the salt of its keys.
    DerivedKeys::Salt salt{};
};

// Judges the file open at fd, taking it over; openError tells why there is
// none (fd is then closed). Never raises.
TableFileProbe probeTableFile(UniqueFd fd, int openError);
