#pragma once
// Environment variables set (or removed) for the lifetime of an object, so that child
// processes started meanwhile inherit them; the earlier values come back afterwards.
// Use it while the test runs no other thread that reads the environment.

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cloudctl::testing {

class ScopedEnvironment {
  public:
    using Setting = std::pair<std::string, std::optional<std::string>>;  // nullopt: unset

    explicit ScopedEnvironment(const std::vector<Setting>& settings) {
        for (const auto& [name, value] : settings) {
            const char* before = std::getenv(name.c_str());
            saved_.emplace_back(
                name, before != nullptr ? std::optional<std::string>(before) : std::nullopt);
            apply(name, value);
        }
    }
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            apply(it->first, it->second);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    static void apply(const std::string& name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }

    std::vector<Setting> saved_;
};

}  // namespace cloudctl::testing
