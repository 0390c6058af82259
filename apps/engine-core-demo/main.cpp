// engine_core_demo: the engine core running headless in real time for a few seconds. It shows
// which thread runs what: background workers post work to the game thread's run queue,
// a hidden object kept across scene loads counts fixed steps, routines wait game seconds
// (frozen while the time scale is 0) and resume with a worker's answer, and quitting sends
// quit notices before everything is destroyed.

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/headless_runner.h"
#include "platform/log/log.h"
#include "platform/thread/background_thread.h"

namespace {

using namespace platform::engine;
using platform::BackgroundThread;

// Workers and the game thread print whole lines; this keeps them from interleaving.
void say(const std::string& line) {
    static std::mutex* printing = new std::mutex();  // never destroyed: workers may print late
    std::lock_guard lock(*printing);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Reads the engine's clock, so only code on the game thread calls it; workers build their lines
// without it.
std::string gameLine(const Engine& engine, std::string_view text) {
    return fmt::format("[game thread] turn {:4} t={:5.2f}s  {}", engine.time().frameCount(),
                       engine.time().time(), text);
}

// On the hidden kernel object: counts fixed steps across scene loads.
class Heartbeat : public Component {
  public:
    std::uint64_t fixedSteps() const { return fixedSteps_; }

  protected:
    // Without this the object would go with scene 0 and the count would end at the first scene
    // load.
    void onCreate() override { engine().keepAcrossLoads(gameObject()); }
    void onFixedUpdate() override { ++fixedSteps_; }
    void onUpdate() override {
        // Truncating to whole seconds gives at most one line per game second: 1.98 is still 1, and
        // 2.01 reports. Nothing is printed in the first second, as lastReported_ starts at 0, nor
        // while game time is frozen.
        const auto whole = static_cast<int>(time().time());
        if (whole > lastReported_) {
            lastReported_ = whole;
            say(gameLine(engine(), fmt::format("heartbeat: {} fixed steps so far", fixedSteps_)));
        }
    }
    void onApplicationQuit() override {
        say(gameLine(engine(), fmt::format("quit notice: {} ({} fixed steps)", gameObject().name(),
                                           fixedSteps_)));
    }

  private:
    std::uint64_t fixedSteps_ = 0;
    int lastReported_ = 0;
};

// Drives the demo: two workers post jobs to the game thread while two routines run beside them,
// one freezing time and changing scene, the other waiting for a third worker's answer. The
// component outlives the scene change and stops its workers on the quit notice.
class Director : public Component {
  public:
    explicit Director(double seconds) : seconds_(seconds) {}

    void jobRan(int worker, int job) {
        ++jobsRun_;
        say(gameLine(engine(), fmt::format("job {} from worker {} ran here (isGameThread={})", job,
                                           worker, isGameThread())));
    }

  protected:
    void onStart() override {
        engine().keepAcrossLoads(gameObject());
        say(gameLine(engine(), "director started; starting 2 workers"));
        for (int id = 1; id <= 2; ++id) {
            workers_.emplace_back(
                fmt::format("demo-worker-{}", id),
                [id, queue = engine().runQueue(), seconds = seconds_](std::stop_token stop) {
                    postJobs(id, queue, seconds, stop);
                });
        }
        startRoutine(waitAndFreeze());
        startRoutine(askWorker());
    }
    void onApplicationQuit() override {
        say(gameLine(engine(), fmt::format("quit notice: {} ({} posted jobs ran); stopping the "
                                           "workers",
                                           gameObject().name(), jobsRun_)));
        // Every worker is asked to stop before any is joined, so they wind down together instead
        // of one after another.
        for (auto& worker : workers_) {
            worker.requestStop();
        }
        workers_.clear();  // joins: nothing is posted after the quit notices
    }
    void onDestroy() override { say(gameLine(engine(), "director destroyed")); }

  private:
    static void postJobs(int id, const std::shared_ptr<RunQueue>& queue, double seconds,
                         const std::stop_token& stop) {
        // Worker id waits id * seconds / 5 before each job. With the default 3 s, worker 1 posts
        // at about 0.6, 1.2 and 1.8 s and worker 2 at 1.2 and 2.4 s. Worker 2's third job would be
        // due at 3.6 s, after the run, so the stop request normally cuts it off.
        const auto pause = std::chrono::duration<double>(seconds / 5);
        for (int job = 1; job <= 3 && !stop.stop_requested(); ++job) {
            const auto until = std::chrono::steady_clock::now() + pause * id;
            // Sleeps in 5 ms slices so that a stop request is noticed quickly; one long sleep
            // would hold up the join in onApplicationQuit.
            while (std::chrono::steady_clock::now() < until && !stop.stop_requested()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (stop.stop_requested()) {
                return;
            }
            // The closure carries only numbers and looks the Director up when it runs on the game
            // thread. If the Director is gone by then, the job does nothing.
            const bool posted = queue->post([id, job] {
                if (auto* director = Engine::current()->findComponent<Director>()) {
                    director->jobRan(id, job);
                }
            });
            say(fmt::format("[worker {}]   posted job {}{}", id, job,
                            posted ? "" : " (refused: the engine has stopped)"));
            if (!posted) {
                return;
            }
        }
    }

    // With the default 3 s this waits 0.9 s of game time, freezes for 0.2 s of real time, waits
    // another 0.1 s and loads the arena.
    Routine waitAndFreeze() {
        const double wait = seconds_ * 0.3;
        say(gameLine(engine(), fmt::format("routine: waiting {:.2f} s of game time", wait)));
        co_await waitSeconds(wait);
        // The pointer is used again after a co_await, which works because the kernel object is
        // kept across scene loads. With no Heartbeat both counts are 0.
        auto* heartbeat = engine().findComponent<Heartbeat>();
        const std::uint64_t before = heartbeat != nullptr ? heartbeat->fixedSteps() : 0;
        say(gameLine(engine(), fmt::format("routine: resumed after {:.2f} s of game time; "
                                           "time scale 0 for 0.2 s of real time",
                                           wait)));
        engine().setTimeScale(0);
        // Has to be the unscaled wait: game time stands still at scale 0, so waitSeconds would
        // never finish and the scale would never be restored.
        co_await waitUnscaledSeconds(0.2);
        engine().setTimeScale(1);
        const std::uint64_t after = heartbeat != nullptr ? heartbeat->fixedSteps() : 0;
        say(gameLine(engine(), fmt::format("routine: time scale back to 1; fixed steps while "
                                           "frozen: {}",
                                           after - before)));
        co_await waitSeconds(0.1);
        say(gameLine(engine(), "routine: loading scene 1 'arena'"));
        // The Director is kept across loads, so its workers go on posting and their jobs still
        // find it in the arena.
        engine().loadScene(1);
    }

    Routine askWorker() {
        // Lives in the coroutine frame, so the thread object survives the suspension and is
        // destroyed on the game thread once the routine ends. It starts empty and is assigned
        // inside the callback.
        BackgroundThread worker;
        const long sum = co_await whenPosted<long>([&worker](Resumer<long> resumer) {
            // The resumer is captured by value because the thread may still be running after the
            // callback that received it has returned.
            worker = BackgroundThread("demo-worker-3", [resumer](std::stop_token) {
                std::vector<long> numbers(1000);
                std::iota(numbers.begin(), numbers.end(), 1L);
                // Adds 1 to 1000, so the answer is 1000 * 1001 / 2 = 500500.
                const long total = std::accumulate(numbers.begin(), numbers.end(), 0L);
                say(fmt::format("[worker 3]   computed {}; resuming the routine", total));
                resumer.resume(total);
            });
        });
        say(gameLine(engine(), fmt::format("routine: worker 3 answered {}; resumed here "
                                           "(isGameThread={})",
                                           sum, isGameThread())));
    }

    double seconds_;
    std::vector<BackgroundThread> workers_;
    // Needs no lock: jobRan changes it from the run queue and the quit notice reads it, both on
    // the game thread.
    int jobsRun_ = 0;
};

// Reports what is left after the scene change: the visible root objects, and whether the hidden
// kernel from scene 0 can still be found by name.
class ArenaGreeter : public Component {
  protected:
    void onStart() override {
        std::string listed;
        for (const GameObject* root : engine().hierarchyRoots()) {
            listed += (listed.empty() ? "" : ", ") + root->name();
        }
        const bool kernelFound = engine().findObject("@demo-kernel") != nullptr;
        say(gameLine(engine(), fmt::format("scene '{}' started; listed: {}; hidden kernel found "
                                           "by name: {}",
                                           engine().activeScene().name, listed, kernelFound)));
    }
    void onApplicationQuit() override {
        say(gameLine(engine(), fmt::format("quit notice: {}", gameObject().name())));
    }
};

void printUsage() {
    std::puts(
        "usage: engine_core_demo [--seconds N] [--help]\n"
        "  Runs the engine headless in real time for N seconds (default 3): workers post\n"
        "  to the game thread, routines wait game time, then the engine quits.");
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            printUsage();
            return 0;
        }
        // A trailing --seconds with no value fails this test and ends up as an unknown argument,
        // with exit code 2.
        if (arg == "--seconds" && i + 1 < argc) {
            char* end = nullptr;
            seconds = std::strtod(argv[++i], &end);
            // Rejects text with no number, trailing characters as in "3s", and values outside the
            // range. Writing !(seconds > 0) also turns away NaN, which seconds <= 0 would let
            // through.
            if (end == argv[i] || *end != '\0' || !(seconds > 0) || seconds > 3600) {
                std::fprintf(stderr, "engine_core_demo: --seconds wants a number in (0, 3600]\n");
                return 2;
            }
            continue;
        }
        std::fprintf(stderr, "engine_core_demo: unknown argument '%s'\n", argv[i]);
        printUsage();
        return 2;
    }

    platform::log::setConsoleEnabled(false);  // the demo's output is its own lines
    HeadlessRunner runner;
    Engine& engine = runner.engine();
    // Registers a builder that creates the scene's objects when it is loaded. Scene 1 is
    // registered before the run as well, since the Director's routine loads it by number.
    engine.scenes().add(0, "start", [seconds](Engine& e) {
        GameObject& kernel = e.createObject("@demo-kernel");
        kernel.setHiddenFromHierarchy(true);
        kernel.addComponent<Heartbeat>();
        e.createObject("Director").addComponent<Director>(seconds);
        e.createObject("StartBanner");
    });
    engine.scenes().add(1, "arena",
                        [](Engine& e) { e.createObject("Arena").addComponent<ArenaGreeter>(); });
    engine.loadScene(0);

    say(fmt::format("engine_core_demo: running for {:.2f} s at 60 turns per second", seconds));
    // Blocks until the run is over; 3 s at 60 turns per second is about 180 turns. The runner is
    // still in scope afterwards, so the engine's clock can be read for the summary.
    const std::uint64_t turns = runner.run(RealTimeOptions{60, seconds});
    say(
        fmt::format("engine_core_demo: engine stopped after {} turns, {} fixed steps, {:.2f} s of "
                    "game time; exit 0",
                    turns, engine.time().fixedStepCount(), engine.time().time()));
    return 0;
}
