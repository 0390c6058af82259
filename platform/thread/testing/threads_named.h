#pragma once
// For tests: how many threads of this process carry `name` (the name a thread gives
// itself, as /proc shows it). Any thread.

#include <filesystem>
#include <fstream>
#include <string>

namespace platform::testing {

inline int threadsNamed(const std::string& name) {
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string taskName;
        std::getline(comm, taskName);
        count += taskName == name ? 1 : 0;
    }
    return count;
}

}  // namespace platform::testing
