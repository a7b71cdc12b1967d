#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "DestinationFolder.h"
#include "FileCalls.h"
#include "FileIdentity.h"

// One output file, open for writing from construction until close(). Lines
// pass through a 128-byte buffer that is handed to the system whenever it is
// full, and after every line, so a line never waits in the program.
class TabbedTextFile {
public:
    static constexpr std::size_t kBufferSize = 128;

    // Creates the file fileName in folder; fileName is one name, no path.
    // Only a file this call creates is ever written: whatever is at the name
    // already is left exactly as it is. Raises EInOutError (FileErrors.h)
    // with the folder's own error when the folder could not be opened; with
    // code 105 naming fileName (inOutErrorNotAFile) when a symbolic link, a
    // second name of a file, a FIFO, a socket or a device is at the name;
    // with code EEXIST naming fileName (inOutErrorAlreadyThere) when a file
    // or a folder is; with the errno's error when the file cannot be created
    // for any other reason. Nothing is left open when it raises.
    TabbedTextFile(const DestinationFolder& folder, const std::string& fileName,
                   FileCalls calls = {});
    // Closes the file if close() was not called, ignoring any error.
    ~TabbedTextFile();
    TabbedTextFile(const TabbedTextFile&) = delete;
    TabbedTextFile& operator=(const TabbedTextFile&) = delete;

    // Writes text and the line end CR LF and hands all of it to the system.
    // Raises EInOutError for the first write that fails, after cutting the
    // file back to the end of its last complete line: the pieces of 128 bytes
    // handed on before the failure are taken off again, so the file never
    // ends inside a line. (Should that cut fail too, the write's error is
    // still the one raised.) After it raised, only close() may follow.
    void writeLine(std::string_view text);

    // Hands on what the buffer still holds and closes the file; when handing
    // on fails, the file is cut back as writeLine does first. The file is
    // closed afterwards even when this raises EInOutError; a second call does
    // nothing.
    void close();

    // The file opened, whatever name reached it.
    const FileIdentity& identity() const noexcept { return identity_; }

private:
    // Adds bytes to the buffer, handing it on whenever it is full; 0, or the
    // errno of the failing write.
    int append(std::string_view bytes);
    // Hands the buffer to the system; 0, or the errno of the failing write.
    int tryHandOn();
    // Takes off whatever follows the last complete line. Raises nothing.
    void cutToLastCompleteLine() noexcept;

    FileCalls calls_;
    int fd_ = -1;
    FileIdentity identity_;
    std::array<char, kBufferSize> buffer_{};
    std::size_t used_ = 0;
    // The size of the file's complete lines: where a failed line is cut.
    off_t complete_ = 0;
};
