#pragma once
// For tests: how many threads of this process carry `name` (the name a thread gives
// itself, as /proc shows it). Any thread.
//
// A count taken right after threads were joined or started is not yet settled: a joined
// thread stays listed for a moment after its join returned, and a listing taken while
// other threads end can miss one. Checks at such a point wait for the count they expect
// (countSettled); a thread really left behind still fails them, only later.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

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

// What `count` gives once it gives `expected`, or its last answer when `limit` passed.
inline int countSettled(const std::function<int()>& count, int expected,
                        std::chrono::milliseconds limit = std::chrono::seconds(2)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int now = count();
    while (now != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        now = count();
    }
    return now;
}

inline int threadsNamedSettled(const std::string& name, int expected,
                               std::chrono::milliseconds limit = std::chrono::seconds(2)) {
    return countSettled([&name] { return threadsNamed(name); }, expected, limit);
}

}  // namespace platform::testing
