/*
 * Counts open connections in a State that the gate and its tickets share. admit() checks both caps
 * and raises the counts under one lock, then hands out a Ticket whose destruction lowers them
 * again. Because tickets share ownership of the State, they may outlive the gate.
 */
#include "backend/server/connection_gate.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace cloudd::server {

struct ConnectionGate::State {
    std::mutex mutex;  // guards the counts; a leaf lock
    std::size_t total = 0;
    std::size_t peak = 0;
    std::size_t admitted = 0;
    std::unordered_map<PeerKey, std::size_t, PeerKeyHash> perPeer;
};

ConnectionGate::Ticket::Ticket(std::shared_ptr<State> state, PeerKey peer, bool counted)
    : state_(std::move(state)), peer_(peer), perPeer_(counted) {}

// Moving empties other.state_, so only the new ticket gives the place back.
ConnectionGate::Ticket::Ticket(Ticket&& other) noexcept
    : state_(std::move(other.state_)), peer_(other.peer_), perPeer_(other.perPeer_) {}

ConnectionGate::Ticket& ConnectionGate::Ticket::operator=(Ticket&& other) noexcept {
    if (this != &other) {
        // The place held so far is given back before the new one is taken over.
        release();
        state_ = std::move(other.state_);
        peer_ = other.peer_;
        perPeer_ = other.perPeer_;
    }
    return *this;
}

ConnectionGate::Ticket::~Ticket() {
    release();
}

void ConnectionGate::Ticket::release() noexcept {
    // An empty ticket must return before locking: admit() destroys its moved-from temporary while
    // it still holds this mutex.
    if (!state_) {
        return;
    }
    {
        std::lock_guard lock(state_->mutex);
        --state_->total;
        if (perPeer_) {
            auto it = state_->perPeer.find(peer_);
            if (it != state_->perPeer.end() && --it->second == 0) {
                // Peers without open connections are erased, so the map does not grow with every
                // peer ever seen.
                state_->perPeer.erase(it);
            }
        }
    }
    // Reset only after the lock is gone, as this may destroy the State together with its mutex.
    state_.reset();
}

ConnectionGate::ConnectionGate(ConnectionLimits limits)
    : limits_(limits), state_(std::make_shared<State>()) {}

bool ConnectionGate::limitsPeer(const PeerKey& peer) const {
    return limits_.limitLoopback || !peer.loopback;
}

ConnectionGate::Admission ConnectionGate::admit(const PeerKey& peer) {
    const bool perPeer = limitsPeer(peer);
    std::lock_guard lock(state_->mutex);
    if (state_->total >= limits_.total) {
        return {std::nullopt, Refusal::total};
    }
    if (perPeer) {
        std::size_t& count = state_->perPeer[peer];
        if (count >= limits_.perPeer) {
            // Reached only with a perPeer cap of 0: the lookup above has just inserted a zero
            // entry, which is removed again.
            if (count == 0) {
                state_->perPeer.erase(peer);
            }
            return {std::nullopt, Refusal::perPeer};
        }
        ++count;
    }
    state_->peak = std::max(state_->peak, ++state_->total);
    ++state_->admitted;
    // The ticket records whether the peer was counted, so release() lowers exactly what was raised
    // here.
    return {Ticket(state_, peer, perPeer), Refusal::none};
}

std::size_t ConnectionGate::open() const {
    std::lock_guard lock(state_->mutex);
    return state_->total;
}

std::size_t ConnectionGate::peak() const {
    std::lock_guard lock(state_->mutex);
    return state_->peak;
}

void ConnectionGate::resetPeak() {
    std::lock_guard lock(state_->mutex);
    // The peak restarts at the current total, not zero, so it never falls below the number open.
    state_->peak = state_->total;
}

std::size_t ConnectionGate::admitted() const {
    std::lock_guard lock(state_->mutex);
    return state_->admitted;
}

std::size_t ConnectionGate::openFrom(const PeerKey& peer) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->perPeer.find(peer);
    return it == state_->perPeer.end() ? 0 : it->second;
}

}  // namespace cloudd::server
