#pragma once
// _APIERR_: the full description of the most recent failure of a web API call, kept
// for the application's diagnostics. The calls write it; nothing in the SDK reads it.
// It never holds a query string or a form body, so no password or key reaches it.

#include <mutex>
#include <string>

namespace cloud {

class _APIERR_ {
  public:
    // Created on first use (thread-safe); lives for the whole process.
    static _APIERR_& instance();

    // Any thread. "" until the first failure.
    std::string Message() const;
    void setMessage(std::string message);

  private:
    _APIERR_() = default;

    mutable std::mutex lock_;  // guards message_; a leaf lock
    std::string message_;
};

}  // namespace cloud
