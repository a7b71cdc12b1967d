#pragma once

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

    // Creates the file fileName in folder, or truncates it when it exists.
    // fileName is one name, no path. Raises EInOutError (FileErrors.h) with
    // the folder's own error when the folder could not be opened, with the
    // errno's error when the file cannot be opened, and with code 105 naming
    // fileName (inOutErrorNotAFile) when the name reaches anything but a
    // regular file of no other name or a character device: a symbolic link
    // is never followed, a FIFO never waited on, and nothing is truncated
    // or written then. Nothing is left open when it raises.
    TabbedTextFile(const DestinationFolder& folder, const std::string& fileName,
                   FileCalls calls = {});
    // Closes the file if close() was not called, ignoring any error.
    ~TabbedTextFile();
    TabbedTextFile(const TabbedTextFile&) = delete;
    TabbedTextFile& operator=(const TabbedTextFile&) = delete;

    // Writes text and the line end CR LF and hands all of it to the system.
    // Raises EInOutError for the first write that fails; the pieces of 128
    // bytes handed on before it stay written, the rest of the line is dropped.
    void writeLine(std::string_view text);

    // Hands on what the buffer still holds and closes the file. The file is
    // closed afterwards even when this raises EInOutError; a second call does
    // nothing.
    void close();

    // The file opened, whatever name reached it.
    const FileIdentity& identity() const noexcept { return identity_; }

private:
    void append(std::string_view bytes);
    void handOn();
    // Hands the buffer to the system; 0, or the errno of the failing write.
    int tryHandOn();

    FileCalls calls_;
    int fd_ = -1;
    FileIdentity identity_;
    std::array<char, kBufferSize> buffer_{};
    std::size_t used_ = 0;
};
