#pragma once

#include <sys/types.h>

#include <optional>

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
    // Starts the reader. Raises std::system_error, saying what failed, when
    // it cannot, and when this program's main has not called
    // serveIfStartedAsTableReader.
    ReaderProcess();
    // Ends the reader (killed: it may be inside a step that never ends).
    ~ReaderProcess() override;
    ReaderProcess(const ReaderProcess&) = delete;
    ReaderProcess& operator=(const ReaderProcess&) = delete;

    bool send(const std::string& request, std::span<const int> descriptors) override;
    FrameWait receive(std::string& reply, const std::function<bool()>& stopWanted,
                      std::uint64_t maxSize) override;

private:
    pid_t pid_ = -1;
    UniqueFd socket_;
    std::optional<FrameReceiver> replies_;
};
