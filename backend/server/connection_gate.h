#pragma once
// Counts the open connections, in all and per peer, and admits a new one only under
// both caps, so one client cannot take every descriptor and lock the others out. A
// connection holds its place through a Ticket for as long as it lives.
//
// Threads: any thread may admit, and a Ticket may end on any thread.

#include <cstddef>
#include <memory>
#include <optional>

#include "backend/server/peer_key.h"

namespace cloudd::server {

struct ConnectionLimits {
    std::size_t total = 10000;   // open connections in all
    std::size_t perPeer = 256;   // open connections of one peer (see PeerKey)
    bool limitLoopback = false;  // whether loopback peers count against perPeer
};

class ConnectionGate {
    struct State;

  public:
    // One admitted connection's place; given back when destroyed.
    class Ticket {
      public:
        Ticket(Ticket&& other) noexcept;
        Ticket& operator=(Ticket&& other) noexcept;
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket();

      private:
        friend class ConnectionGate;
        Ticket(std::shared_ptr<State> state, PeerKey peer, bool counted);
        void release() noexcept;

        std::shared_ptr<State> state_;
        PeerKey peer_;
        bool perPeer_ = false;  // counted against the peer's cap
    };

    enum class Refusal { none, total, perPeer };
    struct Admission {
        std::optional<Ticket> ticket;  // empty when refused
        Refusal refusal = Refusal::none;
    };

    explicit ConnectionGate(ConnectionLimits limits);

    Admission admit(const PeerKey& peer);
    // Whether the per-peer limits (connections, login and account throttles) apply.
    bool limitsPeer(const PeerKey& peer) const;
    const ConnectionLimits& limits() const { return limits_; }
    std::size_t open() const;
    std::size_t openFrom(const PeerKey& peer) const;
    // The most connections open at once since the start or resetPeak().
    std::size_t peak() const;
    // Starts the peak again from the connections open now.
    void resetPeak();
    // Connections admitted since the start; never goes down.
    std::size_t admitted() const;

  private:
    const ConnectionLimits limits_;
    std::shared_ptr<State> state_;
};

}  // namespace cloudd::server
