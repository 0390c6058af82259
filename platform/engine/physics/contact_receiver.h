#pragma once
// Components that want contact reports derive from this as well as from Component. After
// each fixed step the world reports the contacts that began or ended in it, to the
// components of both objects (and of the objects holding their bodies), in the order the
// contacts happened. A report is skipped once either side has been destroyed. Game thread.

namespace platform::engine::physics {

class Collider;

class ContactReceiver {
  public:
    virtual ~ContactReceiver() = default;

    // `other` is the other side's collider; `other.gameObject()` its object.
    virtual void onTriggerEnter(Collider& other) { static_cast<void>(other); }
    virtual void onTriggerExit(Collider& other) { static_cast<void>(other); }
    virtual void onCollisionEnter(Collider& other) { static_cast<void>(other); }
    virtual void onCollisionExit(Collider& other) { static_cast<void>(other); }
};

}  // namespace platform::engine::physics
