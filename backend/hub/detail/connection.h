#pragma once
// One client of the hub, from the WebSocket upgrade to the end of the socket.
//
// Phases: upgrading -> awaiting the answer to the challenge -> online -> closing ->
// finished. Every member is touched only on the stream's executor (a strand), every
// pending operation holds a shared_ptr to the connection, and one write is in flight
// at a time (the packets queued when it starts, in one batch) with the rest queued.
// Other connections reach it only through deliver() and releaseWrites() (run at once
// when this strand is free), flushCloseTimeMessages() and closeAfterDrain(), which post
// to that executor. While a sender's next message has already come, its recipients'
// writes wait for it (up to a batch): a burst leaves for each of them in one write.

#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "backend/hub/detail/hub_state.h"
#include "backend/hub/hub.h"
#include "backend/hub/packet.h"

namespace cloudd::hub::detail {

class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(std::shared_ptr<HubState> hub, TlsWebSocketStream stream, UpgradeRequest request);

    // Any thread. Starts the upgrade; call once, right after construction.
    void start();
    // Any thread. Queues a binary packet for this client (dropped unless online). With
    // `holdWrites`, the caller also holds this client's writes back until its
    // releaseWrites(), so that the rest of a sender's burst leaves in the same write.
    void deliver(std::shared_ptr<const Bytes> packet, bool holdWrites = false);
    // Any thread. Ends one hold that deliver() took.
    void releaseWrites();
    // Any thread. Hands this connection's close-time messages to their recipients now,
    // then runs `done` (on this connection's executor).
    void flushCloseTimeMessages(std::function<void()> done);
    // Any thread. Closes once everything queued so far is written.
    void closeAfterDrain();

    std::uint64_t id() const { return id_; }

  private:
    enum class Phase { upgrading, awaitingAnswer, online, closing, finished };
    using Clock = std::chrono::steady_clock;
    struct Outgoing {
        std::shared_ptr<const Bytes> bytes;
        bool text = false;
    };

    // Steps, all on the executor, named after what just finished.
    void onStart();
    void onRefusalWritten();
    void onUpgrade(boost::system::error_code error);
    void onAnswerTimeout(boost::system::error_code error);
    void readNext();
    void onRead(boost::system::error_code error, platform::net::websocket::ReceivedMessage message);
    void onProbeTick(boost::system::error_code error);
    void onWrite(boost::system::error_code error);
    void onClose(boost::system::error_code error);

    void handleAnswer(std::string_view text);
    void deny(DenialCode code, std::string_view reason);
    void goOnline(std::int64_t gameId, std::uint32_t poid, const std::string& ssn,
                  std::string verdict);
    void handlePacket(std::span<const std::uint8_t> frame);
    void handleSubscribe(std::uint32_t channel);
    void handleChannelMessage(const ChannelMessage& message);
    void handleCloseTimeMessage(const ChannelMessage& message);
    void countGarbage(std::string_view reason);
    void route(std::uint32_t channel, const std::shared_ptr<const Bytes>& packet);
    void releaseHeldWrites();
    void routeCloseTimeMessages();

    void enqueue(std::shared_ptr<const Bytes> bytes, bool text);
    void writeNext();
    void requestClose(bool discardQueue);
    void startClosingHandshake();
    void finish();
    void startProbes();
    void armProbes();

    const std::shared_ptr<HubState> hub_;
    const std::uint64_t id_;
    TlsWebSocketStream ws_;
    UpgradeRequest request_;  // until the upgrade starts
    // One timer per use that can overlap: the handshake step's or the closing's
    // deadline (never both), and the next probe of either kind.
    boost::asio::steady_timer deadline_;
    boost::asio::steady_timer probeTimer_;
    std::optional<Clock::time_point> keepAliveDue_;
    std::optional<Clock::time_point> delayProbeDue_;

    Phase phase_ = Phase::upgrading;
    bool upgraded_ = false;
    bool admitted_ = false;
    std::vector<Outgoing> queue_;  // a vector, which unlike a deque takes no memory empty
    bool writing_ = false;
    int writeHolds_ = 0;  // readers' bursts holding writes back; none: a packet leaves at once
    std::vector<platform::net::websocket::OutgoingMessage> batch_;  // the queue's front, in flight
    std::string challenge_;

    // Set by the login.
    std::int64_t gameId_ = 0;
    std::uint32_t poid_ = 0;
    std::string ssn_;
    std::set<std::uint32_t> scenes_;  // scene channels joined
    // target channel -> the packet its recipients get; one per target, newest wins
    std::map<std::uint32_t, std::shared_ptr<const Bytes>> closeTimeMessages_;
    // While reading a burst: the channels it sent to, whose recipients' writes it holds.
    bool holdingWrites_ = false;
    std::size_t burstMessages_ = 0;
    std::vector<std::uint32_t> heldChannels_;
    std::vector<std::shared_ptr<Connection>> heldRecipients_;  // one per hold taken
    int missedAnswers_ = 0;
    int garbage_ = 0;
};

}  // namespace cloudd::hub::detail
