/*
 * Looks up, replaces and erases channel nodes in a locked map. A node pushed out of the map moves
 * to a local first, so if that was its last reference, its destructor runs after the lock is
 * released.
 */
#include "sdk/messaging/channel_list.h"

#include "platform/log/log.h"

namespace cloud {

std::shared_ptr<_ChannelNode_> _ChannelList_::TFind(std::uint32_t sid) const {
    std::lock_guard guard(lock_);
    const auto found = THead.find(sid);
    return found == THead.end() ? nullptr : found->second;
}

std::shared_ptr<_ChannelNode_> _ChannelList_::TAddNode(std::uint32_t sid, std::any o, bool b) {
    auto node = std::make_shared<_ChannelNode_>(sid, std::move(o), b);
    // Must stay declared above the guard: locals are destroyed in reverse order, so the lock goes
    // first.
    std::shared_ptr<_ChannelNode_> replaced;  // released outside the lock
    std::lock_guard guard(lock_);
    auto& slot = THead[sid];
    replaced = std::exchange(slot, node);
    return node;
}

void _ChannelList_::TRemoveNode(const _ChannelNode_& node) {
    std::shared_ptr<_ChannelNode_> removed;  // released outside the lock
    try {
        std::lock_guard guard(lock_);
        // Matches by id alone: passing a node that was already replaced removes its successor.
        const auto found = THead.find(node.channelId);
        if (found != THead.end()) {
            removed = std::move(found->second);
            THead.erase(found);
        }
    } catch (...) {
        platform::log::warning("TRemoveNode(node object),channelId={}", node.channelId);
    }
}

std::size_t _ChannelList_::size() const {
    std::lock_guard guard(lock_);
    return THead.size();
}

}  // namespace cloud
