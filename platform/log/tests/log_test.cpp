/*
 * Checks the log through its public calls, reading back what capture sinks recorded: level and
 * formatting, detaching, and several threads at once.
 */
#include "platform/log/log.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace platform::log {
namespace {

TEST(Log, CaptureSeesLevelAndFormattedText) {
    ScopedCapture capture;
    info("connected to {}:{}", "localhost", 443);
    warning("retry {}", 2);
    error("failed with code {}", -1);

    auto lines = capture->lines();
    // ASSERT ends the test here on a wrong count, before lines[0] is read.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].level, Level::info);
    EXPECT_EQ(lines[0].message, "connected to localhost:443");
    EXPECT_TRUE(capture->contains("retry 2", Level::warning));
    EXPECT_FALSE(capture->contains("retry 2", Level::error));
    EXPECT_TRUE(capture->contains("code -1", Level::error));
}

TEST(Log, DetachedSinkSeesNothingMore) {
    auto sink = std::make_shared<CaptureSink>();
    {
        SinkAttachment attachment(sink);
        info("while attached");
    }
    info("after detach");
    EXPECT_TRUE(sink->contains("while attached"));
    EXPECT_FALSE(sink->contains("after detach"));
}

TEST(Log, ManyThreadsLogWithoutLosingLines) {
    ScopedCapture capture;
    // The console switch is process-wide, so it is turned back on below for the tests that follow.
    // Sinks get their lines either way.
    setConsoleEnabled(false);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i)
                info("thread {} line {}", t, i);
        });
    }
    for (auto& thread : threads)
        thread.join();
    setConsoleEnabled(true);
    // 4 threads times 100 lines; the joins above make the count final.
    EXPECT_EQ(capture->lines().size(), 400u);
}

}  // namespace
}  // namespace platform::log
