#pragma once
// _uwpHandle_: one pump of the web API's pump mode. Creating it creates a hidden
// engine object "@tovrinwebplayerkernel" with a new _QelUWP_; storing it in
// _UWWW_::uwpHandle makes it the current pump, which switches the HTTP layer to pump
// mode.
//
// The engine makes objects only on the game thread. A handle created there gets its
// object at once. A handle created on another thread posts the creation to the live
// engine's game thread and returns at once: its requests wait (looking every 100 ms)
// until the creation has run, and fail once it can no longer run (no engine, the
// engine stopped or is quitting). _UWWW_::ensurePump and installNewPump wait for the
// creation before they install a handle.

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "sdk/webapi/detail/pump_state.h"

namespace cloud {

class _QelUWP_;

namespace detail {
// What one pumped request gave: the reply body, or absent with the reason.
struct PumpReply {
    std::optional<std::string> response;
    std::string error;
};
}  // namespace detail

class _uwpHandle_ {
  public:
    _uwpHandle_();
    // The same with the transport that starts the pump's requests (tests).
    explicit _uwpHandle_(std::shared_ptr<detail::PumpTransport> transport);
    _uwpHandle_(const _uwpHandle_&) = delete;
    _uwpHandle_& operator=(const _uwpHandle_&) = delete;

    // Game thread: the pump component, or nullptr before its creation and once the
    // engine destroyed it.
    _QelUWP_* tovrinuwp() const;

    // The blocking request through the pump, on a worker thread: a GET of `url`, or a
    // POST of `postData` (the UTF-8 form body) when present. The reply body, or absent
    // when the request failed. An empty URL gives absent at once without queueing.
    std::optional<std::string> wwwRequestBytes(const std::string& url);
    std::optional<std::string> wwwRequestBytes(const std::string& url,
                                               const std::optional<std::string>& postData);
    // The same; `stop` (when asked) releases the caller early with absent. Refused
    // (absent at once) on the game thread, where the wait could never end.
    std::optional<std::string> __wwwRequestBytes(const std::string& url,
                                                 const std::optional<std::string>& postData,
                                                 const std::stop_token& stop = {});
    // What __wwwRequestBytes does, with the failure's reason kept.
    detail::PumpReply request(const std::string& url, const std::optional<std::string>& postData,
                              const std::stop_token& stop = {});

    // Game thread: creates the object now unless its creation already began.
    void createOnGameThread();
    // Any thread but the game thread: waits until the pump exists (true), or can never
    // run (false), or `stop` stops (false).
    bool waitUntilCreated(const std::stop_token& stop = {});
    // Any thread: false once the pump can no longer run.
    bool alive() const { return !state_->dead(); }

  private:
    std::shared_ptr<detail::PumpState> state_;
};

}  // namespace cloud
