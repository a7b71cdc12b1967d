#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "DestinationFolder.h"
#include "FileCalls.h"
#include "FileIdentity.h"
#include "LineDelivery.h"

// One output file, open for writing from construction until close(). With
// LineDelivery::EachLine, lines pass through a 128-byte buffer that is handed
// to the system whenever it is full, and after every line, so a line never
// waits in the program. With LineDelivery::WholeLineBlocks, lines gather in a
// block that is handed on, whole lines only, once the next line would take it
// past kBlockSize (a longer line goes alone), and at close().
class TabbedTextFile {
public:
    static constexpr std::size_t kBufferSize = 128;
    static constexpr std::size_t kBlockSize = 64 * 1024;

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
                   FileCalls calls = {}, LineDelivery delivery = LineDelivery::EachLine);
    // Closes the file if close() was not called, ignoring any error.
    ~TabbedTextFile();
    TabbedTextFile(const TabbedTextFile&) = delete;
    TabbedTextFile& operator=(const TabbedTextFile&) = delete;

    // Writes text and the line end CR LF: hands all of it to the system
    // (EachLine), or adds it to the block, handing on the block before it
    // when the line does not fit (WholeLineBlocks). Raises EInOutError for the
    // first write that fails, after cutting the file back to the end of its
    // last complete line: the pieces of 128 bytes of the line, or the lines
    // of the block the system took only in part, are taken off again, so the
    // file never ends inside a line and holds every line the system took
    // whole. (Should that cut fail too, the write's error is still the one
    // raised.) After it raised, only close() may follow.
    void writeLine(std::string_view text);

    // Hands on what the buffer or the block still holds and closes the file;
    // when handing on fails, the file is cut back as writeLine does first.
    // The file is closed afterwards even when this raises EInOutError; a
    // second call does nothing.
    void close();

    // The file opened, whatever name reached it.
    const FileIdentity& identity() const noexcept { return identity_; }

private:
    // Adds bytes to the buffer, handing it on whenever it is full; 0, or the
    // errno of the failing write.
    int append(std::string_view bytes);
    // Hands the buffer to the system; 0, or the errno of the failing write.
    int tryHandOn();
    // Adds text and its line end to the block, handing the block on first
    // when they would take it past kBlockSize; 0, or the errno of the failing
    // write.
    int addToBlock(std::string_view text);
    // Hands the block to the system. On a failure, counts as complete the
    // lines of the block the system took whole; 0, or the errno of the
    // failing write.
    int tryHandOnBlock();
    // Takes off whatever follows the last complete line. Raises nothing.
    void cutToLastCompleteLine() noexcept;

    FileCalls calls_;
    int fd_ = -1;
    FileIdentity identity_;
    std::array<char, kBufferSize> buffer_{};
    std::size_t used_ = 0;
    LineDelivery delivery_;
    std::string block_;
    // Where each line of the block ends, from the block's start.
    std::vector<std::size_t> blockLineEnds_;
    // The size of the file's complete lines: where a failed line is cut.
    off_t complete_ = 0;
};
