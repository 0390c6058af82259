/*
 * Answers the web API's calls. WebApi::handle splits the target, finds the route, parses the keys
 * and runs the handler on a fresh Context; the handler returns the XML body or leaves through
 * fail, which handle turns into an `err no` reply. Handlers for a logged-in player start with
 * caller, which proves the session and yields the ids and key parts the later steps use. Look-ups
 * share the Context's one snapshot, and a change through write() ends it, so a look-up after a
 * change opens a new one.
 */
#include "backend/webapi/web_api.h"

#include <array>
#include <charconv>
#include <optional>

#include "backend/codec/codec.h"
#include "backend/store/snapshot.h"
#include "backend/webapi/attribute_write.h"
#include "backend/webapi/error_numbers.h"
#include "backend/webapi/form.h"
#include "backend/webapi/xml_reply.h"
#include "platform/log/log.h"

// How this file is organised: the request context and the checks every call shares
// (game, session, access key), then one function per endpoint in the order of the
// endpoint table, then the routing.

namespace cloudd::webapi {
namespace {

// Ends a call with `err no`; caught in WebApi::handle.
struct Failure {
    ErrorNumber number;
};

// Failure is not derived from std::exception, so handle can tell a refused call from an error
// thrown underneath, and logs only the latter.
[[noreturn]] void fail(ErrorNumber number) {
    throw Failure{number};
}

// Lives for one call of handle and only refers to the store, settings and form, so nothing taken
// from it by reference may be kept longer.
struct Context {
    store::Store& store;
    const WebApiSettings& settings;
    const Form& form;
    std::string systime;
    // The request's one read transaction for its checks and reads, opened by the
    // first look-up.
    std::optional<store::Snapshot> snapshot;

    // Opened on first use, so a call without look-ups such as locate starts no transaction, and
    // the checks made before a write all see the same state.
    store::Snapshot& read() {
        if (!snapshot)
            snapshot.emplace(store);
        return *snapshot;
    }
    // Changes go through here: the read transaction ends first, since a reader that
    // waits for the writer would hold up the writer's checkpoint.
    store::Store& write() {
        // What was checked through the old snapshot may have changed by the time of the write,
        // which is why handlers also examine the result of the store call where it reports one.
        snapshot.reset();
        return store;
    }

    // Only a missing key fails here. A key with an empty value passes, so "userid=" gets as far as
    // checkUserId and ends as too short.
    const std::string& required(std::string_view key) const {
        const std::string* value = form.find(key);
        if (value == nullptr)
            fail(ErrorNumber::badParameter);
        return *value;
    }
    // A key that is present but empty gives an empty string, not std::nullopt; callers that treat
    // both alike test empty() as well.
    std::optional<std::string> optional(std::string_view key) const {
        const std::string* value = form.find(key);
        if (value == nullptr)
            return std::nullopt;
        return *value;
    }
};

// Accepts decimal digits only, and the whole text must be used up: "7" and "007" give 7, while
// "+7", "-1", "7 " and "7x" are refused. A number too large for 64 bits fails in from_chars, a
// smaller one above `max` in the last test, such as 4294967296 against UINT32_MAX.
std::optional<std::uint64_t> parseUnsigned(std::string_view text, std::uint64_t max) {
    std::uint64_t value = 0;
    if (text.empty())
        return std::nullopt;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value > max)
        return std::nullopt;
    return value;
}

// A missing key and a malformed GUID give the same error. Look-ups use the normalised text, so the
// client's spelling does not have to match the stored one.
std::string guidParameter(const Context& c, std::string_view key) {
    auto value = codec::normaliseGuid(c.required(key));
    if (!value)
        fail(ErrorNumber::badParameter);
    return *value;
}

store::Game game(Context& c) {
    auto found = c.read().findGame(guidParameter(c, "gguid"));
    if (!found)
        fail(ErrorNumber::unknownGame);
    return *found;
}

// Holds copies rather than references, so it stays usable after write() has ended the snapshot it
// was read from.
struct Caller {
    store::Game game;
    store::Session session;
    std::string ak3;
    std::string ak4oct;
};

// The game, the session, the server number and the access key. The key is the
// session token's first 16 digits followed by 32 digits the client makes itself, so
// only those first 16 can be compared; the rest must merely be hex.
Caller caller(Context& c, bool checkRequestTag) {
    Caller who;
    who.game = game(c);
    auto srv = parseUnsigned(c.required("srv"), UINT32_MAX);
    if (!srv)
        fail(ErrorNumber::badParameter);
    auto session = c.read().findSession(c.required("ssn"));
    // A session that exists but belongs to another game is answered like an unknown one.
    if (!session || session->gameId != who.game.id)
        fail(ErrorNumber::invalidSession);
    // The number has to fit both the session and this server: on server 7, srv=8 is refused even
    // for a session that was opened with 8.
    if (*srv != session->srv || *srv != c.settings.serverNumber)
        fail(ErrorNumber::wrongServer);
    const std::string& ak = c.required("ak");
    const std::string& token = session->accessToken;
    // The length tests come first because the substr calls here and below need a 32-digit token:
    // digits 0 to 15 are compared, 16 to 23 become ak3 and 24 to 31 ak4oct.
    if (ak.size() != 48 || token.size() != 32 || !codec::isHex(ak) ||
        !codec::constantTimeEqual(std::string_view(ak).substr(0, 16),
                                  std::string_view(token).substr(0, 16))) {
        fail(ErrorNumber::accessKeyMismatch);
    }
    // Here av is checked for its form only. setAttributes passes false because
    // decodeAttributeWrite tests av against the value, for which it needs the ak3 and ak4oct
    // prepared below.
    if (checkRequestTag) {
        const std::string& av = c.required("av");
        if (av.size() != 32 || !codec::isHex(av))
            fail(ErrorNumber::checkValueMismatch);
    }
    who.ak3 = token.substr(16, 8);
    auto oct = codec::hexToOct(std::string_view(token).substr(24, 8));
    // The token comes from the store, not from the request, so digits that cannot be converted are
    // an internal error and not a wrong key.
    if (!oct)
        fail(ErrorNumber::internalError);
    who.ak4oct = *oct;
    // Calls act for the caller alone: a poid or userid naming anyone else is refused.
    if (auto poid = c.optional("poid"); poid && !poid->empty()) {
        // A poid that is not a number is treated as somebody else's, not as a badly formed
        // parameter.
        auto value = parseUnsigned(*poid, UINT32_MAX);
        if (!value || *value != session->poid)
            fail(ErrorNumber::otherPlayer);
    }
    who.session = *session;
    return who;
}

// Not part of caller, because userid does not always mean the caller: nickname accepts another
// player's id and upgradeAccount takes the new id from it. An empty userid counts as absent.
void checkOwnUserId(Context& c, const Caller& who) {
    if (auto userId = c.optional("userid"); userId && !userId->empty()) {
        auto account = c.read().findAccountById(who.session.accountId);
        if (!account || codec::normaliseUserId(*userId) != account->userId) {
            fail(ErrorNumber::otherPlayer);
        }
    }
}

// ---- account rules --------------------------------------------------------------------

constexpr std::size_t kMinUserId = 4, kMaxUserId = 32;
// Lengths are in bytes and both limits are allowed: 6 and 32 pass, 5 and 33 do not.
constexpr std::size_t kMinPassword = 6, kMaxPassword = 32;
constexpr std::size_t kMaxEmail = 254;

// The user id must survive the login answer "{userid#gguid}" and the game's "@" and
// "%" message fields: letters, digits and "_" "." "-" only.
void checkUserId(const std::string& userId) {
    // Expects the result of normaliseUserId, since a capital letter is refused below. Length is
    // tested first, so a short id with a bad character is reported as too short.
    if (userId.size() < kMinUserId)
        fail(ErrorNumber::userIdTooShort);
    if (userId.size() > kMaxUserId)
        fail(ErrorNumber::userIdTooLong);
    for (char c : userId) {
        bool ok =
            (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
        if (!ok)
            fail(ErrorNumber::userIdIllegalCharacters);
    }
}

void checkPassword(const std::string& password) {
    if (password.size() < kMinPassword)
        fail(ErrorNumber::passwordTooShort);
    if (password.size() > kMaxPassword)
        fail(ErrorNumber::passwordTooLong);
    for (char c : password) {
        auto u = static_cast<unsigned char>(c);
        // The range is printable ASCII without the space, so each byte of a non-ASCII UTF-8
        // character is refused too.
        if (u < 0x21 || u > 0x7e)
            fail(ErrorNumber::passwordIllegalCharacters);
    }
}

void checkEmail(const std::string& email) {
    // The address is optional; an empty text means none was given.
    if (email.empty())
        return;
    std::size_t at = email.find('@');
    // Asks for exactly one "@" with something on both sides: "a@b" passes, "@b", "a@" and "a@b@c"
    // do not. A dot in the domain is not required.
    bool ok = email.size() <= kMaxEmail && at != std::string::npos && at > 0 &&
              at + 1 < email.size() && email.find('@', at + 1) == std::string::npos;
    for (char c : email) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would
        // fall under the control character test, refusing non-ASCII addresses.
        auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f || c == '<' || c == '>' || c == '"')
            ok = false;
    }
    if (!ok)
        fail(ErrorNumber::emailInvalid);
}

// Used by the two calls that create accounts, which have no session to check. The expected code is
// computed from the game's GUID and certificate, so the client must know it beforehand.
void checkGameCode(const Context& c, const store::Game& g) {
    const std::string expected = codec::gameCode(g.guid, g.certificate);
    if (!codec::constantTimeEqualHex(c.required("gamecode"), expected))
        fail(ErrorNumber::wrongGameCode);
}

ErrorNumber accountChangeError(store::AccountChange change) {
    // There is no default branch, so a compiler can warn when a new AccountChange value is not
    // handled. Callers come here only after something other than done; done would end as
    // internalError.
    switch (change) {
        case store::AccountChange::userIdTaken:
            return ErrorNumber::userIdTaken;
        case store::AccountChange::emailTaken:
            return ErrorNumber::emailTaken;
        case store::AccountChange::notQuick:
            return ErrorNumber::notQuickAccount;
        // The account id came from the caller's session, so an account that is gone makes the
        // session unusable.
        case store::AccountChange::missing:
            return ErrorNumber::invalidSession;
        case store::AccountChange::done:
            break;
    }
    return ErrorNumber::internalError;
}

std::string okPlayer(const Context& c) {
    return XmlReply(c.systime).element("player", {{"response", "OK"}}).finish();
}

// ---- endpoints ------------------------------------------------------------------------

std::string locate(Context& c) {
    // Needs no game, session or key and reads only the settings, so it answers without touching
    // the store.
    std::string srv = std::to_string(c.settings.serverNumber);
    return XmlReply(c.systime)
        .element("connect", {{"srv", srv},
                             {"hostname", c.settings.messagingHost},
                             {"apihostname", c.settings.apiBase}})
        .finish();
}

// The channel number in the reply is the caller's own poid, taken from the session without a
// further look-up.
std::string defaultChannel(Context& c) {
    Caller who = caller(c, true);
    std::string poid = std::to_string(who.session.poid);
    return XmlReply(c.systime).element("channel", {{"poid", poid}}).finish();
}

std::string nickname(Context& c) {
    Caller who = caller(c, true);
    std::optional<store::Account> account;
    // Unlike the calls that use checkOwnUserId, this one may name another player, but only one of
    // the caller's own game.
    if (auto userId = c.optional("userid"); userId && !userId->empty()) {
        account = c.read().findAccount(who.game.id, codec::normaliseUserId(*userId));
        if (!account)
            fail(ErrorNumber::unknownPlayer);
    } else {
        account = c.read().findAccountById(who.session.accountId);
        // The caller's own account is missing here, which is a broken session rather than an
        // unknown player.
        if (!account)
            fail(ErrorNumber::invalidSession);
    }
    return XmlReply(c.systime).element("player", {{"nickname", account->nickname}}).finish();
}

std::string registerAccount(Context& c) {
    store::Game g = game(c);
    checkGameCode(c, g);
    // Normalising comes before everything else done with the id, because the password verifier is
    // computed from it: one made from another spelling would belong to a different text than the
    // stored id.
    std::string userId = codec::normaliseUserId(c.required("userid"));
    checkUserId(userId);
    const std::string& password = c.required("password");
    checkPassword(password);
    std::string email = c.optional("email").value_or("");
    checkEmail(email);
    // The store receives the verifier and not the password. Whether the id or email is taken shows
    // only in the result; there is no look-up beforehand.
    auto change = c.write().createAccount(
        {g.id, userId, codec::passwordVerifier(userId, password), email, userId, false});
    if (change != store::AccountChange::done)
        fail(accountChangeError(change));
    platform::log::info("webapi: account registered");
    return okPlayer(c);
}

std::string quickAccount(Context& c) {
    store::Game g = game(c);
    checkGameCode(c, g);
    // Both alphabets leave out characters that are easily confused when copied by hand, such as 0
    // and o or 1 and l.
    constexpr std::string_view kIdAlphabet = "abcdefghijkmnpqrstuvwxyz23456789";
    constexpr std::string_view kPasswordAlphabet =
        "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789";
    // Each round draws a new id and password, so an id that is already taken costs one attempt;
    // after five failures the call gives up.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // "guest" plus 10 characters makes 15, and the password has 12, so both lie within the
        // limits of checkUserId and checkPassword without calling them.
        std::string userId = "guest" + codec::randomText(10, kIdAlphabet);
        std::string password = codec::randomText(12, kPasswordAlphabet);
        auto change = c.write().createAccount(
            {g.id, userId, codec::passwordVerifier(userId, password), "", userId, true});
        if (change == store::AccountChange::done) {
            // The only time the generated password is given out: the store has just its verifier,
            // so the client must keep what it reads here.
            return XmlReply(c.systime)
                .element("player", {{"Userid", userId}, {"Pwd", password}})
                .finish();
        }
    }
    fail(ErrorNumber::internalError);
}

std::string upgradeAccount(Context& c) {
    // The account to change comes from the session, while userid is the new id, so checkOwnUserId
    // must not be used here.
    Caller who = caller(c, true);
    std::string userId = codec::normaliseUserId(c.required("userid"));
    checkUserId(userId);
    const std::string& password = c.required("password");
    checkPassword(password);
    std::string email = c.optional("email").value_or("");
    checkEmail(email);
    // The verifier depends on the user id, so a new id needs a new verifier; this is why the
    // password is required along with it.
    auto change = c.write().upgradeAccount(who.session.accountId, userId,
                                           codec::passwordVerifier(userId, password), email);
    if (change != store::AccountChange::done)
        fail(accountChangeError(change));
    return okPlayer(c);
}

// The look-up is bound to the caller's game, so a class of another game is reported as unknown.
store::ItemClass itemClass(Context& c, const Caller& who) {
    auto found = c.read().findItemClass(who.game.id, guidParameter(c, "iguid"));
    if (!found)
        fail(ErrorNumber::unknownItemClass);
    return *found;
}

std::int64_t itemId(const Context& c) {
    // A text that is not a number cannot name an instance and is answered like an id that does not
    // exist. The INT64_MAX limit keeps the cast below from changing the value.
    auto id = parseUnsigned(c.required("itemid"), INT64_MAX);
    if (!id)
        fail(ErrorNumber::instanceNotFound);
    return static_cast<std::int64_t>(*id);
}

std::string instances(Context& c) {
    Caller who = caller(c, true);
    checkOwnUserId(c, who);
    // Stays 0 when the request names no class; autonew is then ignored, as there is no class to
    // create an instance of.
    std::int64_t classId = 0;
    if (c.form.has("iguid")) {
        store::ItemClass cls = itemClass(c, who);
        classId = cls.id;
        // Has to come before the listing: write() ends the snapshot, and the read() below opens a
        // new one that includes the instance just created.
        if (c.optional("autonew") == "true")
            c.write().ensureInstance(who.session.accountId, cls);
    }
    XmlReply reply(c.systime);
    for (const auto& instance : c.read().instances(who.session.accountId, classId)) {
        std::string id = std::to_string(instance.itemId);
        // The final false leaves the item element open so that the attributes nest inside it; the
        // matching end call must follow for each item.
        reply.element("item",
                      {{"iguid", instance.iguid},
                       {"itemid", id},
                       {"name", instance.name},
                       {"exp", instance.expire}},
                      false);
        for (const auto& attribute : instance.attributes) {
            reply.element(
                "attribute",
                {{"name", attribute.name}, {"value", attribute.value}, {"stamp", attribute.stamp}});
        }
        reply.end("item");
    }
    return reply.finish();
}

std::string itemDetail(Context& c) {
    Caller who = caller(c, true);
    checkOwnUserId(c, who);
    std::vector<store::ItemClass> classes;
    // An iguid narrows the answer to one class and fails if that class is unknown. Without it the
    // classes of the whole game are listed, and a game that has none gets a reply without items.
    if (c.form.has("iguid")) {
        classes.push_back(itemClass(c, who));
    } else {
        classes = c.read().itemClasses(who.game.id);
    }
    XmlReply reply(c.systime);
    for (const auto& cls : classes) {
        reply.element("item",
                      {{"iguid", cls.iguid},
                       {"name", cls.name},
                       {"description", cls.description},
                       {"type", cls.type},
                       {"price", cls.price},
                       {"image", cls.image}},
                      false);
        for (const auto& [name, value] : cls.attributes) {
            reply.element("attribute", {{"name", name}, {"value", value}});
        }
        reply.end("item");
    }
    return reply.finish();
}

std::string newInstance(Context& c) {
    Caller who = caller(c, true);
    checkOwnUserId(c, who);
    store::ItemClass cls = itemClass(c, who);
    // The reply carries the id alike whether the instance was made now or was there before, so the
    // client is not told which it was.
    auto [id, created] = c.write().ensureInstance(who.session.accountId, cls);
    (void)created;
    std::string text = std::to_string(id);
    return XmlReply(c.systime).element("item", {{"itemid", text}}).finish();
}

std::string setAttributes(Context& c) {
    Caller who = caller(c, false);
    checkOwnUserId(c, who);
    store::ItemClass cls = itemClass(c, who);
    std::int64_t id = itemId(c);
    // A name "a b" sent directly as "a%2520b" reaches this point as "a%20b", because Form::parse
    // undoes one level; decodeAttributeWrite undoes the rest. It runs before write(), so a refused
    // write changes nothing.
    AttributeWriteResult decoded = decodeAttributeWrite(
        c.required("attrname"), c.required("attrvalue"), c.required("av"), who.ak3, who.ak4oct);
    if (!decoded.write)
        fail(decoded.error);
    // Account and class go along with the id, so an id that belongs to another player is answered
    // as not found.
    if (!c.write().setAttributes(who.session.accountId, cls.id, id, decoded.write->attributes)) {
        fail(ErrorNumber::instanceNotFound);
    }
    std::string text = std::to_string(id);
    return XmlReply(c.systime).element("item", {{"itemid", text}, {"response", "OK"}}).finish();
}

std::string deleteInstance(Context& c) {
    Caller who = caller(c, true);
    checkOwnUserId(c, who);
    store::ItemClass cls = itemClass(c, who);
    std::int64_t id = itemId(c);
    // As in setAttributes, the id counts only together with the caller's account and the class.
    if (!c.write().deleteInstance(who.session.accountId, cls.id, id)) {
        fail(ErrorNumber::instanceNotFound);
    }
    std::string text = std::to_string(id);
    return XmlReply(c.systime).element("item", {{"itemid", text}, {"response", "OK"}}).finish();
}

std::string enterScene(Context& c) {
    Caller who = caller(c, true);
    std::string sguid = guidParameter(c, "sguid");
    // Only the exact text "1" asks for a locked scene; a missing status or one with other text
    // means unlocked.
    bool locked = c.optional("status") == "1";
    // 0 stands for no particular channel, so an explicit sid=0 is the same as leaving sid out.
    std::uint32_t requested = 0;
    if (auto sid = c.optional("sid"); sid && !sid->empty()) {
        auto value = parseUnsigned(*sid, UINT32_MAX);
        if (!value)
            fail(ErrorNumber::badParameter);
        requested = static_cast<std::uint32_t>(*value);
    }
    store::SceneResult result =
        c.write().enterScene(who.game.id, sguid, who.session.accountId, locked, requested);
    if (result.outcome == store::SceneEntry::locked)
        fail(ErrorNumber::sceneLocked);
    if (result.outcome == store::SceneEntry::wrongChannel)
        fail(ErrorNumber::wrongSceneChannel);
    // The client must go on with the channel the store chose, which is not necessarily the one it
    // asked for.
    std::string sid = std::to_string(result.channel);
    return XmlReply(c.systime).element("scene", {{"sid", sid}}).finish();
}

// ---- routing --------------------------------------------------------------------------

using Handler = std::string (*)(Context&);

struct Route {
    std::string_view path;
    Handler handler;
};

// A new endpoint needs an entry here, and one that creates accounts must also be added to
// createsAccount.
constexpr std::array kRoutes{
    Route{"/vantdevelopers/001-getvant3", &locate},
    Route{"/vantdevelopers/002-getdefaultchannel", &defaultChannel},
    Route{"/gameservice/102-getplayernickname", &nickname},
    Route{"/gameservice/004-playerregister", &registerAccount},
    Route{"/gameservice/008-requestaccount", &quickAccount},
    Route{"/gameservice/009-updateaccount", &upgradeAccount},
    Route{"/gameservice/031-getplayeritemstatus", &instances},
    Route{"/gameservice/034-getitemdetail", &itemDetail},
    Route{"/gameservice/033-addplayeritem", &newInstance},
    Route{"/gameservice/032-setplayeritemstatus", &setAttributes},
    Route{"/gameservice/035-deleteplayeritem", &deleteInstance},
    Route{"/gameservice/011-createandenterscene", &enterScene},
};

// Paths must match in full and in case, without a trailing slash. The result points into the
// constant table and stays valid for good.
const Route* findRoute(std::string_view path) {
    for (const Route& r : kRoutes) {
        if (r.path == path)
            return &r;
    }
    return nullptr;
}

// The rest of the client's endpoint table: known paths this backend does not serve.
constexpr std::array<std::string_view, 42> kNotProvided{"003-writestatechangelog",
                                                        "005-setplayergamepwd",
                                                        "016-automatchscene",
                                                        "012-leavescene",
                                                        "006-setplayerstatus",
                                                        "007-findplayerslist",
                                                        "014-enumscenedynamic",
                                                        "015-setscenepropertydynamic",
                                                        "013-getcreaterinfo",
                                                        "036-getplayeritemattrvalue",
                                                        "039-getplayeritemnum",
                                                        "301-resetplayermallitemstatus",
                                                        "302-changeplayermallitemstatus",
                                                        "303-setitemclassattrvalue",
                                                        "041-sendgamescore",
                                                        "043-sendplayerscore",
                                                        "044-getplayerscorelist",
                                                        "046-resetgameleaderboard",
                                                        "047-resetplayerscore",
                                                        "042-gameleaderboard",
                                                        "037-autosigninredirect",
                                                        "045-getplayerrank",
                                                        "101-setplayernickname",
                                                        "072-getgameplayerregister",
                                                        "075-setgameplayerregister",
                                                        "074-getgamerandomplayer",
                                                        "021-createguild",
                                                        "022-deleteguild",
                                                        "025-joinguild",
                                                        "026-leaveguild",
                                                        "024-updateguild",
                                                        "023-guildlist",
                                                        "027-guildmemberlist",
                                                        "028-setguildmemberprivilege",
                                                        "029-setguildmemberregister",
                                                        "201-applyjoinguild",
                                                        "202-listapplyjoinguild",
                                                        "203-impapplyjoinguild",
                                                        "081-sendgamemail",
                                                        "083-gamemaillist",
                                                        "082-deletegamemail",
                                                        "084-setgamemailtag"};

// Asked only after findRoute found nothing: "/gameservice/012-leavescene" is then answered with 3,
// "/gameservice/999-other" with 1. substr clips at the end, so a path shorter than the prefix is
// no problem.
bool isNotProvided(std::string_view path) {
    constexpr std::string_view kPrefix = "/gameservice/";
    if (path.substr(0, kPrefix.size()) != kPrefix)
        return false;
    std::string_view name = path.substr(kPrefix.size());
    for (std::string_view known : kNotProvided) {
        if (known == name)
            return true;
    }
    return false;
}

std::string_view lastPart(std::string_view path) {
    // "/gameservice/012-leavescene" gives "012-leavescene"; a path that ends in a slash gives an
    // empty text.
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Looks at the path alone, so the answer is available before the request is parsed or checked.
// upgradeAccount is not included because it changes an existing account.
bool WebApi::createsAccount(std::string_view target) {
    const Route* route = findRoute(target.substr(0, target.find('?')));
    return route != nullptr &&
           (route->handler == &registerAccount || route->handler == &quickAccount);
}

// The store is held by reference and must outlive this object.
WebApi::WebApi(store::Store& store, WebApiSettings settings)
    : store_(store), settings_(std::move(settings)) {}

ApiReply WebApi::handle(std::string_view method, std::string_view target,
                        std::string_view body) const {
    // Taken once, so a successful reply and an error reply of the same call carry the time at
    // which it began.
    std::string systime = store::nowText();
    std::size_t question = target.find('?');
    std::string_view path = target.substr(0, question);
    std::string_view query =
        question == std::string_view::npos ? std::string_view{} : target.substr(question + 1);
    ApiReply reply;
    reply.endpoint = lastPart(path);

    const Route* route = findRoute(path);
    auto failWith = [&](ErrorNumber number) {
        // The parameter hides the function of the same name, hence the qualified call.
        reply.error = webapi::number(number);
        reply.body = errorReply(systime, reply.error);
        return reply;
    };
    if (route == nullptr) {
        // Replaces the last part of the path, so text chosen by the client does not end up as the
        // endpoint's name.
        reply.endpoint = "unknown";
        return failWith(isNotProvided(path) ? ErrorNumber::notProvided : ErrorNumber::unknownPath);
    }
    bool isPost = method == "POST";
    // The path is judged before the method: an unknown path gets its own error even with a method
    // such as PUT.
    if (!isPost && method != "GET")
        return failWith(ErrorNumber::malformedRequest);
    // The limit applies before parsing and to a GET as well, although its body is otherwise
    // ignored.
    if (body.size() > kMaxBody)
        return failWith(ErrorNumber::malformedRequest);
    // A POST carries its keys in the body, a GET in the query; never both mixed.
    auto form = isPost ? Form::parse(body, true) : Form::parse(query, false);
    if (!form)
        return failWith(ErrorNumber::malformedRequest);

    // Refers to the form above, so it must not outlive this call; systime is copied in and stays
    // available to failWith.
    Context context{store_, settings_, *form, systime, std::nullopt};
    try {
        // The body is assigned only once the handler has returned, so a call that fails halfway
        // leaves no partial XML behind.
        reply.body = route->handler(context);
        return reply;
    } catch (const Failure& f) {
        return failWith(f.number);
    } catch (const std::exception& e) {
        // The exception's text goes to the log only; the client sees just the number for an
        // internal error.
        platform::log::error("webapi: {} failed in the store: {}", reply.endpoint, e.what());
        return failWith(ErrorNumber::internalError);
    }
}

}  // namespace cloudd::webapi
