/*
 * Turns a JSON settings file into a checked GameSettings, or throws a GameSettingsError at the
 * first problem. loadGameSettings parses the text, then takes its fields through Reader, which
 * gives the errors one form: file, place, problem. Errors name the field or the position and the
 * expected form, but do not quote the value found, since it may be a secret.
 */
#include "game/cloud/game_settings.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/text/hex.h"

namespace game {
namespace {

// The certificate check's error text spells this size out as 256 hex digits, two per byte; change
// both together.
constexpr std::size_t kCertificateBytes = 128;

struct GuidField {
    const char* name;
    std::string GameSettings::*member;
};
// Drives both the reading and the set of accepted names, so a GUID added here becomes required and
// known at once.
constexpr GuidField kGuidFields[] = {
    {"gguid", &GameSettings::gguid},
    {"版本gguid", &GameSettings::版本gguid},
    {"item_iguid", &GameSettings::item_iguid},
    {"prize_iguid", &GameSettings::prize_iguid},
    {"prize機率_iguid", &GameSettings::prize機率_iguid},
    {"Key_iguid", &GameSettings::Key_iguid},
    {"scene_sguid", &GameSettings::scene_sguid},
};

bool isGuid(const std::string& text) {
    // Indexes of the dashes in 8-4-4-4-12: 8, then 8+1+4 = 13, 18 and 23. With 32 digits and 4
    // dashes the length is 36.
    static constexpr std::size_t kDashes[] = {8, 13, 18, 23};
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = std::find(std::begin(kDashes), std::end(kDashes), i) != std::end(kDashes);
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    return true;
}

// HOST or HOST:PORT with a port of 1..65535; a bracketed IPv6 address for the host.
bool isHostAndPort(const std::string& text) {
    if (text.empty() || text.find_first_of("/?#@ \t") != std::string::npos) {
        return false;
    }
    std::string_view host = text;
    std::string_view port;
    if (host.front() == '[') {
        const auto close = host.find(']');
        if (close == std::string_view::npos || close == 1) {
            return false;
        }
        // For "[::1]:8080" the bracket closes at 4, so the port starts at 6. "[::1]:" leaves an
        // empty port and is refused.
        if (close + 1 < host.size()) {
            if (host[close + 1] != ':') {
                return false;
            }
            port = host.substr(close + 2);
            if (port.empty()) {
                return false;
            }
        }
    } else if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
        // A colon left in the host means an IPv6 address without brackets: "::1" splits into ":"
        // and "1" and is refused, as its port would be ambiguous.
        if (host.empty() || host.find(':') != std::string_view::npos || port.empty()) {
            return false;
        }
    }
    if (!port.empty()) {
        // At most five digits, so std::stoi below cannot throw; 99999 gets through here and fails
        // the range check.
        if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) {
                return std::isdigit(static_cast<unsigned char>(c));
            })) {
            return false;
        }
        const int number = std::stoi(std::string(port));
        return number >= 1 && number <= 65535;
    }
    return true;
}

// Line and column (from 1) of byte `offset` of `text`.
std::pair<std::size_t, std::size_t> lineAndColumn(const std::string& text, std::size_t offset) {
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < std::min(offset, text.size()); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return {line, column};
}

// Keeps references only: the path and the parsed root must outlive it.
class Reader {
  public:
    Reader(const std::filesystem::path& file, const nlohmann::json& root)
        : file_(file), root_(root) {}

    [[noreturn]] void fail(std::string_view where, std::string_view problem) const {
        throw GameSettingsError(fmt::format("{}: {}: {}", file_.string(), where, problem));
    }
    [[noreturn]] void failField(std::string_view name, std::string_view problem) const {
        fail(fmt::format("field '{}'", name), problem);
    }
    // The text of field `name`; "" when optional and left out.
    std::string text(std::string_view name, bool required = true) const {
        const auto found = root_.find(name);
        if (found == root_.end()) {
            if (required) {
                failField(name, "missing");
            }
            return {};
        }
        // Applies to optional fields too: a null is an error, not a field left out.
        if (!found->is_string()) {
            failField(name, "expected a text");
        }
        return found->get<std::string>();
    }

  private:
    const std::filesystem::path& file_;
    const nlohmann::json& root_;
};

}  // namespace

GameSettings loadGameSettings(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw GameSettingsError(fmt::format("{}: cannot be read", file.string()));
    }
    const std::string content((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    nlohmann::json root;
    // The exception's byte position counts from 1, hence the minus one below; a 0 is kept as it
    // is, because subtracting would wrap around.
    try {
        root = nlohmann::json::parse(content);
    } catch (const nlohmann::json::parse_error& e) {
        // The parser's own message quotes the text it read, which may be a secret.
        const auto [line, column] = lineAndColumn(content, e.byte > 0 ? e.byte - 1 : 0);
        throw GameSettingsError(
            fmt::format("{}: line {}, column {}: not valid JSON", file.string(), line, column));
    }
    const Reader reader(file, root);
    // Tested before any field is read: find on an array or a number yields end(), which would be
    // reported as a missing field.
    if (!root.is_object()) {
        reader.fail("the file", "expected an object of settings");
    }

    // The names outside the GUID table. A new setting must be added here as well, or files that
    // use it are refused; "comment" is accepted but not read.
    std::set<std::string> known = {"certificate",  "webApiHost",   "webApiScheme", "extraCaFile",
                                   "amDesignator", "pmDesignator", "comment"};
    GameSettings settings;
    for (const GuidField& field : kGuidFields) {
        known.insert(field.name);
        std::string value = reader.text(field.name);
        if (!isGuid(value)) {
            reader.failField(field.name, "expected a GUID text (8-4-4-4-12 hex digits)");
        }
        settings.*field.member = std::move(value);
    }
    // Catches misspelled names, which for an optional setting would otherwise pass unnoticed.
    for (const auto& [name, value] : root.items()) {
        if (!known.contains(name)) {
            reader.failField(name, "no such setting");
        }
    }

    auto certificate = platform::text::hexToBytes(reader.text("certificate"));
    if (!certificate || certificate->size() != kCertificateBytes) {
        reader.failField("certificate", "expected 256 hex digits (128 bytes)");
    }
    settings.certificate = std::move(*certificate);

    settings.webApiHost = reader.text("webApiHost");
    if (!isHostAndPort(settings.webApiHost)) {
        reader.failField("webApiHost", "expected HOST or HOST:PORT (port 1 to 65535)");
    }
    settings.webApiScheme = reader.text("webApiScheme");
    if (settings.webApiScheme != "https" && settings.webApiScheme != "http") {
        reader.failField("webApiScheme", "expected \"https\" or \"http\"");
    }
    // Empty counts as left out. A relative path is taken from the settings file's folder: "ca.pem"
    // named in /etc/game/settings.json becomes /etc/game/ca.pem.
    if (const std::string ca = reader.text("extraCaFile", false); !ca.empty()) {
        const std::filesystem::path path(ca);
        settings.extraCaFile = path.is_absolute() ? path : file.parent_path() / path;
    }
    // The pairs point into settings.culture, so the text lands there directly. A name left out
    // keeps the default of GameSettings; an empty text is an error.
    for (auto [name, designator] : {std::pair{"amDesignator", &settings.culture.am},
                                    std::pair{"pmDesignator", &settings.culture.pm}}) {
        if (root.contains(name)) {
            *designator = reader.text(name);
            if (designator->empty()) {
                reader.failField(name, "expected a text that is not empty");
            }
        }
    }
    return settings;
}

}  // namespace game
