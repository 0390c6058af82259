/*
 * Merges the settings file, the optional seed file and the password from the environment into one
 * DpSettings, or throws at the first problem. Both files go through readJson() and Fields, whose
 * typed getters return nullopt for a missing key and throw for a wrong type; the caller then falls
 * back to the seed or a default, or reports the key. The identity values are checked after the
 * merge, so one from the seed meets the same rules as one from the settings file.
 */
#include "dp/settings.h"

#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/random/guid.h"
#include "platform/text/hex.h"

namespace dp {
namespace {

using nlohmann::json;

constexpr std::size_t kCertificateBytes = 128;

json readJson(const std::filesystem::path& file, const std::string& what) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw SettingsError("cannot read the " + what + " " + file.string());
    }
    try {
        return json::parse(in);
    } catch (const json::parse_error& failure) {
        // Only the position: the parser's own message quotes the text it read last,
        // which may be part of the password.
        throw SettingsError(what + " " + file.string() + ": not JSON (at byte " +
                            std::to_string(failure.byte) + ")");
    }
}

// Reads the keys of one JSON object, each error naming the file and the key.
class Fields {
  public:
    Fields(const json& object, std::string where) : object_(object), where_(std::move(where)) {
        if (!object_.is_object()) {
            throw SettingsError(where_ + ": must be a JSON object");
        }
    }

    // A key set to JSON null is present but not a string, so it is an error and not the same as
    // leaving the key out.
    std::optional<std::string> text(const char* key) const {
        const auto it = object_.find(key);
        if (it == object_.end()) {
            return std::nullopt;
        }
        if (!it->is_string()) {
            throw error(key, "must be a text");
        }
        return it->get<std::string>();
    }

    std::optional<bool> flag(const char* key) const {
        const auto it = object_.find(key);
        if (it == object_.end()) {
            return std::nullopt;
        }
        if (!it->is_boolean()) {
            throw error(key, "must be true or false");
        }
        return it->get<bool>();
    }

    std::optional<std::chrono::milliseconds> milliseconds(const char* key) const {
        const auto it = object_.find(key);
        if (it == object_.end()) {
            return std::nullopt;
        }
        // The type test comes first because get() on a text would throw the JSON library's own
        // exception. It also refuses -5 and 1000.0, which are not parsed as unsigned, and the
        // upper bound keeps the value well inside the signed type read below.
        if (!it->is_number_unsigned() || it->get<std::uint64_t>() == 0 ||
            it->get<std::uint64_t>() > 24ull * 3600 * 1000) {
            throw error(key, "must be a whole number of milliseconds from 1 to 86400000");
        }
        return std::chrono::milliseconds(it->get<std::int64_t>());
    }

    const json& at(const char* key) const {
        const auto it = object_.find(key);
        if (it == object_.end()) {
            throw error(key, "is missing");
        }
        return *it;
    }

    SettingsError error(const std::string& key, const std::string& problem) const {
        return SettingsError(where_ + ": " + key + " " + problem);
    }

  private:
    // Not a copy: the parsed document must outlive this object, which is why the callers keep it
    // in a local variable.
    const json& object_;
    std::string where_;
};

// `fields` serves only to word the errors; the caller has already picked the value.
std::string guid(const Fields& fields, const char* key, std::optional<std::string> value) {
    if (!value) {
        throw fields.error(key, "is missing (give it, or --seed)");
    }
    if (!platform::random::isGuidText(*value)) {
        throw fields.error(key, "must be a GUID text");
    }
    return *value;
}

std::vector<std::uint8_t> certificate(const Fields& fields, std::optional<std::string> value) {
    if (!value) {
        throw fields.error("certificate", "is missing (give it, or --seed)");
    }
    auto bytes = platform::text::hexToBytes(*value);
    // Two digits make one byte, so the 128 bytes wanted here are the 256 digits the error speaks
    // of.
    if (!bytes || bytes->size() != kCertificateBytes) {
        throw fields.error("certificate", "must be 256 hex digits");
    }
    return std::move(*bytes);
}

// The game identity and the shared scene the seed gives: its first game, first scene.
struct SeedValues {
    // Each may stay empty without an error here, since the settings file may supply that value
    // itself.
    std::optional<std::string> gguid;
    std::optional<std::string> certificate;
    std::optional<std::string> sceneGuid;
};

SeedValues readSeed(const std::filesystem::path& file) {
    const json seed = readJson(file, "seed file");
    const Fields top(seed, "seed file " + file.string());
    const json& games = top.at("games");
    if (!games.is_array() || games.empty()) {
        throw top.error("games", "must be a list with a game");
    }
    const Fields game(games.front(), "seed file " + file.string() + ": games[0]");
    SeedValues values{game.text("gguid"), game.text("certificate"), std::nullopt};
    // A missing, empty or non-list "scenes" leaves sceneGuid unset, and loadSettings() complains
    // only if the settings file gives none either. "games", in contrast, is required.
    if (const auto scenes = games.front().find("scenes");
        scenes != games.front().end() && scenes->is_array() && !scenes->empty()) {
        values.sceneGuid =
            Fields(scenes->front(), "seed file " + file.string() + ": games[0].scenes[0]")
                .text("sguid");
    }
    return values;
}

std::filesystem::path besideFile(const std::filesystem::path& file,
                                 const std::filesystem::path& path) {
    // For /etc/dp/dp.json, "dp.db" becomes /etc/dp/dp.db. A settings file named without a folder
    // has an empty parent path, so the result is then relative to the working directory.
    return path.is_absolute() ? path : file.parent_path() / path;
}

void requirePrivate(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        throw SettingsError("cannot read the settings file " + file.string());
    }
    // Any single permission bit for group or others is enough: 0640 leaves 0040 and is refused,
    // 0600 leaves 0 and passes.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        throw SettingsError("the settings file " + file.string() +
                            " holds the password and others may read it: chmod 600 it");
    }
}

}  // namespace

DpSettings loadSettings(const std::filesystem::path& file,
                        const std::optional<std::filesystem::path>& seed,
                        const char* passwordFromEnvironment) {
    const json document = readJson(file, "settings file");
    const Fields fields(document, "settings file " + file.string());
    // A given seed is read even when the settings file has every value, so a broken seed file
    // stops the start in any case.
    const SeedValues fromSeed = seed ? readSeed(*seed) : SeedValues{};

    DpSettings settings;
    const auto host = fields.text("host");
    if (!host || host->empty()) {
        throw fields.error("host", "is missing");
    }
    settings.webApi.host = *host;
    // The key is the inverse of the field: leaving "http" out gives HTTPS.
    settings.webApi.https = !fields.flag("http").value_or(false);
    if (const auto caFile = fields.text("caFile")) {
        settings.webApi.caFile = besideFile(file, *caFile);
    }

    // The settings file's own value wins over the seed's.
    const auto either = [&](const char* key, const std::optional<std::string>& seeded) {
        // The file's value wins by being present, not by being valid: a malformed GUID there is
        // reported and does not fall back to the seed.
        auto own = fields.text(key);
        return own ? own : seeded;
    };
    SdkIdentity& identity = settings.identity;
    identity.gguid = guid(fields, "gguid", either("gguid", fromSeed.gguid));
    identity.certificate = certificate(fields, either("certificate", fromSeed.certificate));
    identity.sceneGuid = guid(fields, "sceneGuid", either("sceneGuid", fromSeed.sceneGuid));
    // The default replaces a missing key only; an empty user id is refused below.
    identity.userid = fields.text("userid").value_or(kDefaultUserid);
    // The user id goes into every "dp" answer, whose parts "%" and "@" separate.
    if (identity.userid.empty() || identity.userid.find_first_of("%@") != std::string::npos) {
        throw fields.error("userid", "must be a user id without \"%\" or \"@\"");
    }
    const auto filePassword = fields.text("password");
    // The mode is checked whenever the key is present, even if its text is empty or the
    // environment's password is the one used. A file without the key may have any mode.
    if (filePassword) {
        requirePrivate(file);
    }
    // A variable set to nothing counts as unset, so the file's password still applies.
    if (passwordFromEnvironment != nullptr && *passwordFromEnvironment != '\0') {
        identity.password = passwordFromEnvironment;
    } else if (filePassword && !filePassword->empty()) {
        identity.password = *filePassword;
    } else {
        throw fields.error("password",
                           std::string("is missing and $") + kPasswordVariable + " is not set");
    }

    settings.store = besideFile(file, fields.text("store").value_or("dp.db"));
    ServiceSettings& service = settings.service;
    service.backoff.first = fields.milliseconds("reconnectFirstMs").value_or(service.backoff.first);
    service.backoff.cap = fields.milliseconds("reconnectMaxMs").value_or(service.backoff.cap);
    // Compared after the defaults are filled in, so raising reconnectFirstMs alone above the
    // default cap is refused too. ReconnectBackoff would otherwise quietly raise the cap.
    if (service.backoff.cap < service.backoff.first) {
        throw fields.error("reconnectMaxMs", "must not be below reconnectFirstMs");
    }
    service.onlineWithin = fields.milliseconds("onlineWithinMs").value_or(service.onlineWithin);
    return settings;
}

}  // namespace dp
