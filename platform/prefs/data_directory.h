#pragma once
// Where this user's program data lives: $BEAVER_DATA_DIR when set, else
// $XDG_DATA_HOME/beaver (an absolute XDG_DATA_HOME only), else
// ~/.local/share/beaver. Read from the environment on every call.

#include <filesystem>

namespace platform {

std::filesystem::path userDataDirectory();

}  // namespace platform
