#pragma once

#include <string>

#include "Exceptions.h"

// The EInOutError for an errno met while creating, writing or closing an
// output file: ENOENT, ENOTDIR, ENAMETOOLONG give 3 "Invalid filename";
// EACCES, EPERM, EROFS, EISDIR 5 "File access denied"; EMFILE, ENFILE 4 "Too
// many open files"; ENOSPC, EDQUOT 101 "Disk full"; EFBIG (a file-size limit
// met) code EFBIG and "File too large"; any other errno e gives code e and
// "I/O error e", even where e equals one of the codes above. The error keeps
// errorNumber and path (the file or folder concerned, if known).
EInOutError inOutErrorFromErrno(int errorNumber, std::string path = {});

// Runs body; an EInOutError it raises that names no path is raised again as
// the same error naming path. Raises what body raises.
template <class Body>
void namingPathOnError(const std::string& path, Body&& body) {
    try {
        body();
    } catch (const EInOutError& error) {
        if (!error.Path().empty()) throw;
        throw EInOutError(error.ErrorCode(), error.Message(), error.SystemError(), path);
    }
}

// The EInOutError for an output file's name that reaches something the run
// must not write to: a symbolic link, a second name of a file (a hard link),
// a FIFO, a socket or a device. Code 105, the message naming the file:
// "Output file NAME is a link or a special file - select a different folder".
EInOutError inOutErrorNotAFile(const std::string& fileName);

// The EInOutError for an output file's name that a file of its own or a
// folder took after the run checked the destination: code EEXIST, the
// message naming the file: "Output file NAME already exists - select a
// different folder".
EInOutError inOutErrorAlreadyThere(const std::string& fileName);
