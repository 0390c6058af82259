// UI scripts on a headless engine: a session played through a small form, a tap that
// waits until an overlay is gone, time-outs and script errors that name the line.

#include "platform/engine/script/ui_script.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/engine/ui/input_field.h"
#include "platform/engine/ui/tests/ui_fixture.h"
#include "platform/engine/ui/text.h"

namespace platform::engine::script {
namespace {

using ui::testing::UiTest;

// A form: an account field, a password field, a button that shows a notice half a
// second after its tap, and an overlay the test can lay over everything.
class Scripts : public UiTest {
  protected:
    // Builds the form afresh for each test, with the notice and the overlay hidden. The login
    // handler captures the fixture and reads its notice pointer only at a tap, so it may be
    // attached before the notice exists.
    void SetUp() override {
        GameObject& root = canvas();
        account = &field(root, "Account", {400, 400}, ui::ContentType::standard);
        password = &field(root, "Password", {400, 320}, ui::ContentType::password);
        ui::Button& login = button(root, "Login", {400, 200}, {200, 60}, clicks);
        login.onClick
            .attach([this] {
                // The lambda captures nothing and takes the notice as a parameter. Parameters live
                // in the coroutine frame, whereas captures would die with the temporary lambda
                // before the half second is over.
                engine().startRoutine([](GameObject& notice) -> Routine {
                    co_await waitSeconds(0.5);
                    notice.setActive(true);
                }(*notice));
            })
            .release();
        notice = &element(root, "Notice", {400, 100}, {300, 60});
        notice->addComponent<ui::Text>().setText("登入成功");
        notice->setActive(false);
        // Centred at 400, 300 with a size of 800 by 600, it spans 0 to 800 and 0 to 600 and so
        // lies over the whole form.
        overlay = &element(root, "Overlay", {400, 300}, {800, 600});
        overlay->addComponent<ui::Image>();
        overlay->setActive(false);
    }

    ui::InputField& field(GameObject& parent, const std::string& name, ui::Vec2 centre,
                          ui::ContentType type) {
        GameObject& object = element(parent, name, centre, {300, 56});
        object.addComponent<ui::Image>();
        auto& input = object.addComponent<ui::InputField>();
        input.contentType = type;
        // The centre 150, 28 is half of 300 by 56, so the text has the same extent as its field.
        GameObject& display = element(object, "Text", {150, 28}, {300, 56});
        input.textComponent = &display.addComponent<ui::Text>();
        return input;
    }

    // Runs the script until it ends, at most `seconds` of fed time.
    void play(const std::string& text, double seconds = 5) {
        UiScriptHost host;
        host.out = &out;
        // Records the path instead of writing an image. The one name that returns false lets a
        // test drive a failed save.
        host.screenshot = [this](const std::string& path) {
            shots.push_back(path);
            return path != "unwritable.png";
        };
        // Kept in the fixture so that a test can read the outcome after play() returns; each call
        // replaces the runner before.
        runner_ =
            std::make_unique<UiScriptRunner>(engine(), UiScript::parse(text, "login.txt"), host);
        // The division turns seconds into a limit on loop steps. It is only a backstop: a test
        // expects the script to end earlier, by itself.
        runner.runUntil([this] { return runner_->done(); },
                        static_cast<int>(seconds / HeadlessRunner::kDefaultDelta));
    }

    ui::InputField* account = nullptr;
    ui::InputField* password = nullptr;
    GameObject* notice = nullptr;
    GameObject* overlay = nullptr;
    int clicks = 0;
    std::ostringstream out;
    std::vector<std::string> shots;
    std::unique_ptr<UiScriptRunner> runner_;
};

// Covers the whole chain from typed text to saved screenshot. The notice appears 0.5 s after the
// tap, within the 2 s the script allows, and the pattern 成功 needs to match only part of 登入成功.
TEST_F(Scripts, ASessionIsPlayedThroughTheRealInput) {
    play(R"(# a player logs in
type Canvas/Account "alice 01"
type Canvas/Password Sesame42   # masked on screen
print Canvas/Password
tap Canvas/Login
wait-shown Canvas/Notice 2
wait-text Canvas/Notice 成功
print Canvas/Notice
screenshot after-login.png
echo done with   the form
)");
    // Stops here if the script did not finish, since the checks below would only repeat that
    // failure; the message carries the script's own error.
    ASSERT_TRUE(runner_->finished()) << runner_->failure();
    EXPECT_EQ(account->text(), "alice 01");
    EXPECT_EQ(password->text(), "Sesame42");
    EXPECT_EQ(clicks, 1);
    // Sesame42 prints as eight asterisks although the field holds the real text. The echo line
    // shows that a run of unquoted spaces comes out as one.
    EXPECT_EQ(out.str(),
              "Canvas/Password: ********\n"
              "Canvas/Notice: 登入成功\n"
              "screenshot: after-login.png\n"
              "done with the form\n");
    EXPECT_EQ(shots, std::vector<std::string>{"after-login.png"});
}

TEST_F(Scripts, ATapWaitsUntilNothingCoversItsTarget) {
    overlay->setActive(true);
    // Lifts the overlay after 1 s of game time, while the script is already trying to tap. No
    // component owns this routine, so the engine starts it.
    engine().startRoutine([](GameObject& cover) -> Routine {
        co_await waitSeconds(1.0);
        cover.setActive(false);
    }(*overlay));
    play("tap Canvas/Login\n");
    ASSERT_TRUE(runner_->finished()) << runner_->failure();
    EXPECT_EQ(clicks, 1);
    EXPECT_GE(engine().time().time(), 1.0) << "tapped only once the overlay was gone";
}

// Each failure must carry the script name, the line number, the line itself and the reason,
// because the whole string is compared.
TEST_F(Scripts, ATimeOutOrAFailedActionEndsTheScriptNamingTheLine) {
    struct Case {
        std::string script;
        std::string failure;
        bool covered = false;  // the overlay lies over the form
    };
    // A timeout line sets the limit for the actions after it, and a trailing number sets it for
    // one action. Blank lines count, so the wait after "echo x" and an empty line is reported at
    // 3. A trailing comment is left out of the quoted line.
    const Case cases[] = {
        {"timeout 0.5\nwait-shown Canvas/Notice",
         "login.txt:2: wait-shown Canvas/Notice: timed out after 0.5 s ('Canvas/Notice' is "
         "hidden)"},
        {"echo x\n\nwait-shown Canvas/Nothing 0.3",
         "login.txt:3: wait-shown Canvas/Nothing 0.3: timed out after 0.3 s (no object "
         "'Nothing' under 'Canvas' (path 'Canvas/Nothing'))"},
        {"wait-text Canvas/Account ^bob 0.2",
         "login.txt:1: wait-text Canvas/Account ^bob 0.2: timed out after 0.2 s "
         "('Canvas/Account' reads \"\", not matching \"^bob\")"},
        {"wait-hidden Canvas/Login 0.2",
         "login.txt:1: wait-hidden Canvas/Login 0.2: timed out after 0.2 s ('Canvas/Login' is "
         "shown)"},
        {"timeout 0.4\ntap Canvas/Login  # under the overlay",
         "login.txt:2: tap Canvas/Login: timed out after 0.4 s ('Canvas/Login' is covered by "
         "'Overlay')",
         true},
        {"screenshot unwritable.png",
         "login.txt:1: screenshot unwritable.png: 'unwritable.png' "
         "could not be saved"},
        {"print Canvas/Login", "login.txt:1: print Canvas/Login: 'Canvas/Login' shows no text"},
    };
    for (const Case& c : cases) {
        // Set for every case, as they all share one canvas and the state of the previous case
        // would carry over.
        overlay->setActive(c.covered);
        play(c.script);
        EXPECT_TRUE(runner_->failed()) << c.script;
        EXPECT_EQ(runner_->failure(), c.failure);
    }
    // The covered tap must time out without reaching the button, so no case may have clicked it.
    EXPECT_EQ(clicks, 0);
}

// Needs no engine: parsing alone must refuse the script, even when the lines before the bad one
// are valid.
TEST(UiScriptParse, AScriptWithAnErrorIsRefusedBeforeItRunsNamingTheLine) {
    struct Case {
        const char* script;
        const char* error;
    };
    // Covers unknown actions, missing and surplus arguments, bad numbers, keys and patterns, and
    // an open quote. Comments and blank lines count towards the number, so the open quote after
    // two empty lines is reported at 3.
    const Case cases[] = {
        {"tap A\nfly B", "s.txt:2: unknown action 'fly'"},
        {"tap", "s.txt:1: expected: tap PATH [SECONDS]"},
        {"wait-shown A soon",
         "s.txt:1: 'soon' is not a number of seconds (expected: wait-shown "
         "PATH [SECONDS])"},
        {"sleep -1", "s.txt:1: '-1' is not a number of seconds (expected: sleep SECONDS)"},
        {"# fine\nkey space",
         "s.txt:2: unknown key 'space' (keys: backspace, delete, down, end, "
         "enter, escape, home, left, right, tab, up)"},
        {"wait-text A \"(\"", "s.txt:1: '(' is not a pattern"},
        {"\n\ntype A \"unclosed", "s.txt:3: a quoted text is not closed"},
        {"wait-hidden A 1 2", "s.txt:1: expected: wait-hidden PATH [SECONDS]"},
    };
    for (const Case& c : cases) {
        try {
            UiScript::parse(c.script, "s.txt");
            // Reached only if parse() returned without throwing. It records the failure and lets
            // the remaining cases run.
            ADD_FAILURE() << "parsed: " << c.script;
        } catch (const UiScriptError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

TEST(UiScriptParse, QuotesAndCommentsAreReadAsWritten) {
    // The C++ escapes hide one level: the script itself holds \"hi\" inside a quoted text, which
    // must be read as "hi" with plain quotes.
    const UiScript script = UiScript::parse(
        "  type Canvas/Name \"say \\\"hi\\\" # not a comment\"  # a comment\n"
        "tap Canvas/Item#2\n"
        "\t# only a comment\n"
        "echo\n",
        "s.txt");
    // Four source lines leave three, since the one with only a comment is dropped. An assertion,
    // because the checks below index the list.
    ASSERT_EQ(script.lines().size(), 3u);
    EXPECT_EQ(script.lines()[0].number, 1);
    EXPECT_EQ(script.lines()[0].arguments,
              (std::vector<std::string>{"Canvas/Name", "say \"hi\" # not a comment"}));
    // The stored text keeps the quotes and backslashes as typed but loses the indentation and the
    // trailing comment.
    EXPECT_EQ(script.lines()[0].text, "type Canvas/Name \"say \\\"hi\\\" # not a comment\"");
    // A # inside a word belongs to the path and starts no comment.
    EXPECT_EQ(script.lines()[1].arguments, std::vector<std::string>{"Canvas/Item#2"});
    // The number is that of the source line, not the position in the list, which is 2 here.
    EXPECT_EQ(script.lines()[2].number, 4);
    // An echo without words is accepted and has no arguments.
    EXPECT_TRUE(script.lines()[2].arguments.empty());
}

}  // namespace
}  // namespace platform::engine::script
