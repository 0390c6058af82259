#include "game/progression/progression_saves.h"

namespace game {
namespace {

// Game thread only, like everything that reaches it.
ProgressionSaves* registered = nullptr;

}  // namespace

ProgressionSaves* progressionSaves() {
    return registered;
}

ProgressionSavesRegistration::ProgressionSavesRegistration(ProgressionSaves& saves)
    : saves_(&saves) {
    registered = saves_;
}

ProgressionSavesRegistration::~ProgressionSavesRegistration() {
    if (registered == saves_) {
        registered = nullptr;
    }
}

}  // namespace game
