/*
 * Finds one base directory by trying sources in turn: an override held in memory behind a mutex,
 * then environment variables, then the user's home. An empty path means no answer, from the
 * override and from a variable alike, so a variable set to an empty text counts as unset.
 */
#include "platform/prefs/data_directory.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace platform {
namespace {

std::filesystem::path fromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::filesystem::path(value) : std::filesystem::path();
}

std::filesystem::path homeDirectory() {
    if (auto home = fromEnvironment("HOME"); !home.empty()) {
        return home;
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // The call also returns 0 when the user has no entry; found is null then.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr) {
        // pw_dir points into buffer, so the returned path copies the text before buffer is
        // destroyed.
        return found->pw_dir;
    }
    return std::filesystem::current_path();
}

struct ChosenDirectory {
    std::mutex mutex;  // guards path; a leaf lock
    std::filesystem::path path;
};

ChosenDirectory& chosen() {
    // Code that runs during static destruction still finds a live mutex.
    static ChosenDirectory* const directory = new ChosenDirectory;  // never destroyed
    return *directory;
}

}  // namespace

void setUserDataDirectory(std::filesystem::path directory) {
    ChosenDirectory& choice = chosen();
    std::lock_guard lock(choice.mutex);
    choice.path = std::move(directory);
}

std::filesystem::path userDataDirectory() {
    {
        ChosenDirectory& choice = chosen();
        std::lock_guard lock(choice.mutex);
        if (!choice.path.empty()) {
            return choice.path;
        }
    }
    if (auto own = fromEnvironment("BEAVER_DATA_DIR"); !own.empty()) {
        return own;
    }
    // A relative value is skipped, not resolved against the current directory.
    if (auto xdg = fromEnvironment("XDG_DATA_HOME"); !xdg.empty() && xdg.is_absolute()) {
        return xdg / "beaver";
    }
    return homeDirectory() / ".local" / "share" / "beaver";
}

}  // namespace platform
