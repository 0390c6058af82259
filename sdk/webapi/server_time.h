#pragma once
// The latest server time any web API reply reported (the `systime` of its `server`
// element), kept as the text received, without parsing.

#include <mutex>
#include <optional>
#include <string>

namespace cloud {

class _ServerTimeStore {
  public:
    // Any thread. Absent before the first reply, and after a `server` element without
    // `systime`.
    std::optional<std::string> ServerTime() const;
    void setServerTime(std::optional<std::string> value);

  private:
    mutable std::mutex lock_;  // guards serverTime_; a leaf lock
    std::optional<std::string> serverTime_;
};

class _ServerTime_ {
  public:
    _ServerTime_() = delete;
    // Created on first use (thread-safe); lives for the whole process.
    static _ServerTimeStore& instance();
};

}  // namespace cloud
