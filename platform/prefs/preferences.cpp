/*
 * Keeps typed key-value pairs in a vector and mirrors them to a JSON file. The constructor loads
 * the file; getters and setters then work on the vector under mutex_. save() copies the entries
 * into a text under that lock and writes it with just saveMutex_ held, so a slow disk does not
 * block readers. generation_ counts changes and savedGeneration_ holds the count last written: a
 * save has work to do when they differ or when corruptFile_ is set.
 */
#include "platform/prefs/preferences.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/log/log.h"
#include "platform/prefs/data_directory.h"

namespace platform {
namespace {

using Json = nlohmann::ordered_json;

constexpr mode_t kFileMode = 0600;  // holds the remembered account name

}  // namespace

Preferences::Preferences(std::filesystem::path file) : file_(std::move(file)) {
    load();
}

Preferences& Preferences::instance() {
    // Process-lifetime singleton, never destroyed; created once even when first
    // used from two threads at a time (static initialisation is serialised).
    static Preferences* const store = new Preferences(userDataDirectory() / "preferences.json");
    return *store;
}

void Preferences::load() {
    const auto read = detail::readWholeFile(file_);
    if (read.status == detail::ReadStatus::missing) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (read.status == detail::ReadStatus::failed) {
        log::error("preferences: {}; starting empty", read.error);
        corruptFile_ = true;
        return;
    }
    // The false turns exceptions off: a syntax error gives a discarded value, tested below.
    const Json document = Json::parse(read.contents, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        log::error(
            "preferences: {} is not a JSON object; starting empty, the file is kept "
            "until the next save",
            file_.string());
        corruptFile_ = true;
        return;
    }
    for (const auto& [key, value] : document.items()) {
        // A JSON integer can be wider than the stored type: 4294967296 fails the upper bound, is
        // no float or text either, and ends at the warning. A cast without this test would store
        // it as 0.
        if (value.is_number_integer() &&
            value.get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
            value.get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max()) {
            // Entries are appended directly, because set() would lock mutex_ a second time and
            // count loading as a change.
            entries_.emplace_back(key, static_cast<std::int32_t>(value.get<std::int64_t>()));
        } else if (value.is_number_float()) {
            // dump() writes a whole float such as 2.0f as 2.0, so it comes back here and not as an
            // integer.
            entries_.emplace_back(key, value.get<float>());
        } else if (value.is_string()) {
            entries_.emplace_back(key, value.get<std::string>());
        } else {
            log::warning("preferences: ignoring the value of key \"{}\" of an unknown kind", key);
        }
    }
}

// The caller must hold mutex_ for as long as it uses the pointer, since a later set or delete can
// move or destroy the entry. Null means the key is absent.
const Preferences::Stored* Preferences::findLocked(std::string_view key) const {
    for (const auto& entry : entries_) {
        if (entry.first == key) {
            return &entry.second;
        }
    }
    return nullptr;
}

void Preferences::set(std::string_view key, Stored value) {
    std::lock_guard lock(mutex_);
    // Counts even when the new value equals the old one, so the next save writes the file again.
    ++generation_;
    for (auto& entry : entries_) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    entries_.emplace_back(std::string(key), std::move(value));
}

std::int32_t Preferences::getInt(std::string_view key, std::int32_t defaultValue) const {
    std::lock_guard lock(mutex_);
    const Stored* stored = findLocked(key);
    // get_if gives null when another type is held, so an absent key and a type mismatch both end
    // at the default.
    const auto* value = stored != nullptr ? std::get_if<std::int32_t>(stored) : nullptr;
    return value != nullptr ? *value : defaultValue;
}

float Preferences::getFloat(std::string_view key, float defaultValue) const {
    std::lock_guard lock(mutex_);
    const Stored* stored = findLocked(key);
    const auto* value = stored != nullptr ? std::get_if<float>(stored) : nullptr;
    return value != nullptr ? *value : defaultValue;
}

std::string Preferences::getString(std::string_view key, std::string_view defaultValue) const {
    std::lock_guard lock(mutex_);
    const Stored* stored = findLocked(key);
    const auto* value = stored != nullptr ? std::get_if<std::string>(stored) : nullptr;
    return value != nullptr ? *value : std::string(defaultValue);
}

void Preferences::setInt(std::string_view key, std::int32_t value) {
    set(key, value);
}

void Preferences::setFloat(std::string_view key, float value) {
    // JSON has no NaN or infinity; a number that cannot be stored is refused.
    if (!std::isfinite(value)) {
        log::warning("preferences: refusing a non-finite float for key \"{}\"", key);
        return;
    }
    set(key, value);
}

void Preferences::setString(std::string_view key, std::string_view value) {
    set(key, std::string(value));
}

bool Preferences::hasKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return findLocked(key) != nullptr;
}

void Preferences::deleteKey(std::string_view key) {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->first == key) {
            entries_.erase(it);
            ++generation_;
            return;
        }
    }
}

void Preferences::deleteAll() {
    std::lock_guard lock(mutex_);
    if (!entries_.empty()) {
        entries_.clear();
        ++generation_;
    }
}

bool Preferences::save() {
    // Held to the end, so that two saves cannot mix their steps or put an older snapshot over a
    // newer one.
    std::lock_guard saveLock(saveMutex_);
    std::string text;
    std::uint64_t generation = 0;
    bool keepCorrupt = false;
    {
        std::lock_guard lock(mutex_);
        if (generation_ == savedGeneration_ && !corruptFile_) {
            return true;
        }
        Json document = Json::object();
        for (const auto& [key, stored] : entries_) {
            std::visit([&document, &k = key](const auto& value) { document[k] = value; }, stored);
        }
        // Invalid UTF-8 in a key or text is replaced rather than failing the save.
        text = document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
        // Remembered with the snapshot, because setters may run during the write. If this is 5 and
        // a set makes generation_ 6 meanwhile, savedGeneration_ becomes 5 and the next save writes
        // again.
        generation = generation_;
        keepCorrupt = corruptFile_;
    }
    if (keepCorrupt) {
        std::filesystem::path kept = file_;
        kept += ".corrupt";
        std::error_code error;
        std::filesystem::rename(file_, kept, error);
        // The file may be gone already: an earlier save can have moved it aside and then failed to
        // write, which leaves corruptFile_ set.
        if (error && error != std::errc::no_such_file_or_directory) {
            log::warning("preferences: could not keep the unreadable file as {}: {}", kept.string(),
                         error.message());
        }
    }
    const auto stop = std::exchange(interruptNextSave_, false)
                          ? detail::AtomicWriteStop::afterTemporaryFile
                          : detail::AtomicWriteStop::never;
    if (auto error = detail::writeFileAtomically(file_, text, kFileMode, stop); !error.empty()) {
        log::error("preferences: saving failed: {}", error);
        return false;
    }
    // An interrupted save left the old file in place, so its changes stay pending although the
    // result is true.
    if (stop == detail::AtomicWriteStop::never) {
        std::lock_guard lock(mutex_);
        savedGeneration_ = generation;
        corruptFile_ = false;
    }
    return true;
}

}  // namespace platform
