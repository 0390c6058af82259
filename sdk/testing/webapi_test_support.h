#pragma once
// Shared pieces of the web API tests: a stub server whose replies the test scripts, a
// locator target, a reset of the process-wide web API state between tests, and a way
// to run a call on a worker thread while the game thread keeps stepping (pump mode).

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/headless_runner.h"
#include "platform/net/testing/http_stub_server.h"
#include "platform/net/testing/test_pki.h"
#include "platform/net/tls/trust.h"
#include "sdk/webapi/find_vant_target.h"
#include "sdk/webapi/uwww.h"

namespace cloud::testing {

using namespace std::chrono_literals;

// One fixed step per turn.
inline constexpr double kStep = 0.02;

// A loopback HTTPS server answering what the test scripted; it records every request.
class ScriptedServer {
  public:
    using Script = std::function<platform::net::testing::StubReply(
        const platform::net::testing::StubRequest&)>;

    explicit ScriptedServer(const platform::net::testing::TestPki& pki)
        : server_(pki.serverIdentity(), [this](const auto& request) { return answer(request); }) {}

    void setScript(Script script) {
        std::lock_guard guard(lock_);
        script_ = std::move(script);
    }
    // The same reply to every request.
    void reply(std::string body, unsigned status = 200) {
        setScript([body = std::move(body), status](const auto&) {
            platform::net::testing::StubReply r;
            r.status = status;
            r.body = body;
            return r;
        });
    }
    std::vector<platform::net::testing::StubRequest> requests() const {
        std::lock_guard guard(lock_);
        return requests_;
    }
    std::size_t requestCount() const {
        std::lock_guard guard(lock_);
        return requests_.size();
    }
    // "127.0.0.1:<port>": what the web API's domain is set to.
    std::string domain() const { return "127.0.0.1:" + std::to_string(server_.port()); }
    std::string url(const std::string& target) const { return server_.url(target); }

  private:
    platform::net::testing::StubReply answer(const platform::net::testing::StubRequest& request) {
        Script script;
        {
            std::lock_guard guard(lock_);
            requests_.push_back(request);
            script = script_;
        }
        if (!script) {
            platform::net::testing::StubReply r;
            r.status = 500;
            return r;
        }
        return script(request);
    }

    mutable std::mutex lock_;  // guards script_ and requests_; a leaf lock
    Script script_;
    std::vector<platform::net::testing::StubRequest> requests_;
    platform::net::testing::HttpStubServer server_;  // last: stopped before the rest goes
};

// A messaging client's locator fields.
class LocatorTarget final : public FindVantTarget {
  public:
    bool vantFound() const override {
        std::lock_guard guard(lock_);
        return found_;
    }
    void setLocatedServer(std::int32_t srv, std::string hostName) override {
        std::lock_guard guard(lock_);
        srv_ = srv;
        hostName_ = std::move(hostName);
        found_ = true;
    }
    std::int32_t srv() const {
        std::lock_guard guard(lock_);
        return srv_;
    }
    std::string hostName() const {
        std::lock_guard guard(lock_);
        return hostName_;
    }

  private:
    mutable std::mutex lock_;  // guards the fields; a leaf lock
    bool found_ = false;
    std::int32_t srv_ = 0;
    std::string hostName_;
};

// Puts the process-wide web API state back to direct mode with no domain, and the
// extra CA back to none, when it goes.
class WebApiStateReset {
  public:
    ~WebApiStateReset() {
        _UWWW_::instance().uwpHandle(nullptr);
        _UWWW_::instance().setwebapidomain("");
        _UWWW_::instance().setwebapidhttps(true);
        platform::net::tls::setExtraCaFile(std::nullopt);
    }
};

// Run before the process aborts on a call that hangs: tests that own child processes
// end them here, since no destructor runs after the abort.
inline std::function<void()>& onHang() {
    static std::function<void()> hook;
    return hook;
}

// Runs `call` on a new worker thread; while it runs, the game thread (the caller) steps
// `runner` one fixed step per turn when given. Fails the test when the call does not
// end within `limit`. Returns its result.
template <class Call>
auto onWorker(platform::engine::HeadlessRunner* runner, Call call,
              std::chrono::milliseconds limit = 15s) {
    using Result = decltype(call());
    std::packaged_task<Result()> task(std::move(call));
    std::future<Result> result = task.get_future();
    std::thread worker(std::move(task));
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (result.wait_for(1ms) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline) {
        if (runner != nullptr) {
            runner->step(kStep);
        }
    }
    const bool finished = result.wait_for(0ms) == std::future_status::ready;
    EXPECT_TRUE(finished) << "the call did not end in time";
    if (!finished) {
        // Nothing sensible can follow a call that hangs.
        worker.detach();
        if (onHang()) {
            onHang()();
        }
        std::abort();
    }
    worker.join();
    return result.get();
}

// Waits (bounded) until `condition` holds, without stepping.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace cloud::testing
