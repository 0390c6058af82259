/*
 * Hands each log line to a console logger and to a list of attached sinks, both held in one
 * process-wide registry. The console is served first if it is enabled, then the sinks in the order
 * they were attached. An attachment adds its sink when built and takes it out when destroyed,
 * under the same lock that guards the list. The capturing sink stores its lines under a mutex of
 * its own, so it can be read while other threads log.
 */
#include "platform/log/log.h"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>

namespace platform::log {
namespace {

// Lives for the whole process so that threads logging at exit never meet a destroyed
// static.
struct Registry {
    std::mutex mutex;  // guards sinks; taken alone, never while a sink writes
    std::vector<std::shared_ptr<Sink>> sinks;
    std::atomic<bool> console{true};
    std::shared_ptr<spdlog::logger> consoleLogger;

    Registry() {
        consoleLogger = std::make_shared<spdlog::logger>(
            "beaver", std::make_shared<spdlog::sinks::stderr_sink_mt>());
        consoleLogger->set_pattern("%Y-%m-%d %H:%M:%S.%e %l [%t] %v");
        consoleLogger->set_level(spdlog::level::info);
        // Every Level maps to info or above, so each console line is flushed as it is written.
        consoleLogger->flush_on(spdlog::level::info);
    }

    static Registry& instance() {
        static Registry* registry = new Registry();  // never destroyed, by design
        return *registry;
    }
};

spdlog::level::level_enum toSpd(Level level) {
    switch (level) {
        case Level::info:
            return spdlog::level::info;
        case Level::warning:
            return spdlog::level::warn;
        case Level::error:
            return spdlog::level::err;
    }
    // Reached only by a value outside the enum, which is then logged as an error rather than lost.
    return spdlog::level::err;
}

}  // namespace

std::string_view levelName(Level level) {
    switch (level) {
        case Level::info:
            return "info";
        case Level::warning:
            return "warning";
        case Level::error:
            return "error";
    }
    return "error";
}

void write(Level level, std::string_view message) {
    Registry& registry = Registry::instance();
    if (registry.console.load(std::memory_order_relaxed)) {
        registry.consoleLogger->log(toSpd(level), message);
    }
    // Copying the list lets sinks run without the registry lock, and the shared pointers keep each
    // sink alive if its attachment ends meanwhile. Such a sink can still get this one line after
    // it was detached.
    std::vector<std::shared_ptr<Sink>> sinks;
    {
        std::lock_guard lock(registry.mutex);
        sinks = registry.sinks;
    }
    for (const auto& sink : sinks) {
        sink->write(level, message);
    }
}

void setConsoleEnabled(bool enabled) {
    Registry::instance().console.store(enabled);
}

SinkAttachment::SinkAttachment(std::shared_ptr<Sink> sink) : sink_(std::move(sink)) {
    Registry& registry = Registry::instance();
    std::lock_guard lock(registry.mutex);
    registry.sinks.push_back(sink_);
}

SinkAttachment::~SinkAttachment() {
    Registry& registry = Registry::instance();
    std::lock_guard lock(registry.mutex);
    std::erase(registry.sinks, sink_);
}

void CaptureSink::write(Level level, std::string_view message) {
    std::lock_guard lock(mutex_);
    lines_.push_back({level, std::string(message)});
}

std::vector<CaptureSink::Line> CaptureSink::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool CaptureSink::contains(std::string_view text, Level level) const {
    std::lock_guard lock(mutex_);
    return std::any_of(lines_.begin(), lines_.end(), [&](const Line& line) {
        return line.level == level && line.message.find(text) != std::string::npos;
    });
}

bool CaptureSink::contains(std::string_view text) const {
    std::lock_guard lock(mutex_);
    return std::any_of(lines_.begin(), lines_.end(), [&](const Line& line) {
        return line.message.find(text) != std::string::npos;
    });
}

void CaptureSink::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

// Members are built in declaration order, so sink_ must stay declared before attachment_, which is
// built from it.
ScopedCapture::ScopedCapture() : sink_(std::make_shared<CaptureSink>()), attachment_(sink_) {}

}  // namespace platform::log
