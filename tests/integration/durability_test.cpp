// A killed server loses no acknowledged write: SIGKILL right after the "OK" of a write,
// or in the middle of a burst of writes from several clients, restart on the same data
// directory, read the values back.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "backend/codec/codec.h"
#include "backend/tests/built_files.h"
#include "backend/tests/cloudd_process.h"
#include "backend/tests/https_client.h"
#include "backend/tests/seed_game.h"
#include "backend/tests/webapi_fixture.h"
#include "platform/testing/temp_directory.h"

namespace cloudd::testing {
namespace {

// Both tests start a server process, put data in over HTTPS, end it with SIGKILL and start another
// on the same directory to check what was kept. Each client logs in, turns the verdict into a
// session, creates a record item and then writes attributes to it. That session and item id are
// used again after the restart without a second login, so the sessions have to survive the kill as
// well. The burst test keeps no list of what it sent: it counts acknowledged writes and
// regenerates their names and values from the client number and write index.
std::string url(std::uint16_t port, const std::string& path) {
    return "https://127.0.0.1:" + std::to_string(port) + path;
}

TEST(Durability, AcknowledgedWritesSurviveSigkill) {
    platform::testing::TempDirectory dir;
    const auto certificate = shippedSeedGame().certificate;
    ClientSession s;
    std::string item;
    std::string lastValue;
    {
        CloudProcess first(dir.path(), shippedSeedFile());
        const LoginVerdict verdict = registerAndLogin(first.port(), first.caFile(), "durable",
                                                      "password1", kGameGuid, certificate);
        ASSERT_TRUE(verdict.accepted) << verdict.text;
        s = clientSessionFor(verdict, kGameGuid);
        auto created =
            httpsRequest(url(first.port(), "/gameservice/033-addplayeritem?" + sessionKeys(s) +
                                               "&iguid=" + kRecordClass),
                         first.caFile());
        item = xmlAttribute(created.body, "item", "itemid").value_or("");
        ASSERT_FALSE(item.empty()) << created.body;
        for (int i = 1; i <= 10; ++i) {
            // The values run 111, 222, up to 1110, all written to the same attribute, so only the
            // tenth can be expected after the restart.
            lastValue = std::to_string(i * 111);
            auto write = httpsRequest(url(first.port(), "/gameservice/032-setplayeritemstatus"),
                                      first.caFile(),
                                      attributeWriteBody(s, kRecordClass, item, "XP", lastValue));
            ASSERT_EQ(xmlAttribute(write.body, "item", "response"), "OK") << write.body;
        }
        // Nothing is awaited between the last "OK" and the signal, so a server that answered
        // before its write was durable could be caught here. Waiting for the exit also ensures the
        // old process is gone before the next one opens the directory.
        auto status = first.signalAndWait(SIGKILL, std::chrono::seconds(5));
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFSIGNALED(*status));
    }
    CloudProcess second(dir.path(), shippedSeedFile());
    auto read =
        httpsRequest(url(second.port(), "/gameservice/031-getplayeritemstatus"), second.caFile(),
                     sessionKeys(s) + "&iguid=" + kRecordClass + "&autonew=false");
    ASSERT_EQ(errorOf(read.body), 0) << read.body << read.error;
    // The closing quote is part of the search, so a longer value that merely starts with 1110 does
    // not match.
    EXPECT_NE(read.body.find("name=\"XP\" value=\"" + lastValue + "\""), std::string::npos)
        << read.body;
    EXPECT_EQ(xmlCount(read.body, "item"), 1);

    // SIGTERM ends it in order.
    auto status = second.signalAndWait(SIGTERM, std::chrono::seconds(15));
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

// Every attribute of the player's record instance, by name.
std::map<std::string, std::string> recordAttributes(const CloudProcess& server,
                                                    const ClientSession& s) {
    auto read =
        httpsRequest(url(server.port(), "/gameservice/031-getplayeritemstatus"), server.caFile(),
                     sessionKeys(s) + "&iguid=" + kRecordClass + "&autonew=false");
    // A fatal assertion cannot be used in a function that returns a value, so a failed read is
    // recorded and the map is still returned.
    EXPECT_EQ(errorOf(read.body), 0) << read.body << read.error;
    std::map<std::string, std::string> out;
    for (int i = 0; i < xmlCount(read.body, "attribute"); ++i) {
        out[xmlAttribute(read.body, "attribute", "name", i).value_or("")] =
            xmlAttribute(read.body, "attribute", "value", i).value_or("");
    }
    return out;
}

// One client's writes: attribute names and values, some requests writing two at once.
struct Write {
    // The order matters: names and values are joined separately, and the nth name belongs to the
    // nth value.
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string joinedName() const { return join(0); }
    std::string joinedValue() const { return join(1); }

  private:
    // Part 0 joins the names and any other part the values. For client 2, write 5, the names are
    // a2_5 and b2_5 and the values x2_5 and y2_5, each pair split by one 0x1e byte. The separator
    // depends on the text so far being non-empty, so the first name and value must not be empty.
    std::string join(int part) const {
        std::string out;
        for (const auto& attribute : attributes) {
            if (!out.empty())
                out += '\x1e';
            out += part == 0 ? attribute.first : attribute.second;
        }
        return out;
    }
};

// The result depends on the arguments alone, which lets the check after the restart rebuild each
// write. Names are unique per client and index: client 1 sends n1_4 for index 4, but a1_5 and b1_5
// together for index 5, since 5 % 3 is 2.
Write writeNumber(int client, int i) {
    const std::string tag = std::to_string(client) + "_" + std::to_string(i);
    if (i % 3 == 2)
        return {{{"a" + tag, "x" + tag}, {"b" + tag, "y" + tag}}};
    return {{{"n" + tag, "v" + tag}}};
}

TEST(Durability, EveryAcknowledgedWriteOfAConcurrentBurstSurvivesSigkill) {
    constexpr int kClients = 6;
    // This is the total over all clients, not a figure for each.
    constexpr int kAcknowledgedBeforeKill = 150;
    platform::testing::TempDirectory dir;
    const auto certificate = shippedSeedGame().certificate;
    CloudProcessOptions options;
    options.dataDir = dir.path();
    options.seed = shippedSeedFile();
    options.ioThreads = 4;
    std::vector<ClientSession> sessions(kClients);
    std::vector<std::string> items(kClients);
    // Per client, written by its own thread alone.
    struct Tally {
        // Since a client sends in index order and stops at its first failure, this is also the
        // index of the first write without an "OK".
        int acknowledged = 0;   // writes answered "OK", in order
        bool inFlight = false;  // the next one was sent when the server died
    };
    std::vector<Tally> tallies(kClients);
    {
        CloudProcess first(options);
        for (int c = 0; c < kClients; ++c) {
            const LoginVerdict verdict =
                registerAndLogin(first.port(), first.caFile(), "burst" + std::to_string(c),
                                 "password1", kGameGuid, certificate);
            ASSERT_TRUE(verdict.accepted) << verdict.text;
            sessions[c] = clientSessionFor(verdict, kGameGuid);
            auto created = httpsRequest(
                url(first.port(), "/gameservice/033-addplayeritem?" + sessionKeys(sessions[c]) +
                                      "&iguid=" + kRecordClass),
                first.caFile());
            items[c] = xmlAttribute(created.body, "item", "itemid").value_or("");
            ASSERT_FALSE(items[c].empty()) << created.body;
        }
        std::atomic<int> total{0};
        std::atomic<bool> refused{false};
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c) {
            // The client number is copied because the loop goes on changing it; everything else is
            // shared by reference and outlives the threads, which are joined below.
            clients.emplace_back([&, c] {
                // Bounded: the server is killed long before, or a refusal ends the loop.
                for (int i = 0; i < 5000; ++i) {
                    const Write w = writeNumber(c, i);
                    // Set before sending, so that a kill at any moment of the request leaves it
                    // true.
                    tallies[c].inFlight = true;
                    auto reply = httpsRequest(
                        url(first.port(), "/gameservice/032-setplayeritemstatus"), first.caFile(),
                        attributeWriteBody(sessions[c], kRecordClass, items[c], w.joinedName(),
                                           w.joinedValue()));
                    if (!reply.error.empty())
                        return;  // the server is gone; this write stays in flight
                    tallies[c].inFlight = false;
                    if (xmlAttribute(reply.body, "item", "response") != "OK") {
                        ADD_FAILURE() << reply.body;
                        refused = true;
                        return;
                    }
                    ++tallies[c].acknowledged;
                    ++total;
                }
            });
        }
        // If the server stalls, the wait ends here and the check on the total fails the test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (total < kAcknowledgedBeforeKill && !refused &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        auto status = first.signalAndWait(SIGKILL, std::chrono::seconds(5));
        // The join comes before the assertions: a fatal one returns from the test, and destroying
        // a thread that is still joinable terminates the whole program.
        for (auto& t : clients)
            t.join();
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFSIGNALED(*status));
        ASSERT_GE(total.load(), kAcknowledgedBeforeKill);
    }

    CloudProcess second(options);
    for (int c = 0; c < kClients; ++c) {
        const auto stored = recordAttributes(second, sessions[c]);
        for (int i = 0; i < tallies[c].acknowledged; ++i) {
            for (const auto& [name, value] : writeNumber(c, i).attributes) {
                auto found = stored.find(name);
                ASSERT_NE(found, stored.end()) << "acknowledged write lost: " << name;
                EXPECT_EQ(found->second, value) << name;
            }
        }
        // The write under way when the server died: all of it or none of it.
        const Write unanswered = writeNumber(c, tallies[c].acknowledged);
        // Only a two-attribute write can be caught half stored. With 26 acknowledged, the
        // unanswered index is 26, a pair, so the count must be 0 or 2.
        std::size_t present = 0;
        for (const auto& [name, value] : unanswered.attributes)
            present += stored.count(name);
        EXPECT_TRUE(present == 0 || present == unanswered.attributes.size())
            << "half of a write stored: " << unanswered.joinedName();
        // A write without an "OK" may be stored only if its request was cut off by the kill.
        EXPECT_TRUE(tallies[c].inFlight || present == 0);
        // Nothing beyond it: the seeded defaults, the acknowledged writes, that one.
        const Write next = writeNumber(c, tallies[c].acknowledged + 1);
        EXPECT_EQ(stored.count(next.attributes.front().first), 0u);
    }
}

}  // namespace
}  // namespace cloudd::testing
