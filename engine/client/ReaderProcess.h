#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

#include "ground/ReaderLaunch.h"
#include "ground/ReaderTransport.h"
#include "ground/UniqueFd.h"

// The table reader in a process of its own: the program's own file started
// anew, which serves as the reader from the top of its main
// (serveIfStartedAsTableReader, ReaderEntry.h). A signal, a hang
// or a flood of memory SQLite is driven to on a crafted file ends there, and
// the program sees the reader end. The reader holds nothing of the program
// but its end of the link, ignores the signals a terminal sends the program
// (the program decides what a stop ends), and is killed when the thread that
// started it ends.
class ReaderProcess final : public ReaderTransport {
public:
    // Starts the reader, its address space allowing for table files of up
    // to allowFileBytes bytes. Raises std::system_error, saying what
    // failed, when it cannot, and when this program's main has not called
    // serveIfStartedAsTableReader.
    explicit ReaderProcess(std::uint64_t allowFileBytes = ReaderLaunch::kFileBytesAllowedAtStart);
    // Ends the reader (killed: it may be inside a step that never ends).
    ~ReaderProcess() override;
    ReaderProcess(const ReaderProcess&) = delete;
    ReaderProcess& operator=(const ReaderProcess&) = delete;

    bool send(const std::string& request, std::span<const int> descriptors) override;
    // Lifts the confined reader's limit on its address space from outside
    // (it cannot itself), which takes the right to raise a hard limit.
    bool allowMemoryFor(std::uint64_t fileBytes) override;
    FrameWait receive(std::string& reply, const std::function<bool()>& stopWanted,
                      std::uint64_t maxSize) override;

private:
    // Takes the reader's first frame, which says it is confined, when not
    // taken yet; tells the user of a filter the kernel refused.
    FrameWait awaitConfined(const std::function<bool()>& stopWanted);

    pid_t pid_ = -1;
    UniqueFd socket_;
    std::optional<FrameReceiver> replies_;
    bool confined_ = false;
    // The largest table file the reader's limit allows for.
    std::uint64_t allowedFileBytes_ = 0;
};
