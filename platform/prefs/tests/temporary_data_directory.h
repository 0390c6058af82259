#pragma once
// For test programs whose code opens the process's stores (Preferences::instance,
// SecretStore::instance): the user data directory becomes a temporary one of the test
// process, chosen on the first call, before any store opens, and removed at exit.

#include <filesystem>

#include "platform/prefs/data_directory.h"
#include "platform/testing/temp_directory.h"

namespace platform::testing {

inline const std::filesystem::path& useTemporaryDataDirectory() {
    static const TempDirectory directory;
    static const bool chosen = [] {
        setUserDataDirectory(directory.path());
        return true;
    }();
    static_cast<void>(chosen);
    return directory.path();
}

}  // namespace platform::testing
