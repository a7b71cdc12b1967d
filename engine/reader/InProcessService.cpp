/*
 * Runs the service within send, on copies of the caller's descriptors, and queues its replies for
 * receive, which never waits. Once the service declines to go on, later sends fail, but replies
 * already queued can still be fetched.
 */
#include "reader/InProcessService.h"

#include <fcntl.h>

bool InProcessService::send(const std::string& request, std::span<const int> descriptors) {
    if (ended_) return false;
    // The service owns what it is handed, as a reader of its own would.
    std::deque<UniqueFd> copies;
    for (int descriptor : descriptors) {
        copies.emplace_back(fcntl(descriptor, F_DUPFD_CLOEXEC, 0));
        // The request is not served, yet ended_ stays false, so a later send is tried afresh.
        if (copies.back().get() < 0) return false;
    }
    // Hands out the copies in the order given, then empty ones; those not taken close when send
    // returns.
    const auto take = [&copies] {
        if (copies.empty()) return UniqueFd();
        UniqueFd taken = std::move(copies.front());
        copies.pop_front();
        return taken;
    };
    ended_ = !service_.handle(request, take, [this](std::span<const std::string> replies) {
        replies_.insert(replies_.end(), replies.begin(), replies.end());
        return true;
    });
    return !ended_;
}

FrameWait InProcessService::receive(std::string& reply, const std::function<bool()>& /*stopWanted*/,
                                    std::uint64_t maxSize) {
    if (replies_.empty()) return FrameWait::Ended;
    reply = std::move(replies_.front());
    replies_.pop_front();
    return reply.size() > maxSize ? FrameWait::Ended : FrameWait::Frame;
}
