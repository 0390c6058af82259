// Nothing gets in without its own valid session and proof, and hostile text is kept
// as text: cloudd on loopback over real TLS, driven by raw HTTPS and messaging clients.
// Every test also checks, at its end, that no secret it handled reached a log.

#include <gtest/gtest.h>

#include <functional>

#include "backend/codec/codec.h"
#include "tests/integration/cloud_fixture.h"

namespace integration {
namespace {

using cloudd::testing::attributeWriteBody;
using cloudd::testing::errorOf;
using cloudd::testing::kRecordClass;
using cloudd::testing::kSharedScene;
using cloudd::testing::pumpReencode;
using cloudd::testing::sessionKeys;
using cloudd::testing::xmlAttribute;

class Security : public CloudFixture {};

// Drops "&key=value" (or a leading "key=value&") from a form text.
std::string withoutKey(const std::string& form, const std::string& key) {
    std::string out;
    std::size_t start = 0;
    // The bound is inclusive so that an empty form, or an empty piece after a trailing '&', still
    // gets its turn; the next start is then size + 1, which ends the loop.
    while (start <= form.size()) {
        std::size_t end = form.find('&', start);
        if (end == std::string::npos) {
            end = form.size();
        }
        const std::string piece = form.substr(start, end - start);
        // The '=' belongs to the comparison, so dropping "ak" leaves a key such as "ak3" alone.
        if (piece.rfind(key + "=", 0) != 0) {
            out += (out.empty() ? "" : "&") + piece;
        }
        start = end + 1;
    }
    return out;
}

// Holds a function instead of a finished text, so that the same call can be built for a valid,
// altered or outdated session.
struct Endpoint {
    std::string name;
    // The form of a call of `s` aimed at the victim's item `item`.
    std::function<std::string(const ClientSession& s, const std::string& item)> form;
};

// Only the attribute write and the delete use the item id; the other calls ignore it. The lambdas
// copy `record` because they are called after this function has returned.
std::vector<Endpoint> sessionEndpoints() {
    const std::string record = std::string("&iguid=") + kRecordClass;
    return {
        {"/vantdevelopers/002-getdefaultchannel", [](auto& s, auto&) { return sessionKeys(s); }},
        {"/gameservice/102-getplayernickname", [](auto& s, auto&) { return sessionKeys(s); }},
        {"/gameservice/031-getplayeritemstatus",
         [record](auto& s, auto&) { return sessionKeys(s) + record + "&autonew=true"; }},
        {"/gameservice/034-getitemdetail", [](auto& s, auto&) { return sessionKeys(s); }},
        {"/gameservice/033-addplayeritem",
         [record](auto& s, auto&) { return sessionKeys(s) + record; }},
        {"/gameservice/032-setplayeritemstatus",
         [](auto& s, auto& item) { return attributeWriteBody(s, kRecordClass, item, "XP", "13"); }},
        {"/gameservice/035-deleteplayeritem",
         [record](auto& s, auto& item) { return sessionKeys(s) + record + "&itemid=" + item; }},
        {"/gameservice/011-createandenterscene",
         [](auto& s, auto&) { return sessionKeys(s) + "&sguid=" + kSharedScene; }},
    };
}

TEST_F(Security, EveryWebApiCallNeedsTheCallersOwnLiveSession) {
    RawPlayer victim = newPlayer("victim01");
    // A copy, because the logins below overwrite victim.session. It becomes the pruned session.
    const ClientSession stale = victim.session;
    const std::string item = recordItem(victim.session);
    // The value 555 is the mark that the end of the test looks for.
    ASSERT_EQ(xmlAttribute(writeAttribute(victim.session, item, "XP", "555"), "item", "response"),
              "OK");
    // An account keeps its 8 newest sessions: eight more logins prune the first.
    for (int i = 0; i < 8; ++i) {
        victim = login("victim01", "Secret77x");
    }
    // The newest session works, so the refusals below come from what each variant changes.
    ASSERT_EQ(
        errorOf(get("/vantdevelopers/002-getdefaultchannel?" + sessionKeys(victim.session)).body),
        0);
    RawPlayer other = newPlayer("other001");

    // One way to spoil a call that would otherwise be valid, with the error numbers accepted as
    // its refusal.
    struct Variant {
        std::string what;
        std::function<std::string(const Endpoint&)> form;
        std::vector<int> refusals;  // the error numbers that say why
    };
    const ClientSession& v = victim.session;
    const std::vector<Variant> variants = {
        {"no session id",
         [&](const Endpoint& e) { return withoutKey(e.form(v, item), "ssn"); },
         {5}},
        {"no access key",
         [&](const Endpoint& e) { return withoutKey(e.form(v, item), "ak"); },
         {5}},
        {"no game", [&](const Endpoint& e) { return withoutKey(e.form(v, item), "gguid"); }, {5}},
        {"unknown session",
         [&](const Endpoint& e) {
             ClientSession forged = v;
             // Swaps the last character for one that surely differs: '0' becomes '1', and anything
             // else becomes '0'. The id keeps its length, so it is unknown, not malformed.
             forged.ssn.back() = forged.ssn.back() == '0' ? '1' : '0';
             return e.form(forged, item);
         },
         {12}},
        {"pruned session", [&](const Endpoint& e) { return e.form(stale, item); }, {12}},
        {"another player's access key",
         [&](const Endpoint& e) {
             ClientSession forged = v;
             // The session id stays the victim's; only the key comes from the other player, whose
             // own session is valid.
             forged.ak = other.session.ak;
             return e.form(forged, item);
         },
         {14}},
        {"another server number",
         [&](const Endpoint& e) {
             ClientSession forged = v;
             forged.srv = "2";
             return e.form(forged, item);
         },
         {13}},
    };
    // Eight endpoints, seven variants and two methods make 112 calls. The refusal is in the body's
    // error number, while the HTTP status stays 200.
    for (const auto& endpoint : sessionEndpoints()) {
        for (const auto& variant : variants) {
            for (bool asPost : {false, true}) {
                const std::string form = variant.form(endpoint);
                const auto reply =
                    asPost ? post(endpoint.name, form) : get(endpoint.name + "?" + form);
                ASSERT_EQ(reply.status, 200) << reply.error;
                const int no = errorOf(reply.body);
                EXPECT_NE(std::find(variant.refusals.begin(), variant.refusals.end(), no),
                          variant.refusals.end())
                    << endpoint.name << " with " << variant.what << (asPost ? " (POST)" : " (GET)")
                    << ": " << reply.body;
            }
        }
    }
    // Another player's own valid session reaches none of the victim's items.
    for (const std::string name :
         {"/gameservice/032-setplayeritemstatus", "/gameservice/035-deleteplayeritem"}) {
        // Picks the two calls that name an item and builds them with the other player's session
        // but the victim's item id, so only ownership is wrong.
        for (const auto& endpoint : sessionEndpoints()) {
            if (endpoint.name == name) {
                const auto reply = post(name, endpoint.form(other.session, item));
                EXPECT_EQ(errorOf(reply.body), 21) << name << ": " << reply.body;
            }
        }
    }
    // The extra poid asks for the victim's channel under the other player's valid keys.
    const auto channelOfVictim =
        get("/vantdevelopers/002-getdefaultchannel?" + sessionKeys(other.session) +
            "&poid=" + std::to_string(v.poid));
    EXPECT_EQ(errorOf(channelOfVictim.body), 24) << channelOfVictim.body;

    // None of it changed the victim's record.
    EXPECT_EQ(readAttribute(v, "XP"), "555");
    // Getting the same item id back shows that none of the refused deletes took effect.
    EXPECT_EQ(recordItem(v), item);
}

TEST_F(Security, AttributeWriteWithAForgedCheckValueIsRefusedAndChangesNothing) {
    RawPlayer player = newPlayer("forger01");
    RawPlayer other = newPlayer("forger02");
    const ClientSession& s = player.session;
    const std::string item = recordItem(s);
    ASSERT_EQ(xmlAttribute(writeAttribute(s, item, "XP", "100"), "item", "response"), "OK");

    // The second value holds a space, '&', '=' and '%', which have to be encoded in a form. The
    // check value is computed over the raw value, not over its encoded text.
    for (const std::string& value : {std::string("999"), std::string("9 9&9=9%")}) {
        const std::string honest = attributeWriteBody(s, kRecordClass, item, "XP", value);
        const std::string goodAv = "&av=" + cloudd::codec::md5HexUpper(s.ak3 + value + s.ak4oct);
        // Makes sure the honest body really contains this check value; otherwise withAv would find
        // nothing to replace and throw.
        ASSERT_NE(honest.find(goodAv), std::string::npos);
        // Replaces the key along with its value, so an empty argument removes the whole field
        // while "&av=" leaves the key with nothing after it.
        auto withAv = [&](const std::string& av) {
            std::string body = honest;
            body.replace(body.find(goodAv), goodAv.size(), av);
            return body;
        };
        // All but one of these go wrong in the check value alone: the session and the item stay
        // valid. The third is a genuine check value of this player, but made for "100", so it
        // shows that the check value is bound to the value being written.
        const std::vector<std::pair<std::string, std::string>> forgeries = {
            {"no check value", withAv("")},
            {"empty check value", withAv("&av=")},
            {"the check value of another value",
             withAv("&av=" + cloudd::codec::md5HexUpper(s.ak3 + "100" + s.ak4oct))},
            {"another player's key parts",
             withAv("&av=" +
                    cloudd::codec::md5HexUpper(other.session.ak3 + value + other.session.ak4oct))},
            {"a random tag", withAv("&av=" + cloudd::codec::md5HexUpper("guess"))},
            {"not hex", withAv("&av=" + std::string(32, 'z'))},
            {"too short", withAv("&av=" + goodAv.substr(4, 31))},
        };
        for (const auto& [what, body] : forgeries) {
            // Each body goes out as built and as pumpReencode rewrites it, so the refusal must not
            // depend on how the form was encoded.
            for (const std::string& sent : {body, pumpReencode(body)}) {
                const auto reply = post("/gameservice/032-setplayeritemstatus", sent);
                const int no = errorOf(reply.body);
                // A missing key is a malformed request; anything present but wrong is 15.
                const bool absent = what == "no check value" || what == "empty check value";
                EXPECT_TRUE(no == 15 || (absent && no == 5))
                    << what << " for \"" << value << "\": " << reply.body;
            }
        }
        // Read after each round, so a forged write that was answered with an error and stored all
        // the same would show up here.
        EXPECT_EQ(readAttribute(s, "XP"), "100") << value;
    }
    // The honest write still goes through.
    EXPECT_EQ(xmlAttribute(writeAttribute(s, item, "XP", "9 9&9=9%"), "item", "response"), "OK");
    EXPECT_EQ(readAttribute(s, "XP"), "9 9&9=9%");
}

// Splits 32 random hex digits into groups of 8, 4, 4, 4 and 12. A new guid for each scene keeps
// one scene's lock and members apart from the other's.
std::string newSceneGuid() {
    const std::string hex = cloudd::codec::randomHex(16);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

TEST_F(Security, SubscriptionsOnlyToChannelsThePlayerMayJoin) {
    RawPlayer owner = newPlayer("owner001");
    RawPlayer guest = newPlayer("guest001");
    // Enters a scene as the given player. The reply's sid is the scene's channel number, which the
    // subscriptions below use.
    auto enter = [&](const ClientSession& s, const std::string& sguid, bool locked) {
        return get("/gameservice/011-createandenterscene?" + sessionKeys(s) + "&sguid=" + sguid +
                   (locked ? "&status=1" : ""))
            .body;
    };
    const std::string lockedScene = newSceneGuid();
    const auto lockedSid = xmlAttribute(enter(owner.session, lockedScene, true), "scene", "sid");
    ASSERT_TRUE(lockedSid.has_value());
    const std::string openScene = newSceneGuid();
    const auto openSid = xmlAttribute(enter(owner.session, openScene, false), "scene", "sid");
    ASSERT_TRUE(openSid.has_value());
    const auto lockedChannel = static_cast<std::uint32_t>(std::stoul(*lockedSid));
    const auto openChannel = static_cast<std::uint32_t>(std::stoul(*openSid));

    // Another player's private channel, a locked scene, a scene not entered: refused.
    EXPECT_EQ(guest.hub->subscribe(owner.session.poid), 0u);
    EXPECT_EQ(errorOf(enter(guest.session, lockedScene, false)), 30);
    EXPECT_EQ(guest.hub->subscribe(lockedChannel), 0u);
    EXPECT_EQ(guest.hub->subscribe(openChannel), 0u);
    EXPECT_EQ(guest.hub->subscribe(0xfffffff0u), 0u);

    // What the players may join is granted on the same connections.
    EXPECT_NE(guest.hub->subscribe(guest.session.poid).value_or(0), 0u);
    EXPECT_NE(owner.hub->subscribe(lockedChannel).value_or(0), 0u);
    // The guest was refused this same channel a moment ago; entering the scene is all that has
    // changed.
    EXPECT_EQ(errorOf(enter(guest.session, openScene, false)), 0);
    EXPECT_NE(guest.hub->subscribe(openChannel).value_or(0), 0u);

    // A message to the locked scene reaches its member only.
    EXPECT_NE(owner.hub->subscribe(openChannel).value_or(0), 0u);
    // The message for the locked scene is sent first, so a leak would be likely to reach the guest
    // ahead of the open one that ends the loop below.
    owner.hub->sendBinary(cloudd::testing::channelPacket(32, lockedChannel, "owners@only"));
    owner.hub->sendBinary(cloudd::testing::channelPacket(32, openChannel, "everyone@here"));
    bool guestGotOpen = false;
    // Other packets may arrive in between, so up to ten are read. If the connection yields
    // nothing, the loop stops and the check after it fails.
    for (int i = 0; i < 10 && !guestGotOpen; ++i) {
        const auto bytes = guest.hub->receive();
        if (!bytes) {
            break;
        }
        const auto packet = cloudd::testing::parsePacket(*bytes);
        ASSERT_TRUE(packet.has_value());
        EXPECT_FALSE(packet->command == 32 && packet->text == "owners@only");
        guestGotOpen = packet->command == 32 && packet->text == "everyone@here";
    }
    EXPECT_TRUE(guestGotOpen);
}

TEST_F(Security, AProofMadeForOneChallengeDoesNotOpenAnotherLogin) {
    registerAccount("replay01", "Secret77x");
    const SeedGame& game = shippedSeedGame();
    // Declared outside the block so that the answer outlives the connection it was made for, which
    // closes at the end of the block.
    std::string recorded;
    std::string firstChallenge;
    {
        HubConnection first(cloud_->port(), cloud_->caFile());
        firstChallenge = challengeOf(first.readText().value_or(""));
        recorded =
            challengeAnswer(firstChallenge, "replay01", "Secret77x", game.gguid, game.certificate);
        first.writeText(recorded);
        // The recorded answer has to be accepted once; otherwise its refusal below would say
        // nothing about replaying it.
        ASSERT_TRUE(parseVerdict(first.readText().value_or("")).accepted);
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        HubConnection replay(cloud_->port(), cloud_->caFile());
        const std::string challenge = challengeOf(replay.readText().value_or(""));
        // A repeated challenge would make the old answer valid again, so each new connection must
        // bring a different one.
        EXPECT_NE(challenge, firstChallenge);
        replay.writeText(recorded);
        const auto verdict = replay.readText();
        // No reply at all is read as an empty text, so closing the connection without a verdict
        // also counts as a refusal.
        EXPECT_FALSE(parseVerdict(verdict.value_or("")).accepted) << verdict.value_or("");
        // A refused connection carries nothing afterwards.
        if (verdict) {
            // Both a 0 and a missing answer pass here, as either means that no channel was opened.
            EXPECT_FALSE(replay.subscribe(1).value_or(0) != 0);
        }
    }
    // The account itself still logs in with a fresh proof.
    EXPECT_TRUE(login("replay01", "Secret77x").session.poid != 0);
}

TEST_F(Security, HostileTextInAttributesIsStoredAndReadBackLiterally) {
    RawPlayer player = newPlayer("quoter01");
    const ClientSession& s = player.session;
    const std::string item = recordItem(s);
    // Quotes and comment marks, percent escapes, pattern characters, markup, form separators,
    // multi-byte text and sheer length. The escapes reveal one decoding too many: "%2500" would
    // come back as "%00".
    const std::vector<std::string> texts = {
        "'; DROP TABLE accounts; --",
        "\" OR \"1\"=\"1",
        "x' OR '1'='1",
        "%00",
        "a%00b",
        "%2500",
        "100%",
        "%_%",
        "_",
        "%E8%83%A1",
        "\\0 \\' \\\"",
        "<attr name=\"x\">&amp;</attr>",
        "a&b=c+d?e#f",
        "胡蘿蔔'--",
        "@@@;%;@",
        "line1\nline2\ttab",
        std::string(256, '%'),
    };
    int n = 0;
    for (const auto& text : texts) {
        for (bool pumped : {false, true}) {
            // The text as a value under a plain name, then as a name with its value.
            const std::string plainName = "t" + std::to_string(n++);
            const std::vector<std::pair<std::string, std::string>> writes = {
                {plainName, text}, {text, "v" + text.substr(0, 64)}};
            for (const auto& [name, value] : writes) {
                if (name.find('\n') != std::string::npos) {
                    continue;  // a line break is a value's, not a name's
                }
                const std::string body = attributeWriteBody(s, kRecordClass, item, name, value);
                const auto reply = post("/gameservice/032-setplayeritemstatus",
                                        pumped ? pumpReencode(body) : body);
                EXPECT_EQ(xmlAttribute(reply.body, "item", "response"), "OK")
                    << "name \"" << name << "\" value \"" << value << "\": " << reply.body;
                // With the text as the name, this also shows that "_" or "%_%" finds its own
                // attribute and is not taken as a pattern.
                EXPECT_EQ(readAttribute(s, name), value)
                    << "name \"" << name << "\"" << (pumped ? " (pumped)" : "");
            }
        }
    }
    // A real NUL is not storable and is refused whole, never cut short.
    const auto nul = writeAttribute(s, item, "nul", std::string("a\0b", 3));
    EXPECT_EQ(errorOf(nul), 22) << nul;
    EXPECT_EQ(readAttribute(s, "nul"), std::nullopt);
    EXPECT_EQ(readAttribute(s, "a"), std::nullopt);
    // The store is whole: the seeded defaults are still there.
    EXPECT_EQ(readAttribute(s, "Level"), "1");
}

TEST_F(Security, HostileUserIdsAreRefusedAndMatchNoOne) {
    registerAccount("target01", "Secret77x");
    const SeedGame& game = shippedSeedGame();
    const std::string code = cloudd::codec::gameCode(game.gguid, game.certificate);
    for (const std::string userId :
         {"x'--", "target01'--", "%25", "%", "a%00b", "target01%00", "tar get01;"}) {
        // The id is percent-encoded, so the server receives these very characters: "a%00b" arrives
        // as a percent sign and two zeros, not as a NUL byte.
        const auto reply =
            get("/gameservice/004-playerregister?gguid=" + game.gguid + "&gamecode=" + code +
                "&userid=" + cloudd::codec::percentEncode(userId) + "&password=Secret77x&email=");
        const int no = errorOf(reply.body);
        EXPECT_TRUE(no == 4005 || no == 4003) << userId << ": " << reply.body;
    }
    // A look-up with a pattern character finds nobody else.
    RawPlayer player = newPlayer("seeker01");
    // As patterns, "target%" and "targe_01" would both match target01, and the last text would
    // match everyone if it became part of a query.
    for (const std::string pattern : {"%", "target%", "targe_01", "_%", "target01' OR '1'='1"}) {
        const auto reply = get("/gameservice/102-getplayernickname?" + sessionKeys(player.session) +
                               "&userid=" + cloudd::codec::percentEncode(pattern));
        EXPECT_NE(errorOf(reply.body), 0) << pattern << ": " << reply.body;
        // Searches the error reply as well. Since the last pattern itself contains target01, a
        // reply that echoed the looked-up text would fail here too.
        EXPECT_EQ(reply.body.find("target01"), std::string::npos) << reply.body;
    }
    // The target's login is untouched.
    EXPECT_NE(login("target01", "Secret77x").session.poid, 0u);
}

}  // namespace
}  // namespace integration
