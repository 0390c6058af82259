/*
 * Checks the order in which the sources of the data directory are tried, by changing the real
 * environment of the process. Scoped objects put each variable back, so one case does not leak
 * into the next. The program's choice is process-wide too and would win over every row of the
 * table, so the test that sets it also clears it.
 */
#include "platform/prefs/data_directory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace platform {
namespace {

// Sets (or unsets, for nullptr) one environment variable for a scope.
class ScopedEnvironment {
  public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            // Copied into a string, because setenv and unsetenv may invalidate the pointer that
            // getenv returned.
            previous_ = old;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        // An empty optional means the variable was unset before, which differs from being set to
        // an empty text.
        if (previous_) {
            setenv(name_.c_str(), previous_->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }

  private:
    std::string name_;
    std::optional<std::string> previous_;
};

TEST(UserDataDirectory, ChoosesByEnvironmentInOrder) {
    struct Case {
        const char* own;
        const char* xdg;
        const char* home;
        const char* expected;
    };
    // In the third row own is empty and counts as unset, so xdg decides and gives /xdg/beaver. In
    // the fifth xdg is relative and is passed over, so the path is built from home.
    const Case cases[] = {
        {"/data/own", "/xdg", "/home/u", "/data/own"},
        {nullptr, "/xdg", "/home/u", "/xdg/beaver"},
        {"", "/xdg", "/home/u", "/xdg/beaver"},
        {nullptr, nullptr, "/home/u", "/home/u/.local/share/beaver"},
        {nullptr, "relative/xdg", "/home/u", "/home/u/.local/share/beaver"},
        {nullptr, "", "/home/u", "/home/u/.local/share/beaver"},
    };
    for (const auto& c : cases) {
        ScopedEnvironment own("BEAVER_DATA_DIR", c.own);
        ScopedEnvironment xdg("XDG_DATA_HOME", c.xdg);
        ScopedEnvironment home("HOME", c.home);
        EXPECT_EQ(userDataDirectory(), std::filesystem::path(c.expected))
            << (c.own ? c.own : "-") << " " << (c.xdg ? c.xdg : "-");
    }
}

TEST(UserDataDirectory, TheProgramsChoiceWinsOverTheEnvironmentUntilCleared) {
    ScopedEnvironment own("BEAVER_DATA_DIR", "/data/own");
    ScopedEnvironment xdg("XDG_DATA_HOME", "/xdg");
    setUserDataDirectory("/devices/shop-1");
    EXPECT_EQ(userDataDirectory(), std::filesystem::path("/devices/shop-1"));
    // An empty path clears the choice, so BEAVER_DATA_DIR, set all along, decides again.
    setUserDataDirectory({});
    EXPECT_EQ(userDataDirectory(), std::filesystem::path("/data/own"));
}

TEST(UserDataDirectory, WithoutHomeFallsBackToTheAccountsHome) {
    ScopedEnvironment own("BEAVER_DATA_DIR", nullptr);
    ScopedEnvironment xdg("XDG_DATA_HOME", nullptr);
    ScopedEnvironment home("HOME", nullptr);
    const auto directory = userDataDirectory();
    // The account's home differs between machines, so the test checks the shape of the path, not
    // its text.
    EXPECT_TRUE(directory.is_absolute()) << directory;
    EXPECT_EQ(directory.filename(), "beaver");
}

}  // namespace
}  // namespace platform
