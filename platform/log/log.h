#pragma once
// The process's plain-text log: one line per call at info, warning or error.
// Any thread may log. Never pass a password, certificate, game GUID or access key.

#include <fmt/format.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform::log {

enum class Level { info, warning, error };

std::string_view levelName(Level level);

// Writes one line to standard error and to every attached sink.
void write(Level level, std::string_view message);

template <class... Args>
void info(fmt::format_string<Args...> format, Args&&... args) {
    write(Level::info, fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args>
void warning(fmt::format_string<Args...> format, Args&&... args) {
    write(Level::warning, fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args>
void error(fmt::format_string<Args...> format, Args&&... args) {
    write(Level::error, fmt::format(format, std::forward<Args>(args)...));
}

// Turns the standard-error output off (tools whose standard output is their result
// keep their log there anyway; tests that flood the log may silence it).
void setConsoleEnabled(bool enabled);

// Receives every line. Called on the logging thread, outside the log's own lock is not
// guaranteed: a sink must not log.
class Sink {
  public:
    virtual ~Sink() = default;
    virtual void write(Level level, std::string_view message) = 0;
};

// Keeps a sink attached while it lives.
class SinkAttachment {
  public:
    explicit SinkAttachment(std::shared_ptr<Sink> sink);
    ~SinkAttachment();
    SinkAttachment(const SinkAttachment&) = delete;
    SinkAttachment& operator=(const SinkAttachment&) = delete;

  private:
    std::shared_ptr<Sink> sink_;
};

// A sink for tests: records every line so a test can assert on what was logged.
class CaptureSink final : public Sink {
  public:
    struct Line {
        Level level;
        std::string message;
    };

    void write(Level level, std::string_view message) override;
    std::vector<Line> lines() const;
    // True when some line at `level` contains `text`.
    bool contains(std::string_view text, Level level) const;
    // True when some line at any level contains `text`.
    bool contains(std::string_view text) const;
    void clear();

  private:
    mutable std::mutex mutex_;  // guards lines_; a leaf lock
    std::vector<Line> lines_;
};

// Attaches a fresh CaptureSink for the lifetime of this object.
class ScopedCapture {
  public:
    ScopedCapture();
    CaptureSink& sink() { return *sink_; }
    const CaptureSink* operator->() const { return sink_.get(); }
    CaptureSink* operator->() { return sink_.get(); }

  private:
    std::shared_ptr<CaptureSink> sink_;
    SinkAttachment attachment_;
};

}  // namespace platform::log
