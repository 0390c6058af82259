// A scene's reports to the game: an exception a handler throws ends that report with
// a warning that names the report and the exception's type, never its text, and the
// next report arrives as before.

#include "sdk/scene/cloud_scene.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/log/log.h"
#include "sdk/core/cloud_game.h"

namespace cloud {
namespace {

using platform::log::Level;

// Calls the scene's SDK-side methods directly and never Launch, so no entering thread starts and
// no web request is made.
TEST(CloudScene, AThrowingHandlerEndsItsReportWithAWarningAndTheNextOneArrives) {
    struct Case {
        const char* name;
        // Called at the end of both handlers, after they have recorded their argument, so the
        // vectors show that a handler ran even though it threw.
        std::function<void()> fail;
        // The end of the expected warning; the checks put the report's name in front of it.
        const char* logged;
    };
    // One exception with a type the log can name and one without. Both carry 4242, which the last
    // check looks for in the log.
    const Case cases[] = {
        {"std::exception", [] { throw std::out_of_range("hidden 4242"); },
         "threw std::out_of_range"},
        {"anything else", [] { throw 4242; }, "threw an exception of unknown type"},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so one case's warnings cannot satisfy the checks of the next.
        platform::log::ScopedCapture capture;
        auto scene = std::make_shared<CloudScene>(std::make_shared<CloudGame>(), "sguid");
        std::vector<std::int32_t> completions;
        std::vector<std::string> messages;
        scene->onCompletion
            .attach([&](std::int32_t code, CloudScene&) {
                completions.push_back(code);
                c.fail();
            })
            .release();
        scene->onMessageIn
            .attach([&](const std::string& msg, std::int32_t, CloudScene&) {
                messages.push_back(msg);
                c.fail();
            })
            .release();

        // A non-zero code skips the channel registration, leaving the handler as the source of the
        // exception.
        scene->setSubscriptionCompletionCode(99999);
        EXPECT_NO_THROW(scene->NotifyOnCompletion()) << c.name;
        EXPECT_NO_THROW(scene->raiseSceneMessageIn("first", 0)) << c.name;
        // The second message shows that the handler is still attached after throwing on the first.
        EXPECT_NO_THROW(scene->raiseSceneMessageIn("second", 0)) << c.name;

        EXPECT_EQ(completions, std::vector<std::int32_t>{99999}) << c.name;
        EXPECT_EQ(messages, (std::vector<std::string>{"first", "second"})) << c.name;
        EXPECT_TRUE(
            capture->contains(std::string("scene's completion ") + c.logged, Level::warning))
            << c.name;
        EXPECT_TRUE(capture->contains(std::string("scene's message ") + c.logged, Level::warning))
            << c.name;
        EXPECT_FALSE(capture->contains("4242")) << c.name;
    }
}

}  // namespace
}  // namespace cloud
