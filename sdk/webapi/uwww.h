#pragma once
// _UWWW_: the web API's configuration (domain and scheme) and its current pump. Without
// a pump the HTTP layer is in direct mode (each calling thread does its own exchange);
// with one it is in pump mode (requests start on the game thread's fixed step). The SDK
// switches to pump mode and never back.
//
// Any thread may call every method unless said.

#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

namespace cloud {

class _uwpHandle_;

class _UWWW_ {
  public:
    // Created on first use (thread-safe); lives for the whole process.
    static _UWWW_& instance();

    // The one entry "Content-Type" -> "application/x-www-form-urlencoded": the content
    // type of every POST.
    static const std::map<std::string, std::string>& _PostHeader();

    // The web API's host name (what stands between the scheme and the path); "" at
    // start.
    std::string setwebapidomain() const;
    void setwebapidomain(std::string domain);
    // True for "https://" (the start value), false for "http://".
    bool setwebapidhttps() const;
    void setwebapidhttps(bool https);
    // The scheme and the domain: "https://" + domain (or "http://").
    std::string schemeAndDomain() const;

    // The current pump; absent in direct mode.
    std::shared_ptr<_uwpHandle_> uwpHandle() const;
    // Makes `handle` the current pump. The SDK never stores an absent one; tests do, to
    // start again from direct mode.
    void uwpHandle(std::shared_ptr<_uwpHandle_> handle);

    // The fallbacks' switch to pump mode: when there is no pump yet, creates one, waits
    // until its engine object exists (its creation posted to the game thread when called
    // elsewhere) and installs it; concurrent callers share one creation. True when the
    // layer is in pump mode afterwards; false (staying in direct mode) when no engine
    // could host a pump or `stop` stopped the wait.
    bool ensurePump(const std::stop_token& stop = {});
    // Creates a fresh pump and makes it current even when one exists (the earlier one
    // stays alive and idle); waits for its object as above. Same result.
    bool installNewPump(const std::stop_token& stop = {});

  private:
    _UWWW_() = default;
    bool createAndInstall(const std::shared_ptr<_uwpHandle_>& handle, const std::stop_token& stop);

    // Guards pendingPump_: one creation shared by concurrent ensurePump callers. Taken
    // before lock_; never held while waiting for the game thread.
    std::mutex pumpCreationLock_;
    std::shared_ptr<_uwpHandle_> pendingPump_;

    mutable std::mutex lock_;  // guards the three below; a leaf lock
    std::string webapidomain_;
    bool webapidhttps_ = true;
    std::shared_ptr<_uwpHandle_> uwww_;
};

}  // namespace cloud
