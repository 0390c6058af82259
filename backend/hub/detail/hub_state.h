#pragma once
// What all connections of one hub share: the directory, the configuration, the
// counters, and the routing tables (who is logged in as which player, who has joined
// which scene channel). Connections hold it through a shared_ptr, so it outlives the
// Hub object while any connection runs.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "backend/hub/directory.h"
#include "backend/hub/hub.h"

namespace cloudd::hub::detail {

class Connection;

// Channels are scoped by game: players of one game never reach another game's players.
struct ChannelKey {
    std::int64_t gameId = 0;
    std::uint32_t channel = 0;
    bool operator==(const ChannelKey&) const = default;
};

struct ChannelKeyHash {
    std::size_t operator()(const ChannelKey& key) const noexcept {
        return std::hash<std::uint64_t>{}(
            static_cast<std::uint64_t>(key.gameId) * 0x9e3779b97f4a7c15ULL ^ key.channel);
    }
};

class HubState {
  public:
    HubState(std::shared_ptr<Directory> directory, HubConfig config);

    Directory& directory() { return *directory_; }
    const HubConfig& config() const { return config_; }
    std::int64_t localTicks() const;
    std::uint64_t nextConnectionId() { return nextConnectionId_.fetch_add(1) + 1; }

    // Registers a new connection; false once shutdown has begun (the caller closes it).
    bool admit(std::uint64_t id, const std::weak_ptr<Connection>& connection);
    // The connection has ended for good; it was admitted before.
    void release(std::uint64_t id);

    void addPlayer(ChannelKey player, const std::weak_ptr<Connection>& connection);
    void joinScene(ChannelKey scene, const std::weak_ptr<Connection>& connection);
    // Takes `connection` out of its player channel and the scene channels it joined.
    void removeFromChannels(const Connection* connection, ChannelKey player,
                            const std::vector<ChannelKey>& scenes);

    // Who gets what `sender` sends on `target`. A scene channel reaches its members
    // except the sender, and only when the sender is one of them (`senderIsMember`);
    // any other channel is a player's private channel and reaches all of that
    // player's connections.
    using Members = std::vector<std::weak_ptr<Connection>>;
    struct Recipients {
        // The channel's members as they were; shared, never copied per message.
        std::shared_ptr<const Members> members;
        bool scene = false;    // the sender's own entry is among them: skip it
        bool refused = false;  // a scene channel the sender is not a member of
    };
    Recipients recipients(ChannelKey target, bool senderIsMember) const;

    void shutdown(std::function<void()> onAllClosed);
    bool stopping() const;

    struct AtomicCounters {
        std::atomic<std::uint64_t> acceptedLogins{0};
        std::atomic<std::uint64_t> deniedLogins{0};
        std::atomic<std::uint64_t> droppedPackets{0};
        std::atomic<std::uint64_t> refusedPackets{0};
        std::atomic<std::uint64_t> relayedPackets{0};
        std::atomic<std::uint64_t> closedForGarbage{0};
        std::atomic<std::uint64_t> closedForSilence{0};
        std::atomic<std::uint64_t> closedAsSlowConsumer{0};
    };
    AtomicCounters& counters() { return counters_; }
    HubCounters snapshot() const;

  private:
    // A channel's members: replaced on every change, so that a router may go on using the
    // list it took.
    using SharedMembers = std::shared_ptr<const Members>;
    using Table = std::unordered_map<ChannelKey, SharedMembers, ChannelKeyHash>;
    static void addMember(Table& table, ChannelKey key,
                          const std::weak_ptr<Connection>& connection);
    static void removeMember(Table& table, ChannelKey key, const Connection* connection);

    const std::shared_ptr<Directory> directory_;
    const HubConfig config_;
    std::atomic<std::uint64_t> nextConnectionId_{0};
    AtomicCounters counters_;

    // Guards every member below; routing takes it shared, changes take it exclusive.
    // A leaf lock: no I/O, no directory call, no callback and no other lock is taken
    // while it is held.
    mutable std::shared_mutex mutex_;
    bool stopping_ = false;
    std::unordered_map<std::uint64_t, std::weak_ptr<Connection>> connections_;
    Table players_;
    Table scenes_;
    std::vector<std::function<void()>> onAllClosed_;
};

}  // namespace cloudd::hub::detail
