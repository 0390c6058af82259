/*
 * Tracks a hub's live connections and their channel membership, and carries out its shutdown.
 * Member lists are replaced rather than edited, so recipients() can hand one out and drop the lock
 * before the caller walks it. The tables hold weak pointers and so keep no connection alive.
 * release() clears the registry entry alone; channel entries go through removeFromChannels().
 * Shutdown sets a flag that stops admissions, has the open connections flush and then close, and
 * leaves its callback to the release that empties the registry.
 */
#include "backend/hub/detail/hub_state.h"

#include <algorithm>

#include "backend/hub/detail/connection.h"
#include "platform/clock/clock.h"

namespace cloudd::hub::detail {

HubState::HubState(std::shared_ptr<Directory> directory, HubConfig config)
    : directory_(std::move(directory)), config_(std::move(config)) {}

std::int64_t HubState::localTicks() const {
    return config_.localTicks ? config_.localTicks() : platform::clock::nowTicks();
}

bool HubState::admit(std::uint64_t id, const std::weak_ptr<Connection>& connection) {
    const std::lock_guard lock(mutex_);
    if (stopping_) {
        return false;
    }
    // The flag test and this insert share one lock hold, so a connection is either registered
    // before shutdown() walks the registry or turned away above.
    connections_.emplace(id, connection);
    return true;
}

void HubState::release(std::uint64_t id) {
    std::vector<std::function<void()>> callbacks;
    {
        const std::lock_guard lock(mutex_);
        connections_.erase(id);
        if (stopping_ && connections_.empty()) {
            callbacks.swap(onAllClosed_);
        }
    }
    // Runs after the lock is gone, so a callback may call back into this object without
    // deadlocking. The swap emptied the stored list, so a later release cannot run them again.
    for (auto& callback : callbacks) {
        callback();
    }
}

void HubState::addPlayer(ChannelKey player, const std::weak_ptr<Connection>& connection) {
    const std::lock_guard lock(mutex_);
    addMember(players_, player, connection);
}

void HubState::joinScene(ChannelKey scene, const std::weak_ptr<Connection>& connection) {
    const std::lock_guard lock(mutex_);
    addMember(scenes_, scene, connection);
}

void HubState::addMember(Table& table, ChannelKey key,
                         const std::weak_ptr<Connection>& connection) {
    SharedMembers& members = table[key];
    // A router holding [A, B] goes on with that list while the table gets [A, B, C]. Duplicates
    // are not filtered, so add a connection once per key.
    auto changed = members ? std::make_shared<Members>(*members) : std::make_shared<Members>();
    changed->push_back(connection);
    members = std::move(changed);
}

void HubState::removeMember(Table& table, ChannelKey key, const Connection* connection) {
    const auto found = table.find(key);
    if (found == table.end()) {
        return;
    }
    auto changed = std::make_shared<Members>(*found->second);
    // Entries whose connection no longer exists are swept out too, whichever connection is being
    // removed.
    std::erase_if(*changed, [connection](const std::weak_ptr<Connection>& member) {
        const auto alive = member.lock();
        return !alive || alive.get() == connection;
    });
    if (changed->empty()) {
        // No key may keep an empty list: recipients() takes a key found in scenes_ for a scene
        // channel and then never looks at players_.
        table.erase(found);
    } else {
        found->second = std::move(changed);
    }
}

void HubState::removeFromChannels(const Connection* connection, ChannelKey player,
                                  const std::vector<ChannelKey>& scenes) {
    const std::lock_guard lock(mutex_);
    removeMember(players_, player, connection);
    for (const ChannelKey& scene : scenes) {
        removeMember(scenes_, scene, connection);
    }
}

// Scenes are looked up before players, so a number present in both acts as a scene. The members
// pointer stays null when the channel has nobody or the sender is refused.
HubState::Recipients HubState::recipients(ChannelKey target, bool senderIsMember) const {
    Recipients out;
    const std::shared_lock lock(mutex_);
    if (const auto scene = scenes_.find(target); scene != scenes_.end()) {
        out.scene = true;
        if (!senderIsMember) {
            out.refused = true;
            return out;
        }
        out.members = scene->second;
        return out;
    }
    if (const auto player = players_.find(target); player != players_.end()) {
        out.members = player->second;
    }
    return out;
}

void HubState::shutdown(std::function<void()> onAllClosed) {
    std::vector<std::shared_ptr<Connection>> open;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        for (const auto& [id, weak] : connections_) {
            if (auto connection = weak.lock()) {
                open.push_back(std::move(connection));
            }
        }
        if (!connections_.empty()) {
            if (onAllClosed) {
                onAllClosed_.push_back(std::move(onAllClosed));
            }
            // A moved-from std::function has an unspecified value, so it is cleared to make the
            // test below reliable.
            onAllClosed = nullptr;
        }
    }
    if (onAllClosed) {
        onAllClosed();
    }
    if (open.empty()) {
        return;
    }
    // Every connection hands out its close-time messages before any is closed, so each
    // of them still reaches the connections that are about to close.
    auto remaining = std::make_shared<std::atomic<std::size_t>>(open.size());
    auto all = std::make_shared<std::vector<std::shared_ptr<Connection>>>(std::move(open));
    for (const auto& connection : *all) {
        connection->flushCloseTimeMessages([remaining, all] {
            // fetch_sub returns the old value: three connections yield 3, 2, 1, and the flush that
            // sees 1 closes them all. Until then the captured list keeps the connections alive.
            if (remaining->fetch_sub(1) == 1) {
                for (const auto& each : *all) {
                    each->closeAfterDrain();
                }
            }
        });
    }
}

bool HubState::stopping() const {
    const std::shared_lock lock(mutex_);
    return stopping_;
}

HubCounters HubState::snapshot() const {
    HubCounters out;
    // These are read one by one without the lock, so under traffic they may reflect slightly
    // different moments.
    out.acceptedLogins = counters_.acceptedLogins.load();
    out.deniedLogins = counters_.deniedLogins.load();
    out.droppedPackets = counters_.droppedPackets.load();
    out.refusedPackets = counters_.refusedPackets.load();
    out.relayedPackets = counters_.relayedPackets.load();
    out.closedForGarbage = counters_.closedForGarbage.load();
    out.closedForSilence = counters_.closedForSilence.load();
    out.closedAsSlowConsumer = counters_.closedAsSlowConsumer.load();
    const std::shared_lock lock(mutex_);
    out.openConnections = connections_.size();
    return out;
}

}  // namespace cloudd::hub::detail
