/*
 * Turns the text of a UI script into checked lines, then performs them one by one as a routine of
 * the engine. Parsing strips a line's comment, splits the rest into words and checks them against
 * a table of verbs, so a mistake is reported before the first action runs. At run time each line
 * becomes an action object, polled once a turn until it is done, fails or times out. The actions
 * share a context kept by the routine, through which one line can change the default time-out of
 * later ones.
 */
#include "platform/engine/script/ui_script.h"

// How this file is organised: the tokenizer and the table of verbs with their argument
// rules; the actions, one small state machine each, polled once a turn; then the parse
// and the runner's routine.

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>

#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/ui/input_field.h"
#include "platform/engine/ui/object_path.h"
#include "platform/engine/ui/text.h"
#include "platform/engine/ui/ui_rect.h"
#include "platform/engine/ui/ui_system.h"

namespace platform::engine::script {
namespace {

// ---- reading a line ----

// Words split at spaces and tabs; a word in double quotes may hold spaces, \" and \\.
// nullopt with `problem` set for an unclosed quote.
std::optional<std::vector<std::string>> tokenize(std::string_view line, std::string& problem) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        // A quote opens a quoted text only where a word begins: a"b stays one word with its quote,
        // while "a"b gives the two words a and b. A pair of quotes with nothing between them still
        // adds an empty word.
        std::string word;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                const char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) {
                    word.push_back(line[i++]);
                } else {
                    word.push_back(c);
                }
            }
            if (!closed) {
                problem = "a quoted text is not closed";
                return std::nullopt;
            }
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
                word.push_back(line[i++]);
            }
        }
        words.push_back(std::move(word));
    }
    return words;
}

// The line without a comment: "#" at its start or after a space, outside quotes.
std::string_view withoutComment(std::string_view line) {
    // In echo a#b the # stays, since no space precedes it. In echo a #b the result is "echo a ",
    // whose last space is left for trimmed().
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Skipping the character after a backslash keeps an escaped quote from ending the quoted
        // part, and an escaped backslash from escaping the quote behind it.
        if (quoted && c == '\\' && i + 1 < line.size()) {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
            return line.substr(0, i);
        }
    }
    return line;
}

// A carriage return is dropped at the end only, where Windows line ends leave it once the text was
// split at '\n'.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// Takes the whole word as a finite number of at least 0. "2.5" gives 2.5; "5s" fails because
// reading stops before the s, and "inf" or "nan", which from_chars accepts, fail the isfinite
// test.
std::optional<double> secondsOf(const std::string& word) {
    double value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size() || !std::isfinite(value) ||
        value < 0) {
        return std::nullopt;
    }
    return value;
}

const std::map<std::string, ui::Key>& keyNames() {
    static const std::map<std::string, ui::Key> names = {
        {"backspace", ui::Key::backspace}, {"delete", ui::Key::del}, {"enter", ui::Key::enter},
        {"escape", ui::Key::escape},       {"tab", ui::Key::tab},    {"left", ui::Key::left},
        {"right", ui::Key::right},         {"up", ui::Key::up},      {"down", ui::Key::down},
        {"home", ui::Key::home},           {"end", ui::Key::end},
    };
    return names;
}

// What a verb takes: at least `least` and at most `most` arguments (-1: any number);
// `seconds` is the index of an optional time-out (-1: none), `number` the index of a
// required number of seconds.
struct VerbRule {
    int least;
    int most;
    int seconds;
    int number;
    const char* usage;
};

// checkArguments() enforces these counts and positions, and makeAction() indexes the arguments on
// the strength of them, so the two must change together. type has no time-out argument because
// every word after the path is text: in type Name 5 the 5 is typed.
const std::map<std::string, VerbRule>& verbRules() {
    static const std::map<std::string, VerbRule> rules = {
        {"tap", {1, 2, 1, -1, "tap PATH [SECONDS]"}},
        {"type", {2, -1, -1, -1, "type PATH TEXT"}},
        {"key", {1, 1, -1, -1, "key NAME"}},
        {"wait-shown", {1, 2, 1, -1, "wait-shown PATH [SECONDS]"}},
        {"wait-hidden", {1, 2, 1, -1, "wait-hidden PATH [SECONDS]"}},
        {"wait-text", {2, 3, 2, -1, "wait-text PATH PATTERN [SECONDS]"}},
        {"sleep", {1, 1, -1, 0, "sleep SECONDS"}},
        {"timeout", {1, 1, -1, 0, "timeout SECONDS"}},
        {"screenshot", {1, 1, -1, -1, "screenshot FILE"}},
        {"print", {1, 1, -1, -1, "print PATH"}},
        {"echo", {0, -1, -1, -1, "echo TEXT"}},
    };
    return rules;
}

// Puts one space between words, so unquoted runs of spaces shrink to one. Quoting the whole text
// keeps them.
std::string joined(const std::vector<std::string>& words, std::size_t from) {
    std::string text;
    for (std::size_t i = from; i < words.size(); ++i) {
        text += (i > from ? " " : "") + words[i];
    }
    return text;
}

// ---- looking at objects ----

bool isShown(const GameObject* object) {
    // A missing object counts as not shown, which lets wait-hidden end when its path finds
    // nothing.
    return object != nullptr && object->activeInHierarchy();
}

bool isAncestorOf(const GameObject& ancestor, const GameObject* object) {
    for (; object != nullptr; object = object->parent()) {
        if (object == &ancestor) {
            return true;
        }
    }
    return false;
}

// The text a player reads on the object: its Text, else an input field's display (a
// password shows as '*', never as typed).
std::optional<std::string> shownTextOf(const GameObject& object) {
    if (const auto* text = object.getComponent<ui::Text>()) {
        return text->plainText();
    }
    if (const auto* field = object.getComponent<ui::InputField>()) {
        if (const ui::Text* display = field->textComponent.get()) {
            return display->plainText();
        }
    }
    return std::nullopt;
}

// ---- the actions ----

enum class Progress { pending, done, failed };

// The default time-out is a reference to the routine's own variable, so that a timeout line
// changes the value later lines see.
struct Context {
    Engine& engine;
    ui::UiSystem& ui;
    const UiScriptHost& host;
    double& defaultTimeout;
};

class Action {
  public:
    virtual ~Action() = default;
    // Called once a turn from the action's first turn until it is done or failed;
    // `problem` says why when it failed, or what it is waiting for while pending.
    virtual Progress poll(Context& context, std::string& problem) = 0;
    // The seconds after which a pending action fails; nullopt: it is never timed out.
    virtual std::optional<double> timeout(const Context& context) const {
        // A time-out written on the line wins, even 0. The default is read from the context at
        // each check, so it is the one set by the last timeout line before this action.
        return explicit_ ? explicit_ : std::optional<double>(context.defaultTimeout);
    }

  protected:
    std::optional<double> explicit_;
};

// Taps (or types into) a target once it is shown and nothing covers its centre.
class TapAction : public Action {
  public:
    TapAction(std::string path, std::optional<std::string> typed, std::optional<double> seconds)
        : path_(std::move(path)), typed_(std::move(typed)) {
        explicit_ = seconds;
    }

    Progress poll(Context& context, std::string& problem) override {
        switch (step_) {
            case Step::waitForTarget: {
                // The path is looked up again in each poll, so the target may be created, shown or
                // uncovered while the action waits. The pending returns below leave in problem
                // what the time-out message will quote.
                GameObject* target = ui::findObjectByPath(context.engine, path_);
                if (target == nullptr) {
                    problem = ui::missingPartOf(context.engine, path_);
                    return Progress::pending;
                }
                if (!isShown(target)) {
                    problem = fmt::format("'{}' is not shown", path_);
                    return Progress::pending;
                }
                const ui::Vec2 centre = ui::canvasRectOf(*target).center();
                const GameObject* hit = context.ui.objectAt(centre);
                if (hit == nullptr) {
                    problem = fmt::format("nothing at the centre of '{}' takes a tap", path_);
                    return Progress::pending;
                }
                // Both directions count as a hit on the target: a tap on a button may land on its
                // label, a child, and a tap aimed at the label may be taken by the button that
                // holds it. Any other object, such as an overlay, is in the way.
                if (!isAncestorOf(*target, hit) && !isAncestorOf(*hit, target)) {
                    problem = fmt::format("'{}' is covered by '{}'", path_, hit->name());
                    return Progress::pending;
                }
                target_ = target;
                // Press and release are queued together at the same point, to be handled in the
                // next turn's input phase. A tap queued in turn 1 makes the action done in turn 2;
                // for type the text is queued in turn 2 and the action is done in turn 3.
                context.ui.push(ui::InputEvent::pointerDown(centre));
                context.ui.push(ui::InputEvent::pointerUp(centre));
                step_ = typed_ ? Step::typeText : Step::settle;
                return Progress::pending;
            }
            case Step::typeText:
                // By now the tap was handled. Without this check the text would go to whatever
                // else holds the focus. The comparison is with the object tapped, not with a new
                // look-up of the path.
                if (context.ui.selected() != target_.get()) {
                    problem = fmt::format("'{}' did not take the focus", path_);
                    return Progress::failed;
                }
                context.ui.push(ui::InputEvent::typed(*typed_));
                step_ = Step::settle;
                return Progress::pending;
            case Step::settle:
                return Progress::done;
        }
        return Progress::done;
    }

  private:
    enum class Step { waitForTarget, typeText, settle };
    std::string path_;
    std::optional<std::string> typed_;
    Step step_ = Step::waitForTarget;
    Ref<GameObject> target_;
};

class KeyAction : public Action {
  public:
    explicit KeyAction(ui::Key key) : key_(key) {}
    Progress poll(Context& context, std::string&) override {
        // The key is queued in the first poll and the action ends in the second, so the next line
        // sees the key's effect.
        if (sent_) {
            return Progress::done;
        }
        context.ui.push(ui::InputEvent::keyDown(key_));
        sent_ = true;
        return Progress::pending;
    }

  private:
    ui::Key key_;
    bool sent_ = false;
};

class WaitAction : public Action {
  public:
    enum class Until { shown, hidden, textMatches };

    WaitAction(Until until, std::string path, std::string pattern, std::optional<double> seconds)
        : until_(until), path_(std::move(path)), pattern_(std::move(pattern)) {
        explicit_ = seconds;
        if (until_ == Until::textMatches) {
            // Compiled once, as poll() may run for many turns. std::regex throws on a malformed
            // pattern, but checkArguments() has already compiled this one with the same flags.
            regex_ = std::regex(pattern_, std::regex::ECMAScript);
        }
    }

    Progress poll(Context& context, std::string& problem) override {
        GameObject* object = ui::findObjectByPath(context.engine, path_);
        switch (until_) {
            case Until::shown:
                if (isShown(object)) {
                    return Progress::done;
                }
                problem = object == nullptr ? ui::missingPartOf(context.engine, path_)
                                            : fmt::format("'{}' is hidden", path_);
                return Progress::pending;
            case Until::hidden:
                if (!isShown(object)) {
                    return Progress::done;
                }
                problem = fmt::format("'{}' is shown", path_);
                return Progress::pending;
            case Until::textMatches: {
                if (object == nullptr) {
                    problem = ui::missingPartOf(context.engine, path_);
                    return Progress::pending;
                }
                const auto text = shownTextOf(*object);
                // An object without text fails at once, unlike a missing object, which may still
                // appear.
                if (!text) {
                    problem = fmt::format("'{}' shows no text", path_);
                    return Progress::failed;
                }
                // A search, not a full match: the pattern 5 is found in "15 coins". Only ^ and $
                // bind a pattern to the whole text.
                if (std::regex_search(*text, regex_)) {
                    return Progress::done;
                }
                problem =
                    fmt::format("'{}' reads \"{}\", not matching \"{}\"", path_, *text, pattern_);
                return Progress::pending;
            }
        }
        return Progress::done;
    }

  private:
    Until until_;
    std::string path_;
    std::string pattern_;
    std::regex regex_;
};

class SleepAction : public Action {
  public:
    explicit SleepAction(double seconds) : seconds_(seconds) {}
    Progress poll(Context& context, std::string&) override {
        // Unscaled time keeps a sleep running when game time is slowed or stopped. The clock
        // starts at the first poll: sleep 0 is done in that same turn, and sleep 2 begun at 10.0
        // ends in the first turn at or after 12.0.
        const double now = context.engine.time().unscaledTime();
        if (!started_) {
            started_ = now;
        }
        return now - *started_ >= seconds_ ? Progress::done : Progress::pending;
    }
    // Without this a sleep longer than the default time-out would be failed before it ended.
    std::optional<double> timeout(const Context&) const override { return std::nullopt; }

  private:
    double seconds_;
    std::optional<double> started_;
};

// Actions that finish in the turn they start.
class InstantAction : public Action {
  public:
    explicit InstantAction(std::function<bool(Context&, std::string&)> work)
        : work_(std::move(work)) {}
    Progress poll(Context& context, std::string& problem) override {
        return work_(context, problem) ? Progress::done : Progress::failed;
    }

  private:
    std::function<bool(Context&, std::string&)> work_;
};

void writeLine(const UiScriptHost& host, const std::string& line) {
    if (host.out != nullptr) {
        *host.out << line << '\n';
        host.out->flush();
    }
}

// Arguments were checked by the parse.
std::unique_ptr<Action> makeAction(const ScriptLine& line) {
    const auto& a = line.arguments;
    auto seconds = [&](std::size_t index) -> std::optional<double> {
        return index < a.size() ? secondsOf(a[index]) : std::nullopt;
    };
    const std::string& verb = line.verb;
    if (verb == "tap") {
        return std::make_unique<TapAction>(a[0], std::nullopt, seconds(1));
    }
    if (verb == "type") {
        return std::make_unique<TapAction>(a[0], joined(a, 1), std::nullopt);
    }
    if (verb == "key") {
        return std::make_unique<KeyAction>(keyNames().at(a[0]));
    }
    if (verb == "wait-shown" || verb == "wait-hidden") {
        return std::make_unique<WaitAction>(
            verb == "wait-shown" ? WaitAction::Until::shown : WaitAction::Until::hidden, a[0], "",
            seconds(1));
    }
    if (verb == "wait-text") {
        return std::make_unique<WaitAction>(WaitAction::Until::textMatches, a[0], a[1], seconds(2));
    }
    if (verb == "sleep") {
        return std::make_unique<SleepAction>(*secondsOf(a[0]));
    }
    if (verb == "timeout") {
        const double value = *secondsOf(a[0]);
        return std::make_unique<InstantAction>([value](Context& context, std::string&) {
            context.defaultTimeout = value;
            return true;
        });
    }
    if (verb == "screenshot") {
        const std::string file = a[0];
        return std::make_unique<InstantAction>([file](Context& context, std::string& problem) {
            // Calling an empty std::function would throw std::bad_function_call, so a host without
            // screenshots is turned into a failed line instead.
            if (!context.host.screenshot) {
                problem = "this program takes no screenshots";
                return false;
            }
            if (!context.host.screenshot(file)) {
                problem = fmt::format("'{}' could not be saved", file);
                return false;
            }
            writeLine(context.host, "screenshot: " + file);
            return true;
        });
    }
    if (verb == "print") {
        const std::string path = a[0];
        return std::make_unique<InstantAction>([path](Context& context, std::string& problem) {
            GameObject* object = ui::findObjectByPath(context.engine, path);
            if (object == nullptr) {
                problem = ui::missingPartOf(context.engine, path);
                return false;
            }
            const auto text = shownTextOf(*object);
            if (!text) {
                problem = fmt::format("'{}' shows no text", path);
                return false;
            }
            writeLine(context.host, path + ": " + *text);
            return true;
        });
    }
    // echo
    const std::string text = joined(a, 0);
    // Reached by every verb without a branch above. A verb added to verbRules() needs its own
    // branch, or its line would be echoed.
    return std::make_unique<InstantAction>([text](Context& context, std::string&) {
        writeLine(context.host, text);
        return true;
    });
}

// Returns the complaint, or an empty string when the line is in order. The count is checked before
// the values, because the later checks index the arguments and the count proves those indexes
// exist.
std::string checkArguments(const ScriptLine& line) {
    const auto rule = verbRules().find(line.verb);
    if (rule == verbRules().end()) {
        return fmt::format("unknown action '{}'", line.verb);
    }
    const VerbRule& r = rule->second;
    const int count = static_cast<int>(line.arguments.size());
    if (count < r.least || (r.most >= 0 && count > r.most)) {
        return fmt::format("expected: {}", r.usage);
    }
    // An index of -1 means the verb has no such argument, and an optional time-out left out has an
    // index not below count; both are skipped. In tap A x, index 1 is x and the line is refused.
    for (int index : {r.seconds, r.number}) {
        if (index >= 0 && index < count && !secondsOf(line.arguments[index])) {
            return fmt::format("'{}' is not a number of seconds (expected: {})",
                               line.arguments[index], r.usage);
        }
    }
    if (line.verb == "key" && !keyNames().contains(line.arguments[0])) {
        std::string names;
        for (const auto& [name, key] : keyNames()) {
            names += (names.empty() ? "" : ", ") + name;
        }
        return fmt::format("unknown key '{}' (keys: {})", line.arguments[0], names);
    }
    if (line.verb == "wait-text") {
        try {
            // Compiled only to see whether it throws; WaitAction compiles the pattern again for
            // its own use.
            std::regex(line.arguments[1], std::regex::ECMAScript);
        } catch (const std::regex_error&) {
            return fmt::format("'{}' is not a pattern", line.arguments[1]);
        }
    }
    return {};
}

}  // namespace

UiScript UiScript::parse(std::string_view text, std::string name) {
    UiScript script;
    script.name_ = std::move(name);
    int number = 0;
    while (!text.empty() || number == 0) {
        ++number;
        const std::size_t end = text.find('\n');
        const std::string_view raw = text.substr(0, end);
        // A last line without '\n' gives npos, and the rest is consumed. Adding 1 to npos would
        // wrap to 0, and the loop would not end.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const std::string_view written = trimmed(withoutComment(raw));
        std::string problem;
        auto words = tokenize(written, problem);
        if (!words) {
            throw UiScriptError(fmt::format("{}:{}: {}", script.name_, number, problem));
        }
        // Blank and comment lines are left out but have been counted, so number matches the line
        // in the file.
        if (words->empty()) {
            continue;
        }
        ScriptLine line;
        line.number = number;
        line.verb = words->front();
        line.arguments.assign(words->begin() + 1, words->end());
        line.text = std::string(written);
        if (const std::string wrong = checkArguments(line); !wrong.empty()) {
            throw UiScriptError(fmt::format("{}:{}: {}", script.name_, number, wrong));
        }
        script.lines_.push_back(std::move(line));
    }
    return script;
}

UiScript UiScript::load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw UiScriptError(fmt::format("{}: cannot be read", file.string()));
    }
    // The extra parentheses keep this from being read as the declaration of a function.
    const std::string content((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    return parse(content, file.string());
}

UiScriptRunner::UiScriptRunner(Engine& engine, UiScript script, UiScriptHost host)
    : engine_(engine) {
    // The routine gets the script and host by value and a share of the state, because its frame
    // must hold what it uses between turns and refers to nothing inside the runner. Only the
    // engine is passed by reference.
    routine_ = engine_.startRoutine(run(engine_, std::move(script), std::move(host), state_));
}

UiScriptRunner::~UiScriptRunner() {
    // Without this the script would go on sending input to the engine after its runner is gone.
    engine_.stopRoutine(routine_);
}

Routine UiScriptRunner::run(Engine& engine, UiScript script, UiScriptHost host,
                            std::shared_ptr<State> state) {
    double defaultTimeout = kDefaultTimeoutSeconds;
    Context context{engine, ui::UiSystem::install(engine), host, defaultTimeout};
    for (const ScriptLine& line : script.lines()) {
        const std::unique_ptr<Action> action = makeAction(line);
        const double began = engine.time().unscaledTime();
        while (true) {
            std::string problem;
            // The action is polled before its time-out is checked, so one that succeeds in a late
            // turn still counts as done. On done no turn is awaited: two echo lines in a row write
            // in the same turn.
            const Progress progress = action->poll(context, problem);
            if (progress == Progress::done) {
                break;
            }
            const std::string where =
                fmt::format("{}:{}: {}", script.name(), line.number, line.text);
            if (progress == Progress::failed) {
                state->failure = fmt::format("{}: {}", where, problem);
                co_return;
            }
            const auto limit = action->timeout(context);
            // The time counts from the start of this line, not of the script. The limit must be
            // exceeded: with 10 s, a poll at exactly 10.0 still waits.
            if (limit && engine.time().unscaledTime() - began > *limit) {
                state->failure = fmt::format("{}: timed out after {} s ({})", where, *limit,
                                             problem.empty() ? "still in progress" : problem);
                co_return;
            }
            co_await nextTurn();
        }
    }
    // Reached only when no line failed, as both failures above return early. A script without
    // actions finishes the first time the routine runs.
    state->finished = true;
}

}  // namespace platform::engine::script
