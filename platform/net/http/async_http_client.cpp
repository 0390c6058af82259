#include "platform/net/http/async_http_client.h"

#include <atomic>
#include <deque>
#include <map>
#include <mutex>

#include "platform/log/log.h"
#include "platform/net/http/connection_limit.h"
#include "platform/net/http/detail/curl_transfer.h"
#include "platform/thread/background_thread.h"

// Organised as: the state shared with the I/O thread (Impl), the I/O loop, then the
// public methods.

namespace platform::net::http {

namespace {

constexpr const char* kShutDownError = "HTTP client shut down";
// Servers whose idle connections the client keeps for reuse, at the per-server limit.
constexpr long kIdleServers = 4;

struct Job {
    std::unique_ptr<detail::Transfer> transfer;
    AsyncHttpClient::Completion completion;
    CURL* easy = nullptr;
};

void complete(Job& job) {
    try {
        job.completion(std::move(job.transfer->response));
    } catch (const std::exception& e) {
        log::error("http: a completion handler threw: {}", e.what());
    } catch (...) {
        log::error("http: a completion handler threw");
    }
}

void failJob(Job& job, std::string error) {
    job.transfer->response.status = 0;
    job.transfer->response.body.clear();
    job.transfer->response.error = std::move(error);
    complete(job);
}

}  // namespace

struct AsyncHttpClient::Impl {
    CURLM* multi = nullptr;

    mutable std::mutex mutex;  // guards queued, stopping; a leaf lock, never held in callbacks
    std::deque<Job> queued;
    bool stopping = false;

    std::atomic<std::size_t> pending{0};
    // Only the I/O thread touches these.
    std::map<CURL*, Job> running;
    long appliedLimit = 0;

    BackgroundThread thread;
    std::mutex shutdownMutex;  // serialises shutdown(); taken before `mutex`

    // Runs on the I/O thread.
    void run(const std::stop_token& stop);
    void startQueued();
    void collectFinished();
    void applyLimit();
    void failEverything();

    ~Impl() {
        if (multi != nullptr) {
            curl_multi_cleanup(multi);
        }
    }
};

void AsyncHttpClient::Impl::applyLimit() {
    long limit = maxConnectionsPerHost();
    if (limit != appliedLimit) {
        curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, limit);
        // Left alone, libcurl keeps four idle connections per transfer still running, so
        // the last transfers of a burst close most of the connections the next burst
        // needs. This keeps up to `limit` idle per server for a few servers; it bounds
        // idle connections only, not open ones.
        curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, limit * kIdleServers);
        appliedLimit = limit;
    }
}

void AsyncHttpClient::Impl::startQueued() {
    std::deque<Job> batch;
    {
        std::lock_guard lock(mutex);
        batch.swap(queued);
    }
    for (Job& job : batch) {
        job.easy = curl_easy_init();
        std::string error = job.easy == nullptr ? std::string("cannot create an HTTP transfer")
                                                : detail::configure(job.easy, *job.transfer);
        if (error.empty() && curl_multi_add_handle(multi, job.easy) != CURLM_OK) {
            error = "cannot start the HTTP transfer";
        }
        if (!error.empty()) {
            if (job.easy != nullptr) {
                curl_easy_cleanup(job.easy);
            }
            --pending;
            failJob(job, std::move(error));
            continue;
        }
        CURL* easy = job.easy;
        running.emplace(easy, std::move(job));
    }
}

void AsyncHttpClient::Impl::collectFinished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE) {
            continue;
        }
        CURL* easy = message->easy_handle;
        CURLcode result = message->data.result;
        auto found = running.find(easy);
        curl_multi_remove_handle(multi, easy);
        if (found == running.end()) {
            curl_easy_cleanup(easy);
            continue;
        }
        Job job = std::move(found->second);
        running.erase(found);
        detail::finish(easy, result, *job.transfer);
        curl_easy_cleanup(easy);
        --pending;
        complete(job);
    }
}

void AsyncHttpClient::Impl::failEverything() {
    for (auto& [easy, job] : running) {
        curl_multi_remove_handle(multi, easy);
        curl_easy_cleanup(easy);
        --pending;
        failJob(job, kShutDownError);
    }
    running.clear();
    std::deque<Job> batch;
    {
        std::lock_guard lock(mutex);
        batch.swap(queued);
    }
    for (Job& job : batch) {
        --pending;
        failJob(job, kShutDownError);
    }
}

void AsyncHttpClient::Impl::run(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
        applyLimit();
        startQueued();
        int stillRunning = 0;
        if (curl_multi_perform(multi, &stillRunning) != CURLM_OK) {
            log::error("http: the transfer loop failed");
            break;
        }
        collectFinished();
        // Woken early by curl_multi_wakeup() from start() and shutdown().
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    failEverything();
}

AsyncHttpClient::AsyncHttpClient() : impl_(std::make_unique<Impl>()) {
    detail::ensureCurlInitialised();
    impl_->multi = curl_multi_init();
    if (impl_->multi == nullptr) {
        log::error("http: cannot create the transfer loop");
        impl_->stopping = true;
        return;
    }
    startThread();
}

void AsyncHttpClient::startThread() {
    // The thread is joined in shutdown(), before Impl goes away.
    Impl* impl = impl_.get();
    impl_->thread = BackgroundThread("http-io", [impl](std::stop_token stop) { impl->run(stop); });
}

AsyncHttpClient::~AsyncHttpClient() {
    shutdown();
}

AsyncHttpClient& AsyncHttpClient::instance() {
    static auto* client = new AsyncHttpClient;
    return *client;
}

void AsyncHttpClient::start(HttpRequest request, Completion completion) {
    Job job{std::make_unique<detail::Transfer>(std::move(request)), std::move(completion)};
    {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->stopping) {
            ++impl_->pending;
            impl_->queued.push_back(std::move(job));
        }
    }
    if (job.transfer) {
        // Not queued: the client is shut down.
        failJob(job, kShutDownError);
        return;
    }
    curl_multi_wakeup(impl_->multi);
}

void AsyncHttpClient::shutdown() {
    std::lock_guard serial(impl_->shutdownMutex);
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->stopping && !impl_->thread.joinable()) {
            return;
        }
        impl_->stopping = true;
    }
    if (impl_->thread.isCurrentThread()) {
        log::error("http: shutdown() called on the I/O thread; ignored");
        return;
    }
    impl_->thread.requestStop();
    if (impl_->multi != nullptr) {
        curl_multi_wakeup(impl_->multi);
    }
    impl_->thread.join();
}

void AsyncHttpClient::restart() {
    std::lock_guard serial(impl_->shutdownMutex);
    {
        std::lock_guard lock(impl_->mutex);
        // A client whose transfer loop could not be made stays refusing.
        if (!impl_->stopping || impl_->thread.joinable() || impl_->multi == nullptr) {
            return;
        }
        impl_->stopping = false;
    }
    startThread();
}

std::size_t AsyncHttpClient::pendingCount() const {
    return impl_->pending.load();
}

}  // namespace platform::net::http
