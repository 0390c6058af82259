/*
 * Carries one client connection from the WebSocket upgrade through a challenge login to message
 * relaying and closing. Handlers run on the stream's executor and steer by phase_, so a late
 * completion finds out that its step is over. Packets read from the client are parsed and routed
 * through the hub to other connections, whose deliver moves onto their own executor before
 * touching their queue. Outgoing data passes through queue_ with one batch write in flight at a
 * time. Every ending leads to finish, which does its work once and gives back what the connection
 * holds in the hub.
 */
#include "backend/hub/detail/connection.h"

#include <algorithm>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <cctype>

#include "backend/hub/handshake_text.h"
#include "backend/hub/proof.h"
#include "platform/log/log.h"

namespace cloudd::hub::detail {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using boost::system::error_code;
using platform::net::websocket::ReceivedMessage;
using platform::net::websocket::StreamError;

namespace {

// Frames up to this size are read and judged by the packet parser (and counted when
// too long); a bigger one makes the WebSocket layer fail the connection.
constexpr std::size_t kMaxFrameRead = 64 * 1024;
// One socket write carries at most this many queued packets, or about this many bytes.
constexpr std::size_t kMaxBatchPackets = 64;
constexpr std::size_t kMaxBatchBytes = 32 * 1024;

// Splits the comma-separated header value and trims blanks around each token: "chat, vant" yields
// "chat" and then "vant". The comparison is case-sensitive, and a missing or empty header gives
// one empty token and so false.
bool offersVant(const UpgradeRequest& request) {
    const std::string_view offered = request[http::field::sec_websocket_protocol];
    std::size_t start = 0;
    while (start <= offered.size()) {
        std::size_t end = offered.find(',', start);
        if (end == std::string_view::npos) {
            end = offered.size();
        }
        std::string_view token = offered.substr(start, end - start);
        while (!token.empty() && (token.front() == ' ' || token.front() == '\t')) {
            token.remove_prefix(1);
        }
        while (!token.empty() && (token.back() == ' ' || token.back() == '\t')) {
            token.remove_suffix(1);
        }
        if (token == "vant") {
            return true;
        }
        // When no comma was found, end is the size, so start passes it and the loop ends.
        start = end + 1;
    }
    return false;
}

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    // std::tolower is undefined for negative values other than EOF, hence the cast to unsigned
    // char first.
    std::transform(out.begin(), out.end(), out.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    return out;
}

std::shared_ptr<const Bytes> shareText(std::string_view text) {
    return std::make_shared<const Bytes>(text.begin(), text.end());
}

}  // namespace

// The id and the timers are made from the members hub_ and ws_, because the parameters have been
// moved from by then.
Connection::Connection(std::shared_ptr<HubState> hub, TlsWebSocketStream stream,
                       UpgradeRequest request)
    : hub_(std::move(hub)),
      id_(hub_->nextConnectionId()),
      ws_(std::move(stream)),
      request_(std::move(request)),
      deadline_(ws_.get_executor()),
      probeTimer_(ws_.get_executor()) {}

// Kept apart from the constructor because shared_from_this needs an object that a shared_ptr
// already owns. The bound pointer keeps the connection alive until onStart has run.
void Connection::start() {
    net::dispatch(ws_.get_executor(),
                  beast::bind_front_handler(&Connection::onStart, shared_from_this()));
}

void Connection::deliver(std::shared_ptr<const Bytes> packet, bool holdWrites) {
    // Runs here and now when this connection's strand is free (or is the caller's):
    // the packet then needs no hand-over to another thread.
    net::dispatch(ws_.get_executor(),
                  [self = shared_from_this(), packet = std::move(packet), holdWrites]() mutable {
                      // The hold is counted before the phase check because releaseWrites takes it
                      // back whatever the phase; counting it after would unbalance writeHolds_. It
                      // also has to precede enqueue, which reads it to decide whether to write
                      // now.
                      if (holdWrites) {
                          ++self->writeHolds_;
                      }
                      if (self->phase_ != Phase::online) {
                          return;
                      }
                      self->enqueue(std::move(packet), false);
                  });
}

void Connection::releaseWrites() {
    net::dispatch(ws_.get_executor(), [self = shared_from_this()] {
        // Several senders, or one sender through several channels, may hold this connection at
        // once, so writing starts when the last hold goes. A write in progress needs no start, as
        // onWrite carries on with the queue.
        if (--self->writeHolds_ == 0 && !self->writing_ && !self->queue_.empty()) {
            self->writeNext();
        }
    });
}

// Sends the stored messages ahead of the connection's end. Posting means that done does not run
// inside this call; it runs on this connection's executor, even when the connection has finished
// already.
void Connection::flushCloseTimeMessages(std::function<void()> done) {
    net::post(ws_.get_executor(), [self = shared_from_this(), done = std::move(done)] {
        if (self->phase_ != Phase::finished) {
            self->routeCloseTimeMessages();
        }
        done();
    });
}

void Connection::closeAfterDrain() {
    // Keeps the queue, so packets already accepted are written before the closing handshake.
    net::post(ws_.get_executor(), [self = shared_from_this()] { self->requestClose(false); });
}

// --- upgrade and login -------------------------------------------------------------

void Connection::onStart() {
    admitted_ = hub_->admit(id_, weak_from_this());
    if (!admitted_) {
        // With admitted_ false, finish closes the socket but does not release an id that the hub
        // never took in.
        finish();
        return;
    }
    // The listener's time limits end here; the WebSocket layer and our timers take over.
    ws_.expiresNever();
    // Every write here is a small frame that should leave at once: with Nagle's algorithm
    // the challenge behind the upgrade response, or a second message to a client, waits
    // for the client's delayed acknowledgement (about 40 ms).
    const error_code noDelayError = ws_.setNoDelay();
    if (noDelayError) {
        platform::log::warning("messaging: connection {}: TCP_NODELAY not set: {}", id_,
                               noDelayError.message());
    }
    if (!offersVant(request_)) {
        platform::log::warning("messaging: connection {} refused: no \"vant\" subprotocol", id_);
        // The time limit was lifted above, so the refusal needs its own; otherwise a client that
        // does not read could hold the connection open.
        ws_.expiresAfter(hub_->config().handshakeStepTimeout);
        ws_.asyncDecline(request_, static_cast<unsigned>(http::status::bad_request),
                         "the \"vant\" WebSocket subprotocol is required\n", {{"Server", "cloudd"}},
                         [self = shared_from_this()](error_code) { self->onRefusalWritten(); });
        return;
    }
    // These limits are set before the accept so that they apply from the first message on.
    // Breaking the size or fragment limit shows up as an error in onRead.
    ws_.setHandshakeTimeout(hub_->config().handshakeStepTimeout);
    ws_.setMaxMessageBytes(kMaxFrameRead);
    ws_.limitFragmentsPerMessage(hub_->config().maxFragmentsPerMessage);
    ws_.asyncAccept(std::move(request_), {{"Server", "cloudd"}, {"Sec-WebSocket-Protocol", "vant"}},
                    beast::bind_front_handler(&Connection::onUpgrade, shared_from_this()));
}

void Connection::onRefusalWritten() {
    finish();
}

void Connection::onUpgrade(error_code error) {
    if (phase_ == Phase::finished) {
        return;
    }
    if (error) {
        platform::log::warning("messaging: connection {} upgrade failed: {}", id_, error.message());
        finish();
        return;
    }
    // Set before the closing check because requestClose leaves the handshake to this handler while
    // upgraded_ is false. A close asked for during the upgrade is therefore carried out here.
    upgraded_ = true;
    if (phase_ == Phase::closing) {
        startClosingHandshake();
        return;
    }
    try {
        challenge_ = makeChallenge();
    } catch (const std::exception& failure) {
        platform::log::error("messaging: connection {}: {}", id_, failure.what());
        requestClose(true);
        return;
    }
    // The phase changes before the first read, so onRead takes the client's first message as the
    // challenge answer.
    phase_ = Phase::awaitingAnswer;
    enqueue(shareText(challenge_), true);
    deadline_.expires_after(hub_->config().handshakeStepTimeout);
    deadline_.async_wait(
        beast::bind_front_handler(&Connection::onAnswerTimeout, shared_from_this()));
    readNext();
}

void Connection::onAnswerTimeout(error_code error) {
    // Cancelling cannot recall an expiry that is already queued to run; the phase check catches
    // that case when the answer came just in time.
    if (error || phase_ != Phase::awaitingAnswer) {
        return;
    }
    platform::log::warning("messaging: connection {} gave no answer to the challenge in time", id_);
    requestClose(true);
}

// Checks the answer step by step and ends in deny or goOnline. No read is pending meanwhile, so a
// second message from the client cannot overtake the verdict. An exception from the directory
// becomes a denial instead of leaving the handler.
void Connection::handleAnswer(std::string_view text) {
    deadline_.cancel();
    const auto answer = parseChallengeAnswer(text);
    if (!answer) {
        deny(DenialCode::malformedAnswer, "malformed answer");
        return;
    }
    try {
        Directory& directory = hub_->directory();
        const auto game = directory.findGame(answer->gguid);
        if (!game) {
            deny(DenialCode::unknownGame, "unknown game");
            return;
        }
        // The account is looked up within the game found above, so the same user id may stand for
        // different players in different games.
        const auto account = directory.findAccount(game->gameId, answer->userId);
        // An unknown user and a wrong password look the same from outside.
        const std::string expected =
            account ? expectedProof(challenge_, lowerAscii(account->verifier), game->certificate)
                    : std::string();
        // A poid of 0 is refused like an unknown user, because finish reads a nonzero poid_ as
        // proof that the login succeeded.
        if (!account || account->poid == 0 || !proofsEqual(expected, answer->proof)) {
            deny(DenialCode::badCredentials, "bad credentials");
            return;
        }
        // Tested after the proof, so the disabled state is told only to a client that proved it
        // knows the credentials.
        if (!account->active) {
            deny(DenialCode::accountDisabled, "account disabled");
            return;
        }
        const auto session = directory.openSession(game->gameId, account->poid);
        if (!session) {
            deny(DenialCode::serviceUnavailable, "no session");
            return;
        }
        // Formatted before goOnline, so a session that cannot be expressed is denied while the
        // player is not yet registered with the hub.
        auto verdict = formatAcceptance(account->status, *session, account->poid);
        if (!verdict) {
            platform::log::error(
                "messaging: connection {}: the store's session for player {} "
                "cannot be written in a verdict",
                id_, account->poid);
            deny(DenialCode::serviceUnavailable, "no session");
            return;
        }
        goOnline(game->gameId, account->poid, session->ssn, std::move(*verdict));
    } catch (const std::exception& failure) {
        platform::log::error("messaging: connection {}: directory failed: {}", id_, failure.what());
        deny(DenialCode::serviceUnavailable, "service unavailable");
    }
}

void Connection::deny(DenialCode code, std::string_view reason) {
    hub_->counters().deniedLogins.fetch_add(1);
    const auto value = static_cast<std::int32_t>(code);
    platform::log::warning("messaging: connection {} login denied ({}): {}", id_, value, reason);
    // The denial is queued before closing and the queue is kept, so the client gets the reason
    // ahead of the close frame.
    enqueue(shareText(formatDenial(value, reason)), true);
    requestClose(false);
}

// Identity and phase are set before addPlayer, which makes this connection reachable for other
// senders. Their deliveries wait for this handler to end, so the verdict is queued ahead of any
// relayed packet.
void Connection::goOnline(std::int64_t gameId, std::uint32_t poid, const std::string& ssn,
                          std::string verdict) {
    gameId_ = gameId;
    poid_ = poid;
    ssn_ = ssn;
    phase_ = Phase::online;
    hub_->counters().acceptedLogins.fetch_add(1);
    hub_->addPlayer({gameId_, poid_}, weak_from_this());
    platform::log::info("messaging: connection {} logged in as player {}", id_, poid_);
    enqueue(shareText(verdict), true);
    startProbes();
    readNext();
}

// --- reading -------------------------------------------------------------------------

void Connection::readNext() {
    ws_.asyncRead(beast::bind_front_handler(&Connection::onRead, shared_from_this()));
}

void Connection::onRead(error_code error, ReceivedMessage message) {
    if (phase_ == Phase::finished) {
        return;
    }
    if (error) {
        // The WebSocket layer reports an oversized frame this way unless the closing
        // that follows fails too; then it shows as that failure.
        if (error == websocket::error::message_too_big) {
            hub_->counters().droppedPackets.fetch_add(1);
            hub_->counters().closedForGarbage.fetch_add(1);
            platform::log::warning("messaging: connection {} sent a frame over {} bytes", id_,
                                   kMaxFrameRead);
        } else if (error == StreamError::tooManyFragments) {
            hub_->counters().droppedPackets.fetch_add(1);
            hub_->counters().closedForGarbage.fetch_add(1);
            platform::log::warning("messaging: connection {} sent a message of over {} frames", id_,
                                   hub_->config().maxFragmentsPerMessage);
        } else if (error != websocket::error::closed && error != net::error::operation_aborted) {
            platform::log::info("messaging: connection {} read ended: {}", id_, error.message());
        }
        // A failed read ends the connection at once, without a closing handshake, whether the peer
        // closed or a limit was broken.
        finish();
        return;
    }
    const std::span<const std::uint8_t> frame = message.bytes;
    if (phase_ == Phase::awaitingAnswer) {
        // Copied out first: going online starts the next read, which reuses the bytes.
        const std::string text(reinterpret_cast<const char*>(frame.data()), frame.size());
        handleAnswer(text);
        return;  // goOnline reads on; a denial closes
    }
    if (phase_ == Phase::online) {
        // While the next message has come already, the recipients' writes wait for it,
        // up to a batch: each recipient then gets the burst in one write.
        holdingWrites_ = message.nextReady && ++burstMessages_ < kMaxBatchPackets;
        // With three messages waiting, the first two are routed with holds and the third without;
        // the release that follows lets each recipient write what has gathered. At the 64th
        // message of an unbroken run the hold ends even if more are waiting.
        handlePacket(frame);
        // The packet just handled may have closed this connection; holds on the recipients must
        // then go even though more messages are waiting.
        if (!holdingWrites_ || phase_ != Phase::online) {
            releaseHeldWrites();
        }
    }
    if (phase_ == Phase::online || phase_ == Phase::closing) {
        // Reading on while closing lets the peer's close frame end the connection.
        readNext();
    }
}

void Connection::handlePacket(std::span<const std::uint8_t> frame) {
    const ClientPacket packet = parseClientPacket(frame);
    if (const auto* malformed = std::get_if<Malformed>(&packet)) {
        countGarbage(describe(*malformed));
    } else if (const auto* subscribe = std::get_if<SubscribeRequest>(&packet)) {
        handleSubscribe(subscribe->channel);
    } else if (const auto* message = std::get_if<ChannelMessage>(&packet)) {
        if (message->cmd == command::closeTimeMessage) {
            handleCloseTimeMessage(*message);
        } else {
            handleChannelMessage(*message);
        }
    } else {
        // The one remaining packet kind is the answer to a probe. Channel messages and
        // subscriptions do not reset the count, so a client that sends but never answers is still
        // closed.
        missedAnswers_ = 0;
    }
}

// Counts over the connection's whole life, since good packets do not reset garbage_. With a limit
// of 3, the first is logged, the second is only counted and the third closes.
void Connection::countGarbage(std::string_view reason) {
    hub_->counters().droppedPackets.fetch_add(1);
    ++garbage_;
    if (garbage_ == 1) {
        platform::log::warning("messaging: connection {} sent a malformed packet ({})", id_,
                               reason);
    }
    if (garbage_ >= hub_->config().garbageLimit) {
        hub_->counters().closedForGarbage.fetch_add(1);
        platform::log::warning("messaging: closing connection {} after {} malformed packets", id_,
                               garbage_);
        requestClose(true);
    }
}

void Connection::handleSubscribe(std::uint32_t channel) {
    bool joined = false;
    // The player's own channel needs no permission, and a repeated subscription is confirmed
    // without asking the directory or joining the hub again.
    if (channel == poid_ || scenes_.contains(channel)) {
        joined = true;
    } else if (channel != 0) {
        // If the directory throws, joined stays false and the client receives a refusal; the
        // connection itself goes on.
        try {
            joined = hub_->directory().mayJoinChannel(gameId_, poid_, channel);
        } catch (const std::exception& failure) {
            platform::log::error("messaging: connection {}: directory failed: {}", id_,
                                 failure.what());
        }
        if (joined) {
            // scenes_ mirrors the hub's membership: route consults it for sending rights and
            // finish uses it to leave the channels, so both must be updated together.
            scenes_.insert(channel);
            hub_->joinScene({gameId_, channel}, weak_from_this());
        }
    }
    if (!joined) {
        hub_->counters().refusedPackets.fetch_add(1);
        platform::log::info("messaging: player {} may not join channel {}", poid_, channel);
    }
    enqueue(std::make_shared<const Bytes>(makeFeedback(channel, joined)), false);
}

void Connection::handleChannelMessage(const ChannelMessage& message) {
    if (message.channel == 0) {
        hub_->counters().refusedPackets.fetch_add(1);
        return;
    }
    route(message.channel, std::make_shared<const Bytes>(makeRelay(message)));
}

// Keeps the packet until the connection ends or flushCloseTimeMessages is called. There is one per
// channel, and a later message replaces the earlier. Whether the sender may use the channel is
// decided by route when it is sent.
void Connection::handleCloseTimeMessage(const ChannelMessage& message) {
    if (message.channel == 0) {
        hub_->counters().refusedPackets.fetch_add(1);
        return;
    }
    auto packet = std::make_shared<const Bytes>(makeRelay(message));
    const auto existing = closeTimeMessages_.find(message.channel);
    // Looked up before the limit is tested, so replacing a message still works when the store is
    // full.
    if (existing != closeTimeMessages_.end()) {
        existing->second = std::move(packet);
        return;
    }
    if (closeTimeMessages_.size() >= hub_->config().maxCloseTimeMessages) {
        hub_->counters().refusedPackets.fetch_add(1);
        platform::log::warning(
            "messaging: connection {} holds {} close-time messages; one more dropped", id_,
            closeTimeMessages_.size());
        return;
    }
    closeTimeMessages_.emplace(message.channel, std::move(packet));
}

void Connection::route(std::uint32_t channel, const std::shared_ptr<const Bytes>& packet) {
    const auto recipients = hub_->recipients({gameId_, channel}, scenes_.contains(channel));
    // A refusal is counted, while a channel without members is no error and ends quietly below.
    if (recipients.refused) {
        hub_->counters().refusedPackets.fetch_add(1);
        return;
    }
    if (!recipients.members) {
        return;
    }
    // Recipients of a channel this burst sent to are held already.
    const bool hold = holdingWrites_ && std::find(heldChannels_.begin(), heldChannels_.end(),
                                                  channel) == heldChannels_.end();
    if (hold) {
        heldChannels_.push_back(channel);
    }
    std::uint64_t sent = 0;
    for (const auto& weak : *recipients.members) {
        auto recipient = weak.lock();
        // A scene message never returns to its sender; a private message reaches every
        // connection of the addressed player, the sending one included.
        if (!recipient || (recipients.scene && recipient.get() == this)) {
            continue;
        }
        // Recipients share the one immutable buffer, so the packet is not copied for each of them.
        recipient->deliver(packet, hold);
        if (hold) {
            // The strong pointer keeps the recipient alive until its hold is released. A recipient
            // reached through two channels is listed twice and released twice, matching its two
            // holds.
            heldRecipients_.push_back(std::move(recipient));
        }
        ++sent;
    }
    // Counts deliveries rather than messages: one message to five connections adds five.
    hub_->counters().relayedPackets.fetch_add(sent);
}

// Resets the burst and pays back each hold exactly once. Calling it with nothing held does no
// harm, which lets finish and the end of each burst call it without asking.
void Connection::releaseHeldWrites() {
    holdingWrites_ = false;
    burstMessages_ = 0;
    heldChannels_.clear();
    for (const std::shared_ptr<Connection>& recipient : heldRecipients_) {
        recipient->releaseWrites();
    }
    heldRecipients_.clear();
}

void Connection::routeCloseTimeMessages() {
    // Taken out before sending, so a flush followed by finish does not send the same messages
    // twice. The clear is needed because a moved-from container need not be empty.
    auto pending = std::move(closeTimeMessages_);
    closeTimeMessages_.clear();
    for (const auto& [channel, packet] : pending) {
        route(channel, packet);
    }
}

// --- probes --------------------------------------------------------------------------

// Keep-alive probes every keepAliveInterval from the login on, delay probes at once and
// then every delayProbeInterval; an interval of 0 turns its kind off.
void Connection::startProbes() {
    const auto now = Clock::now();
    const HubConfig& config = hub_->config();
    if (config.keepAliveInterval.count() > 0) {
        keepAliveDue_ = now + config.keepAliveInterval;
    }
    if (config.delayProbeInterval.count() > 0) {
        delayProbeDue_ = now;
    }
    armProbes();
}

void Connection::armProbes() {
    if (!keepAliveDue_ && !delayProbeDue_) {
        return;
    }
    // One timer serves both kinds and is set to the earlier due time; a kind that is off counts as
    // the latest possible time and so never wins. With intervals of 30 and 10 seconds, delay
    // probes go at 0, 10, 20 and 30, and a keep-alive joins the last.
    probeTimer_.expires_at(std::min(keepAliveDue_.value_or(Clock::time_point::max()),
                                    delayProbeDue_.value_or(Clock::time_point::max())));
    probeTimer_.async_wait(beast::bind_front_handler(&Connection::onProbeTick, shared_from_this()));
}

void Connection::onProbeTick(error_code error) {
    if (error || phase_ != Phase::online) {
        return;
    }
    const auto now = Clock::now();
    if (keepAliveDue_ && *keepAliveDue_ <= now) {
        // Tested before the next probe is counted. With a limit of 3, three unanswered probes
        // bring the count to 3 and the fourth due time closes the connection instead of sending.
        if (missedAnswers_ >= hub_->config().missedAnswerLimit) {
            hub_->counters().closedForSilence.fetch_add(1);
            platform::log::info(
                "messaging: closing connection {} of player {}: {} keep-alive probes unanswered",
                id_, poid_, missedAnswers_);
            requestClose(true);
            return;
        }
        ++missedAnswers_;
        // The keep-alive bytes are the same for everyone, so one buffer is built on first use and
        // shared by all connections.
        static const auto probe = std::make_shared<const Bytes>(makeKeepAliveProbe());
        enqueue(probe, false);
        // Counted from now rather than from the missed due time, so a late tick does not cause a
        // string of probes to catch up.
        keepAliveDue_ = now + hub_->config().keepAliveInterval;
    }
    if (delayProbeDue_ && *delayProbeDue_ <= now) {
        enqueue(std::make_shared<const Bytes>(makeDelayProbe(hub_->localTicks())), false);
        delayProbeDue_ = now + hub_->config().delayProbeInterval;
    }
    armProbes();
}

// --- writing -------------------------------------------------------------------------

void Connection::enqueue(std::shared_ptr<const Bytes> bytes, bool text) {
    if (phase_ == Phase::finished) {
        return;
    }
    if (queue_.size() >= hub_->config().maxQueuedPackets) {
        // While closing, a full queue just drops the packet; the connection is not counted as a
        // slow consumer on top of the close under way.
        if (phase_ != Phase::closing) {
            hub_->counters().closedAsSlowConsumer.fetch_add(1);
            platform::log::warning(
                "messaging: closing connection {}: {} packets wait to be written", id_,
                queue_.size());
            requestClose(true);
        }
        return;
    }
    queue_.push_back({std::move(bytes), text});
    // A hold waits for a batch at most, and never comes near the slow consumer's limit:
    // bursts of other senders that overlap without end then cannot starve this client.
    const std::size_t heldAtMost = std::min(kMaxBatchPackets, hub_->config().maxQueuedPackets / 2);
    // With a queue limit of 100 the hold gives way at 50 packets, with 1000 at 64. If a write is
    // already running, the packet is picked up by a later batch.
    if (!writing_ && (writeHolds_ == 0 || queue_.size() >= heldAtMost)) {
        writeNext();
    }
}

void Connection::writeNext() {
    if (queue_.empty()) {
        // An empty queue is the one place where writing_ is cleared and a close proceeds to its
        // handshake, so the close frame follows the queued packets.
        writing_ = false;
        if (phase_ == Phase::closing) {
            startClosingHandshake();
        }
        return;
    }
    writing_ = true;
    // Everything queued leaves in one socket write, up to a bound.
    batch_.clear();
    std::size_t bytes = 0;
    for (const Outgoing& next : queue_) {
        // The size is tested before adding, so the first packet fits whatever its length and the
        // last may pass the bound. Of three 20 KiB packets, two leave together as 40 KiB and the
        // third waits.
        if (!batch_.empty() && (batch_.size() == kMaxBatchPackets || bytes >= kMaxBatchBytes)) {
            break;
        }
        batch_.push_back({*next.bytes, next.text});
        bytes += next.bytes->size();
    }
    ws_.asyncWriteBatch(batch_,
                        beast::bind_front_handler(&Connection::onWrite, shared_from_this()));
}

void Connection::onWrite(error_code error) {
    if (phase_ == Phase::finished) {
        return;
    }
    // The packets stayed at the front of the queue during the write; those of this batch are
    // dropped now, and ones queued meanwhile remain behind them.
    const std::size_t written = std::min(batch_.size(), queue_.size());
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(written));
    if (queue_.empty() && queue_.capacity() > kMaxBatchPackets) {
        queue_.shrink_to_fit();  // a backlog's room is not kept once it has left
    }
    batch_.clear();
    if (error) {
        if (error != net::error::operation_aborted) {
            platform::log::info("messaging: connection {} write failed: {}", id_, error.message());
        }
        finish();
        return;
    }
    // Goes on without looking at writeHolds_: a hold delays a write from starting on an idle
    // connection but does not interrupt a running sequence.
    writeNext();
}

// --- closing -------------------------------------------------------------------------

void Connection::requestClose(bool discardQueue) {
    if (phase_ == Phase::closing || phase_ == Phase::finished) {
        return;
    }
    phase_ = Phase::closing;
    probeTimer_.cancel();
    if (discardQueue) {
        // The writes in flight (the queue's front) must stay until they complete.
        while (queue_.size() > (writing_ ? batch_.size() : 0U)) {
            queue_.pop_back();
        }
    }
    // Replaces a handshake step's deadline still pending, whose handler then sees the
    // cancellation.
    deadline_.expires_after(hub_->config().closeTimeout);
    // Bounds the whole close, both draining the queue and the handshake, so a peer that stops
    // reading or never answers cannot keep the connection alive.
    deadline_.async_wait([self = shared_from_this()](error_code error) {
        if (!error) {
            self->finish();
        }
    });
    if (!upgraded_) {
        // The upgrade is still running; its completion sees the closing phase.
        return;
    }
    // With an empty queue this call starts the closing handshake directly; with a write in flight,
    // onWrite gets there later.
    if (!writing_) {
        writeNext();  // what a burst's hold kept back leaves first
    }
}

void Connection::startClosingHandshake() {
    // The WebSocket may have been closed already, for instance by the peer, and then there is no
    // handshake left to do.
    if (!ws_.isOpen()) {
        finish();
        return;
    }
    ws_.asyncClose(websocket::close_code::normal,
                   beast::bind_front_handler(&Connection::onClose, shared_from_this()));
}

// The result does not matter: success and failure both end the connection.
void Connection::onClose(error_code) {
    finish();
}

void Connection::finish() {
    if (phase_ == Phase::finished) {
        return;
    }
    // The phase cannot tell this, since a logged-in connection usually arrives here as closing;
    // poid_ is set only by goOnline and is nonzero from then on.
    const bool wasOnline = poid_ != 0;
    phase_ = Phase::finished;
    // Done first so that recipients held by an interrupted burst can write again, and so that the
    // close-time messages below go out without a hold.
    releaseHeldWrites();
    deadline_.cancel();
    probeTimer_.cancel();
    queue_.clear();
    ws_.closeSocket();
    if (wasOnline) {
        std::vector<ChannelKey> scenes;
        scenes.reserve(scenes_.size());
        for (const std::uint32_t scene : scenes_) {
            scenes.push_back({gameId_, scene});
        }
        // Leaving the hub comes before the close-time messages, so they are not addressed to this
        // dead connection. scenes_ itself is kept, because route still needs it to show that the
        // sender had joined a scene.
        hub_->removeFromChannels(this, {gameId_, poid_}, scenes);
        routeCloseTimeMessages();
        try {
            // A failure here is logged and swallowed, so the hub's release below still takes
            // place.
            hub_->directory().connectionEnded(gameId_, poid_, ssn_);
        } catch (const std::exception& failure) {
            platform::log::error("messaging: connection {}: directory failed: {}", id_,
                                 failure.what());
        }
        platform::log::info("messaging: connection {} of player {} ended", id_, poid_);
    }
    if (admitted_) {
        hub_->release(id_);
    }
}

}  // namespace cloudd::hub::detail
