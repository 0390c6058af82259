#pragma once
// The device's key-value preferences: integers, floats and texts under text
// keys, kept in a JSON file written atomically (see atomic_file.h).
//
// Changes live in memory until save(); the application saves when it pauses and
// quits, and flows that must survive a crash save at once. A file that cannot be
// read or parsed is logged and treated as empty; it stays untouched until the
// next save, which first keeps its bytes as "<file>.corrupt" and then writes the
// current values. Reading a key as another type than it was stored gives the
// default. Any thread may call any method.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/prefs/atomic_file.h"

namespace platform {

class Preferences {
  public:
    // Loads `file` now (a missing file is an empty store).
    explicit Preferences(std::filesystem::path file);
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    // The process's store, "preferences.json" in userDataDirectory(), loaded on
    // first use and never destroyed.
    static Preferences& instance();

    std::int32_t getInt(std::string_view key, std::int32_t defaultValue = 0) const;
    float getFloat(std::string_view key, float defaultValue = 0.0f) const;
    std::string getString(std::string_view key, std::string_view defaultValue = {}) const;
    void setInt(std::string_view key, std::int32_t value);
    void setFloat(std::string_view key, float value);
    void setString(std::string_view key, std::string_view value);

    bool hasKey(std::string_view key) const;
    void deleteKey(std::string_view key);
    void deleteAll();

    // Writes the file when something changed since the last save (or the file
    // was unreadable). Returns false, and logs why, when the write failed; the
    // changes then stay pending for the next save.
    bool save();

    const std::filesystem::path& file() const { return file_; }

    // Tests only: make the next save stop as if the process died before the
    // rename.
    void interruptNextSaveForTests() {
        std::lock_guard lock(saveMutex_);
        interruptNextSave_ = true;
    }

  private:
    using Stored = std::variant<std::int32_t, float, std::string>;
    using Entry = std::pair<std::string, Stored>;

    void load();
    void set(std::string_view key, Stored value);
    const Stored* findLocked(std::string_view key) const;

    const std::filesystem::path file_;
    // Lock order: saveMutex_ before mutex_.
    std::mutex saveMutex_;          // serialises writes of the file; guards interruptNextSave_
    mutable std::mutex mutex_;      // guards entries_, generation_, savedGeneration_, corruptFile_
    std::vector<Entry> entries_;    // in the order keys were first set (tens of keys)
    std::uint64_t generation_ = 0;  // counts changes
    std::uint64_t savedGeneration_ = 0;
    bool corruptFile_ = false;  // the file on disk could not be read as ours
    bool interruptNextSave_ = false;
};

}  // namespace platform
