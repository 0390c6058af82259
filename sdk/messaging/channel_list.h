#pragma once
// A messaging client's list of channels: at most one node per channel id. The
// dispatch thread reads it while the game thread changes it, so every access holds
// the list's lock (a leaf lock: nothing is called while it is held).
//
// Nodes are shared: a report carries its node to the game thread, and a node stays
// valid there after the list dropped it.

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "sdk/core/channel_node.h"

namespace cloud {

class _ChannelList_ {
  public:
    // Any thread. The node of `sid`, or null.
    std::shared_ptr<_ChannelNode_> TFind(std::uint32_t sid) const;
    // Any thread. Adds a node (sid, o, b), replacing the node of that id.
    std::shared_ptr<_ChannelNode_> TAddNode(std::uint32_t sid, std::any o, bool b);
    // Any thread. Removes the entry of node.channelId; never fails (a failure is logged).
    void TRemoveNode(const _ChannelNode_& node);
    // Any thread.
    std::size_t size() const;

  private:
    mutable std::mutex lock_;  // guards THead; a leaf lock
    std::map<std::uint32_t, std::shared_ptr<_ChannelNode_>> THead;
};

}  // namespace cloud
