#include "backend/store/seed.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "backend/codec/codec.h"
#include "backend/store/snapshot.h"
#include "platform/log/log.h"

namespace cloudd::store {
namespace {

using Json = nlohmann::ordered_json;

// Builds the "file: games[0].itemClasses[2].iguid: reason" texts of every error.
class Where {
  public:
    Where(std::string source) : path_(std::move(source)) {}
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

struct SeedAccount {
    std::string userId;
    std::string password;
    std::string email;
    std::string nickname;
};

struct SeedMerchant {
    SeedAccount account;
    std::string store;
    std::string key;  // a secret
    Where where;      // the entry, for errors found against the store
};

struct SeedGame {
    std::string guid;
    std::vector<std::uint8_t> certificate;
    std::vector<ItemClass> itemClasses;
    std::vector<std::string> scenes;
    std::vector<SeedAccount> accounts;
    std::vector<SeedMerchant> merchants;
};

const Json& member(const Json& object, const char* name, const Where& where) {
    auto it = object.find(name);
    if (it == object.end())
        where.at(name).fail("missing");
    return *it;
}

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

bool flag(const Json& object, const char* name, const Where& where) {
    auto it = object.find(name);
    if (it == object.end())
        return false;
    if (!it->is_boolean())
        where.at(name).fail("must be true or false");
    return it->get<bool>();
}

// A required secret that a deployment replaces through the environment (the variable
// named by `variableMember`, when set and not empty) instead of editing the file.
std::string secret(const Json& object, const char* name, const char* variableMember,
                   const Where& where) {
    std::string value = text(object, name, where, true);
    std::string variable = text(object, variableMember, where, false);
    if (!variable.empty()) {
        if (const char* fromEnvironment = std::getenv(variable.c_str());
            fromEnvironment != nullptr && *fromEnvironment != '\0') {
            value = fromEnvironment;
        }
    }
    if (value.empty())
        where.at(name).fail("is empty");
    return value;
}

SeedAccount account(const Json& a, const Where& where) {
    SeedAccount out;
    out.userId = codec::normaliseUserId(text(a, "userid", where, true));
    if (out.userId.empty())
        where.at("userid").fail("is empty");
    out.password = secret(a, "password", "passwordEnv", where);
    out.email = text(a, "email", where, false);
    out.nickname = text(a, "nickname", where, false, out.userId);
    return out;
}

// A store key is typed on the merchant's device, whose key field takes no control
// characters; so a key never equals kNoStoreKey, which holds some.
bool typeable(std::string_view key) {
    if (!codec::isValidUtf8(key))
        return false;
    return std::none_of(key.begin(), key.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}

void checkStoreKeyClass(const Json& c, ItemClass& itemClass, const Where& where) {
    if (c.contains("readOnly") && !itemClass.readOnly)
        where.at("readOnly").fail("a store-key class is always read-only");
    itemClass.readOnly = true;
    if (itemClass.defaults.empty())
        where.at("defaults").fail("a store-key class names its stores here");
    for (const auto& [store, value] : itemClass.defaults) {
        if (!value.empty()) {
            where.at("defaults")
                .at(store)
                .fail("must be empty: a store's key belongs in its merchants entry");
        }
    }
}

bool listsStore(const std::vector<ItemClass>& classes, const std::string& store) {
    for (const auto& itemClass : classes) {
        if (!itemClass.storeKeys)
            continue;
        for (const auto& [name, value] : itemClass.defaults) {
            if (name == store)
                return true;
        }
    }
    return false;
}

SeedMerchant merchant(const Json& m, const SeedGame& game, const Where& where) {
    SeedMerchant out{account(m, where), text(m, "store", where, true), {}, where};
    if (!listsStore(game.itemClasses, out.store))
        where.at("store").fail("no store-key class of this game lists this store");
    out.key = secret(m, "key", "keyEnv", where);
    if (!typeable(out.key))
        where.at("key").fail("must be UTF-8 text without control characters");
    for (const auto& other : game.merchants) {
        if (other.store == out.store)
            where.at("store").fail("has a merchant already");
        if (other.account.userId == out.account.userId)
            where.at("userid").fail("listed twice");
    }
    for (const auto& other : game.accounts) {
        if (other.userId == out.account.userId)
            where.at("userid").fail("is also listed under accounts");
    }
    return out;
}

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
            itemClass.readOnly = flag(c, "readOnly", cw);
            itemClass.storeKeys = flag(c, "storeKeys", cw);
            if (itemClass.storeKeys)
                checkStoreKeyClass(c, itemClass, cw);
            for (const auto& other : game.itemClasses) {
                if (other.iguid == itemClass.iguid)
                    cw.at("iguid").fail("listed twice");
            }
            game.itemClasses.push_back(std::move(itemClass));
        });
        eachOf(g, "scenes", w, [&](const Json& s, const Where& sw) {
            game.scenes.push_back(guid(s, "sguid", sw));
        });
        eachOf(g, "accounts", w,
               [&](const Json& a, const Where& aw) { game.accounts.push_back(account(a, aw)); });
        eachOf(g, "merchants", w, [&](const Json& m, const Where& mw) {
            game.merchants.push_back(merchant(m, game, mw));
        });
        out.push_back(std::move(game));
    });
    return out;
}

// What only the store can tell, checked before anything is written: a merchant's user
// id that a player registered first must not be handed a store.
void checkAgainstStore(Store& store, const std::vector<SeedGame>& games) {
    Snapshot snapshot = store.read();
    for (const auto& game : games) {
        auto existing = snapshot.findGame(game.guid);
        if (!existing)
            continue;
        for (const auto& m : game.merchants) {
            auto account = snapshot.findAccount(existing->id, m.account.userId);
            if (account && !snapshot.wasMerchant(account->id))
                m.where.at("userid").fail("is taken by an account that is not a merchant");
        }
    }
}

// The account's id, created when absent (an existing one keeps its password); 0 when it
// could not be created.
std::int64_t ensureAccount(Store& store, std::int64_t gameId, const SeedAccount& account,
                           SeedSummary& summary) {
    if (auto existing = store.findAccount(gameId, account.userId))
        return existing->id;
    NewAccount created{
        gameId,        account.userId,   codec::passwordVerifier(account.userId, account.password),
        account.email, account.nickname, false};
    if (store.createAccount(created) != AccountChange::done)
        return 0;
    ++summary.accountsCreated;
    return store.findAccount(gameId, account.userId)->id;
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
        std::size_t lineStart = json.rfind('\n', end == 0 ? 0 : end - 1);
        std::size_t column = lineStart == std::string::npos ? end : end - lineStart - 1;
        where.fail(fmt::format("not JSON: syntax error at line {}, column {}", line, column));
    }
    return parse(root, where);
}

}  // namespace

void checkSeedText(const std::string& json, const std::string& sourceName) {
    parseText(json, Where(sourceName));
}

SeedSummary applySeedText(Store& store, const std::string& json, const std::string& sourceName) {
    std::vector<SeedGame> games = parseText(json, Where(sourceName));
    checkAgainstStore(store, games);

    SeedSummary summary;
    for (const auto& game : games) {
        std::int64_t gameId = store.upsertGame(game.guid, game.certificate);
        ++summary.games;
        for (ItemClass itemClass : game.itemClasses) {
            itemClass.gameId = gameId;
            store.upsertItemClass(itemClass);
            ++summary.itemClasses;
        }
        for (const auto& sguid : game.scenes) {
            store.ensureScene(gameId, sguid);
            ++summary.scenes;
        }
        for (const auto& account : game.accounts)
            ensureAccount(store, gameId, account, summary);
        std::vector<Merchant> merchants;
        for (const auto& m : game.merchants) {
            std::int64_t accountId = ensureAccount(store, gameId, m.account, summary);
            if (accountId == 0)
                m.where.at("email").fail("is taken by another account");
            merchants.push_back({accountId, m.store, m.key});
        }
        store.setMerchants(gameId, merchants);
        summary.merchants += static_cast<int>(merchants.size());
        StoreKeyRepair repair = store.repairStoreKeyInstances(gameId);
        if (repair.playerInstances > 0 || repair.merchantInstances > 0) {
            platform::log::info(
                "seed {}: store keys: {} player instance(s) rewritten to store names only, "
                "{} merchant instance(s) rewritten to their own store's key",
                sourceName, repair.playerInstances, repair.merchantInstances);
        }
        summary.keyInstancesRewritten += repair.playerInstances + repair.merchantInstances;
    }
    return summary;
}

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
