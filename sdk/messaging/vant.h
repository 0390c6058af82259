#pragma once
// _Vant_: the messaging client of one launched connection. It locates its server
// through the web API, opens a WebSocket, answers the server's challenge, reads the
// verdict with the session values, looks up the player's channel and nickname,
// then carries the traffic: a send queue with its sender thread, and the received
// packets (keep-alive, delay probes, subscription feedback, channel messages).
// Every report reaches the connection's handlers on the game thread through the
// connection's event queue.
//
// How this file is organised: construction and the connection's link (launch,
// disposal, heartbeat, completion values, channel registration); the locator's
// target; reports; sending; receiving; the fields in their documented order; then
// what the client keeps for its own threads.
//
// Threads of one client (each holds the client alive while it runs):
// - the startup thread: the locator, the socket's start, then the bound on the
//   handshake (iVantTimeout);
// - the socket's own thread: open, error and close events;
// - the dispatch thread: every received message, the whole handshake and the
//   verdict's look-ups, one message at a time;
// - the sender thread: the send queue, from the login's completion on.
// No thread calls game code: reports are queued for the game thread. At quit,
// Sdk::shutdown() waits for all of them (detail/finishing_threads.h).
//
// Exactly one completion report per login: the first path that ends the login
// (verdict, failed look-up, failed socket, close, time-out) reports, later ones
// find it ended.
//
// Lock order: loginLock_, then threadsLock_, then the connection's event queue lock
// (reports are queued under loginLock_); connLock_, sessionLock_, the send queue lock,
// the assembly buffer lock and lockWriteStream are each taken alone (no other lock
// while held, no socket call under connLock_).

#include <any>
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/thread/auto_reset_event.h"
#include "platform/thread/background_thread.h"
#include "platform/thread/handler_list.h"
#include "platform/thread/manual_reset_event.h"
#include "sdk/core/cloud_event_args.h"
#include "sdk/core/messaging_link.h"
#include "sdk/messaging/channel_list.h"
#include "sdk/messaging/send_data_params.h"
#include "sdk/messaging/vant_login_services.h"
#include "sdk/messaging/vant_socket.h"
#include "sdk/messaging/wire_format.h"

namespace cloud {

class CloudGame;

class _Vant_ final : public MessagingClientLink,
                     public FindVantTarget,
                     public std::enable_shared_from_this<_Vant_> {
  public:
    struct Dependencies {
        std::shared_ptr<VantLoginServices> services;  // null: every locate fails (204)
        VantSocketFactory socketFactory;              // empty: every socket fails (9)
    };

    // Game thread (the launch). Create with std::make_shared: the threads keep it alive.
    _Vant_(const std::shared_ptr<CloudGame>& game, Dependencies dependencies);
    // Joins what is left of its threads (by then they have ended or are ending) and
    // disposes the socket; on one of those threads, or on the socket's, it leaves both
    // to the reaper (detail/finishing_threads.h).
    ~_Vant_() override;
    _Vant_(const _Vant_&) = delete;
    _Vant_& operator=(const _Vant_&) = delete;

    // ---- the connection's link ----
    // Game thread, once: starts the startup thread.
    void Launch() override;
    // Any thread, must not wait (the connection's Dispose).
    void stopStartupThreads() override;
    void beginClose() override;
    void signalSender() override;
    // Game thread at quit (Sdk::shutdown).
    void joinEndedThreads() override;
    void setTickLastDispatcher(std::int64_t ticks) override;
    SessionValues sessionValues() const override;
    void setCompletionCode(std::int32_t code) override;
    void registerChannel(std::uint32_t sid, std::any owner, bool privateChannel) override;
    void removeWaitFeedback(const std::shared_ptr<_ChannelNode_>& node) override;
    void setPlayerStatus(std::int32_t status) override { playerStatus.store(status); }

    // ---- the locator's target (startup thread) ----
    bool vantFound() const override;
    void setLocatedServer(std::int32_t srv, std::string hostName) override;

    // ---- reports (SDK use, any of the client's threads) ----
    // Enters `state` at once, then queues its report.
    void NotifyVantStateChanged(std::int32_t state, std::int32_t extCode);
    // Queues the login's completion; only the first call of a client reports.
    void NotifyVantStartupCompletion();
    // 16 lower-case hex digits from a generator seeded with a fresh GUID's hash.
    static std::string makeAccessKey();

    // ---- sending ----
    // Any thread. Queues one message for the sender; dropped before the login
    // completed, from state 900 on, for channel 0 or without a socket.
    void Send(std::uint32_t channel, std::string message, std::int32_t cmd);
    // The socket send: one text or binary message, returning once the socket accepted
    // it; false (nothing sent, nothing reported) when the socket is not open. Errors
    // (VantSendError) reach the caller. Any thread.
    bool VantSendText(std::string_view text);
    bool VantSendBinary(std::span<const std::uint8_t> bytes);
    // Sender thread: builds one packet in the assembly buffer and hands it to the
    // socket; a failure enters its state.
    void SendData(std::uint32_t channel, std::string_view message, std::int32_t cmd);

    // ---- receiving (dispatch thread) ----
    // Routes one received message by the login state.
    void LoginStatus(std::span<const std::uint8_t> buffer);
    // One packet in state 600.
    void Connect600(std::span<const std::uint8_t> packetData);
    // Scene pool thread: the pre-filter step of the posting mode.
    void ProcessMessageIn(const CloudEventArgs& args);

    // ---- read-outs (any thread) ----
    std::int32_t state() const { return vantState.load(); }
    std::int32_t delay() const { return delayMilliseconds.load(); }
    std::int32_t loginDeniedCode() const { return vantLoginDeniedCode.load(); }
    std::int32_t lastSocketError() const { return socketErrorCode.load(); }
    std::int32_t status() const { return playerStatus.load(); }
    std::string hostName() const;
    std::vector<std::uint8_t> lastSentPacket() const;  // sendBuffer
    // The client's own threads still running (startup, dispatch, sender).
    int runningThreads() const { return runningThreads_.load(); }

    // ---- the four events, each taking (sender, arguments) ----
    platform::HandlerList<void(const std::any& sender)> onCompletion;
    platform::HandlerList<void(const std::any& sender, const CloudEventArgs& e)> onStateChanged;
    platform::HandlerList<void(const std::any& sender, const CloudEventArgs& e)> onMessageIn;
    platform::HandlerList<void(const std::any& sender, const CloudEventArgs& e)>
        onSubscribeFeedback;

    // Channels whose messages are delivered, and those whose subscription awaits its
    // feedback. Any thread.
    _ChannelList_ regChannelList;
    _ChannelList_ regWaitFeedbackList;

    // Copied from the connection at launch, before Launch(); read-only afterwards.
    std::string userid, passwd, gguid;
    std::vector<std::uint8_t> cert;
    std::int32_t iVantTimeout = 15000;  // milliseconds; bounds the handshake (<= 0: unbounded)
    std::function<void(std::function<void()>)> launcher;  // post-back context; stays empty

  private:
    // ---- startup thread ----
    void VantStartupInBackground(const std::stop_token& stop);
    void VantLoginProcedure(const std::stop_token& stop);
    std::int32_t VantOnline();
    void awaitLoginEnd(const std::stop_token& stop);

    // ---- socket events ----
    void onSocketOpen();
    void onSocketError(const std::string& error);
    void onSocketClose(int closeCode);
    void DispatchMessageQueue(const std::shared_ptr<VantSocket>& socket);
    void dispatchThreadBody(const std::stop_token& stop);

    // ---- login stages (dispatch thread) ----
    void Connect300to310(std::span<const std::uint8_t> buffer);
    void Connect310to400(std::span<const std::uint8_t> buffer);
    void completeAcceptedLogin();

    // ---- traffic ----
    void VantSender(const std::stop_token& stop);
    void runSender(const std::stop_token& stop);
    void answerKeepAlive();
    void handleFeedback(const wire::SubscriptionFeedback& feedback);
    void handleChannelMessage(wire::ChannelMessage message);
    void enterSendFailure(const VantSendError& error);
    void reportConnectionLost();

    // ---- helpers ----
    // Ends the login with `code` unless it ended before; true when this call ended it.
    bool endLogin(std::int32_t code);
    bool endLoginLocked(std::int32_t code);
    // Reports a login stage unless the login has ended.
    bool reportStage(std::int32_t state);
    void stopDispatchAndSender();
    void requestThreadStops();
    void socketEnded();
    void deliver(std::function<void()> report);
    std::shared_ptr<CloudGame> owner() const;
    bool connectionDisposed() const;
    std::shared_ptr<VantSocket> socket() const;
    void closeSocket();
    platform::BackgroundThread startThread(const char* name,
                                           void (_Vant_::*body)(const std::stop_token&));
    static platform::BackgroundThread makeThread(const char* name, std::shared_ptr<_Vant_> self,
                                                 void (_Vant_::*body)(const std::stop_token&));
    // The four thread fields, moved out under threadsLock_ (to be joined outside it).
    std::vector<platform::BackgroundThread> takeThreads();

    // ---- fields, in their documented order ----
    const std::vector<std::uint8_t> preData;  // the preamble of built packets
    std::mutex lockWriteStream;               // serialises keep-alive answers; alone
    std::atomic<std::int64_t> tickConnected{0};
    const std::weak_ptr<CloudGame> game;
    std::atomic<std::int32_t> vantSrv{0};
    std::string vantHostName;  // guarded by sessionLock_
    std::atomic<bool> vantFound_{false};
    std::atomic<std::int32_t> delayMilliseconds{0};
    platform::BackgroundThread threadRadar;                 // never started
    platform::BackgroundThread DispatchMessageQueueThread;  // guarded by threadsLock_
    platform::BackgroundThread SendMessageQueueThread;      // guarded by threadsLock_
    std::int32_t radarSpeed = 0;                            // not used
    std::mutex lockDelayDetectionRadar;                     // not used
    std::shared_ptr<VantSocket> vantConn;                   // guarded by connLock_
    std::atomic<std::int32_t> vantState{0};
    std::atomic<std::int32_t> vantLoginDeniedCode{0};
    platform::BackgroundThread VantKernelThread;  // guarded by threadsLock_
    std::atomic<std::uint32_t> poid{0};
    std::atomic<std::int32_t> poidErr{0};
    std::mutex sendQueueLock_;                       // guards the send queue and its flags; alone
    std::deque<_SendDataParams_> SendDataQueue;      // created (opened) at login completion
    platform::AutoResetEvent eventWaitHandleSender;  // wakes the sender
    std::atomic<std::int32_t> playerStatus{-1};
    mutable std::mutex sessionLock_;  // guards the session texts below and vantHostName; alone
    std::string srv, ssn;
    std::string ak1, ak2, ak3, ak4;
    std::string ak3f, ak4f;
    std::string ak4oct;
    std::string nickname_;
    std::atomic<std::int32_t> loginCompletion{0};
    std::atomic<std::int32_t> completionCode{-1};
    std::atomic<std::int32_t> socketErrorCode{0};
    std::atomic<std::int64_t> tickLastDispatcher{0};
    mutable std::mutex sendBufferLock_;  // guards bBGSendBuffer and sendBuffer; alone
    std::array<std::uint8_t, wire::kAssemblyBufferSize> bBGSendBuffer{};
    std::string saveVantHashKey;  // empty; not used
    std::vector<std::uint8_t> sendBuffer;

    // ---- the client's own bookkeeping ----
    const Dependencies dependencies_;
    mutable std::mutex connLock_;  // guards vantConn and closeRequested_; alone
    bool closeRequested_ = false;
    std::mutex threadsLock_;   // guards the thread fields; after loginLock_
    std::mutex loginLock_;     // serialises the end of the login; first in the order
    bool loginEnded_ = false;  // guarded by loginLock_
    platform::ManualResetEvent loginEndedEvent_;
    bool sendQueueOpen_ = false;         // guarded by sendQueueLock_
    bool senderRunning_ = false;         // guarded by sendQueueLock_
    bool drainThenClose_ = false;        // guarded by sendQueueLock_: the sender closes the socket
    std::atomic<bool> disposed_{false};  // the connection's Dispose reached us
    std::atomic<bool> dispatchStopped_{false};  // received messages are dropped
    std::atomic<bool> socketEnded_{false};      // error or close: only a verdict is still read
    std::atomic<bool> completionReported_{false};
    std::atomic<bool> connectionLostReported_{false};
    std::atomic<int> runningThreads_{0};
};

}  // namespace cloud
