/*
 * Drives the turns of one engine and the life of its objects. tick feeds real time into a
 * nanosecond accumulator, spends it in runFixedStep, then calls runFrame once. Component and
 * subsystem hooks run inside callHook or guarded, so one that throws is logged and the turn goes
 * on. Destruction has two stages: markDestroy and destroy set flags and fill the doomed lists, and
 * processDestroys later runs the hooks and frees memory while no pass over the components is
 * running. That keeps the raw pointers in components_ valid during a pass. Scene loads and
 * quitting use the same two stages.
 */
#include "platform/engine/engine.h"

// How this file is organised: process-wide game-thread registry; construction and
// teardown; the turn (tick) and its phases; objects and destruction; scenes; quitting.

#include <algorithm>
#include <cassert>
#include <cmath>
#include <exception>
#include <mutex>
#include <typeinfo>

#include "platform/engine/detail/routine_scheduler.h"
#include "platform/log/log.h"

namespace platform::engine {
namespace {

// The innermost engine built on this thread. Each engine saves the value it replaces in
// previousOnThread_, so nested engines unwind like a stack.
thread_local Engine* tlCurrentEngine = nullptr;

// The run queue of the live engine, for postToGameThread. Lives for the whole process so
// that threads posting at exit never meet a destroyed static.
struct LiveQueue {
    std::mutex mutex;  // guards queue; a leaf lock, released before posting
    std::weak_ptr<RunQueue> queue;

    static LiveQueue& instance() {
        static LiveQueue* live = new LiveQueue();  // never destroyed, by design
        return *live;
    }
};

// Clocks count whole nanoseconds, so adding many steps gathers no floating-point drift: 0.02 s
// becomes 20,000,000. Zero, negative, infinite and NaN input gives 0, so a turn with such a delta
// advances no time.
std::int64_t toNanoseconds(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) {
        return 0;
    }
    return std::llround(seconds * 1e9);
}

}  // namespace

bool isGameThread() {
    return tlCurrentEngine != nullptr;
}

bool postToGameThread(RunQueue::Work work) {
    std::shared_ptr<RunQueue> queue;
    {
        LiveQueue& live = LiveQueue::instance();
        std::lock_guard lock(live.mutex);
        // lock() gives shared ownership, so the queue outlives the post even if its engine ends
        // meanwhile. It gives null once no owner is left, and the call then returns false.
        queue = live.queue.lock();
    }
    return queue != nullptr && queue->post(std::move(work));
}

// ---- construction and teardown ----

Engine::Engine(EngineSettings settings)
    : settings_(settings),
      gameThread_(std::this_thread::get_id()),
      runQueue_(std::make_shared<RunQueue>()),
      routines_(std::make_unique<detail::RoutineScheduler>(*this, runQueue_)),
      frontend_(std::make_unique<HeadlessFrontend>()) {
    // The comparisons are negated so that NaN, which is never greater than 0, is refused too. One
    // bad value resets all the settings, not just itself.
    if (!(settings_.fixedDeltaTime > 0) || settings_.maxFixedStepsPerTurn < 1 ||
        !(settings_.maxDeltaTime > 0)) {
        log::warning("engine: invalid loop settings; using the defaults");
        settings_ = EngineSettings{};
    }
    time_.fixedDeltaNs_ = toNanoseconds(settings_.fixedDeltaTime);
    previousOnThread_ = tlCurrentEngine;
    tlCurrentEngine = this;
    LiveQueue& live = LiveQueue::instance();
    std::lock_guard lock(live.mutex);
    live.queue = runQueue_;
}

Engine::~Engine() {
    assertGameThread("Engine::~Engine");
    teardown();
    {
        LiveQueue& live = LiveQueue::instance();
        std::lock_guard lock(live.mutex);
        // The entry is touched only while it still names this engine's queue; if another engine
        // has registered since, that one stays.
        if (live.queue.lock() == runQueue_) {
            // A nested engine hands the registry back to the one it was nested in.
            live.queue.reset();
            if (previousOnThread_ != nullptr) {
                live.queue = previousOnThread_->runQueue_;
            }
        }
    }
    if (tlCurrentEngine == this) {
        tlCurrentEngine = previousOnThread_;
    }
}

Engine* Engine::current() {
    return tlCurrentEngine;
}

void Engine::assertGameThread(const char* what) const {
    if (std::this_thread::get_id() != gameThread_) {
        log::error("engine: {} called off the game thread", what);
        assert(false && "engine call off the game thread: post it to the run queue");
    }
}

void Engine::teardown() {
    if (tornDown_) {
        return;
    }
    // Set before the hooks run, so startRoutine called from a hook returns an empty handle, and
    // the destructor finds nothing left to do after performQuit.
    tornDown_ = true;
    // Destruction hooks may create objects; they are torn down too, for a few rounds.
    constexpr int kRounds = 8;
    for (int round = 0; round < kRounds && !objects_.empty(); ++round) {
        for (const auto& object : objects_) {
            if (object->parent_ == nullptr) {
                markDestroy(*object);
            }
        }
        processDestroys();
    }
    if (!objects_.empty()) {
        log::error("engine: destruction hooks kept creating objects; {} freed without hooks",
                   objects_.size());
        components_.clear();
        pendingStart_.clear();
        objects_.clear();
    }
    // notifyDestroy has already stopped the routines owned by components; this ends the others,
    // such as those begun with startRoutine.
    routines_->stopAll();
    runQueue_->close();
}

// Returns normally even when the hook throws, so the calling loop goes on to the next component
// and the code after the loop still runs.
template <class Hook>
void Engine::callHook(Component& component, const char* hookName, Hook&& hook) {
    try {
        hook();
    } catch (const std::exception& e) {
        log::error("engine: {} of a component of '{}' failed: {}", hookName,
                   component.gameObject().name(), e.what());
    } catch (...) {
        log::error("engine: {} of a component of '{}' failed with a non-standard exception",
                   hookName, component.gameObject().name());
    }
}

template <class Work>
void Engine::guarded(const char* what, Work&& work) {
    try {
        work();
    } catch (const std::exception& e) {
        log::error("engine: {} failed: {}", what, e.what());
    } catch (...) {
        log::error("engine: {} failed with a non-standard exception", what);
    }
}

// ---- the turn ----

void Engine::tick(double realDeltaSeconds) {
    assertGameThread("Engine::tick");
    assert(!inTurn_ && "Engine::tick is not reentrant");
    // Where asserts are compiled out, this test turns a nested tick into a no-op. A tick after
    // quitting also ends here, before the frame count moves.
    if (hasQuit_ || inTurn_) {
        return;
    }
    inTurn_ = true;
    ++time_.frameCount_;

    guarded("beginTurn of the frontend", [&] { frontend_->beginTurn(*this); });
    // Applied before the drain, so work posted earlier already finds the new scene.
    if (pendingScene_) {
        applySceneLoad();
    }
    runQueue_->drain();

    const std::int64_t realNs = toNanoseconds(realDeltaSeconds);
    // Only game time is capped and scaled. With the default cap of 0.25 and a scale of 2, a real
    // delta of 1 s adds 1 s to the unscaled clock and 0.5 s to the game clock. The scale is read
    // once here, so a change made by drained work counts in this turn and one made in onUpdate
    // counts from the next.
    const std::int64_t countedNs = std::min(realNs, toNanoseconds(settings_.maxDeltaTime));
    const auto scaledNs =
        static_cast<std::int64_t>(std::llround(static_cast<double>(countedNs) * time_.timeScale_));
    time_.unscaledDeltaNs_ = realNs;
    time_.unscaledTimeNs_ += realNs;
    time_.deltaNs_ = scaledNs;
    time_.timeNs_ += scaledNs;
    accumulatorNs_ += scaledNs;

    int steps = 0;
    // The remainder carries over: turns of 0.03 s with 0.02 s steps run one step, then two. With
    // the default settings, 0.25 s runs ten steps and leaves 0.05 s; the modulo below then keeps
    // 0.01 s.
    while (accumulatorNs_ >= time_.fixedDeltaNs_ && steps < settings_.maxFixedStepsPerTurn) {
        accumulatorNs_ -= time_.fixedDeltaNs_;
        ++steps;
        runFixedStep();
    }
    if (accumulatorNs_ >= time_.fixedDeltaNs_) {
        accumulatorNs_ %= time_.fixedDeltaNs_;  // drop the backlog rather than spiral
    }

    runFrame();
    guarded("present of the frontend", [&] { frontend_->present(*this); });

    // The component passes are over, so memory can be freed. The scene load comes next and is
    // skipped when a quit is requested, since performQuit would tear the new scene down at once.
    processDestroys();
    if (pendingScene_ && !quitRequested_) {
        applySceneLoad();
    }
    routines_->compact();
    if (quitRequested_) {
        performQuit();
    }
    inTurn_ = false;
}

void Engine::startPending() {
    // Components added by an onStart wait for the next pass.
    std::vector<Component*> batch = std::exchange(pendingStart_, {});
    std::vector<Component*> waiting;
    for (Component* component : batch) {
        if (component->destroyPending_) {
            continue;
        }
        if (!component->isActiveAndEnabled()) {
            // An inactive or disabled component keeps waiting, and onStart runs in the first pass
            // that finds it active.
            waiting.push_back(component);
            continue;
        }
        // Set before the call, so an onStart that throws is not tried again and the component
        // still gets its updates.
        component->started_ = true;
        callHook(*component, "onStart", [component] { component->onStart(); });
    }
    // Those still waiting go in front of the ones added during this pass, which preserves the
    // order of creation.
    pendingStart_.insert(pendingStart_.begin(), waiting.begin(), waiting.end());
}

void Engine::runFixedStep() {
    startPending();
    time_.inFixedStep_ = true;
    time_.fixedTimeNs_ += time_.fixedDeltaNs_;
    ++time_.fixedStepCount_;
    // Fixing the count leaves out components added by a hook; they have not had onStart yet.
    // Indexing is needed because such an addition can reallocate the vector.
    const std::size_t count = components_.size();
    for (std::size_t i = 0; i < count; ++i) {
        Component* component = components_[i];
        if (component->started_ && component->isActiveAndEnabled()) {
            callHook(*component, "onFixedUpdate", [component] { component->onFixedUpdate(); });
        }
    }
    const double step = time_.fixedDeltaTime();
    // Here the size is read afresh each time, so a subsystem added by a hook, as Device::of may
    // do, joins in the same step.
    for (std::size_t i = 0; i < subsystems_.size(); ++i) {
        guarded("fixedStep of a subsystem", [&] { subsystems_[i]->fixedStep(*this, step); });
    }
    time_.inFixedStep_ = false;
}

void Engine::runFrame() {
    startPending();
    for (std::size_t i = 0; i < subsystems_.size(); ++i) {
        guarded("beginFrame of a subsystem", [&] { subsystems_[i]->beginFrame(*this); });
    }
    const std::size_t count = components_.size();
    for (std::size_t i = 0; i < count; ++i) {
        Component* component = components_[i];
        if (component->started_ && component->isActiveAndEnabled()) {
            callHook(*component, "onUpdate", [component] { component->onUpdate(); });
        }
    }
    // Routines resume after the onUpdate pass, so they see the state the components reached in
    // this frame.
    routines_->resumeDue();
    const double delta = time_.deltaTime();
    for (std::size_t i = 0; i < subsystems_.size(); ++i) {
        guarded("endFrame of a subsystem", [&] { subsystems_[i]->endFrame(*this, delta); });
    }
}

bool Engine::setTimeScale(double scale) {
    assertGameThread("Engine::setTimeScale");
    if (!std::isfinite(scale) || scale < 0) {
        log::warning("engine: time scale {} refused", scale);
        return false;
    }
    time_.timeScale_ = scale;
    return true;
}

RoutineHandle Engine::startRoutine(Routine routine) {
    assertGameThread("Engine::startRoutine");
    if (tornDown_) {
        return {};
    }
    return routines_->start(nullptr, std::move(routine));
}

void Engine::stopRoutine(const RoutineHandle& handle) {
    assertGameThread("Engine::stopRoutine");
    routines_->stop(handle, nullptr);
}

// ---- objects ----

GameObject& Engine::createObject(std::string name, GameObject* parent) {
    assertGameThread("Engine::createObject");
    auto object =
        std::unique_ptr<GameObject>(new GameObject(*this, nextObjectId_++, std::move(name)));
    GameObject& created = *object;
    objects_.push_back(std::move(object));
    // The object is already owned and at the root, so a refused parent costs only a warning.
    if (parent != nullptr && !created.setParent(parent)) {
        log::warning("engine: '{}' cannot be placed under '{}'; left at the root", created.name(),
                     parent->name());
    }
    return created;
}

GameObject& Engine::instantiate(const ObjectTemplate& source, const Vec3& position,
                                GameObject* parent) {
    GameObject& created = createObject(source.name(), parent);
    // Placed before build, so components the template adds can read the final position in
    // onCreate.
    created.transform().setPosition(position);
    source.build(created);
    return created;
}

void Engine::registerComponent(Component& component) {
    // Listed before onCreate runs, so the hook can already find its own component through
    // findComponent.
    components_.push_back(&component);
    if (component.object_->destroyPending_) {
        component.destroyPending_ = true;  // goes with its object
    }
    pendingStart_.push_back(&component);
    callHook(component, "onCreate", [&component] { component.onCreate(); });
}

bool Engine::isFindable(const Component& component, bool includeInactive) {
    if (component.destroyPending_) {
        return false;
    }
    return includeInactive || component.gameObject().activeInHierarchy();
}

void Engine::destroy(GameObject& object) {
    assertGameThread("Engine::destroy");
    markDestroy(object);
}

void Engine::destroy(Component& component) {
    assertGameThread("Engine::destroy");
    if (component.destroyPending_) {
        return;
    }
    // The flag hides the component from searches at once, while onDestroy and the release wait for
    // processDestroys. It also keeps a second destroy from listing it twice.
    component.destroyPending_ = true;
    doomedComponents_.push_back(&component);
}

void Engine::markDestroy(GameObject& object) {
    if (object.destroyPending_) {
        return;
    }
    object.destroyPending_ = true;
    for (GameObject* child : object.children_) {
        markDestroy(*child);
    }
    for (const auto& component : object.components_) {
        // These are flagged but not put in doomedComponents_, because processDestroys reaches them
        // through their object.
        component->destroyPending_ = true;
    }
    doomedObjects_.push_back(&object);  // children before their parent
}

void Engine::notifyDestroy(Component& component) {
    if (component.destroyNotified_) {
        return;
    }
    // Set before the hook, so a component doomed both alone and with its object gets onDestroy
    // once. Its routines stop first and cannot resume after onDestroy.
    component.destroyNotified_ = true;
    component.destroyPending_ = true;
    routines_->stopOwnedBy(component);
    callHook(component, "onDestroy", [&component] { component.onDestroy(); });
}

void Engine::processDestroys() {
    if (doomedObjects_.empty() && doomedComponents_.empty()) {
        return;
    }
    // Every hook runs before anything is freed, so hooks may still touch other doomed
    // objects. Hooks may doom more: loop until nothing new is doomed.
    std::vector<GameObject*> doomed;
    while (!doomedObjects_.empty() || !doomedComponents_.empty()) {
        for (Component* component : std::exchange(doomedComponents_, {})) {
            notifyDestroy(*component);
        }
        for (GameObject* object : std::exchange(doomedObjects_, {})) {
            doomed.push_back(object);
            // Walked by index because an onDestroy hook may add a component to this same object.
            for (std::size_t i = 0; i < object->components_.size(); ++i) {
                notifyDestroy(*object->components_[i]);
            }
        }
        // Components added to an already notified object by a later hook.
        for (GameObject* object : doomed) {
            for (std::size_t i = 0; i < object->components_.size(); ++i) {
                notifyDestroy(*object->components_[i]);
            }
        }
    }

    auto notified = [](const Component* component) { return component->destroyNotified_; };
    // These lists do not own what they point to, and the test reads the component, so they must be
    // purged before the owners are freed below.
    std::erase_if(components_, notified);
    std::erase_if(pendingStart_, notified);
    for (const auto& object : objects_) {
        // Only surviving objects drop single components here; a doomed object takes its own along
        // when it is freed.
        if (!object->destroyPending_) {
            std::erase_if(object->components_,
                          [](const std::unique_ptr<Component>& c) { return c->destroyNotified_; });
        }
    }
    for (GameObject* object : doomed) {
        // A doomed parent is freed in the same pass, so only a surviving one needs its child list
        // corrected.
        if (object->parent_ != nullptr && !object->parent_->destroyPending_) {
            std::erase(object->parent_->children_, object);
        }
    }
    std::erase_if(objects_,
                  [](const std::unique_ptr<GameObject>& o) { return o->destroyPending_; });
}

void Engine::keepAcrossLoads(GameObject& object) {
    assertGameThread("Engine::keepAcrossLoads");
    // The mark goes on the root because applySceneLoad checks roots alone and markDestroy takes
    // whole subtrees.
    object.root().kept_ = true;
}

GameObject* Engine::findObject(std::string_view name) const {
    assertGameThread("Engine::findObject");
    for (const auto& object : objects_) {
        if (!object->destroyPending_ && object->name_ == name) {
            return object.get();
        }
    }
    return nullptr;
}

std::vector<GameObject*> Engine::hierarchyRoots() const {
    std::vector<GameObject*> roots;
    for (const auto& object : objects_) {
        if (!object->destroyPending_ && object->parent_ == nullptr && !object->hidden_) {
            roots.push_back(object.get());
        }
    }
    return roots;
}

std::size_t Engine::objectCount() const {
    return static_cast<std::size_t>(std::count_if(
        objects_.begin(), objects_.end(), [](const auto& o) { return !o->destroyPending_; }));
}

Subsystem& Engine::addSubsystem(std::unique_ptr<Subsystem> subsystem) {
    assertGameThread("Engine::addSubsystem");
    subsystems_.push_back(std::move(subsystem));
    return *subsystems_.back();
}

void Engine::setFrontend(std::unique_ptr<Frontend> frontend) {
    assertGameThread("Engine::setFrontend");
    // Null selects the headless front end, so tick can use frontend_ without a check.
    frontend_ = frontend ? std::move(frontend) : std::make_unique<HeadlessFrontend>();
}

// ---- scenes ----

bool Engine::loadScene(int buildIndex) {
    assertGameThread("Engine::loadScene");
    const SceneDefinition* scene = scenes_.find(buildIndex);
    if (scene == nullptr) {
        log::warning("engine: no scene with build number {}", buildIndex);
        return false;
    }
    pendingScene_ = *scene;
    return true;
}

bool Engine::loadScene(std::string_view name) {
    assertGameThread("Engine::loadScene");
    const SceneDefinition* scene = scenes_.find(name);
    if (scene == nullptr) {
        log::warning("engine: no scene named '{}'", name);
        return false;
    }
    pendingScene_ = *scene;
    return true;
}

void Engine::applySceneLoad() {
    SceneDefinition scene = std::move(*pendingScene_);
    // Cleared before the builder runs, so a loadScene call made while building is kept as a new
    // request.
    pendingScene_.reset();
    for (const auto& object : objects_) {
        if (object->parent_ == nullptr && !object->kept_) {
            markDestroy(*object);
        }
    }
    processDestroys();
    // Changed only after the old objects are gone, so their onDestroy hooks still read the old
    // scene as active.
    activeScene_ = SceneInfo{scene.buildIndex, scene.name};
    try {
        scene.build(*this);
    } catch (const std::exception& e) {
        log::error("engine: building scene {} '{}' failed: {}", scene.buildIndex, scene.name,
                   e.what());
    }
    // Single-instance components of the new scene may have destroyed themselves.
    processDestroys();
    for (std::size_t i = 0; i < subsystems_.size(); ++i) {
        guarded("sceneLoaded of a subsystem",
                [&] { subsystems_[i]->sceneLoaded(*this, activeScene_); });
    }
    log::info("engine: scene {} '{}' loaded", activeScene_.buildIndex, activeScene_.name);
}

// ---- quitting ----

void Engine::requestQuit() {
    if (std::this_thread::get_id() == gameThread_) {
        quitRequested_ = true;
        return;
    }
    // Through the queue, so the quit follows what this thread posted before it.
    runQueue_->post([this] { quitRequested_ = true; });
}

void Engine::sendApplicationPause(bool paused) {
    assertGameThread("Engine::sendApplicationPause");
    const std::size_t count = components_.size();
    for (std::size_t i = 0; i < count; ++i) {
        Component* component = components_[i];
        // Tests whether onDestroy has run, not whether destruction is pending, so a doomed
        // component still gets the notice until then.
        if (!component->destroyNotified_) {
            callHook(*component, "onApplicationPause",
                     [component, paused] { component->onApplicationPause(paused); });
        }
    }
}

void Engine::performQuit() {
    log::info("engine: quitting");
    const std::size_t count = components_.size();
    for (std::size_t i = 0; i < count; ++i) {
        Component* component = components_[i];
        if (!component->destroyNotified_) {
            callHook(*component, "onApplicationQuit",
                     [component] { component->onApplicationQuit(); });
        }
    }
    // Teardown follows the whole notice pass, so every onApplicationQuit runs while the other
    // objects still exist. hasQuit_ is set last and still reads false inside onDestroy hooks.
    teardown();
    hasQuit_ = true;
    log::info("engine: stopped");
}

}  // namespace platform::engine
