#pragma once

#include <deque>
#include <memory>

#include "ground/ReaderTransport.h"
#include "reader/ReaderService.h"

// The table reader run in the program's own process, each request served as
// it is sent. Nothing is kept from the program: for fuzzing, where the
// fuzzer must see into SQLite's work, and for counting what the reader does.
class InProcessService final : public ReaderTransport {
public:
    bool send(const std::string& request, std::span<const int> descriptors) override;
    FrameWait receive(std::string& reply, const std::function<bool()>& stopWanted,
                      std::uint64_t maxSize) override;

private:
    ReaderService service_;
    std::deque<std::string> replies_;
    bool ended_ = false;
};

// Starts a reader in this process (for ReaderClient::MakeReader).
inline std::unique_ptr<ReaderTransport> startInProcessService() {
    return std::make_unique<InProcessService>();
}
