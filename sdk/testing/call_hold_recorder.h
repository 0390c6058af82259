#pragma once
// Records how long each account and item call was held to its minimum duration (0 for a
// call whose web call took long enough) while the recorder lives. One at a time per
// process; any thread may read it.

#include <chrono>
#include <memory>
#include <vector>

namespace cloud::testing {

class CallHoldRecorder {
  public:
    CallHoldRecorder();
    ~CallHoldRecorder();  // stops recording
    CallHoldRecorder(const CallHoldRecorder&) = delete;
    CallHoldRecorder& operator=(const CallHoldRecorder&) = delete;

    // The holds so far, in the order the calls decided them.
    std::vector<std::chrono::milliseconds> holds() const;

  private:
    struct Record;
    // Shared with the observer: a call that copied it just before the recorder went
    // still writes somewhere valid.
    std::shared_ptr<Record> record_;
};

}  // namespace cloud::testing
