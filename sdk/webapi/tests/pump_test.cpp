// The pump of pump mode on a headless engine: what starts in which fixed step, the
// wait for a queue that does not exist yet, the quit, and pumps requested by workers.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/headless_runner.h"
#include "sdk/testing/webapi_test_support.h"
#include "sdk/webapi/qel_uwp.h"
#include "sdk/webapi/uwp_handle.h"
#include "sdk/webapi/uwww.h"

namespace cloud {
namespace {

using namespace std::chrono_literals;
using platform::engine::HeadlessRunner;
using platform::net::http::HttpRequest;
using platform::net::http::HttpResponse;
using platform::net::http::Method;
using testing::eventually;
using testing::kStep;

// Records what the pump starts; the test ends each request when it chooses.
class RecordingTransport final : public detail::PumpTransport {
  public:
    // The completion is kept beside its request, so a reply arrives when the test calls complete()
    // and not before.
    struct Started {
        HttpRequest request;
        Completion completion;
    };

    // Sends nothing and returns at once. A growing count() therefore tells exactly in which step
    // the pump started a request.
    void start(HttpRequest request, Completion completion) override {
        std::lock_guard guard(lock_);
        started_.push_back({std::move(request), std::move(completion)});
    }
    std::size_t count() const {
        std::lock_guard guard(lock_);
        return started_.size();
    }
    HttpRequest request(std::size_t index) const {
        std::lock_guard guard(lock_);
        return started_.at(index).request;
    }
    void complete(std::size_t index, HttpResponse response) {
        // The completion is copied out under the lock and called after it is released. Calling it
        // inside would break the leaf lock rule, and a completion that came back to this transport
        // would deadlock on the mutex.
        Completion completion;
        {
            std::lock_guard guard(lock_);
            completion = started_.at(index).completion;
        }
        completion(std::move(response));
    }

  private:
    mutable std::mutex lock_;  // guards started_; a leaf lock
    std::vector<Started> started_;
};

// A transport failure is written as status 0 with an error text; a reply from a server has its
// HTTP status and an empty error.
HttpResponse replyWith(long status, std::string body = {}, std::string error = {}) {
    HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    response.error = std::move(error);
    return response;
}

// A pumped request running on its own thread.
class PendingRequest {
  public:
    // Starts the request at once on a new thread, because request() blocks until a reply, a
    // failure or a stop. The handle is captured by value, so it lives at least as long as the
    // thread.
    PendingRequest(std::shared_ptr<_uwpHandle_> handle, std::string url,
                   std::optional<std::string> body = std::nullopt)
        : thread_([this, handle, url = std::move(url), body = std::move(body)] {
              // The blocking call runs without the lock, so done() can be asked while the request
              // is pending; the lock covers just the store of the reply.
              detail::PumpReply reply = handle->request(url, body);
              std::lock_guard guard(lock_);
              reply_ = std::move(reply);
          }) {}
    // Joins, and so hangs if the request never ends. A test has to complete, fail or refuse each
    // request before its PendingRequest goes out of scope.
    ~PendingRequest() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    bool done() const {
        std::lock_guard guard(lock_);
        return reply_.has_value();
    }
    // To be called once: the join leaves thread_ not joinable, and a second join would throw. The
    // engine is not stepped here, so the step that starts the request must come first.
    detail::PumpReply wait() {
        EXPECT_TRUE(eventually([this] { return done(); }));
        thread_.join();
        std::lock_guard guard(lock_);
        return *reply_;
    }

  private:
    mutable std::mutex lock_;  // guards reply_; a leaf lock
    std::optional<detail::PumpReply> reply_;
    // Declared last on purpose: members are built in this order, and the thread uses lock_ and
    // reply_ as soon as it starts.
    std::thread thread_;
};

class PumpTest : public ::testing::Test {
  protected:
    testing::WebApiStateReset reset;
    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
};

// The test body is the game thread, so the constructor can create the object itself and no step is
// needed before findObject sees it.
TEST_F(PumpTest, HandleOnTheGameThreadMakesTheHiddenKeptPumpAtOnce) {
    HeadlessRunner runner;
    auto handle = std::make_shared<_uwpHandle_>(transport);
    platform::engine::GameObject* object = runner.engine().findObject(_QelUWP_::kObjectName);
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->hiddenFromHierarchy());
    EXPECT_TRUE(object->keptAcrossLoads());
    EXPECT_EQ(object->getComponent<_QelUWP_>(), handle->tovrinuwp());
    // A hidden object can be found by its name but is not listed among the hierarchy roots.
    EXPECT_TRUE(runner.engine().hierarchyRoots().empty());
    EXPECT_FALSE(handle->tovrinuwp()->boolApplicationIsStopping());
}

TEST_F(PumpTest, RequestsQueuedBetweenTwoStepsAllStartInTheNextStepInOrder) {
    HeadlessRunner runner;
    auto handle = std::make_shared<_uwpHandle_>(transport);
    runner.step(kStep);

    std::vector<std::unique_ptr<PendingRequest>> pending;
    for (int i = 0; i < 3; ++i) {
        pending.push_back(std::make_unique<PendingRequest>(
            handle, "https://h.invalid/r" + std::to_string(i),
            i == 1 ? std::optional<std::string>("a=1&b&c=x=y") : std::nullopt));
        // Each is queued before the next one starts, so the queue order is known.
        ASSERT_TRUE(
            eventually([&] { return handle->tovrinuwp()->queuedCount() == pending.size(); }));
    }
    // Gives a wrongly eager pump time to start something; without the pause the zero count below
    // could pass by mere luck of timing.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(transport->count(), 0u) << "nothing starts between steps";

    runner.step(kStep);
    ASSERT_EQ(transport->count(), 3u);
    EXPECT_EQ(handle->tovrinuwp()->queuedCount(), 0u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(transport->request(i).url, "https://h.invalid/r" + std::to_string(i));
    }
    EXPECT_EQ(transport->request(0).method, Method::get);
    EXPECT_EQ(transport->request(1).method, Method::post);
    // The body "a=1&b&c=x=y" is taken apart and written anew as a form. The part b has no equals
    // sign and is dropped, and c is split at its first one, so its value x=y goes out as x%3Dy.
    EXPECT_EQ(transport->request(1).body, "a=1&c=x%3Dy");
    EXPECT_EQ(transport->request(1).contentType, "application/x-www-form-urlencoded");
    for (const auto& p : pending) {
        EXPECT_FALSE(p->done()) << "the callers wait for their replies";
    }

    // Only status 200 counts; a 204 or a transport failure gives no bytes.
    transport->complete(2, replyWith(0, {}, "connection reset"));
    // The replies come in the order 2, 0, 1, unlike the start order, which shows that each caller
    // is woken by its own reply and not by the next one to arrive.
    transport->complete(0, replyWith(200, "<ok/>"));
    transport->complete(1, replyWith(204, "ignored"));
    detail::PumpReply first = pending[0]->wait();
    EXPECT_EQ(first.response, "<ok/>");
    detail::PumpReply second = pending[1]->wait();
    EXPECT_EQ(second.response, std::nullopt);
    // The body "ignored" is thrown away, and the caller learns of the status through the error
    // text.
    EXPECT_NE(second.error.find("204"), std::string::npos) << second.error;
    detail::PumpReply third = pending[2]->wait();
    EXPECT_EQ(third.response, std::nullopt);
    EXPECT_EQ(third.error, "connection reset");

    // The replies are in and the queue is empty, so one more step would reveal a request left
    // behind and started again.
    runner.step(kStep);
    EXPECT_EQ(transport->count(), 3u) << "a request starts once";
}

TEST_F(PumpTest, RequestQueuedBeforeThePumpExistsWaitsForItsFirstStep) {
    HeadlessRunner runner;
    // Made on a worker: the object's creation is posted to the game thread.
    std::shared_ptr<_uwpHandle_> handle;
    // The join makes sure the constructor has returned before the checks. It does so without a
    // turn of the engine, so the constructor doesn't wait for the object it asked for.
    std::thread([&] { handle = std::make_shared<_uwpHandle_>(transport); }).join();
    EXPECT_EQ(handle->tovrinuwp(), nullptr);
    EXPECT_EQ(runner.engine().findObject(_QelUWP_::kObjectName), nullptr);

    PendingRequest pending(handle, "https://h.invalid/early");
    std::this_thread::sleep_for(250ms);  // several looks at a queue that is not there
    EXPECT_FALSE(pending.done());
    EXPECT_EQ(transport->count(), 0u);

    runner.step(0.0);  // the posted creation runs; no fixed step in this turn
    ASSERT_NE(handle->tovrinuwp(), nullptr);
    // The waiting caller notices the new pump by itself and queues its request. That happens on
    // its own thread some time after the creation, hence the wait before the step.
    ASSERT_TRUE(eventually([&] { return handle->tovrinuwp()->queuedCount() == 1; }));
    EXPECT_EQ(transport->count(), 0u);
    // The first fixed step of the new pump starts the request that was made before the pump
    // existed.
    runner.step(kStep);
    ASSERT_EQ(transport->count(), 1u);
    EXPECT_EQ(transport->request(0).url, "https://h.invalid/early");
    transport->complete(0, replyWith(200, "<late/>"));
    EXPECT_EQ(pending.wait().response, "<late/>");
}

// Covers both sides of the quit: a request already queued is failed by the quit turn, and one made
// afterwards is refused without being started.
TEST_F(PumpTest, AfterQuitBeginsNothingStartsAndWaitingCallersFail) {
    HeadlessRunner runner;
    auto handle = std::make_shared<_uwpHandle_>(transport);
    PendingRequest queued(handle, "https://h.invalid/queued");
    ASSERT_TRUE(eventually([&] { return handle->tovrinuwp()->queuedCount() == 1; }));

    runner.engine().requestQuit();
    runner.step(0.0);  // the quit turn, without a fixed step before the quit notices
    ASSERT_TRUE(runner.engine().hasQuit());
    // No step has started this request, so its reply can come from nowhere but the quit, which
    // empties the wait with an error.
    detail::PumpReply reply = queued.wait();
    EXPECT_EQ(reply.response, std::nullopt);
    EXPECT_NE(reply.error.find("quitting"), std::string::npos) << reply.error;

    PendingRequest later(handle, "https://h.invalid/later");
    EXPECT_EQ(later.wait().response, std::nullopt);
    // Even a full step after the quit must leave the transport untouched, for the queued request
    // as well as the later one.
    runner.step(kStep);
    EXPECT_EQ(transport->count(), 0u);
}

TEST_F(PumpTest, RequestInFlightAtQuitStillGetsItsReply) {
    HeadlessRunner runner;
    auto handle = std::make_shared<_uwpHandle_>(transport);
    PendingRequest inFlight(handle, "https://h.invalid/in-flight");
    ASSERT_TRUE(eventually([&] { return handle->tovrinuwp()->queuedCount() == 1; }));
    // This step moves the request from the queue to the transport. That is the difference from the
    // test above: the quit fails what is still queued, while a started request keeps waiting for
    // its completion.
    runner.step(kStep);
    ASSERT_EQ(transport->count(), 1u);
    runner.engine().requestQuit();
    runner.step(0.0);
    transport->complete(0, replyWith(200, "<done/>"));
    EXPECT_EQ(inFlight.wait().response, "<done/>");
}

TEST_F(PumpTest, EmptyUrlFailsAtOnceAndQueuesNothing) {
    HeadlessRunner runner;
    auto handle = std::make_shared<_uwpHandle_>(transport);
    // onWorker gets no runner, so nobody steps the engine meanwhile. The call can return only if
    // an empty URL is refused before the wait for the pump.
    std::optional<std::string> bytes =
        testing::onWorker(nullptr, [&] { return handle->__wwwRequestBytes("", std::nullopt); });
    EXPECT_EQ(bytes, std::nullopt);
    EXPECT_EQ(handle->tovrinuwp()->queuedCount(), 0u);
    runner.step(kStep);
    EXPECT_EQ(transport->count(), 0u);
}

TEST_F(PumpTest, ElementWithoutUrlFailsInsteadOfLeavingItsCallerWaiting) {
    HeadlessRunner runner;
    auto handle = std::make_shared<_uwpHandle_>(transport);
    auto qe = std::make_shared<QElement>();
    _QelUWP_* pump = handle->tovrinuwp();
    // Puts a bare element into the queue from another thread, past the check for an empty URL that
    // the handle makes. The pump itself then has to cope with it.
    std::thread([&] { pump->SetQueue(qe); }).join();
    EXPECT_FALSE(qe->waitEvt.isSignalled());
    runner.step(kStep);
    // The step must signal the event although nothing was started. A caller waiting on this
    // element would otherwise never wake, since no completion will ever come for it.
    EXPECT_TRUE(qe->waitEvt.isSignalled());
    EXPECT_TRUE(qe->error.has_value());
    EXPECT_FALSE(qe->response.has_value());
    EXPECT_EQ(transport->count(), 0u);
}

TEST_F(PumpTest, CallOnTheGameThreadIsRefusedInsteadOfWaitingForEver) {
    HeadlessRunner runner;
    auto handle = std::make_shared<_uwpHandle_>(transport);
    // Called on the thread that does the stepping. Waiting here would block the very steps that
    // start requests, so the handle returns an error and queues nothing.
    detail::PumpReply reply = handle->request("https://h.invalid/x", std::nullopt);
    EXPECT_EQ(reply.response, std::nullopt);
    EXPECT_NE(reply.error.find("game thread"), std::string::npos);
    EXPECT_EQ(handle->tovrinuwp()->queuedCount(), 0u);
}

TEST_F(PumpTest, StoppedCallerIsReleasedWhileItsRequestWaits) {
    HeadlessRunner runner;
    auto handle = std::make_shared<_uwpHandle_>(transport);
    std::stop_source stop;
    std::optional<detail::PumpReply> reply;
    // A plain thread is used because the call takes a stop token. The reply needs no lock, as it
    // is read only after the join.
    std::thread caller(
        [&] { reply = handle->request("https://h.invalid/s", std::nullopt, stop.get_token()); });
    ASSERT_TRUE(eventually([&] { return handle->tovrinuwp()->queuedCount() == 1; }));
    // Starts the request, so the stop finds the caller waiting for a reply and not for its turn in
    // the queue.
    runner.step(kStep);
    stop.request_stop();
    // Returns although the transport has not completed anything: the stop alone releases the
    // caller, with no response in its reply.
    caller.join();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->response, std::nullopt);
    // The reply that comes later finds its element still alive.
    transport->complete(0, replyWith(200, "<late/>"));
}

// Four workers race for the pump. Creation has to happen on the game thread, so each worker blocks
// until a turn there has made it, and all of them must end up with the same one.
TEST_F(PumpTest, WorkersAskingForAPumpShareOneCreatedOnTheGameThread) {
    HeadlessRunner runner;
    std::atomic<int> inPumpMode{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) {
        workers.emplace_back([&] {
            if (_UWWW_::instance().ensurePump()) {
                ++inPumpMode;
            }
        });
    }
    // Each waits for the game thread; the game thread keeps turning.
    ASSERT_TRUE(eventually(
        [&] {
            runner.step(kStep);
            return _UWWW_::instance().uwpHandle() != nullptr;
        },
        5s));
    for (auto& worker : workers) {
        worker.join();
    }
    // The count is of workers told that pump mode is on, whether or not their call led to the
    // creation; the component count below shows there is one pump.
    EXPECT_EQ(inPumpMode.load(), 4);
    std::shared_ptr<_uwpHandle_> handle = _UWWW_::instance().uwpHandle();
    EXPECT_NE(handle->tovrinuwp(), nullptr);
    std::size_t pumps = runner.engine().findComponents<_QelUWP_>(true).size();
    EXPECT_EQ(pumps, 1u);
    // A later request for a pump keeps the current one.
    EXPECT_TRUE(testing::onWorker(&runner, [] { return _UWWW_::instance().ensurePump(); }));
    EXPECT_EQ(_UWWW_::instance().uwpHandle(), handle);
}

// installNewPump replaces without asking, where ensurePump keeps what is there. The old pump is
// not destroyed, so callers that still hold its handle are not cut off, and two components exist.
TEST_F(PumpTest, NewPumpReplacesTheCurrentOneWhichStaysAliveAndIdle) {
    HeadlessRunner runner;
    ASSERT_TRUE(_UWWW_::instance().installNewPump());
    auto first = _UWWW_::instance().uwpHandle();
    ASSERT_TRUE(_UWWW_::instance().installNewPump());
    auto second = _UWWW_::instance().uwpHandle();
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->alive());
    EXPECT_EQ(runner.engine().findComponents<_QelUWP_>(true).size(), 2u);
}

TEST_F(PumpTest, PumpRequestedWhenNoEngineRunsLeavesDirectMode) {
    // No HeadlessRunner is made in this test, so there is no game thread to create a pump on.
    // ensurePump must give up with false and not wait for one.
    bool installed = testing::onWorker(nullptr, [] { return _UWWW_::instance().ensurePump(); });
    EXPECT_FALSE(installed);
    EXPECT_EQ(_UWWW_::instance().uwpHandle(), nullptr);
}

TEST_F(PumpTest, EngineStoppingBeforeTheCreationRanReleasesTheWorker) {
    auto runner = std::make_unique<HeadlessRunner>();
    std::optional<bool> installed;
    std::thread worker([&] { installed = _UWWW_::instance().ensurePump(); });
    // Waits until the worker has posted the creation. Ending the engine earlier would test the
    // case without an engine instead of a creation that is dropped.
    ASSERT_TRUE(eventually([&] { return runner->engine().runQueue()->size() == 1; }));
    runner.reset();  // the engine ends without another turn
    // The join returns only if dropping the posted creation also wakes the worker that waits for
    // it; its result is then false and no pump is installed.
    worker.join();
    ASSERT_TRUE(installed);
    EXPECT_FALSE(*installed);
    EXPECT_EQ(_UWWW_::instance().uwpHandle(), nullptr);
}

TEST_F(PumpTest, PumpDestroyedWithItsEngineFailsLaterRequestsAtOnce) {
    // Declared outside the block so that the handle outlives the engine and its pump.
    std::shared_ptr<_uwpHandle_> handle;
    {
        HeadlessRunner runner;
        handle = std::make_shared<_uwpHandle_>(transport);
    }
    EXPECT_FALSE(handle->alive());
    // Nobody steps an engine any more, so the request has to fail by itself when it finds the pump
    // gone.
    PendingRequest later(handle, "https://h.invalid/after");
    EXPECT_EQ(later.wait().response, std::nullopt);
}

}  // namespace
}  // namespace cloud
