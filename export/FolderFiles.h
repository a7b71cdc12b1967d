#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "Exceptions.h"
#include "FileCalls.h"
#include "FileIdentity.h"

// The calls by which a kept folder's own files (its journal and manifest,
// the partial files put in place) are reached: each relative to a folder's
// descriptor, never through a symbolic link, never waiting on a FIFO.

// Opens name in the folder open at folderFd with flags (O_CREAT takes mode)
// and O_NOFOLLOW: it must be a regular file, and one the user owns when
// mustBeOwn. Gives the descriptor, or -1 with errno ENOENT when there is no
// such entry and flags do not create it. Raises Exception naming path
// ("File PATH is not a regular file of your own - it is not used") for
// anything else at the name, EInOutError naming path for another failure.
int openRegularAt(int folderFd, const std::string& name, int flags, mode_t mode,
                  const std::string& path, bool mustBeOwn);

// What the file open at fd holds from its offset on. Raises
// Exception naming path when it holds more than limit bytes, EInOutError
// naming path when it cannot be read.
std::string readAllBounded(int fd, std::size_t limit, const std::string& path);

// Renames from to to in the folder open at folderFd, when from still names
// the very file made: a file that took its name meanwhile is never put in
// place. Raises Exception naming path ("File PATH was replaced during the
// run - it is not put in place") then, EInOutError naming path when the
// rename fails.
void renameMadeFile(int folderFd, const std::string& from, const std::string& to,
                    const FileIdentity& made, const std::string& path);

// The error of a file that another took the place of during the run: "File
// PATH was replaced during the run - it is not put in place".
Exception fileReplaced(const std::string& path);

// Syncs name in the folder open at folderFd, when it is still the very file
// made; a file that took its name is not synced but refused (fileReplaced).
// Raises EInOutError naming path when the sync fails.
void syncMadeFile(int folderFd, const std::string& name, const FileIdentity& made,
                  const std::string& path);

// Syncs the folder open at folderFd (an O_PATH descriptor will do), so that
// the names made, renamed and removed in it outlive a power cut. Raises
// EInOutError naming path.
void syncFolder(int folderFd, const std::string& path);

// Syncs the folder that holds path's last element, so that its name (a
// folder just made) outlives a power cut. Raises EInOutError naming path.
void syncParentOf(const std::string& path);

// calls whose close first starts the writeback of the file's bytes, so that
// the one sync of a batch of files, later, finds little left to write.
FileCalls startingWriteback(const FileCalls& calls);

// Who else may write into the folder of status: nobody (Private; a group
// that is the user's own counts as theirs), other users in a sticky folder,
// where they may add entries but not rename nor remove the user's (Sticky),
// or other users freely (Open). Raises nothing.
enum class FolderSharing { Private, Sticky, Open };
FolderSharing folderSharing(const struct stat& status) noexcept;
