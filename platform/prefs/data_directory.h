#pragma once
// Where this user's program data lives: the directory the program chose (its
// --data-dir), else $BEAVER_DATA_DIR when set, else $XDG_DATA_HOME/beaver (an
// absolute XDG_DATA_HOME only), else ~/.local/share/beaver. Read from the
// environment on every call. Any thread.

#include <filesystem>

namespace platform {

std::filesystem::path userDataDirectory();

// The program's own choice, ahead of the environment; empty gives the choice back
// to the environment. Set it before the first use of the process's stores
// (Preferences::instance, SecretStore::instance): they keep the file they opened.
void setUserDataDirectory(std::filesystem::path directory);

}  // namespace platform
