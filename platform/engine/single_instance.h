#pragma once
// The rule of scene components of which one lives at a time and that everything reaches
// through a static `instance` (a game manager, a catalog): the first one made becomes
// the instance, and a copy that a later scene load brings destroys its own scene object
// and does nothing more. Game thread.
//
//   void onCreate() override { if (!claimSingleInstance(instance, *this)) return; ... }
//   void onDestroy() override { releaseSingleInstance(instance, *this); }

#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"

namespace platform::engine {

// True when `self` is the instance now; otherwise its object is marked for destruction.
template <class T>
bool claimSingleInstance(T*& instance, T& self) {
    if (instance != nullptr && instance != &self) {
        self.engine().destroy(self.gameObject());
        return false;
    }
    instance = &self;
    return true;
}

// Clears the instance when it is `self` (a copy's end leaves the first in place).
template <class T>
void releaseSingleInstance(T*& instance, const T& self) {
    if (instance == &self) {
        instance = nullptr;
    }
}

}  // namespace platform::engine
