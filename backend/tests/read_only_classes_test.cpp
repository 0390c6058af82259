// Writes and deletes of instances of the classes the seed marks read-only: refused for
// players, the DP and merchants alike, while the classes players and merchants keep
// their state in stay writable.

#include <gtest/gtest.h>

#include <map>

#include "backend/codec/codec.h"
#include "backend/tests/store_key_seed.h"
#include "backend/tests/webapi_fixture.h"

namespace cloudd::testing {
namespace {

// The three item endpoints the cases go through: a set and a delete that may be refused, and a get
// that shows whether anything changed.
const std::string kSetPath = "/gameservice/032-setplayeritemstatus";
const std::string kGetPath = "/gameservice/031-getplayeritemstatus";
const std::string kDeletePath = "/gameservice/035-deleteplayeritem";

// Each case runs in the same order: a session, a new instance, a snapshot, the change, then a
// second snapshot. The helpers use EXPECT, as they return values and gtest's ASSERT needs a void
// function.
class ReadOnlyClasses : public WebApiFixture {
  protected:
    // A session of an account the seed made.
    ClientSession seeded(const std::string& userId) {
        auto account = store->findAccount(gameId, userId);
        EXPECT_TRUE(account) << userId;
        // Opened straight in the store, without a login, so no password of a seeded account is
        // needed here.
        return clientSessionFor(store->openSession(gameId, account->id, 7), kGameGuid);
    }

    // Returns an empty string when the reply carries no item id, which the caller turns into a
    // fatal failure.
    std::string newInstance(const ClientSession& s, const std::string& iguid) {
        auto reply = get("/gameservice/033-addplayeritem", sessionKeys(s) + "&iguid=" + iguid);
        EXPECT_EQ(reply.error, 0) << reply.body;
        return xmlAttribute(reply.body, "item", "itemid").value_or("");
    }

    // Reads the values back through the web API, so two snapshots compare what a client would see.
    // The erase case relies on a read that finds nothing giving an empty map, hence autonew=false.
    std::map<std::string, std::string> attributes(const ClientSession& s,
                                                  const std::string& iguid) {
        auto reply = post(kGetPath, sessionKeys(s) + "&iguid=" + iguid + "&autonew=false");
        EXPECT_EQ(reply.error, 0) << reply.body;
        std::map<std::string, std::string> out;
        for (int i = 0; i < xmlCount(reply.body, "attribute"); ++i) {
            // The last argument picks the i-th attribute element, so name and value come from the
            // same one. A repeated name would keep its last value.
            out[*xmlAttribute(reply.body, "attribute", "name", i)] =
                *xmlAttribute(reply.body, "attribute", "value", i);
        }
        return out;
    }
};

// A joined change writes several attributes in one request, their names and their values each
// separated by \x1e.
enum class Change { single, joined, erase };

TEST_F(ReadOnlyClasses, WritesAreRefusedToEveryAccountWhereTheSeedSaysSo) {
    const auto merchants = seedMerchants(CLOUDD_SEED_FILE);
    const std::string tpe = merchants.at(0).userId;
    const std::string storeName = merchants.at(0).store;
    struct Case {
        std::string who;  // a seeded account, or a new player
        std::string iguid;
        Change change;
        int error;
    };
    // Error 25 is the expected refusal and 0 is success. The rows with 0 matter as much: without
    // them a server that refused every write would pass.
    const std::vector<Case> cases{
        {"", kKeyClass, Change::single, 25},
        {"", kKeyClass, Change::joined, 25},
        {"", kKeyClass, Change::erase, 25},
        {"", kVersionClass, Change::single, 25},
        {"", kProbabilityClass, Change::joined, 25},
        {"centraldp", kKeyClass, Change::single, 25},
        {tpe, kKeyClass, Change::single, 25},
        {tpe, kKeyClass, Change::erase, 25},
        {tpe, kVersionClass, Change::erase, 25},
        // What players and merchants keep their state in.
        {"", kRecordClass, Change::single, 0},
        {"", kPrizeClass, Change::single, 0},
        {tpe, kPrizeClass, Change::joined, 0},
        {tpe, kPrizeClass, Change::erase, 0},
    };
    int players = 0;
    for (const Case& c : cases) {
        // Each row without an account gets its own player, player0 to player6, so no row sees
        // another's writes. Rows with a seeded account share that account.
        ClientSession s =
            c.who.empty() ? newPlayer("player" + std::to_string(players++)) : seeded(c.who);
        std::string item = newInstance(s, c.iguid);
        ASSERT_FALSE(item.empty());
        // Taken after the instance exists and before the change, so creating the instance cannot
        // look like a forbidden write.
        auto before = attributes(s, c.iguid);
        webapi::ApiReply reply;
        switch (c.change) {
            case Change::single:
                reply = post(kSetPath, attributeWriteBody(s, c.iguid, item, storeName, "mine"));
                break;
            // Names and values pair up by position: the store name gets "mine" and the second name
            // gets "0@19@胡蘿蔔咖啡". The value literal is split after \x1e because the 0 that follows
            // would otherwise be read as part of the hex escape.
            case Change::joined:
                // As the merchant's stock save sends it, through the pump.
                reply = post(kSetPath, pumpReencode(attributeWriteBody(s, c.iguid, item,
                                                                       storeName + "\x1e拿鐵兌換券",
                                                                       "mine\x1e"
                                                                       "0@19@胡蘿蔔咖啡")));
                break;
            case Change::erase:
                reply = get(kDeletePath, sessionKeys(s) + "&iguid=" + c.iguid + "&itemid=" + item);
                break;
        }
        const std::string label = (c.who.empty() ? "a player" : c.who) + " on " + c.iguid;
        EXPECT_EQ(reply.error, c.error) << label << ": " << reply.body;
        // The error code alone would not show that nothing was stored, so a refused change must
        // also leave the attributes as they were.
        if (c.error != 0) {
            EXPECT_EQ(attributes(s, c.iguid), before) << label;
        } else if (c.change == Change::erase) {
            EXPECT_TRUE(attributes(s, c.iguid).empty()) << label;
        } else {
            // Serves single and joined writes alike, as both give the store name the value "mine".
            EXPECT_EQ(attributes(s, c.iguid)[storeName], "mine") << label;
        }
    }
}

}  // namespace
}  // namespace cloudd::testing
