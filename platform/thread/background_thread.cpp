/*
 * Runs a body on its own thread, which marks and names itself before the body starts. The mark is
 * one flag per thread, so setting it never affects another thread. Destruction and move assignment
 * end the held thread the same way, by a stop request and then join().
 */
#include "platform/thread/background_thread.h"

#include <pthread.h>

#include <exception>
#include <utility>

#include "platform/log/log.h"

namespace platform {
namespace {

thread_local bool backgroundMark = false;

void nameCurrentThread(const std::string& name) {
    // The system limit is 16 bytes with the terminating zero.
    const std::string shortName = name.substr(0, 15);
    pthread_setname_np(pthread_self(), shortName.c_str());
}

}  // namespace

bool isBackgroundThread() {
    return backgroundMark;
}

void markCurrentThreadAsBackground(bool background) {
    backgroundMark = background;
}

// The old mark is saved before it is overwritten, so nested scopes restore it step by step.
ScopedBackgroundMark::ScopedBackgroundMark(bool background) : previous_(backgroundMark) {
    backgroundMark = background;
}

ScopedBackgroundMark::~ScopedBackgroundMark() {
    backgroundMark = previous_;
}

// The lambda owns a copy of the name because the thread can outlive this object once detached.
BackgroundThread::BackgroundThread(std::string name, Body body)
    : name_(std::move(name)),
      thread_([threadName = name_, body = std::move(body)](std::stop_token stop) {
          backgroundMark = true;
          nameCurrentThread(threadName);
          // An exception leaving a thread's function would end the whole program through
          // std::terminate.
          try {
              body(std::move(stop));
          } catch (const std::exception& e) {
              log::error("thread {} ended by an exception: {}", threadName, e.what());
          } catch (...) {
              log::error("thread {} ended by an unknown exception", threadName);
          }
      }) {}

BackgroundThread::~BackgroundThread() {
    thread_.request_stop();
    join();
}

BackgroundThread& BackgroundThread::operator=(BackgroundThread&& other) noexcept {
    if (this != &other) {
        // The stop must come before join(), which would otherwise wait for a body not yet asked to
        // return.
        thread_.request_stop();
        join();
        name_ = std::move(other.name_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

void BackgroundThread::join() {
    if (!thread_.joinable()) {
        return;
    }
    if (isCurrentThread()) {
        // This leaves thread_ unjoinable, so its own destructor does not try to join either.
        thread_.detach();
        return;
    }
    thread_.join();
}

}  // namespace platform
