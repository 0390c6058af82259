/*
 * Drives the web API in process and checks each reply together with what the store holds
 * afterwards. A test makes a player with a session, builds a query or form body carrying that
 * session's keys, sends it through get or post, and reads error codes and XML attributes from the
 * reply. The item tests mostly follow one path: create the record instance, write attributes to
 * it, then list it again to see what was stored, and a refused write must leave the old values in
 * place. The registration tests work a level earlier, with a game code instead of a session, and
 * compare accounts in the store directly.
 */
#include <gtest/gtest.h>

#include "backend/codec/codec.h"
#include "backend/tests/webapi_fixture.h"

namespace cloudd::testing {
namespace {

const std::string kSetPath = "/gameservice/032-setplayeritemstatus";
const std::string kGetPath = "/gameservice/031-getplayeritemstatus";

// Adds the two steps that the item tests repeat. Both helpers return a value, so they can only use
// EXPECT checks: a failure is reported, but the test carries on with whatever was returned.
class WebApiTest : public WebApiFixture {
  protected:
    // Creates the player's record instance and returns its id.
    std::string newRecord(const ClientSession& s) {
        // Calling this again for the same player gives back the existing instance's id, so it can
        // be used freely before a write. A reply without an item yields an empty string.
        auto reply = get("/gameservice/033-addplayeritem",
                         "gguid=" + s.gguid + "&iguid=" + kRecordClass + "&srv=" + s.srv +
                             "&ssn=" + s.ssn + "&ak=" + s.ak + "&av=" + codec::md5HexUpper("1"));
        EXPECT_EQ(reply.error, 0) << reply.body;
        return xmlAttribute(reply.body, "item", "itemid").value_or("");
    }

    // The stored attributes of the player's record, name -> value.
    std::map<std::string, std::string> record(const ClientSession& s) {
        // Asks with autonew=false so that looking at the record can't create one and hide a
        // missing instance.
        auto reply = post(kGetPath, sessionKeys(s) + "&iguid=" + kRecordClass + "&autonew=false");
        EXPECT_EQ(reply.error, 0) << reply.body;
        std::map<std::string, std::string> out;
        // The index runs over every attribute element in the reply, not per item. That gives one
        // record's attributes because an account has a single instance of a class.
        for (int i = 0; i < xmlCount(reply.body, "attribute"); ++i) {
            out[*xmlAttribute(reply.body, "attribute", "name", i)] =
                *xmlAttribute(reply.body, "attribute", "value", i);
        }
        return out;
    }
};

// Runs without any player or session, since a client has neither when it asks where the server is.
TEST_F(WebApiTest, LocatorAnnouncesServerHostAndApiBase) {
    auto reply = get("/vantdevelopers/001-getvant3", "");
    EXPECT_EQ(reply.error, 0);
    // The order of the two elements is part of what is checked. If the server element were absent,
    // find would return npos, the largest value, and the comparison would fail.
    EXPECT_LT(reply.body.find("<server systime="), reply.body.find("<connect"));
    EXPECT_EQ(xmlAttribute(reply.body, "connect", "srv"), "7");
    EXPECT_EQ(xmlAttribute(reply.body, "connect", "hostname"), "127.0.0.1:4433");
    EXPECT_EQ(xmlAttribute(reply.body, "connect", "apihostname"), "https://127.0.0.1:4433");
}

// Shows which check answers for which bad field. Apart from the first, each row spoils one field
// of a request that would otherwise succeed, so the expected code can only come from that field.
TEST_F(WebApiTest, SessionChecksTable) {
    ClientSession s = newPlayer("alice");
    ClientSession other = newPlayer("bobby");
    struct Case {
        std::string name;
        std::string query;
        int error;
    };
    auto query = [](const ClientSession& c, const std::string& gguid, const std::string& srv,
                    const std::string& ssn, const std::string& ak, const std::string& av) {
        return "gguid=" + gguid + "&srv=" + srv + "&ssn=" + ssn + "&ak=" + ak + "&av=" + av +
               (c.ssn.empty() ? "" : "");
    };
    // This path accepts the digest of an arbitrary number as its tag, though "zz" in the table
    // below is refused. Attribute writes are stricter: there the tag has to match the content, as
    // ForgedCheckValueIsRejectedAndNothingStored shows.
    const std::string av = codec::md5HexUpper("42");
    std::string forgedPrefix = s.ak;
    // Picks a letter that is sure to differ from the one in place, so the key keeps its length and
    // stays hexadecimal but is never accidentally the real one.
    forgedPrefix[3] = forgedPrefix[3] == 'a' ? 'b' : 'a';
    // The last row is spelled out by hand because the lambda writes every field, and an empty ssn
    // would not be the same as a missing one.
    const std::vector<Case> cases{
        {"good", query(s, s.gguid, s.srv, s.ssn, s.ak, av), 0},
        {"unknown game", query(s, "00000000-0000-0000-0000-000000000000", s.srv, s.ssn, s.ak, av),
         10},
        {"not a guid", query(s, "x", s.srv, s.ssn, s.ak, av), 5},
        {"unknown session", query(s, s.gguid, s.srv, std::string(32, 'f'), s.ak, av), 12},
        {"wrong server", query(s, s.gguid, "8", s.ssn, s.ak, av), 13},
        {"other player's key", query(s, s.gguid, s.srv, s.ssn, other.ak, av), 14},
        {"forged key prefix", query(s, s.gguid, s.srv, s.ssn, forgedPrefix, av), 14},
        {"short key", query(s, s.gguid, s.srv, s.ssn, s.ak.substr(0, 16), av), 14},
        {"request tag not hex", query(s, s.gguid, s.srv, s.ssn, s.ak, "zz"), 15},
        {"missing ssn", "gguid=" + s.gguid + "&srv=" + s.srv + "&ak=" + s.ak + "&av=" + av, 5},
    };
    for (const auto& c : cases) {
        auto reply = get("/vantdevelopers/002-getdefaultchannel", c.query);
        // The code is checked twice, as the value handed back by the API and as the number a
        // client reads in the XML. The two must not drift apart, and even a refused request
        // carries the server's time.
        EXPECT_EQ(reply.error, c.error) << c.name << ": " << reply.body;
        EXPECT_EQ(errorOf(reply.body), c.error) << c.name;
        EXPECT_TRUE(xmlAttribute(reply.body, "server", "systime")) << c.name;
        if (c.error == 0) {
            EXPECT_EQ(xmlAttribute(reply.body, "channel", "poid"), std::to_string(s.poid));
        }
    }
}

// Guards against decoding once too often or too seldom. The name "%41" must be stored as those
// three characters; a second round of decoding would turn it into "A". In the same way "a b+c"
// must keep both its space and its plus sign.
TEST_F(WebApiTest, BothEncodingsStoreTheSameNameAndValue) {
    struct Case {
        std::string name;
        std::string value;
    };
    const std::vector<Case> cases{
        {"胡蘿蔔", "12"},    {"Level", "3"},           {"拿鐵兌換券", "1@20@胡蘿蔔咖啡_台北店"},
        {"100%OFF", "50%"},  {"a b+c", "x y&z=w"},     {"%41", "%42"},
        {"%E8%83%A1", "7@"}, {"CurrentStamina", "-5"},
    };
    // Every run gets a player of its own, 8 cases in 2 encodings making player0 to player15, so
    // each record starts with nothing but its defaults and the size check below is exact.
    int player = 0;
    for (const auto& c : cases) {
        for (bool pump : {false, true}) {
            ClientSession s = newPlayer("player" + std::to_string(player++));
            std::string item = newRecord(s);
            std::string body = attributeWriteBody(s, kRecordClass, item, c.name, c.value);
            auto reply = post(kSetPath, pump ? pumpReencode(body) : body);
            ASSERT_EQ(reply.error, 0) << c.name << (pump ? " pump: " : " direct: ") << reply.body;
            EXPECT_EQ(xmlAttribute(reply.body, "item", "response"), "OK");
            auto stored = record(s);
            EXPECT_EQ(stored[c.name], c.value) << c.name << (pump ? " pump" : " direct");
            // A new record holds 7 default attributes. Writing "Level" replaces one of them and
            // leaves 7, while a name such as "100%OFF" is added as the eighth. A name stored in
            // garbled form would show up here as an extra entry.
            bool isDefault = c.name == "Level" || c.name == "CurrentStamina" || c.name == "胡蘿蔔";
            EXPECT_EQ(stored.size(), isDefault ? 7u : 8u) << c.name << (pump ? " pump" : " direct");
        }
    }
}

// One write can carry several attributes, with names and values each joined by the byte 0x1e and
// matched by position.
TEST_F(WebApiTest, JoinedAttributesAreStoredOneByOne) {
    for (bool pump : {false, true}) {
        ClientSession s = newPlayer(pump ? "joinpump" : "joindirect");
        std::string item = newRecord(s);
        // The values are written as separate literals because a hex escape takes in every hex
        // digit that follows: "\x1e20" would be read as one oversized character instead of the
        // separator and "20".
        std::string body = attributeWriteBody(s, kRecordClass, item, "XP\x1e胡蘿蔔\x1eLevel",
                                              "10\x1e"
                                              "20\x1e"
                                              "3");
        auto reply = post(kSetPath, pump ? pumpReencode(body) : body);
        ASSERT_EQ(reply.error, 0) << reply.body;
        auto stored = record(s);
        EXPECT_EQ(stored["XP"], "10");
        EXPECT_EQ(stored["胡蘿蔔"], "20");
        EXPECT_EQ(stored["Level"], "3");
        EXPECT_EQ(stored.size(), 7u);
    }
    // Two names with one value can't be paired. The whole write is refused, so XP keeps its
    // default of 0 although a value for it was present.
    ClientSession s = newPlayer("joinbad");
    std::string item = newRecord(s);
    auto reply = post(kSetPath, attributeWriteBody(s, kRecordClass, item, "XP\x1eLevel", "1"));
    EXPECT_EQ(reply.error, 23);
    EXPECT_EQ(record(s)["XP"], "0");
}

TEST_F(WebApiTest, TenSlotsWithEmptyAndRepeatedNamesAreStoredPairByPair) {
    // The lottery's save: ten name slots, the empty ones included, a prize drawn twice
    // given twice with its growing count.
    const std::string sep = "\x1e";
    // Three filled slots and one empty one come first, and the loop below appends six separators
    // for six more empty slots: 9 separators, 10 slots. Names and values need the same number of
    // separators, or the pairs would shift.
    std::string names = "拿鐵兌換券" + sep + sep + "拿鐵兌換券" + sep + "Level";
    std::string values = "1@20@胡蘿蔔咖啡" + sep + sep + "2@20@胡蘿蔔咖啡" + sep + "4";
    for (int i = 0; i < 6; ++i) {
        names += sep;
        values += sep;
    }
    for (bool pump : {false, true}) {
        ClientSession s = newPlayer(pump ? "slotspump" : "slotsdirect");
        std::string item = newRecord(s);
        std::string body = attributeWriteBody(s, kRecordClass, item, names, values);
        auto reply = post(kSetPath, pump ? pumpReencode(body) : body);
        ASSERT_EQ(reply.error, 0) << reply.body;
        auto stored = record(s);
        // Pairs apply in order and the later one wins, so the first slot's "1@20@" is overwritten
        // by the third slot's "2@20@".
        EXPECT_EQ(stored["拿鐵兌換券"], "2@20@胡蘿蔔咖啡");
        EXPECT_EQ(stored["Level"], "4");
        // Uses count because stored[""] would insert the empty name into the map and push the size
        // checked next from 8 to 9.
        EXPECT_EQ(stored.count(""), 0u);
        EXPECT_EQ(stored.size(), 8u);

        // Still all or nothing: one value that cannot be stored refuses every pair.
        std::string bad = attributeWriteBody(s, kRecordClass, item, "XP" + sep + sep + "Level",
                                             "7" + sep + sep + "\x01");
        // The bad value sits in the last pair, after a valid XP of 7. XP still reading 0 shows
        // that the earlier pairs were not stored before the bad one was met, and Level keeps the 4
        // from the write before.
        EXPECT_EQ(post(kSetPath, pump ? pumpReencode(bad) : bad).error, 22);
        EXPECT_EQ(record(s)["XP"], "0");
        EXPECT_EQ(record(s)["Level"], "4");
    }
}

// The check value ties an attribute write to both its content and its session, so changing either
// one has to make it fail.
TEST_F(WebApiTest, ForgedCheckValueIsRejectedAndNothingStored) {
    ClientSession s = newPlayer("alice");
    std::string item = newRecord(s);
    std::string body = attributeWriteBody(s, kRecordClass, item, "XP", "500");
    // Keep the check value of "5" while sending "500".
    std::string forged = attributeWriteBody(s, kRecordClass, item, "XP", "5");
    // The 11 is the length of "attrvalue=5". Only the value is exchanged and the check value
    // computed for "5" stays behind it.
    forged.replace(forged.find("attrvalue=5"), 11, "attrvalue=500");
    // Tried in both encodings, so neither form of the body gets past the check.
    for (const std::string& b : {forged, pumpReencode(forged)}) {
        auto reply = post(kSetPath, b);
        EXPECT_EQ(reply.error, 15) << reply.body;
    }
    // A check value made with another session's keys fails too.
    ClientSession other = newPlayer("bobby");
    std::string borrowed = attributeWriteBody(other, kRecordClass, item, "XP", "500");
    // Joins this player's own fields, up to the check value, with the tail of a body made from the
    // other player's keys. Item, name and value are the same in both, so only the keys behind the
    // check value differ.
    std::string mine = body.substr(0, body.find("&av=")) + borrowed.substr(borrowed.find("&av="));
    EXPECT_EQ(post(kSetPath, mine).error, 15);
    EXPECT_EQ(record(s)["XP"], "0");
}

// Here the requests carry valid keys of the player who sends them. What must stop them is the
// owner of the instance, not the session checks.
TEST_F(WebApiTest, AnotherPlayersItemIsOutOfReach) {
    ClientSession alice = newPlayer("alice");
    ClientSession bob = newPlayer("bobby");
    std::string aliceItem = newRecord(alice);
    // Gives the second player a record too, so the refusals below can't come from that player
    // having no instance of the class.
    newRecord(bob);
    auto write = post(kSetPath, attributeWriteBody(bob, kRecordClass, aliceItem, "XP", "999"));
    EXPECT_EQ(write.error, 21) << write.body;
    auto erase = get("/gameservice/035-deleteplayeritem",
                     sessionKeys(bob) + "&iguid=" + kRecordClass + "&itemid=" + aliceItem);
    EXPECT_EQ(erase.error, 21) << erase.body;
    EXPECT_EQ(record(alice)["XP"], "0");
    // Naming another player's poid does not help either.
    auto listing = post(kGetPath, sessionKeys(bob) + "&iguid=" + kRecordClass +
                                      "&poid=" + std::to_string(alice.poid) + "&autonew=false");
    // Asking for someone else's listing is an error rather than an empty list or the caller's own
    // items.
    EXPECT_EQ(listing.error, 24);
    // The instance id under another class is not found either.
    auto wrongClass = post(kSetPath, attributeWriteBody(alice, kPrizeClass, aliceItem, "XP", "1"));
    EXPECT_EQ(wrongClass.error, 21);
}

// Separates requests that can't be parsed or lack a field from paths that are not answered. A path
// that appears nowhere gives 1, while one that is known but not served gives 3.
TEST_F(WebApiTest, MalformedRequestsAndUnknownPaths) {
    ClientSession s = newPlayer("alice");
    std::string item = newRecord(s);
    // The body is valid and would set XP to 1. The parsing cases append their fault to it, so the
    // final check that XP is still 0 proves that no request was carried out in part.
    std::string good = attributeWriteBody(s, kRecordClass, item, "XP", "1");
    struct Case {
        std::string name;
        std::string path;
        std::string body;
        int error;
    };
    const std::vector<Case> cases{
        {"bad escape", kSetPath, good + "&x=%G1", 4},
        {"cut escape", kSetPath, good + "&x=%4", 4},
        {"key twice", kSetPath, good + "&srv=" + s.srv, 4},
        {"not UTF-8", kSetPath, good + "&x=%FF%FE", 4},
        {"no attrname", kSetPath, good.substr(0, good.find("&attrname")), 5},
        {"too big", kSetPath, good + "&pad=" + std::string(70000, 'a'), 4},
        {"unknown path", "/gameservice/999-nothing", good, 1},
        {"outside both trees", "/etc/passwd", "", 1},
        {"table path not served", "/gameservice/021-createguild", good, 3},
    };
    for (const auto& c : cases) {
        auto reply = post(c.path, c.body);
        EXPECT_EQ(reply.error, c.error) << c.name << ": " << reply.body;
        EXPECT_EQ(errorOf(reply.body), c.error) << c.name;
        EXPECT_TRUE(xmlAttribute(reply.body, "server", "systime")) << c.name;
    }
    EXPECT_EQ(record(s)["XP"], "0");
    // Goes to the API object directly to use a method other than the GET and POST of the helpers.
    EXPECT_EQ(api->handle("DELETE", "/gameservice/033-addplayeritem", "").error, 4);
}

// Covers what a single attribute may hold: a control character, an empty name and a value of 5000
// characters all give the same code. The empty name differs from the unused slots of a joined
// write, where name and value are both empty and the pair is dropped.
TEST_F(WebApiTest, ControlCharactersCannotBeStored) {
    ClientSession s = newPlayer("alice");
    std::string item = newRecord(s);
    EXPECT_EQ(post(kSetPath, attributeWriteBody(s, kRecordClass, item, "XP", "1\x01")).error, 22);
    EXPECT_EQ(post(kSetPath, attributeWriteBody(s, kRecordClass, item, "", "1")).error, 22);
    EXPECT_EQ(
        post(kSetPath, attributeWriteBody(s, kRecordClass, item, "XP", std::string(5000, '9')))
            .error,
        22);
    // Line breaks survive the XML reply.
    ASSERT_EQ(post(kSetPath, attributeWriteBody(s, kRecordClass, item, "note", "a\nb<&>\"")).error,
              0);
    // The value travels in an XML attribute, where markup characters and quotes need escaping and
    // a conforming parser turns a raw line break into a space.
    EXPECT_EQ(record(s)["note"], "a\nb<&>\"");
}

// Follows one instance from absence through creation and deletion to its replacement. The steps
// build on each other, so their order matters.
TEST_F(WebApiTest, ItemLifecycle) {
    ClientSession s = newPlayer("alice");
    auto empty = post(kGetPath, sessionKeys(s) + "&iguid=" + kRecordClass + "&autonew=false");
    EXPECT_EQ(empty.error, 0);
    // Having no instance is not an error: the list is simply empty, and with autonew=false it
    // stays that way.
    EXPECT_EQ(xmlCount(empty.body, "item"), 0);

    std::string item = newRecord(s);
    ASSERT_FALSE(item.empty());
    EXPECT_EQ(newRecord(s), item);  // one instance per account and class

    auto listing = post(kGetPath, sessionKeys(s) + "&iguid=" + kRecordClass + "&autonew=false");
    EXPECT_EQ(xmlCount(listing.body, "item"), 1);
    EXPECT_EQ(xmlAttribute(listing.body, "item", "itemid"), item);
    EXPECT_EQ(xmlAttribute(listing.body, "item", "iguid"), kRecordClass);
    EXPECT_TRUE(xmlAttribute(listing.body, "item", "exp"));
    EXPECT_TRUE(xmlAttribute(listing.body, "attribute", "stamp"));
    EXPECT_EQ(record(s)["胡蘿蔔"], "100");

    auto erase = get("/gameservice/035-deleteplayeritem",
                     sessionKeys(s) + "&iguid=" + kRecordClass + "&itemid=" + item);
    EXPECT_EQ(erase.error, 0) << erase.body;
    EXPECT_EQ(xmlAttribute(erase.body, "item", "response"), "OK");
    // Deleting twice is reported as not found, the same code that a write to the deleted id gets.
    EXPECT_EQ(get("/gameservice/035-deleteplayeritem",
                  sessionKeys(s) + "&iguid=" + kRecordClass + "&itemid=" + item)
                  .error,
              21);
    // Writes to the deleted id fail; the next record is a new one.
    EXPECT_EQ(post(kSetPath, attributeWriteBody(s, kRecordClass, item, "XP", "1")).error, 21);
    // The id is not handed out again, so a late write that still names the old record can't land
    // in the new one.
    EXPECT_NE(newRecord(s), item);

    // With autonew=true the listing creates the missing instance itself, which is why a class this
    // player never added comes back with one item.
    auto autonew = post(kGetPath, sessionKeys(s) + "&iguid=" + kPrizeClass + "&autonew=true");
    EXPECT_EQ(xmlCount(autonew.body, "item"), 1);
    // The class is looked up as well: an unknown one gives an error, not an empty list.
    auto unknown = post(kGetPath, sessionKeys(s) + "&iguid=00000000-0000-0000-0000-000000000001");
    EXPECT_EQ(unknown.error, 20);
}

// This request names a class and no instance, so it works for a player who owns no item. The
// attributes in the reply belong to the class.
TEST_F(WebApiTest, ItemClassCarriesClassAttributes) {
    ClientSession s = newPlayer("alice");
    auto reply = post("/gameservice/034-getitemdetail",
                      "gguid=" + s.gguid + "&status=0&iguid=" + kVersionClass + "&srv=" + s.srv +
                          "&ssn=" + s.ssn + "&ak=" + s.ak + "&av=" + codec::md5HexUpper("9"));
    ASSERT_EQ(reply.error, 0) << reply.body;
    EXPECT_EQ(xmlAttribute(reply.body, "item", "iguid"), kVersionClass);
    EXPECT_EQ(xmlAttribute(reply.body, "item", "type"), "0");
    EXPECT_EQ(xmlAttribute(reply.body, "item", "price"), "0");
    EXPECT_TRUE(xmlAttribute(reply.body, "item", "description"));
    EXPECT_EQ(xmlAttribute(reply.body, "attribute", "name", 0), "版本");
    EXPECT_EQ(xmlAttribute(reply.body, "attribute", "value", 0), "1");
}

// The first player to enter and the one who follows must be given the same channel, and both must
// be recorded as its members.
TEST_F(WebApiTest, EveryPlayerEnteringASceneGetsItsChannel) {
    ClientSession a = newPlayer("alice");
    ClientSession b = newPlayer("bobby");
    auto enter = [&](const ClientSession& s) {
        return get("/gameservice/011-createandenterscene",
                   "gguid=" + s.gguid + "&sguid=" + kSharedScene + "&srv=" + s.srv +
                       "&ssn=" + s.ssn + "&ak=" + s.ak + "&av=" + codec::md5HexUpper("3"));
    };
    auto first = enter(a);
    auto second = enter(b);
    ASSERT_EQ(first.error, 0) << first.body;
    auto sid = xmlAttribute(first.body, "scene", "sid");
    // Has to stop the test here, since the id is dereferenced and parsed below.
    ASSERT_TRUE(sid);
    EXPECT_EQ(xmlAttribute(second.body, "scene", "sid"), sid);
    std::uint32_t channel = static_cast<std::uint32_t>(std::stoul(*sid));
    // A player's poid is the number of the player's own default channel, as SessionChecksTable
    // checks, so the scene needs a number apart from it.
    EXPECT_NE(channel, a.poid);
    EXPECT_TRUE(store->isSceneMember(gameId, channel, a.accountId));
    EXPECT_TRUE(store->isSceneMember(gameId, channel, b.accountId));
    // A request may name the channel it expects. One that doesn't belong to the scene is refused,
    // not silently replaced by the right one.
    auto wrong = get("/gameservice/011-createandenterscene",
                     "gguid=" + a.gguid + "&sguid=" + kSharedScene + "&srv=" + a.srv +
                         "&ssn=" + a.ssn + "&ak=" + a.ak + "&av=" + codec::md5HexUpper("3") +
                         "&sid=" + std::to_string(channel + 1));
    EXPECT_EQ(wrong.error, 31);
}

// Without a userid the request answers for the session's own player. With one it looks up another,
// ignoring case, and returns the name as stored: "BOBBY" finds "bobby".
TEST_F(WebApiTest, Nicknames) {
    ClientSession a = newPlayer("alice");
    newPlayer("bobby");
    auto own = get("/gameservice/102-getplayernickname", sessionKeys(a));
    EXPECT_EQ(xmlAttribute(own.body, "player", "nickname"), "alice");
    auto other = get("/gameservice/102-getplayernickname", sessionKeys(a) + "&userid=BOBBY");
    EXPECT_EQ(xmlAttribute(other.body, "player", "nickname"), "bobby");
    EXPECT_EQ(get("/gameservice/102-getplayernickname", sessionKeys(a) + "&userid=nobody").error,
              40);
}

// Registration happens before there is a session, so these requests are authorised by a code
// computed from the game's id and certificate.
class RegistrationTest : public WebApiTest {
  protected:
    std::string gameCodeText() { return codec::gameCode(kGameGuid, certificate); }
    webapi::ApiReply registerAccount(const std::string& userId, const std::string& password,
                                     const std::string& email, std::string code = {}) {
        // An empty code means the correct one, so most tests needn't pass it. To try a wrong code
        // a test has to pass a non-empty one.
        if (code.empty())
            code = gameCodeText();
        return get("/gameservice/004-playerregister",
                   "gguid=" + std::string(kGameGuid) + "&gamecode=" + code +
                       "&userid=" + codec::percentEncode(userId) + "&password=" +
                       codec::percentEncode(password) + "&email=" + codec::percentEncode(email));
    }
};

TEST_F(RegistrationTest, RulesTable) {
    // This account comes first because the last two rows collide with it, one by email and one by
    // user id.
    ASSERT_EQ(registerAccount("taken", "password1", "t@example.org").error, 0);
    struct Case {
        std::string userId;
        std::string password;
        std::string email;
        int error;
    };
    // Each row breaks one rule and leaves the other fields valid, so the code identifies the rule.
    // An empty email is allowed, and "TAKEN" shows that ids are compared without regard to case.
    const std::vector<Case> cases{
        {"abc", "password1", "", 4003},
        {std::string(33, 'a'), "password1", "", 4004},
        {"bad#name", "password1", "", 4005},
        {"名字名字", "password1", "", 4005},
        {"gooduser", "12345", "", 4007},
        {"gooduser", std::string(33, 'p'), "", 4008},
        {"gooduser", "pass word", "", 4009},
        {"gooduser", "密碼密碼密碼", "", 4009},
        {"gooduser", "password1", "no-at-sign", 5001},
        {"gooduser", "password1", "t@example.org", 5002},
        {"TAKEN", "password1", "", 4002},
    };
    for (const auto& c : cases) {
        auto reply = registerAccount(c.userId, c.password, c.email);
        EXPECT_EQ(reply.error, c.error) << c.userId << " / " << c.email << ": " << reply.body;
    }
    // The valid id "gooduser" is reused with each bad password or email, so one lookup shows that
    // none of those refusals left an account behind.
    EXPECT_FALSE(store->findAccount(gameId, "gooduser"));
}

// The user id is brought into one form before it is stored: " New User " loses its spaces and
// capitals and becomes "newuser". A space in a password is refused instead, as RulesTable shows.
TEST_F(RegistrationTest, AccountIsStoredUnderTheIdTheClientLogsInWith) {
    auto reply = registerAccount(" New User ", "password1", "");
    ASSERT_EQ(reply.error, 0) << reply.body;
    EXPECT_EQ(xmlAttribute(reply.body, "player", "response"), "OK");
    auto account = store->findAccount(gameId, "newuser");
    ASSERT_TRUE(account);
    // The verifier depends on the user id, so it must be computed from the cleaned form. Made from
    // the id as typed, it would not match this one.
    EXPECT_EQ(account->verifier, codec::passwordVerifier("newuser", "password1"));
    EXPECT_EQ(account->verifier.find("password1"), std::string::npos);
    EXPECT_FALSE(account->quick);
}

TEST_F(RegistrationTest, WrongGameCodeOrGameIsRefused) {
    std::string code = gameCodeText();
    // Changes the first character to a different one from the same alphabet, so the code is well
    // formed but wrong.
    code[0] = code[0] == 'A' ? 'B' : 'A';
    EXPECT_EQ(registerAccount("someone", "password1", "", code).error, 11);
    auto unknown = get("/gameservice/004-playerregister",
                       "gguid=00000000-0000-0000-0000-000000000000&gamecode=" + gameCodeText() +
                           "&userid=someone&password=password1&email=");
    EXPECT_EQ(unknown.error, 10);
    EXPECT_FALSE(store->findAccount(gameId, "someone"));
    // Lower-case game codes are the same code.
    std::string lowerCode = gameCodeText();
    for (char& c : lowerCode)
        c = static_cast<char>(std::tolower(c));
    // The same id now succeeds, which also shows that the two refusals above were about the code
    // and the game and had not reserved the name.
    EXPECT_EQ(registerAccount("someone", "password1", "", lowerCode).error, 0);
}

// An account with a generated id and password can later be given real ones. The upgrade renames
// the existing account and does not create a second.
TEST_F(RegistrationTest, QuickAccountThenUpgrade) {
    auto quick = get("/gameservice/008-requestaccount",
                     "gguid=" + std::string(kGameGuid) + "&gamecode=" + gameCodeText());
    ASSERT_EQ(quick.error, 0) << quick.body;
    auto userId = xmlAttribute(quick.body, "player", "Userid");
    auto password = xmlAttribute(quick.body, "player", "Pwd");
    ASSERT_TRUE(userId && password);
    auto account = store->findAccount(gameId, *userId);
    ASSERT_TRUE(account);
    EXPECT_TRUE(account->quick);
    EXPECT_EQ(account->verifier, codec::passwordVerifier(*userId, *password));
    auto again = get("/gameservice/008-requestaccount",
                     "gguid=" + std::string(kGameGuid) + "&gamecode=" + gameCodeText());
    // The same request with the same code has to produce a new account each time.
    EXPECT_NE(xmlAttribute(again.body, "player", "Userid"), userId);

    // Opens the session directly in the store, so the test needs no login exchange before it can
    // sign the upgrade request.
    ClientSession s = clientSessionFor(store->openSession(gameId, account->id, 7), kGameGuid);
    auto upgrade = [&](const ClientSession& who, const std::string& id) {
        return get("/gameservice/009-updateaccount",
                   "gguid=" + who.gguid + "&userid=" + id + "&password=newpass1&email=q%40x.org" +
                       "&srv=" + who.srv + "&ssn=" + who.ssn + "&ak=" + who.ak +
                       "&av=" + codec::md5HexUpper("5"));
    };
    ClientSession forged = s;
    // Keeps the genuine key and replaces only the session id, so the refusal comes from looking up
    // the session.
    forged.ssn = std::string(32, '0');
    EXPECT_EQ(upgrade(forged, "realname").error, 12);
    // The new id must satisfy the registration rules. A refused attempt leaves the account as it
    // was, and the valid upgrade that follows depends on that.
    EXPECT_EQ(upgrade(s, "ab").error, 4003);
    auto done = upgrade(s, "RealName");
    ASSERT_EQ(done.error, 0) << done.body;
    EXPECT_EQ(xmlAttribute(done.body, "player", "response"), "OK");
    auto upgraded = store->findAccount(gameId, "realname");
    ASSERT_TRUE(upgraded);
    // The poid stays the same, so the player is still reached under the same number after the
    // change of name. The old generated id stops working.
    EXPECT_EQ(upgraded->poid, account->poid);
    EXPECT_EQ(upgraded->verifier, codec::passwordVerifier("realname", "newpass1"));
    EXPECT_FALSE(store->findAccount(gameId, *userId));
    // The session outlives the rename: this request passes the session checks and is refused only
    // because the account is no longer a quick one.
    EXPECT_EQ(upgrade(s, "othername").error, 4010);
}

}  // namespace
}  // namespace cloudd::testing
