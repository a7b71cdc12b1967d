/*
 * Serves each request within send and queues the replies for receive to hand out in order. An
 * empty queue is thus reported as the end, since waiting would bring nothing.
 */
#include "InProcessReader.h"

bool InProcessReader::send(const std::string& request) {
    if (ended_) return false;
    ended_ = !service_.handle(request, [this](std::span<const std::string> replies) {
        replies_.insert(replies_.end(), replies.begin(), replies.end());
        return true;
    });
    return !ended_;
}

FrameWait InProcessReader::receive(std::string& reply, const std::function<bool()>& /*stopWanted*/,
                                   std::uint64_t maxSize) {
    if (replies_.empty()) return FrameWait::Ended;
    reply = std::move(replies_.front());
    replies_.pop_front();
    return reply.size() > maxSize ? FrameWait::Ended : FrameWait::Frame;
}
