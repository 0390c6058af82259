#pragma once
// A non-owning reference to a scene object or component that turns empty once the target
// is destroyed, so game code may keep references (to units, panels, the one live manager)
// without meeting a freed object. Game thread only.

#include <memory>

namespace platform::engine {

template <class T>
class Ref {
  public:
    Ref() = default;
    Ref(T* target) : target_(target) {  // NOLINT: implicit, like a pointer
        if (target != nullptr) {
            life_ = target->lifeToken();
        }
    }
    Ref(T& target) : Ref(&target) {}  // NOLINT

    // The target, or nullptr once it has been destroyed (freed at the end of a turn).
    T* get() const { return life_.expired() ? nullptr : target_; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    void reset() { *this = Ref(); }

  private:
    T* target_ = nullptr;
    std::weak_ptr<const void> life_;
};

}  // namespace platform::engine
