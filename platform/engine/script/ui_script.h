#pragma once
// UI scripts: what a player does, written down one action per line, run against a live
// engine turn by turn. Taps and typing go through the UI's real input queue and
// hit-testing, so an overlay over a button takes the tap as it would take a finger.
// The language is in README.md beside this file.
//
// How this file is organised: the parsed script (UiScript, its errors), what the
// program running it lends it (UiScriptHost), and the runner.
//
// Game thread: everything here (the runner is a routine of the engine).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/routine.h"

namespace platform::engine {
class Engine;
}

namespace platform::engine::script {

// "<script>:<line>: <problem>" for a script that cannot be read or parsed.
class UiScriptError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One action of a script, as written.
struct ScriptLine {
    int number = 0;                      // from 1
    std::string verb;                    // "tap", "wait-shown", ...
    std::vector<std::string> arguments;  // quotes removed
    std::string text;                    // the line as written, without its comment
};

class UiScript {
  public:
    // Reads every line and checks each action's verb, argument count, numbers, key names
    // and patterns before anything runs. Throws UiScriptError naming `name` and the line.
    static UiScript parse(std::string_view text, std::string name);
    // parse() of the file's content; the error names the file.
    static UiScript load(const std::filesystem::path& file);

    const std::string& name() const { return name_; }
    const std::vector<ScriptLine>& lines() const { return lines_; }

  private:
    std::string name_;
    std::vector<ScriptLine> lines_;
};

// What the program running a script lends it.
struct UiScriptHost {
    // Where "print" and "echo" write their lines; null: nowhere.
    std::ostream* out = nullptr;
    // Saves the current frame as a PNG file at the path; false when it could not. Empty:
    // "screenshot" fails.
    std::function<bool(const std::string& path)> screenshot;
};

// Runs a script from its first line on the engine: each action starts in the routine
// phase of a turn; what it queued (a tap, typed text) is handled in the next turn's
// input phase. Waits (and taps and typing, which wait for their target) give up after
// their time-out in real (unscaled) seconds of the engine.
class UiScriptRunner {
  public:
    static constexpr double kDefaultTimeoutSeconds = 10;

    // Starts at once. The engine must have a UI system (ui::UiSystem::install) and
    // outlive the runner.
    UiScriptRunner(Engine& engine, UiScript script, UiScriptHost host);
    // Stops the script where it stands.
    ~UiScriptRunner();
    UiScriptRunner(const UiScriptRunner&) = delete;
    UiScriptRunner& operator=(const UiScriptRunner&) = delete;

    bool finished() const { return state_->finished; }  // every line ran
    bool failed() const { return !state_->failure.empty(); }
    bool done() const { return finished() || failed(); }
    // "<script>:<line>: <action as written>: <problem>", for a failed script.
    const std::string& failure() const { return state_->failure; }

  private:
    struct State {
        bool finished = false;
        std::string failure;
    };
    static Routine run(Engine& engine, UiScript script, UiScriptHost host,
                       std::shared_ptr<State> state);

    Engine& engine_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    RoutineHandle routine_;
};

}  // namespace platform::engine::script
