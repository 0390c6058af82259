#pragma once
// Plays an animation state machine (AnimatorController) on its object: bool parameters,
// transitions, cross-fades, events and state behaviours. Advanced once per turn by the
// AnimationSystem after the components' updates, by the frame's game time, so a time
// scale of 0 freezes it. The pose it computes moves and scales the object's transform
// (offsets from where the object stood when the animator started) and holds the tint and
// picture the renderer draws. Game thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/animation/animator_controller.h"
#include "platform/engine/component.h"
#include "platform/engine/transform.h"

namespace platform::engine::animation {

// What the animation shows now; a property no playing state animates is empty.
struct AnimationPose {
    std::optional<Vec2> position;
    std::optional<Vec2> scale;
    std::optional<Colour> tint;
    std::optional<Picture> picture;
};

class Animator : public Component {
  public:
    Animator() = default;
    ~Animator() override;

    // Replaces the state machine; the default state starts at the next update.
    void setController(std::shared_ptr<const AnimatorController> controller);
    const AnimatorController* controller() const { return controller_.get(); }

    // Unknown parameters are refused with a warning (false).
    bool setBool(std::string_view name, bool value);
    bool getBool(std::string_view name) const;

    // Fades from what plays now into `state` over `normalizedDuration` of the current
    // state's length (0: at once). The state's enter hooks run at the next update; a fade
    // already running is completed first. Unknown states are refused with a warning.
    bool crossFade(std::string_view state, float normalizedDuration);
    bool play(std::string_view state) { return crossFade(state, 0); }

    // The state that plays (the source while a fade runs); empty before the first update.
    const std::string& currentState() const;
    // The state being faded into, empty when no fade runs.
    const std::string& nextState() const;
    bool inTransition() const { return next_.has_value(); }
    // Seconds the current state has played, and as a fraction of its length.
    double stateTime() const { return current_ ? current_->time : 0; }
    double normalizedTime() const;
    const AnimationPose& pose() const { return pose_; }

    float speed() const { return speed_; }
    void setSpeed(float speed) { speed_ = speed; }

    // Advances by `deltaSeconds` of game time (the AnimationSystem calls this).
    void advance(double deltaSeconds);

    static void describe(data::Fields<Animator>& f);

  protected:
    void onCreate() override;
    void onStart() override;
    void onDestroy() override;

  private:
    struct Playing {
        const StateSpec* state;
        std::size_t index;  // into behaviours_
        double time = 0;
        bool fresh = true;  // no update has played it yet: events at its start are due
    };

    Playing playingOf(const StateSpec& state) const;
    void sample(const Playing& playing, AnimationPose& pose) const;
    void finishFade();
    void collectEvents(const Playing& playing, double from, double to);
    bool tryTransitions();
    void computePose();
    void applyPose();
    std::vector<std::unique_ptr<StateBehaviour>>& behavioursOf(const Playing& playing);
    template <class Hook>
    void callBehaviours(const Playing& playing, Hook hook);

    std::shared_ptr<AnimatorController> controllerField_;  // as data configured it
    std::shared_ptr<const AnimatorController> controller_;
    bool applyTransform_ = true;
    float speed_ = 1;

    std::map<std::string, bool, std::less<>> parameters_;
    std::vector<std::vector<std::unique_ptr<StateBehaviour>>> behaviours_;  // per state
    std::optional<Playing> current_;
    std::optional<Playing> next_;
    double fadeElapsed_ = 0;
    double fadeDuration_ = 0;
    std::vector<Playing> pendingEnter_;
    std::vector<Playing> pendingExit_;
    std::vector<const AnimationEvent*> dueEvents_;
    bool registered_ = false;
    Vec3 basePosition_;
    Vec3 baseScale_{1, 1, 1};
    AnimationPose pose_;
};

}  // namespace platform::engine::animation
