/*
 * Turns seed JSON into games, item classes, scenes and accounts, and writes them to the store.
 * Text is parsed in full into plain structs first, so a malformed seed throws SeedError before the
 * first store call; checkSeedText() stops there, while applySeedText() goes on to write. A Where
 * travels down the parse beside the JSON and grows with each step, so an error names the exact
 * place. Applying a seed again updates games and item classes but leaves existing accounts as they
 * are.
 */
#include "backend/store/seed.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "backend/codec/codec.h"

namespace cloudd::store {
namespace {

using Json = nlohmann::ordered_json;

// Holds the password in clear between parsing and applySeedText(), which passes the store a
// verifier instead.
struct SeedAccount {
    std::string userId;
    std::string password;
    std::string email;
    std::string nickname;
};

struct SeedGame {
    std::string guid;
    std::vector<std::uint8_t> certificate;
    std::vector<ItemClass> itemClasses;
    std::vector<std::string> scenes;
    std::vector<SeedAccount> accounts;
};

// Builds the "file: games[0].itemClasses[2].iguid: reason" texts of every error.
class Where {
  public:
    Where(std::string source) : path_(std::move(source)) {}
    // Returns a longer copy, so siblings can share one parent. From "s.json", at("games") gives
    // "s.json: games", index(0) adds "[0]" and at("gguid") adds ".gguid": the first part follows a
    // colon, later ones a dot.
    Where at(const std::string& part) const {
        Where w(*this);
        w.path_ += (path_.find(':') == std::string::npos ? ": " : ".") + part;
        return w;
    }
    Where index(std::size_t i) const {
        Where w(*this);
        w.path_ += fmt::format("[{}]", i);
        return w;
    }
    [[noreturn]] void fail(std::string_view reason) const {
        throw SeedError(fmt::format("seed {}: {}", path_, reason));
    }

  private:
    std::string path_;
};

// The result refers into `object`, which must outlive it.
const Json& member(const Json& object, const char* name, const Where& where) {
    auto it = object.find(name);
    if (it == object.end())
        where.at(name).fail("missing");
    return *it;
}

// Numbers are accepted and turned into text, so 5 and "5" read the same. The fallback covers an
// absent member alone: null, a boolean, a list or an object fails even when the member is
// optional.
std::string text(const Json& object, const char* name, const Where& where, bool required,
                 std::string fallback = {}) {
    auto it = object.find(name);
    if (it == object.end()) {
        if (required)
            where.at(name).fail("missing");
        return fallback;
    }
    if (it->is_string())
        return it->get<std::string>();
    if (it->is_number_integer())
        return std::to_string(it->get<long long>());
    if (it->is_number())
        return it->dump();
    where.at(name).fail("must be a string or a number");
}

// Returns the normalised form, so later comparisons can be plain string equality.
std::string guid(const Json& object, const char* name, const Where& where) {
    auto value = codec::normaliseGuid(text(object, name, where, true));
    if (!value)
        where.at(name).fail("must be a GUID text (8-4-4-4-12 hex digits)");
    return *value;
}

// Attributes as an object (name: value, in file order) or a list of [name, value].
NamedValues namedValues(const Json& object, const char* name, const Where& where) {
    NamedValues out;
    auto it = object.find(name);
    if (it == object.end())
        return out;
    Where w = where.at(name);
    auto add = [&](const std::string& key, const Json& value, const Where& at) {
        if (key.empty())
            at.fail("attribute name is empty");
        if (!codec::isValidUtf8(key))
            at.fail("attribute name is not UTF-8");
        // A parsed object holds each name once, so this catches repeats in the list form.
        for (const auto& existing : out) {
            if (existing.first == key)
                at.fail("attribute named twice");
        }
        if (value.is_string()) {
            out.emplace_back(key, value.get<std::string>());
        } else if (value.is_number_integer()) {
            out.emplace_back(key, std::to_string(value.get<long long>()));
        } else if (value.is_number()) {
            out.emplace_back(key, value.dump());
        } else {
            at.fail("attribute value must be a string or a number");
        }
    };
    // Both forms keep the file's order: the list by nature, the object because Json is the ordered
    // variant.
    if (it->is_object()) {
        for (const auto& [key, value] : it->items())
            add(key, value, w.at(key));
    } else if (it->is_array()) {
        for (std::size_t i = 0; i < it->size(); ++i) {
            const Json& pair = (*it)[i];
            if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string()) {
                w.index(i).fail("must be [name, value]");
            }
            add(pair[0].get<std::string>(), pair[1], w.index(i));
        }
    } else {
        w.fail("must be an object or a list of [name, value]");
    }
    return out;
}

// Calls `f` with each entry of an optional list and the entry's place. An absent member counts as
// an empty list; a member of another type, or an entry that is not an object, fails.
template <class F>
void eachOf(const Json& object, const char* name, const Where& where, F&& f) {
    auto it = object.find(name);
    if (it == object.end())
        return;
    if (!it->is_array())
        where.at(name).fail("must be a list");
    for (std::size_t i = 0; i < it->size(); ++i) {
        const Json& entry = (*it)[i];
        Where w = where.at(name).index(i);
        if (!entry.is_object())
            w.fail("must be an object");
        f(entry, w);
    }
}

std::vector<SeedGame> parse(const Json& root, const Where& where) {
    if (!root.is_object())
        where.fail("the top level must be an object");
    // Checked here because eachOf() would accept a missing or empty list, and a seed without games
    // is refused.
    const Json& games = member(root, "games", where);
    if (!games.is_array() || games.empty())
        where.at("games").fail("must be a non-empty list");
    std::vector<SeedGame> out;
    eachOf(root, "games", where, [&](const Json& g, const Where& w) {
        SeedGame game;
        game.guid = guid(g, "gguid", w);
        auto certificate = codec::hexToBytes(text(g, "certificate", w, true));
        if (!certificate || certificate->size() != 128) {
            w.at("certificate").fail("must be 128 bytes in hex (256 digits)");
        }
        game.certificate = std::move(*certificate);
        eachOf(g, "itemClasses", w, [&](const Json& c, const Where& cw) {
            ItemClass itemClass;
            itemClass.iguid = guid(c, "iguid", cw);
            itemClass.name = text(c, "name", cw, true);
            itemClass.description = text(c, "description", cw, false);
            itemClass.type = text(c, "type", cw, false, "0");
            itemClass.price = text(c, "price", cw, false, "0");
            itemClass.image = text(c, "image", cw, false);
            itemClass.attributes = namedValues(c, "attributes", cw);
            itemClass.defaults = namedValues(c, "defaults", cw);
            // Compares normalised GUIDs within this game; two games may list the same one.
            for (const auto& other : game.itemClasses) {
                if (other.iguid == itemClass.iguid)
                    cw.at("iguid").fail("listed twice");
            }
            game.itemClasses.push_back(std::move(itemClass));
        });
        eachOf(g, "scenes", w, [&](const Json& s, const Where& sw) {
            game.scenes.push_back(guid(s, "sguid", sw));
        });
        eachOf(g, "accounts", w, [&](const Json& a, const Where& aw) {
            SeedAccount account;
            account.userId = codec::normaliseUserId(text(a, "userid", aw, true));
            // Tested after normalising, so a text that normalises to nothing is refused too.
            if (account.userId.empty())
                aw.at("userid").fail("is empty");
            account.password = text(a, "password", aw, true);
            // A deployment replaces the shipped development password through the
            // environment instead of editing the file.
            std::string variable = text(a, "passwordEnv", aw, false);
            // An unset or empty variable leaves the file's password in force. That password member
            // stays required either way, though it may be empty when the variable supplies one.
            if (!variable.empty()) {
                if (const char* fromEnvironment = std::getenv(variable.c_str());
                    fromEnvironment != nullptr && *fromEnvironment != '\0') {
                    account.password = fromEnvironment;
                }
            }
            if (account.password.empty())
                aw.at("password").fail("is empty");
            account.email = text(a, "email", aw, false);
            // Without a nickname the normalised user id serves; one given as an empty text stays
            // empty.
            account.nickname = text(a, "nickname", aw, false, account.userId);
            game.accounts.push_back(std::move(account));
        });
        out.push_back(std::move(game));
    });
    return out;
}

std::vector<SeedGame> parseText(const std::string& json, const Where& where) {
    Json root;
    try {
        root = Json::parse(json);
    } catch (const Json::parse_error& e) {
        // The parser's own message quotes the input near the error, which may be a
        // password or the certificate: name the place only.
        std::size_t end = std::min<std::size_t>(e.byte, json.size());
        std::size_t line = 1 + static_cast<std::size_t>(std::count(
                                   json.begin(), json.begin() + static_cast<long>(end), '\n'));
        // On the first line no break is found, and the column is the byte position itself.
        std::size_t lineStart = json.rfind('\n', end == 0 ? 0 : end - 1);
        std::size_t column = lineStart == std::string::npos ? end : end - lineStart - 1;
        where.fail(fmt::format("not JSON: syntax error at line {}, column {}", line, column));
    }
    return parse(root, where);
}

}  // namespace

// Parses and drops the result; a return without SeedError means the text passed. Passwords from
// the environment are looked up here as well, so the outcome depends on the variables set at the
// time.
void checkSeedText(const std::string& json, const std::string& sourceName) {
    parseText(json, Where(sourceName));
}

SeedSummary applySeedText(Store& store, const std::string& json, const std::string& sourceName) {
    std::vector<SeedGame> games = parseText(json, Where(sourceName));

    SeedSummary summary;
    for (const auto& game : games) {
        std::int64_t gameId = store.upsertGame(game.guid, game.certificate);
        ++summary.games;
        // Taken by value, as the game's id is known only now and has to be filled in.
        for (ItemClass itemClass : game.itemClasses) {
            itemClass.gameId = gameId;
            store.upsertItemClass(itemClass);
            ++summary.itemClasses;
        }
        for (const auto& sguid : game.scenes) {
            store.ensureScene(gameId, sguid);
            // Counts scenes the seed lists, new or not, as with games and item classes;
            // accountsCreated counts additions alone.
            ++summary.scenes;
        }
        for (const auto& account : game.accounts) {
            // An existing account keeps its password, email and nickname, so a changed seed or
            // environment variable does not reach it.
            if (store.findAccount(gameId, account.userId))
                continue;
            NewAccount created{gameId,
                               account.userId,
                               codec::passwordVerifier(account.userId, account.password),
                               account.email,
                               account.nickname,
                               false};
            if (store.createAccount(created) == AccountChange::done)
                ++summary.accountsCreated;
        }
    }
    return summary;
}

// Binary mode keeps the bytes as they are on disk, so error positions fit the file. An empty file
// yields an empty string, which parseText() then refuses as not JSON.
std::string readSeedFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw SeedError(fmt::format("seed {}: cannot be read", file.string()));
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

SeedSummary applySeedFile(Store& store, const std::filesystem::path& file) {
    return applySeedText(store, readSeedFile(file), file.string());
}

}  // namespace cloudd::store
