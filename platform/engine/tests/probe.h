#pragma once
// Test components that write what the engine did to them into a shared trace.

#include <string>
#include <vector>

#include "platform/engine/engine.h"

namespace platform::engine::testing {

using Trace = std::vector<std::string>;

// Records every hook as "<label>:<hook>".
class Probe : public Component {
  public:
    Probe(Trace& trace, std::string label) : trace_(&trace), label_(std::move(label)) {}

    int updates = 0;
    int fixedUpdates = 0;

  protected:
    void onCreate() override { record("create"); }
    void onStart() override { record("start"); }
    void onUpdate() override {
        ++updates;
        record("update");
    }
    void onFixedUpdate() override {
        ++fixedUpdates;
        record("fixed");
    }
    void onApplicationPause(bool paused) override { record(paused ? "pause" : "resume"); }
    void onApplicationQuit() override { record("quit"); }
    void onDestroy() override { record("destroy"); }

    void record(const std::string& hook) { trace_->push_back(label_ + ":" + hook); }

  private:
    Trace* trace_;
    std::string label_;
};

// Only the hooks named in `only` are recorded (keeps traces short).
inline Trace only(const Trace& trace, const std::string& hook) {
    Trace kept;
    for (const auto& line : trace) {
        if (line.size() > hook.size() &&
            line.compare(line.size() - hook.size(), hook.size(), hook) == 0 &&
            line[line.size() - hook.size() - 1] == ':') {
            kept.push_back(line);
        }
    }
    return kept;
}

}  // namespace platform::engine::testing
