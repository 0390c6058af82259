#include "sdk/messaging/vant.h"

// Organised in the order a client lives: construction, the connection's link,
// reports, the startup thread (locator, socket start, handshake bound), the socket's
// events, the login stages on the dispatch thread, then the traffic (send queue,
// sender, packet building, received packets, posting mode).

#include <chrono>
#include <cstring>
#include <functional>
#include <utility>

#include "platform/clock/clock.h"
#include "platform/log/log.h"
#include "platform/random/guid.h"
#include "platform/random/random_generator.h"
#include "sdk/core/cloud_codes.h"
#include "sdk/core/cloud_game.h"
#include "sdk/core/scene_thread_pool.h"
#include "sdk/core/thread_model.h"
#include "sdk/core/tovrin_codec.h"
#include "sdk/messaging/detail/finishing_threads.h"
#include "sdk/messaging/scene_message_target.h"

namespace cloud {

namespace {

constexpr std::int64_t kTicksPerMillisecond = 10000;
// A keep-alive probe is left unanswered when the game thread showed no heartbeat
// for longer than this: a stalled game should look absent to the server.
constexpr std::int64_t kHeartbeatSilenceMs = 10000;

template <class Step>
void ignoringErrors(Step&& step) {
    try {
        step();
    } catch (...) {
    }
}

}  // namespace

// ---- construction ----

_Vant_::_Vant_(const std::shared_ptr<CloudGame>& owningGame, Dependencies dependencies)
    : preData(wire::makePreamble()), game(owningGame), dependencies_(std::move(dependencies)) {
    // Made on the game thread, which is alive now.
    tickLastDispatcher = platform::clock::nowTicks();
}

_Vant_::~_Vant_() {
    disposed_ = true;
    dispatchStopped_ = true;
    std::shared_ptr<VantSocket> conn;
    {
        std::lock_guard guard(connLock_);
        conn = std::move(vantConn);
    }
    std::vector<platform::BackgroundThread> threads = takeThreads();
    // Released on one of its own threads or on the socket's: that thread cannot wait for
    // itself, so the reaper ends the rest.
    bool onOwnThread = conn && conn->isSocketThread();
    for (const auto& thread : threads) {
        onOwnThread = onOwnThread || thread.isCurrentThread();
    }
    if (onOwnThread) {
        detail::FinishingThreads::instance().adopt(std::move(conn), std::move(threads));
        return;
    }
    // Every thread of the client has released it by now (they hold it while they run),
    // so these joins only wait for threads that are leaving.
    threads.clear();
    if (conn) {
        ignoringErrors([&] { conn->dispose(); });
    }
}

platform::BackgroundThread _Vant_::startThread(const char* name,
                                               void (_Vant_::*body)(const std::stop_token&)) {
    auto self = shared_from_this();
    detail::FinishingThreads::instance().threadStarting();
    ++runningThreads_;
    try {
        return makeThread(name, std::move(self), body);
    } catch (...) {
        --runningThreads_;
        detail::FinishingThreads::instance().threadEnded();
        throw;
    }
}

platform::BackgroundThread _Vant_::makeThread(const char* name, std::shared_ptr<_Vant_> self,
                                              void (_Vant_::*body)(const std::stop_token&)) {
    return platform::BackgroundThread(name, [self, body](std::stop_token stop) mutable {
        try {
            ((*self).*body)(stop);
        } catch (const std::exception& e) {
            platform::log::error("vant: a thread of the messaging client failed: {}", e.what());
        }
        --self->runningThreads_;
        self.reset();  // may destroy the client here; nothing of it is touched after
        detail::FinishingThreads::instance().threadEnded();
    });
}

// ---- the connection's link ----

// Game thread.
void _Vant_::Launch() {
    std::lock_guard guard(threadsLock_);
    if (VantKernelThread.joinable() || disposed_) {
        return;
    }
    VantKernelThread = startThread("vant-startup", &_Vant_::VantStartupInBackground);
}

void _Vant_::stopStartupThreads() {
    disposed_ = true;
    std::lock_guard guard(threadsLock_);
    VantKernelThread.requestStop();
    threadRadar.requestStop();
}

void _Vant_::beginClose() {
    dispatchStopped_ = true;
    bool senderCloses = false;
    {
        // A running sender first sends what is queued (close-time messages queued just
        // before the disposal among them), then closes.
        std::lock_guard guard(sendQueueLock_);
        senderCloses = senderRunning_;
        drainThenClose_ = senderRunning_;
    }
    if (senderCloses) {
        eventWaitHandleSender.set();
    } else {
        closeSocket();
    }
    loginEndedEvent_.set();  // the startup thread's bound need not wait any more
}

void _Vant_::signalSender() {
    eventWaitHandleSender.set();
}

std::vector<platform::BackgroundThread> _Vant_::takeThreads() {
    std::lock_guard guard(threadsLock_);
    std::vector<platform::BackgroundThread> threads;
    threads.push_back(std::move(VantKernelThread));
    threads.push_back(std::move(DispatchMessageQueueThread));
    threads.push_back(std::move(SendMessageQueueThread));
    threads.push_back(std::move(threadRadar));
    return threads;
}

void _Vant_::joinEndedThreads() {
    std::vector<platform::BackgroundThread> threads = takeThreads();
    threads.clear();  // joined outside the lock: a leaving thread may still take it
    if (const auto conn = socket()) {
        ignoringErrors([&] { conn->dispose(); });
    }
}

void _Vant_::setTickLastDispatcher(std::int64_t ticks) {
    tickLastDispatcher = ticks;
}

SessionValues _Vant_::sessionValues() const {
    SessionValues values;
    {
        std::lock_guard guard(sessionLock_);
        values.srv = srv;
        values.ssn = ssn;
        values.ak1 = ak1;
        values.ak2 = ak2;
        values.ak3 = ak3;
        values.ak4 = ak4;
        values.ak3f = ak3f;
        values.ak4f = ak4f;
        values.ak4oct = ak4oct;
    }
    values.poid = poid;
    values.poidErr = poidErr;
    values.completionCode = completionCode;
    return values;
}

void _Vant_::setCompletionCode(std::int32_t code) {
    completionCode = code;
}

void _Vant_::registerChannel(std::uint32_t sid, std::any owner, bool privateChannel) {
    regChannelList.TAddNode(sid, std::move(owner), privateChannel);
}

void _Vant_::removeWaitFeedback(const std::shared_ptr<_ChannelNode_>& node) {
    if (node) {
        regWaitFeedbackList.TRemoveNode(*node);
    }
}

bool _Vant_::vantFound() const {
    return vantFound_;
}

void _Vant_::setLocatedServer(std::int32_t server, std::string hostName) {
    vantSrv = server;
    {
        std::lock_guard guard(sessionLock_);
        vantHostName = std::move(hostName);
    }
    vantFound_ = true;
}

std::string _Vant_::hostName() const {
    std::lock_guard guard(sessionLock_);
    return vantHostName;
}

std::vector<std::uint8_t> _Vant_::lastSentPacket() const {
    std::lock_guard guard(sendBufferLock_);
    return sendBuffer;
}

// ---- reports ----

std::shared_ptr<CloudGame> _Vant_::owner() const {
    return game.lock();
}

bool _Vant_::connectionDisposed() const {
    if (disposed_) {
        return true;
    }
    const auto connection = owner();
    return !connection || connection->Disposed();
}

void _Vant_::deliver(std::function<void()> report) {
    if (const auto connection = owner()) {
        connection->Deliver(std::move(report));
    }
}

void _Vant_::NotifyVantStateChanged(std::int32_t state, std::int32_t extCode) {
    vantState = state;
    if (onStateChanged.empty()) {
        return;
    }
    CloudEventArgs e;
    e.code = state;
    e.extCode = extCode;
    e.obj = weak_from_this();
    deliver([weak = weak_from_this(), e] {
        if (const auto self = weak.lock()) {
            self->onStateChanged.invoke(std::any(weak), e);
        }
    });
}

void _Vant_::NotifyVantStartupCompletion() {
    if (completionReported_.exchange(true)) {
        platform::log::warning("vant: a second completion of one login was dropped");
        return;
    }
    if (onCompletion.empty()) {
        return;
    }
    deliver([weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->onCompletion.invoke(std::any(weak));
        }
    });
}

std::string _Vant_::makeAccessKey() {
    const auto guid = platform::random::Guid::generate();
    std::uint64_t seed = 1469598103934665603ull;  // FNV-1a over the GUID's bytes
    for (const std::uint8_t byte : guid.bytes()) {
        seed = (seed ^ byte) * 1099511628211ull;
    }
    platform::random::RandomGenerator generator(seed);
    const std::uint64_t value = generator.nextUInt64();
    std::array<std::uint8_t, 8> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return _TovrinCodec_::BytesToHex(bytes);
}

bool _Vant_::endLogin(std::int32_t code) {
    std::lock_guard guard(loginLock_);
    return endLoginLocked(code);
}

bool _Vant_::endLoginLocked(std::int32_t code) {
    if (loginEnded_) {
        return false;
    }
    loginEnded_ = true;
    completionCode = code;
    NotifyVantStartupCompletion();
    loginEndedEvent_.set();
    return true;
}

bool _Vant_::reportStage(std::int32_t state) {
    std::lock_guard guard(loginLock_);
    if (loginEnded_ || dispatchStopped_) {
        return false;
    }
    NotifyVantStateChanged(state, 0);
    return true;
}

// ---- the startup thread ----

void _Vant_::VantStartupInBackground(const std::stop_token& stop) {
    const auto& services = dependencies_.services;
    std::int32_t r = -2;
    if (services) {
        r = services->FindVant(*this, stop);
        completionCode = r;
        if (r == 2 && !services->hasPumpHandle() && _ThreadModel_::instance().UsePSTA &&
            !stop.stop_requested()) {
            services->installPumpHandle(stop);
            if (const auto connection = owner()) {
                detail::writableState(*connection).IsWebGame = true;
            }
            r = services->FindVant(*this, stop);
            completionCode = r;
        }
    } else {
        platform::log::error("vant: no web API services are installed; the locator cannot run");
    }
    if (stop.stop_requested() || connectionDisposed()) {
        return;  // disposed: nothing more is reported
    }
    if (r == 0) {
        {
            std::lock_guard guard(loginLock_);
            NotifyVantStateChanged(StateCode::Located, 0);
        }
        VantLoginProcedure(stop);
        return;
    }
    if (r == -2) {
        r = CompletionCode::LocatorRequestFailed;
    } else if (r == -1) {
        r = CompletionCode::NoMessagingServer;
    }
    platform::log::warning("vant: locating the messaging server failed with {}", r);
    endLogin(r);
}

void _Vant_::VantLoginProcedure(const std::stop_token& stop) {
    loginCompletion = 0;
    std::int32_t r = -1;
    try {
        r = VantOnline();
    } catch (const std::exception& e) {
        platform::log::warning("vant: starting the socket failed: {}", e.what());
        r = -1;
    }
    if (r == 0) {
        loginCompletion = 1;
        awaitLoginEnd(stop);
        return;
    }
    if (stop.stop_requested() || connectionDisposed()) {
        return;
    }
    endLogin(r + 10);
}

std::int32_t _Vant_::VantOnline() {
    stopDispatchAndSender();
    dispatchStopped_ = false;
    socketEnded_ = false;
    if (!dependencies_.socketFactory) {
        platform::log::error("vant: no WebSocket is installed");
        return -1;
    }
    VantSocketEvents events;
    const std::weak_ptr<_Vant_> weak = weak_from_this();
    events.onOpen = [weak] {
        if (const auto self = weak.lock()) {
            self->onSocketOpen();
        }
    };
    events.onError = [weak](const std::string& error) {
        if (const auto self = weak.lock()) {
            self->onSocketError(error);
        }
    };
    events.onClose = [weak](int closeCode) {
        if (const auto self = weak.lock()) {
            self->onSocketClose(closeCode);
        }
    };
    events.onMessage = [weak](std::vector<std::uint8_t> bytes) {
        if (const auto self = weak.lock()) {
            self->LoginStatus(bytes);
        }
    };
    std::shared_ptr<VantSocket> conn =
        dependencies_.socketFactory(hostName(), {"vant"}, std::move(events));
    if (!conn) {
        return -1;
    }
    {
        // A Dispose that came before the socket existed must still close it.
        std::lock_guard guard(connLock_);
        if (closeRequested_) {
            return 0;
        }
        vantConn = conn;
    }
    if (!conn->open()) {
        std::lock_guard guard(connLock_);
        vantConn = nullptr;
        return -1;
    }
    tickConnected = platform::clock::nowTicks();
    return 0;
}

// The bound on the handshake: from the socket's start to the completion.
void _Vant_::awaitLoginEnd(const std::stop_token& stop) {
    if (iVantTimeout <= 0) {
        return;
    }
    const auto result = loginEndedEvent_.waitFor(std::chrono::milliseconds(iVantTimeout), stop);
    if (result != platform::WaitResult::timedOut || connectionDisposed()) {
        return;
    }
    if (endLogin(CompletionCode::SocketClosedBeforeOpen)) {
        platform::log::warning("vant: the login did not complete within {} ms; closing",
                               iVantTimeout);
        dispatchStopped_ = true;
        closeSocket();
    }
}

std::shared_ptr<VantSocket> _Vant_::socket() const {
    std::lock_guard guard(connLock_);
    return vantConn;
}

void _Vant_::closeSocket() {
    std::shared_ptr<VantSocket> conn;
    {
        std::lock_guard guard(connLock_);
        closeRequested_ = true;
        conn = vantConn;
    }
    if (conn) {
        ignoringErrors([&] { conn->close(); });
    }
}

void _Vant_::stopDispatchAndSender() {
    dispatchStopped_ = true;
    requestThreadStops();
}

void _Vant_::requestThreadStops() {
    std::lock_guard guard(threadsLock_);
    DispatchMessageQueueThread.requestStop();
    SendMessageQueueThread.requestStop();
}

// The socket's error or close: the dispatch thread still reads a verdict received before
// it (a refusal keeps its own code), then ends a login that is not online yet.
void _Vant_::socketEnded() {
    {
        // Under the login lock: a login completing now either sees the end or has started
        // its sender, which the stop below then reaches.
        std::lock_guard guard(loginLock_);
        socketEnded_ = true;
        bool dispatching = false;
        {
            std::lock_guard threads(threadsLock_);
            dispatching = DispatchMessageQueueThread.joinable();
        }
        if (!dispatching && vantState < StateCode::Online) {
            endLoginLocked(CompletionCode::SocketClosedBeforeOpen);  // nothing else will
        }
    }
    requestThreadStops();
}

// ---- socket events (the socket's thread) ----

void _Vant_::onSocketOpen() {
    if (connectionDisposed()) {
        return;
    }
    {
        std::lock_guard guard(loginLock_);
        if (loginEnded_) {
            return;  // the bound passed while the socket opened
        }
        NotifyVantStateChanged(StateCode::SocketOpen, 0);
    }
    std::lock_guard guard(threadsLock_);
    if (!DispatchMessageQueueThread.joinable()) {
        DispatchMessageQueueThread = startThread("vant-dispatch", &_Vant_::dispatchThreadBody);
    }
}

void _Vant_::onSocketError(const std::string& error) {
    platform::log::warning("vant: socket error: {}", error);
    socketEnded();
}

void _Vant_::onSocketClose(int closeCode) {
    if (!connectionDisposed()) {
        platform::log::info("vant: socket closed with {}", closeCode);
    }
    socketEnded();
    loginEndedEvent_.set();
}

void _Vant_::dispatchThreadBody(const std::stop_token&) {
    if (const auto conn = socket()) {
        DispatchMessageQueue(conn);
    }
    // The loop returns after the messages received before the socket's end: a login
    // that they did not end, and that is not online, ends here.
    if (socketEnded_ && !connectionDisposed()) {
        std::lock_guard guard(loginLock_);
        if (vantState < StateCode::Online) {
            endLoginLocked(CompletionCode::SocketClosedBeforeOpen);
        }
    }
}

void _Vant_::DispatchMessageQueue(const std::shared_ptr<VantSocket>& conn) {
    try {
        conn->runDeliveryLoop();
    } catch (const std::exception& e) {
        platform::log::warning("vant: the delivery loop failed: {}", e.what());
    }
}

// ---- login stages (dispatch thread) ----

void _Vant_::LoginStatus(std::span<const std::uint8_t> buffer) {
    if (dispatchStopped_ || connectionDisposed()) {
        return;
    }
    if (socketEnded_ && vantState != StateCode::CredentialsSent) {
        return;  // after the socket's end only a verdict is still read
    }
    try {
        switch (vantState.load()) {
            case StateCode::SocketOpen:
                Connect300to310(buffer);
                break;
            case StateCode::CredentialsSent:
                Connect310to400(buffer);
                break;
            case StateCode::Online:
                Connect600(buffer);
                break;
            default:
                break;  // no handler in this state: dropped
        }
    } catch (const std::exception& e) {
        // The dispatch thread must go on with the next message whatever one did.
        platform::log::warning("vant: a received message could not be handled: {}", e.what());
    }
}

void _Vant_::Connect300to310(std::span<const std::uint8_t> buffer) {
    const std::string challenge = wire::challengeOf(buffer);
    const std::string answer =
        wire::challengeAnswer(userid, gguid, wire::challengeProof(challenge, userid, passwd, cert));
    bool accepted = false;
    try {
        accepted = VantSendText(answer);
    } catch (const std::exception& e) {
        platform::log::warning("vant: sending the challenge answer failed: {}", e.what());
    }
    if (!accepted) {
        // Without its answer the server can only close: end the login now.
        if (endLogin(CompletionCode::SocketStartFailed)) {
            dispatchStopped_ = true;
            closeSocket();
        }
        return;
    }
    reportStage(StateCode::CredentialsSent);
}

void _Vant_::Connect310to400(std::span<const std::uint8_t> buffer) {
    const wire::Verdict verdict = wire::parseVerdict(buffer);
    if (verdict.kind == wire::Verdict::Kind::unreadable) {
        platform::log::warning("vant: the login verdict was unreadable");
        vantLoginDeniedCode = CompletionCode::UnreadableLoginReply;
        endLogin(CompletionCode::UnreadableLoginReply);
        return;
    }
    if (verdict.kind == wire::Verdict::Kind::denied) {
        const std::int32_t d = verdict.deniedCode;
        vantLoginDeniedCode = d;
        platform::log::warning("vant: the login was denied with {}", d);
        if (d < -199) {
            if (const auto connection = owner()) {
                detail::writableState(*connection).irxc = d;
            }
            endLogin(CompletionCode::LoginDeniedBelowMinus199);
        } else {
            const std::int32_t code = d < 0 ? -d : d;
            vantLoginDeniedCode = code;
            endLogin(code);
        }
        return;
    }

    // Accepted.
    playerStatus = verdict.playerStatus;
    std::string key;
    std::string server = std::to_string(vantSrv.load());
    {
        std::lock_guard guard(sessionLock_);
        ssn = verdict.ssn;
        ak1 = verdict.ak1;
        ak2 = verdict.ak2;
        ak3 = verdict.ak3;
        ak4 = verdict.ak4;
        ak3f = makeAccessKey();
        ak4f = makeAccessKey();
        ak4oct = verdict.ak4oct;
        srv = server;
        key = ak1 + ak2 + ak3f + ak4f;
    }
    if (socketEnded_) {
        endLogin(CompletionCode::SocketClosedBeforeOpen);  // accepted, but the socket is gone
        return;
    }
    if (!reportStage(StateCode::LoginAccepted)) {
        return;
    }
    std::stop_token stop;
    {
        std::lock_guard guard(threadsLock_);
        stop = DispatchMessageQueueThread.stopToken();
    }
    const auto& services = dependencies_.services;
    if (!services) {
        endLogin(CompletionCode::ChannelLookupFailed);
        return;
    }
    std::int32_t err = 0;
    const std::uint32_t channel =
        services->GetDefaultChannel(gguid, server, verdict.ssn, key, err, stop);
    if (dispatchStopped_ || connectionDisposed()) {
        return;
    }
    if (socketEnded_) {
        endLogin(CompletionCode::SocketClosedBeforeOpen);
        return;
    }
    if (channel == 0) {
        poidErr = err;
        platform::log::warning("vant: the player's channel was not found ({})", err);
        endLogin(CompletionCode::ChannelLookupFailed);
        return;
    }
    poid = channel;
    if (!reportStage(StateCode::ChannelFound)) {
        return;
    }
    std::optional<std::string> name;
    err = 0;
    const std::int32_t found =
        services->GetPlayerNickname(gguid, server, verdict.ssn, key, "", name, err, stop);
    if (dispatchStopped_ || connectionDisposed()) {
        return;
    }
    if (socketEnded_) {
        endLogin(CompletionCode::SocketClosedBeforeOpen);
        return;
    }
    if (found == 0) {
        platform::log::warning("vant: the player's nickname could not be read ({})", err);
        endLogin(CompletionCode::NicknameLookupFailed);
        return;
    }
    {
        std::lock_guard guard(sessionLock_);
        nickname_ = name.value_or("");
    }
    completeAcceptedLogin();
}

void _Vant_::completeAcceptedLogin() {
    std::lock_guard guard(loginLock_);
    if (loginEnded_ || dispatchStopped_) {
        return;
    }
    if (socketEnded_) {
        endLoginLocked(CompletionCode::SocketClosedBeforeOpen);
        return;
    }
    std::string name;
    {
        std::lock_guard session(sessionLock_);
        name = nickname_;
    }
    // The connection's nickname is written on the game thread, before the reports below.
    deliver([weakGame = game, name] {
        if (const auto connection = weakGame.lock()) {
            detail::writableState(*connection).nickname = name;
        }
    });
    {
        std::lock_guard queue(sendQueueLock_);
        SendDataQueue.clear();
        sendQueueOpen_ = true;
        senderRunning_ = true;  // from here on, before its first pass, the sender closes
    }
    try {
        std::lock_guard threads(threadsLock_);
        SendMessageQueueThread = startThread("vant-sender", &_Vant_::VantSender);
    } catch (const std::exception& e) {
        platform::log::error("vant: the sender thread could not start: {}", e.what());
        {
            std::lock_guard queue(sendQueueLock_);
            sendQueueOpen_ = false;
            senderRunning_ = false;
        }
        dispatchStopped_ = true;
        endLoginLocked(CompletionCode::SocketStartFailed);
        closeSocket();
        return;
    }
    // The server delivers the player's messages from its verdict on; registered only
    // when the game thread gets to the completion, those read before would be dropped.
    regChannelList.TAddNode(poid, std::weak_ptr<CloudGame>(game), true);
    NotifyVantStateChanged(StateCode::Online, 0);
    endLoginLocked(CompletionCode::LoggedIn);
}

// ---- sending ----

void _Vant_::Send(std::uint32_t channel, std::string message, std::int32_t cmd) {
    try {
        if (vantState >= StateCode::SendsDropped || channel == 0 || !socket() ||
            connectionDisposed()) {
            return;
        }
        std::lock_guard guard(sendQueueLock_);
        if (!sendQueueOpen_) {
            return;  // before the login completed there is no send queue
        }
        SendDataQueue.push_back(_SendDataParams_{channel, std::move(message), cmd});
        eventWaitHandleSender.set();
    } catch (...) {
    }
}

bool _Vant_::VantSendText(std::string_view text) {
    const auto conn = socket();
    return conn && conn->sendText(text);
}

bool _Vant_::VantSendBinary(std::span<const std::uint8_t> bytes) {
    const auto conn = socket();
    return conn && conn->sendBinary(bytes);
}

void _Vant_::VantSender(const std::stop_token& stop) {
    runSender(stop);
    bool closeNow = false;
    {
        std::lock_guard guard(sendQueueLock_);
        senderRunning_ = false;
        closeNow = drainThenClose_;
    }
    if (closeNow) {
        closeSocket();
    }
}

void _Vant_::runSender(const std::stop_token& stop) {
    while (true) {
        if (connectionDisposed()) {
            // Disposed: what was queued still goes out, then the sender ends silently.
            while (true) {
                _SendDataParams_ item;
                {
                    std::lock_guard guard(sendQueueLock_);
                    if (SendDataQueue.empty()) {
                        return;
                    }
                    item = std::move(SendDataQueue.front());
                    SendDataQueue.pop_front();
                }
                SendData(item.channel, item.message, item.cmd);
            }
        }
        if (stop.stop_requested()) {
            reportConnectionLost();
            return;
        }
        if (const auto connection = owner()) {
            ++detail::writableState(*connection).zzKernelSendIter;
        }
        bool empty = false;
        {
            std::lock_guard guard(sendQueueLock_);
            empty = SendDataQueue.empty();
        }
        if (empty) {
            const auto woke = eventWaitHandleSender.wait(stop);
            if (woke == platform::WaitResult::disposed) {
                return;
            }
            continue;  // the next pass sees a stop, the disposal or the queued item
        }
        _SendDataParams_ item;
        {
            std::lock_guard guard(sendQueueLock_);
            if (SendDataQueue.empty()) {
                continue;
            }
            item = std::move(SendDataQueue.front());
            SendDataQueue.pop_front();
        }
        SendData(item.channel, item.message, item.cmd);
    }
}

void _Vant_::reportConnectionLost() {
    if (connectionLostReported_.exchange(true)) {
        return;
    }
    socketErrorCode = -1;
    NotifyVantStateChanged(StateCode::ConnectionLost, -1);
}

void _Vant_::SendData(std::uint32_t channel, std::string_view message, std::int32_t cmd) {
    if (vantState >= StateCode::SendsDropped) {
        return;  // a failure state is final: what was still queued is dropped
    }
    std::vector<std::uint8_t> packet;
    try {
        {
            std::lock_guard guard(sendBufferLock_);
            const std::size_t length =
                wire::writeChannelPacket(bBGSendBuffer, static_cast<std::uint16_t>(cmd), channel,
                                         preData, delayMilliseconds, message);
            sendBuffer.assign(bBGSendBuffer.begin(),
                              bBGSendBuffer.begin() + static_cast<std::ptrdiff_t>(length));
            packet = sendBuffer;
            bBGSendBuffer.fill(0);
        }
        VantSendBinary(packet);
    } catch (const VantSendError& e) {
        enterSendFailure(e);
    } catch (const std::exception& e) {
        // A failure of no listed kind: the packet is lost, the sender goes on.
        platform::log::warning("vant: a packet could not be sent: {}", e.what());
    }
}

void _Vant_::enterSendFailure(const VantSendError& error) {
    platform::log::warning("vant: send failed: {}", error.what());
    using Kind = VantSendError::Kind;
    switch (error.kind()) {
        case Kind::ioWithSocketCause:
            socketErrorCode = error.code().value_or(-1);
            NotifyVantStateChanged(StateCode::SendIoSocketError, socketErrorCode);
            break;
        case Kind::ioWithoutSocketCause:
            NotifyVantStateChanged(StateCode::SendIoError, socketErrorCode);
            break;
        case Kind::socketError:
            socketErrorCode = error.code().value_or(-1);
            NotifyVantStateChanged(StateCode::SendSocketError, socketErrorCode);
            break;
        case Kind::disposed:
            socketErrorCode = error.code().value_or(-1);
            NotifyVantStateChanged(StateCode::SendSocketDisposed, socketErrorCode);
            break;
        case Kind::stopping:
            reportConnectionLost();
            break;
    }
}

// ---- receiving (dispatch thread) ----

void _Vant_::Connect600(std::span<const std::uint8_t> packetData) {
    if (connectionDisposed() || packetData.size() < wire::kHeaderSize) {
        return;
    }
    wire::IncomingPacket packet = wire::parsePacket(packetData);
    if (std::holds_alternative<wire::KeepAliveProbe>(packet)) {
        answerKeepAlive();
    } else if (const auto* probe = std::get_if<wire::DelayProbe>(&packet)) {
        const std::int32_t ms =
            wire::delayMillisecondsSince(probe->ticks, platform::clock::nowTicks());
        if (probe->flag == 0) {
            delayMilliseconds = ms;
        }
    } else if (const auto* feedback = std::get_if<wire::SubscriptionFeedback>(&packet)) {
        handleFeedback(*feedback);
    } else if (auto* message = std::get_if<wire::ChannelMessage>(&packet)) {
        handleChannelMessage(std::move(*message));
    }
}

void _Vant_::answerKeepAlive() {
    const auto connection = owner();
    if (!connection) {
        return;
    }
    const std::int64_t silentMs =
        (platform::clock::nowTicks() - tickLastDispatcher.load()) / kTicksPerMillisecond;
    if (connection->UsePseudoSTA() && silentMs > kHeartbeatSilenceMs) {
        return;  // the game thread looks stalled: let the server see an absent client
    }
    static const auto kAnswer = wire::keepAliveAnswer();
    std::lock_guard guard(lockWriteStream);
    try {
        VantSendBinary(kAnswer);
    } catch (const std::exception& e) {
        platform::log::warning("vant: the keep-alive answer could not be sent: {}", e.what());
    }
}

void _Vant_::handleFeedback(const wire::SubscriptionFeedback& feedback) {
    auto node = regWaitFeedbackList.TFind(feedback.channel);
    if (!node) {
        platform::log::warning("Fatal error: {} not in regWaitFeedbackList", feedback.channel);
        return;
    }
    CloudEventArgs e;
    const bool subscribed = feedback.result != 0;
    // A scene dropped before its confirmation gets no channel: nothing would read it,
    // and it would keep a later scene of that channel out.
    const auto* scene = std::any_cast<std::weak_ptr<SceneSubscription>>(&node->channelObj);
    if (subscribed && (scene == nullptr || !scene->expired())) {
        // The server relays the channel's messages from its feedback on, and they are
        // read right behind it: registered only when the game thread gets to the report,
        // the first of them would be dropped. Queued behind the report, they reach the
        // owner after its completion.
        regChannelList.TAddNode(node->channelId, node->channelObj, node->channelExt);
    }
    e.code = subscribed ? 0 : 1;
    e.desc = subscribed ? "OK" : "Fail";
    e.obj = std::move(node);
    deliver([weak = weak_from_this(), e] {
        if (const auto self = weak.lock()) {
            self->onSubscribeFeedback.invoke(std::any(), e);
        }
    });
}

void _Vant_::handleChannelMessage(wire::ChannelMessage message) {
    auto node = regChannelList.TFind(message.channel);
    if (!node) {
        return;  // not a channel of this client
    }
    CloudEventArgs e;
    e.code = message.senderDelay;
    e.desc = std::move(message.text);
    e.obj = node;
    const auto connection = owner();
    if (!connection) {
        return;
    }
    if (!connection->UsePseudoSTA() && !connection->UsePseudoASYNC()) {
        SceneThreadPool::QueueUserWorkItem(
            [weak = weak_from_this()](std::any args) {
                if (const auto self = weak.lock()) {
                    self->ProcessMessageIn(std::any_cast<const CloudEventArgs&>(args));
                }
            },
            std::move(e));
        return;
    }
    deliver([weak = weak_from_this(), node, e] {
        if (const auto self = weak.lock()) {
            self->onMessageIn.invoke(std::any(node), e);
        }
    });
}

void _Vant_::ProcessMessageIn(const CloudEventArgs& args) {
    try {
        const auto* held = std::any_cast<std::shared_ptr<_ChannelNode_>>(&args.obj);
        if (held == nullptr || !*held) {
            return;
        }
        const auto node = *held;
        const std::int32_t delayMs = wire::combinedDelay(delayMilliseconds, args.code);
        bool letThrough = false;
        if (const auto* ownerGame = std::any_cast<std::weak_ptr<CloudGame>>(&node->channelObj)) {
            const auto target = ownerGame->lock();
            if (!target) {
                return;
            }
            letThrough = node->channelExt
                             ? target->suOnPrivateMessageInExchange(args.desc, delayMs, *target)
                             : target->suOnMessageInExchange(args.desc, delayMs, *target);
        } else if (const auto* scene =
                       std::any_cast<std::weak_ptr<SceneSubscription>>(&node->channelObj)) {
            const auto target = std::dynamic_pointer_cast<SceneMessageTarget>(scene->lock());
            if (!target) {
                return;
            }
            letThrough = target->suSceneMessageInExchange(args.desc, delayMs);
        } else {
            return;
        }
        if (!letThrough) {
            return;  // consumed by the pre-filter
        }
        const auto connection = owner();
        if (!connection || !connection->launcher) {
            return;
        }
        connection->launcher([weak = weak_from_this(), node, args] {
            if (const auto self = weak.lock()) {
                self->onMessageIn.invoke(std::any(node), args);
            }
        });
    } catch (const std::exception& e) {
        platform::log::warning("vant: a message pre-filter failed: {}", e.what());
    }
}

}  // namespace cloud
