// The hub end to end: a real TLS listener on loopback, the hub, an in-memory directory,
// and clients that speak the wire format directly.

#include "backend/hub/hub.h"

#include <gtest/gtest.h>

#include <numeric>
#include <thread>

#include "backend/hub/proof.h"
#include "backend/hub/tests/fake_directory.h"
#include "backend/hub/tests/loopback_hub_server.h"
#include "backend/hub/tests/scripted_client.h"
#include "platform/log/log.h"
#include "platform/text/hex.h"

namespace cloudd::hub {
namespace {

using namespace std::chrono_literals;
using testing::FakeDirectory;
using testing::LoopbackHubServer;
using testing::ScriptedClient;

const std::string kGuid = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
const std::string kOtherGuid = "9a7b0c11-2222-4333-8444-555566667777";
constexpr std::int64_t kGame = 1;
constexpr std::int64_t kOtherGame = 2;
// Differs from every player id used here, so a scene message cannot be mistaken for a private one.
constexpr std::uint32_t kScene = 500;
// A fixed value, so that the time stamp of a delay probe can be compared exactly.
constexpr std::int64_t kProbeTicks = 638000000000000000;

// Counts up from `seed`: 0 gives the bytes 0 to 127, 9 gives 9 to 136. Another seed means another
// certificate, and so a proof that does not match.
std::vector<std::uint8_t> certificate(std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(128);
    std::iota(bytes.begin(), bytes.end(), seed);
    return bytes;
}

// Keeps probes out of the tests that are not about them: the first keep-alive would come after a
// minute, and zero turns delay probes off. Tests of probes or limits start from this and change
// single values.
HubConfig quietConfig() {
    HubConfig config;
    config.keepAliveInterval = 60s;
    config.delayProbeInterval = 0ms;
    config.localTicks = [] { return kProbeTicks; };
    return config;
}

// Gives each test a fresh directory with two games and their players. The server is not started
// here, because many tests adjust the configuration first. The directory is shared with the
// server, so a test can go on changing and inspecting it while the hub runs.
class HubTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::log::setConsoleEnabled(false);
        directory_ = std::make_shared<FakeDirectory>();
        directory_->addGame(kGuid, kGame, certificate(0));
        directory_->addGame(kOtherGuid, kOtherGame, certificate(9));
        // The last argument is the status, which shows up as "+1" in alice's verdict; the others
        // keep 0.
        directory_->addAccount(kGame, "alice", "pw-alice", 1001, 1);
        directory_->addAccount(kGame, "bob", "pw-bob", 1002);
        directory_->addAccount(kGame, "carol", "pw-carol", 1003);
        directory_->addAccount(kGame, "dora", "pw-dora", 1004);
        directory_->addAccount(kGame, "eve", "pw-eve", 1005, 0, false);
        // Has the same player id as bob, 1002, but in the other game, which lets a test tell
        // routing by id alone from routing by game and id.
        directory_->addAccount(kOtherGame, "olaf", "pw-olaf", 1002);
        // dora, 1004, is left out and serves as the non-member in the scene tests.
        for (const std::uint32_t member : {1001U, 1002U, 1003U}) {
            directory_->addSceneMember(kGame, member, kScene);
        }
    }
    void TearDown() override {
        // The server goes before the console is switched back on, so what it logs while going down
        // stays out of the test output. The clients are locals of the test body and are gone by
        // now.
        server_.reset();
        platform::log::setConsoleEnabled(true);
    }

    // Must be called before connect() or loggedIn(), which use server_ without checking it.
    void startServer(HubConfig config = quietConfig()) {
        server_ = std::make_unique<LoopbackHubServer>(directory_, std::move(config));
    }

    // Stops after the upgrade, with the challenge still unread: the caller goes on with readText()
    // or login(). The check is an EXPECT because ASSERT cannot be used in a function that returns
    // a value.
    std::unique_ptr<ScriptedClient> connect() {
        auto client = std::make_unique<ScriptedClient>(server_->port(), server_->caPem());
        const auto protocol = client->open();
        EXPECT_EQ(protocol, std::optional<std::string>("vant"));
        return client;
    }

    // A client logged in as `user` whose password is "pw-" + user.
    std::unique_ptr<ScriptedClient> loggedIn(const std::string& user,
                                             const std::string& gguid = kGuid,
                                             std::uint8_t certSeed = 0) {
        auto client = connect();
        const auto verdict = client->login(user, "pw-" + user, gguid, certificate(certSeed));
        // Accepted verdicts start with '+', denials with '-'. A failure here does not stop the
        // test; the client is returned all the same.
        EXPECT_TRUE(verdict && verdict->starts_with("+")) << verdict.value_or("(none)");
        return client;
    }

    // Waits for the feedback, so on return the hub has decided on the subscription and later
    // messages can rely on it. A failed ASSERT leaves only this helper, not the test that called
    // it.
    void subscribe(ScriptedClient& client, std::uint32_t channel, bool expectJoined) {
        ASSERT_TRUE(client.sendBinary(ScriptedClient::subscribe(channel)));
        const auto feedback = client.nextPacket(command::feedback);
        ASSERT_TRUE(feedback);
        // Header 4, channel 4 and result 4 bytes.
        ASSERT_EQ(feedback->size(), 12U);
        EXPECT_EQ(readU32(*feedback, 4), channel);
        EXPECT_EQ(readU32(*feedback, 8), expectJoined ? 1U : 0U);
    }

    // True when no channel message reaches `client` within a short while.
    static bool receivesNothing(ScriptedClient& client) {
        // A true result always costs the full 200 ms, and it shows only that nothing came in that
        // time.
        return !client.nextPacket(command::channelMessage, 200ms).has_value();
    }

    std::shared_ptr<FakeDirectory> directory_;
    std::unique_ptr<LoopbackHubServer> server_;
};

TEST_F(HubTest, CorrectProofIsAcceptedWithTheSessionValues) {
    startServer();
    auto client = connect();
    const auto verdict = client->login("alice", "pw-alice", kGuid, certificate(0));
    ASSERT_TRUE(verdict);
    EXPECT_EQ(client->challenge().size(), 32U);
    // status/ssn/srv/poid/token, as the client splits it
    EXPECT_EQ(*verdict, "+1/S1-1001-1/7/1001/0123456789abcdef0123456789abcdef");
    // Read without waiting, so the login has to be counted before the verdict can reach the
    // client.
    EXPECT_EQ(server_->hub().counters().acceptedLogins, 1U);
}

TEST_F(HubTest, NoSecretReachesTheLog) {
    platform::log::ScopedCapture capture;
    startServer();
    auto accepted = loggedIn("alice");
    auto refused = connect();
    ASSERT_TRUE(refused->login("bob", "wrong-password", kGuid, certificate(0)));
    EXPECT_TRUE(refused->waitClosedByServer());
    accepted->close();
    // The server ends before the lines are examined, so that what is logged at the end of a
    // connection is searched too.
    server_.reset();
    // The first 32 digits stand for 16 bytes of the certificate; a line that holds the whole of it
    // contains them as well.
    const std::string certificateHex = platform::text::bytesToHex(certificate(0));
    const std::string secrets[] = {kGuid,
                                   "pw-alice",
                                   "wrong-password",
                                   passwordVerifier("alice", "pw-alice"),
                                   "0123456789abcdef0123456789abcdef",
                                   certificateHex.substr(0, 32)};
    // Without these two checks the search below would also pass on an empty log. They show that
    // both an accepted and a denied login were recorded.
    ASSERT_TRUE(capture->contains("logged in as player 1001"));
    ASSERT_TRUE(capture->contains("login denied (-113)"));
    for (const auto& line : capture->lines()) {
        for (const auto& secret : secrets) {
            EXPECT_EQ(line.message.find(secret), std::string::npos) << line.message;
        }
    }
}

// Both connections are open at the same time, so the challenges cannot be the same one handed on
// after a close.
TEST_F(HubTest, EachConnectionGetsItsOwnChallenge) {
    startServer();
    auto first = connect();
    auto second = connect();
    const auto a = first->readText();
    const auto b = second->readText();
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
}

TEST_F(HubTest, BadAnswersAreDeniedAndTheConnectionCloses) {
    startServer();
    directory_->addAccount(kGame, "nosession", "pw-nosession", 1010);
    // `answer` is a function because a proof can be computed only once the connection's challenge
    // has been read. Cases that leave out the last field get false for failSessions.
    const struct {
        const char* what;
        std::function<std::string(const std::string& challenge)> answer;
        int code;
        bool failSessions = false;
    } cases[] = {
        {"wrong password",
         [](const std::string& c) {
             return "{alice#" + kGuid + "},{" +
                    ScriptedClient::proofFor(c, "alice", "pw-bob", certificate(0)) + "}";
         },
         -113},
        {"unknown user",
         [](const std::string& c) {
             return "{zed#" + kGuid + "},{" +
                    ScriptedClient::proofFor(c, "zed", "pw-zed", certificate(0)) + "}";
         },
         -113},
        {"wrong certificate",
         [](const std::string& c) {
             // User, password and challenge are right, so the certificate with seed 1 is the sole
             // cause of the denial.
             return "{alice#" + kGuid + "},{" +
                    ScriptedClient::proofFor(c, "alice", "pw-alice", certificate(1)) + "}";
         },
         -113},
        {"proof for another challenge",
         [](const std::string&) {
             // All but the challenge is right: a proof made for "x" must not work on this
             // connection, or an overheard answer could be used again.
             return "{alice#" + kGuid + "},{" +
                    ScriptedClient::proofFor("x", "alice", "pw-alice", certificate(0)) + "}";
         },
         -113},
        {"unknown game",
         [](const std::string& c) {
             return "{alice#00000000-0000-0000-0000-000000000000},{" +
                    ScriptedClient::proofFor(c, "alice", "pw-alice", certificate(0)) + "}";
         },
         -112},
        {"account of another game",
         [](const std::string& c) {
             // olaf exists only in the other game. The proof is made with this game's certificate
             // and his real password, so the denial has to come from looking up accounts per game.
             return "{olaf#" + kGuid + "},{" +
                    ScriptedClient::proofFor(c, "olaf", "pw-olaf", certificate(0)) + "}";
         },
         -113},
        {"malformed", [](const std::string&) { return std::string("{alice#") + kGuid + "}"; },
         -111},
        {"disabled account",
         [](const std::string& c) {
             // The proof is correct; the inactive account alone causes the denial, and its code
             // differs from that of a bad password.
             return "{eve#" + kGuid + "},{" +
                    ScriptedClient::proofFor(c, "eve", "pw-eve", certificate(0)) + "}";
         },
         -114},
        {"store cannot open a session",
         [](const std::string& c) {
             // Game, account and proof all pass, and the login fails only at its last step, when
             // the directory returns no session.
             return "{nosession#" + kGuid + "},{" +
                    ScriptedClient::proofFor(c, "nosession", "pw-nosession", certificate(0)) + "}";
         },
         -115, true},
    };
    std::uint64_t denied = 0;
    for (const auto& c : cases) {
        // Set anew for each case, false included, so one case's setting does not carry over to the
        // next.
        directory_->failSessions(c.failSessions);
        auto client = connect();
        const auto challenge = client->readText();
        ASSERT_TRUE(challenge) << c.what;
        ASSERT_TRUE(client->sendText(c.answer(*challenge))) << c.what;
        const auto verdict = client->readText();
        ASSERT_TRUE(verdict) << c.what;
        // The code is the text before the first space: "-113 bad credentials" gives "-113".
        EXPECT_EQ(verdict->substr(0, verdict->find(' ')), std::to_string(c.code)) << c.what;
        EXPECT_TRUE(client->waitClosedByServer()) << c.what;
        // The expected count grows with each case, so a denial must be counted exactly once.
        EXPECT_EQ(server_->hub().counters().deniedLogins, ++denied) << c.what;
    }
    EXPECT_EQ(server_->hub().counters().acceptedLogins, 0U);
}

TEST_F(HubTest, UpgradeWithoutTheSubprotocolIsRefused) {
    startServer();
    // Built by hand because connect() expects the upgrade to succeed.
    ScriptedClient client(server_->port(), server_->caPem());
    EXPECT_EQ(client.open(""), std::nullopt);
}

TEST_F(HubTest, SilentLoginIsClosedAfterTheStepTimeout) {
    HubConfig config = quietConfig();
    config.handshakeStepTimeout = 200ms;
    startServer(config);
    auto client = connect();
    // Reading the challenge shows that the upgrade is complete, so the timeout that follows is the
    // one for the answer. The 3 s are slack around the 200 ms.
    ASSERT_TRUE(client->readText());
    EXPECT_TRUE(client->waitClosedByServer(3s));
}

// All six requests use one connection, and the later ones are still answered after a refusal, so a
// refused subscription does not end the connection.
TEST_F(HubTest, SubscriptionIsAnsweredAndRefusedWhereNotAllowed) {
    startServer();
    auto alice = loggedIn("alice");
    subscribe(*alice, 1001, true);    // own private channel
    subscribe(*alice, kScene, true);  // a scene alice has entered
    subscribe(*alice, kScene, true);  // again: still fine
    subscribe(*alice, 1002, false);   // bob's private channel
    subscribe(*alice, 501, false);    // a scene alice has not entered
    subscribe(*alice, 0, false);
}

TEST_F(HubTest, PrivateMessagesReachTheAddressedPlayerWithTheSenderDelay) {
    startServer();
    auto alice = loggedIn("alice");
    auto bob = loggedIn("bob");
    auto carol = loggedIn("carol");
    ASSERT_TRUE(alice->sendBinary(
        ScriptedClient::message(command::channelMessage, 1002, "兌換@獎品@alice@店@1001", 40)));
    const auto atBob = bob->nextPacket(command::channelMessage);
    ASSERT_TRUE(atBob);
    // Compares the whole packet, so length, command, channel, preamble, the delay of 40 and the
    // text must all arrive as they were sent.
    EXPECT_EQ(*atBob, ScriptedClient::message(command::channelMessage, 1002,
                                              "兌換@獎品@alice@店@1001", 40));
    EXPECT_TRUE(receivesNothing(*carol));
    // The sender gets no copy of a message addressed to someone else.
    EXPECT_TRUE(receivesNothing(*alice));

    ASSERT_TRUE(bob->sendBinary(
        ScriptedClient::message(command::channelMessage, 1001, "兌換成功@以確認@店@獎品")));
    const auto atAlice = alice->nextPacket(command::channelMessage);
    ASSERT_TRUE(atAlice);
    EXPECT_EQ(ScriptedClient::textOf(*atAlice), "兌換成功@以確認@店@獎品");
    // The channel field still names the addressed player, 1001, and not bob, who sent it.
    EXPECT_EQ(readU32(*atAlice, 4), 1001U);
}

// A second login of the same player does not displace the first: both connections stay open and
// both are recipients.
TEST_F(HubTest, APlayerLoggedInTwiceGetsPrivateMessagesOnBothConnections) {
    startServer();
    auto phone = loggedIn("alice");
    auto tablet = loggedIn("alice");
    auto bob = loggedIn("bob");
    ASSERT_TRUE(bob->sendBinary(ScriptedClient::message(command::channelMessage, 1001, "to both")));
    EXPECT_TRUE(phone->nextPacket(command::channelMessage));
    EXPECT_TRUE(tablet->nextPacket(command::channelMessage));
    // Addressed to oneself, it comes back to the sending connection too.
    ASSERT_TRUE(
        phone->sendBinary(ScriptedClient::message(command::channelMessage, 1001, "note to self")));
    const auto atPhone = phone->nextPacket(command::channelMessage);
    const auto atTablet = tablet->nextPacket(command::channelMessage);
    ASSERT_TRUE(atPhone && atTablet);
    EXPECT_EQ(ScriptedClient::textOf(*atPhone), "note to self");
    EXPECT_EQ(ScriptedClient::textOf(*atTablet), "note to self");
    EXPECT_TRUE(receivesNothing(*bob));
}

TEST_F(HubTest, PrivateMessagesStayInsideTheirGame) {
    startServer();
    auto alice = loggedIn("alice");
    auto olaf = loggedIn("olaf", kOtherGuid, 9);  // same player id, other game
    auto bob = loggedIn("bob");
    ASSERT_TRUE(alice->sendBinary(ScriptedClient::message(command::channelMessage, 1002, "hello")));
    // bob's copy proves that the message was routed, so the silence at olaf, who has the same
    // player id, is not just a message that never left.
    ASSERT_TRUE(bob->nextPacket(command::channelMessage));
    EXPECT_TRUE(receivesNothing(*olaf));
}

// Scene delivery needs a joined subscription, not mere permission: carol is a member in the
// directory but gets nothing until she subscribes. Unlike a private message to oneself, a scene
// message does not come back to its sender.
TEST_F(HubTest, SceneMessagesReachOtherMembersOnly) {
    startServer();
    auto alice = loggedIn("alice");
    auto bob = loggedIn("bob");
    auto carol = loggedIn("carol");
    auto dora = loggedIn("dora");  // not a member of the scene
    subscribe(*alice, kScene, true);
    subscribe(*bob, kScene, true);
    subscribe(*dora, kScene, false);
    // carol may join but has not: she gets nothing

    ASSERT_TRUE(alice->sendBinary(
        ScriptedClient::message(command::channelMessage, kScene, "商家獎品庫存@p@售完@店", 7)));
    const auto atBob = bob->nextPacket(command::channelMessage);
    ASSERT_TRUE(atBob);
    EXPECT_EQ(readU32(*atBob, 4), kScene);
    EXPECT_EQ(ScriptedClient::textOf(*atBob), "商家獎品庫存@p@售完@店");
    EXPECT_TRUE(receivesNothing(*alice));
    EXPECT_TRUE(receivesNothing(*carol));
    EXPECT_TRUE(receivesNothing(*dora));

    // A non-member cannot speak on the scene.
    const auto refusedBefore = server_->hub().counters().refusedPackets;
    ASSERT_TRUE(dora->sendBinary(ScriptedClient::message(command::channelMessage, kScene, "spam")));
    EXPECT_TRUE(receivesNothing(*alice));
    EXPECT_TRUE(receivesNothing(*bob));
    // The waits above give the hub time to handle the packet before the counter is read. dora's
    // refused subscription lies before the first reading and does not affect the difference.
    EXPECT_EQ(server_->hub().counters().refusedPackets, refusedBefore + 1);
}

TEST_F(HubTest, CloseTimeMessagesAreDeliveredWhenTheSenderDisconnects) {
    startServer();
    auto alice = loggedIn("alice");
    auto bob = loggedIn("bob");
    auto carol = loggedIn("carol");
    subscribe(*alice, kScene, true);
    subscribe(*carol, kScene, true);
    ASSERT_TRUE(alice->sendBinary(
        ScriptedClient::message(command::closeTimeMessage, 1002, "aliceexit@old")));
    // Same target as the message before it, so it takes that one's place; the message to the scene
    // has another target and is kept beside it.
    ASSERT_TRUE(alice->sendBinary(
        ScriptedClient::message(command::closeTimeMessage, 1002, "aliceexit@我的poid")));
    ASSERT_TRUE(
        alice->sendBinary(ScriptedClient::message(command::closeTimeMessage, kScene, "exitDP@")));
    // Held, not sent yet.
    EXPECT_TRUE(receivesNothing(*bob));
    // The two waits also give the hub time to take in all three messages before alice disappears.
    EXPECT_TRUE(receivesNothing(*carol));

    alice->drop();
    const auto atBob = bob->nextPacket(command::channelMessage);
    ASSERT_TRUE(atBob);
    // Registered as command 48 but delivered as 32: a recipient sees an ordinary channel message.
    EXPECT_EQ(readU16(*atBob, 2), command::channelMessage);
    EXPECT_EQ(ScriptedClient::textOf(*atBob), "aliceexit@我的poid");
    EXPECT_TRUE(receivesNothing(*bob));  // the replaced one never comes
    const auto atCarol = carol->nextPacket(command::channelMessage);
    ASSERT_TRUE(atCarol);
    EXPECT_EQ(ScriptedClient::textOf(*atCarol), "exitDP@");
    EXPECT_EQ(readU32(*atCarol, 4), kScene);
}

// The target is looked up at delivery, not at registration: bob has no connection yet when alice
// leaves her message for him.
TEST_F(HubTest, CloseTimeMessageReachesAPlayerWhoLoggedInLater) {
    startServer();
    auto alice = loggedIn("alice");
    ASSERT_TRUE(alice->sendBinary(ScriptedClient::message(command::closeTimeMessage, 1002, "bye")));
    auto bob = loggedIn("bob");
    // Sent on the same connection after the close-time message, so its arrival at bob shows that
    // the earlier one was handled too.
    ASSERT_TRUE(alice->sendBinary(ScriptedClient::message(command::channelMessage, 1002, "first")));
    ASSERT_TRUE(bob->nextPacket(command::channelMessage));  // alice's handling is done
    alice->close();
    const auto atBob = bob->nextPacket(command::channelMessage);
    ASSERT_TRUE(atBob);
    EXPECT_EQ(ScriptedClient::textOf(*atBob), "bye");
}

TEST_F(HubTest, UnansweredKeepAliveProbesCloseTheConnection) {
    HubConfig config = quietConfig();
    config.keepAliveInterval = 50ms;
    config.missedAnswerLimit = 2;
    startServer(config);
    auto answering = loggedIn("alice");
    auto silent = loggedIn("bob");
    silent->answerKeepAlive = false;
    // Both are read in turns, so the answering one answers while the other stays silent.
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    // No packet carries command 0xffff, so each call simply reads for its 20 ms and deals with the
    // probes that come in. The deadline keeps a hub that fails to close from hanging the test.
    while (!silent->closed() && std::chrono::steady_clock::now() < deadline) {
        silent->nextPacket(0xffff, 20ms);
        answering->nextPacket(0xffff, 20ms);
    }
    EXPECT_TRUE(silent->closed());
    // With a limit of 2, at least two probes must have gone unanswered before the close.
    EXPECT_GE(silent->keepAliveProbes(), 2);
    const int answeredSoFar = answering->keepAliveProbes();
    EXPECT_FALSE(answering->waitClosedByServer(400ms));
    // 400 ms leave room for about eight probes at 50 ms. Three more are demanded, which is already
    // over the limit of 2, so the answers must have reset the count of missed ones.
    EXPECT_GE(answering->keepAliveProbes(), answeredSoFar + 3);
    EXPECT_EQ(server_->hub().counters().closedForSilence, 1U);
}

TEST_F(HubTest, DelayProbesCarryTheLocalClockTicks) {
    HubConfig config = quietConfig();
    config.delayProbeInterval = 100ms;
    startServer(config);
    auto alice = loggedIn("alice");
    // Two rounds show that the probe repeats and is not sent just once after the login.
    for (int i = 0; i < 2; ++i) {
        const auto probe = alice->nextPacket(command::delayProbe);
        ASSERT_TRUE(probe);
        ASSERT_EQ(probe->size(), 13U);
        EXPECT_EQ(readU16(*probe, 0), 13);
        EXPECT_EQ((*probe)[4], 0);
        std::int64_t ticks = 0;
        // The ticks are little-endian in bytes 5 to 12. Starting at the highest byte, each step
        // moves the value up by eight bits and adds the next lower byte.
        for (int b = 7; b >= 0; --b) {
            ticks = (ticks << 8) | (*probe)[static_cast<std::size_t>(5 + b)];
        }
        EXPECT_EQ(ticks, kProbeTicks);
    }
}

TEST_F(HubTest, MalformedPacketsAreDroppedCountedAndEndTheConnectionAtTheLimit) {
    HubConfig config = quietConfig();
    config.garbageLimit = 4;
    startServer(config);
    auto alice = loggedIn("alice");
    auto bob = loggedIn("bob");
    Bytes lengthMismatch = ScriptedClient::message(command::channelMessage, 1002, "x");
    // Only the length field is changed: it now claims one byte more than the frame holds.
    lengthMismatch[0] = static_cast<std::uint8_t>(lengthMismatch[0] + 1);
    Bytes tooLong = ScriptedClient::message(command::channelMessage, 1002, std::string(1353, 'x'));
    tooLong.push_back('y');
    // The length field is rewritten to agree with the longer packet, so that its size and not a
    // mismatch is what gets it rejected.
    tooLong[0] = static_cast<std::uint8_t>(tooLong.size() & 0xffU);
    tooLong[1] = static_cast<std::uint8_t>(tooLong.size() >> 8U);
    // The length of 4 is right, but command 7 is not one that a client sends.
    const Bytes unknown{0x04, 0x00, 0x07, 0x00};

    ASSERT_TRUE(alice->sendBinary(lengthMismatch));
    ASSERT_TRUE(alice->sendBinary(tooLong));
    ASSERT_TRUE(alice->sendBinary(unknown));
    // Still open: a good message goes through, and none of the bad ones did.
    ASSERT_TRUE(alice->sendBinary(ScriptedClient::message(command::channelMessage, 1002, "good")));
    const auto atBob = bob->nextPacket(command::channelMessage);
    ASSERT_TRUE(atBob);
    EXPECT_EQ(ScriptedClient::textOf(*atBob), "good");
    // Three bad packets are one short of the limit of 4, and the good one in between is not
    // counted.
    EXPECT_EQ(server_->hub().counters().droppedPackets, 3U);
    EXPECT_EQ(server_->hub().counters().closedForGarbage, 0U);

    // One byte cannot hold a header. It is the fourth malformed packet and so the one that reaches
    // the limit.
    ASSERT_TRUE(alice->sendBinary(Bytes{0x01}));
    EXPECT_TRUE(alice->waitClosedByServer());
    EXPECT_EQ(server_->hub().counters().droppedPackets, 4U);
    EXPECT_EQ(server_->hub().counters().closedForGarbage, 1U);
    EXPECT_TRUE(receivesNothing(*bob));
}

TEST_F(HubTest, OversizedFramesAreDroppedAndAHugeOneEndsTheConnection) {
    startServer();
    auto alice = loggedIn("alice");
    auto bob = loggedIn("bob");
    Bytes large = ScriptedClient::message(command::channelMessage, 1002, std::string(1300, 'x'));
    large.resize(9000, 'x');
    large[0] = static_cast<std::uint8_t>(9000 & 0xff);  // length agrees, size is over 1400
    // 9000 is 0x2328, so the field holds 0x28, then 0x23.
    large[1] = static_cast<std::uint8_t>(9000 >> 8);
    ASSERT_TRUE(alice->sendBinary(large));
    ASSERT_TRUE(alice->sendBinary(ScriptedClient::message(command::channelMessage, 1002, "after")));
    const auto atBob = bob->nextPacket(command::channelMessage);
    ASSERT_TRUE(atBob);
    EXPECT_EQ(ScriptedClient::textOf(*atBob), "after");
    // At 9000 bytes the packet is dropped and counted, but the connection goes on, as the message
    // that followed it has shown.
    EXPECT_EQ(server_->hub().counters().droppedPackets, 1U);

    // The server may cut the connection while the frame is still being written, so a
    // failed write is as good a sign of the closure as the closure seen by reading.
    const bool written = alice->sendBinary(Bytes(100 * 1024, 0x20));
    EXPECT_TRUE(!written || alice->waitClosedByServer());
    // The count falls only when the connection has fully ended, which may be after the client
    // notices, so this polls for up to 3 s (300 times 10 ms).
    for (int i = 0; i < 300 && server_->hub().counters().openConnections > 1; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(server_->hub().counters().openConnections, 1U);
    EXPECT_TRUE(receivesNothing(*bob));
}

TEST_F(HubTest, AMessageOfEndlessEmptyFragmentsIsCutOffWhileOthersAreServed) {
    startServer();  // the default limit on frames per message
    auto alice = loggedIn("alice");
    auto bob = loggedIn("bob");
    auto carol = loggedIn("carol");
    int served = 0;
    // Forty batches would be 4000 frames; the default limit of 1024 is passed within the eleventh,
    // so the loop is expected to end early.
    for (int batch = 0; batch < 40 && !alice->closed(); ++batch) {
        // The connection may be cut while a batch is still being written.
        if (!alice->sendEmptyFragments(100)) {
            break;
        }
        // A message from bob to carol after each batch shows that the flood on alice's connection
        // does not hold up the others.
        ASSERT_TRUE(bob->sendBinary(ScriptedClient::message(command::channelMessage, 1003,
                                                            "batch " + std::to_string(batch))));
        const auto atCarol = carol->nextPacket(command::channelMessage);
        ASSERT_TRUE(atCarol) << "batch " << batch;
        EXPECT_EQ(ScriptedClient::textOf(*atCarol), "batch " + std::to_string(batch));
        ++served;
    }
    EXPECT_TRUE(alice->waitClosedByServer());
    // Ten batches make 1000 frames, still under 1024, so a cut before that would mean the limit is
    // applied too early.
    EXPECT_GE(served, 10);  // the first 1,000 frames are within the limit
    EXPECT_EQ(server_->hub().counters().closedForGarbage, 1U);
    ASSERT_TRUE(bob->sendBinary(ScriptedClient::message(command::channelMessage, 1003, "after")));
    const auto after = carol->nextPacket(command::channelMessage);
    ASSERT_TRUE(after);
    EXPECT_EQ(ScriptedClient::textOf(*after), "after");
}

TEST_F(HubTest, FragmentedMessagesAreRelayedUpToTheFrameLimit) {
    HubConfig config = quietConfig();
    config.maxFragmentsPerMessage = 4;
    startServer(config);
    auto alice = loggedIn("alice");
    auto bob = loggedIn("bob");
    // Frames of other messages and control frames in between do not add up.
    for (int round = 0; round < 3; ++round) {
        // Each message has exactly the 4 frames allowed, while the three rounds together have 12,
        // so the count must restart with every message.
        ASSERT_TRUE(alice->sendFragmented(
            ScriptedClient::message(command::channelMessage, 1002, "in four"), 4));
        const auto atBob = bob->nextPacket(command::channelMessage);
        ASSERT_TRUE(atBob) << round;
        EXPECT_EQ(ScriptedClient::textOf(*atBob), "in four");
    }
    EXPECT_FALSE(alice->closed());
    EXPECT_EQ(server_->hub().counters().closedForGarbage, 0U);

    // One frame over the limit. The result is not checked, because the hub may cut the connection
    // while the frames are still being written.
    alice->sendFragmented(ScriptedClient::message(command::channelMessage, 1002, "in five"), 5);
    EXPECT_TRUE(alice->waitClosedByServer());
    EXPECT_TRUE(receivesNothing(*bob));
    EXPECT_EQ(server_->hub().counters().closedForGarbage, 1U);
}

TEST_F(HubTest, AReceiverThatStopsReadingIsClosedInsteadOfQueueingForever) {
    HubConfig config = quietConfig();
    config.maxQueuedPackets = 8;
    // A peer that no longer reads cannot be relied on to finish the closing handshake, so the end
    // of its connection depends on this timeout; a short one keeps the test quick.
    config.closeTimeout = 200ms;
    startServer(config);
    auto alice = loggedIn("alice");
    auto stalled = loggedIn("bob");  // never reads again
    const Bytes big =
        ScriptedClient::message(command::channelMessage, 1002, std::string(1300, 'x'));
    // Enough to fill the socket buffers on both sides of loopback, then the queue.
    for (int i = 0; i < 60000 && server_->hub().counters().closedAsSlowConsumer == 0; ++i) {
        ASSERT_TRUE(alice->sendBinary(big));
    }
    EXPECT_EQ(server_->hub().counters().closedAsSlowConsumer, 1U);
    // Closing a slow consumer is counted before its connection has ended, so the end is awaited
    // separately, for up to 1 s.
    for (int i = 0; i < 100 && server_->hub().counters().openConnections > 1; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(server_->hub().counters().openConnections, 1U);
    // The sender is unaffected.
    auto carol = loggedIn("carol");
    // Both an old connection and a fresh login still work after bob's was closed.
    ASSERT_TRUE(
        alice->sendBinary(ScriptedClient::message(command::channelMessage, 1003, "still here")));
    EXPECT_TRUE(carol->nextPacket(command::channelMessage));
}

TEST_F(HubTest, ABurstFromSeveralSendersArrivesWholeAndInEachSendersOrder) {
    startServer();
    auto alice = loggedIn("alice");
    auto carol = loggedIn("carol");
    auto bob = loggedIn("bob");
    // Enough to queue up at bob's connection and leave in batches (the test clients send
    // without TCP_NODELAY, so more would mostly measure delayed acknowledgements).
    constexpr int kEach = 40;
    for (int i = 0; i < kEach; ++i) {
        // Six of the forty messages (0, 7, 14, 21, 28 and 35) are long, so large and small packets
        // mix in bob's queue.
        const std::string filler(i % 7 == 0 ? 1300 : 20, '.');
        ASSERT_TRUE(alice->sendBinary(ScriptedClient::message(command::channelMessage, 1002,
                                                              "a" + std::to_string(i) + filler)));
        ASSERT_TRUE(carol->sendBinary(ScriptedClient::message(command::channelMessage, 1002,
                                                              "c" + std::to_string(i) + filler)));
    }
    int nextFromAlice = 0;
    int nextFromCarol = 0;
    for (int got = 0; got < 2 * kEach; ++got) {
        const auto packet = bob->nextPacket(command::channelMessage);
        ASSERT_TRUE(packet) << "after " << got << " packets";
        const std::string text = ScriptedClient::textOf(*packet);
        // The first letter names the sender, and each sender has its own counter. How the two
        // streams interleave is left open; only the order within each is fixed.
        int& next = text.front() == 'a' ? nextFromAlice : nextFromCarol;
        // std::stoi stops at the first dot of the filler, so "a12...." yields 12.
        EXPECT_EQ(std::stoi(text.substr(1)), next) << text.substr(0, 8);
        ++next;
    }
    EXPECT_EQ(nextFromAlice, kEach);
    EXPECT_EQ(nextFromCarol, kEach);
    EXPECT_TRUE(receivesNothing(*bob));
}

// A burst that comes in one socket write is read as one: the recipients' writes wait for
// its end (or a batch's worth), and must then take every packet, in order.
TEST_F(HubTest, ABurstInOneWriteReachesEveryRecipientWholeAndInOrder) {
    startServer();
    auto alice = loggedIn("alice");
    auto bob = loggedIn("bob");
    auto carol = loggedIn("carol");
    for (ScriptedClient* member : {alice.get(), bob.get(), carol.get()}) {
        subscribe(*member, kScene, true);
    }
    // Longer than a batch, to bob, to the scene (bob and carol) and to alice herself.
    constexpr int kBurst = 150;
    // Used in turn: message 0 goes to bob, 1 to the scene, 2 to alice, and so on. Of 150, bob
    // expects 100 (50 private and 50 from the scene), while carol and alice expect 50 each.
    const std::uint32_t targets[] = {1002, kScene, 1001};
    std::vector<Bytes> burst;
    std::vector<std::string> atBob, atCarol, atAlice;
    for (int i = 0; i < kBurst; ++i) {
        const std::uint32_t target = targets[i % 3];
        const std::string text = std::to_string(i);
        burst.push_back(ScriptedClient::message(command::channelMessage, target, text));
        (target == 1001 ? atAlice : atBob).push_back(text);
        // Scene messages go to bob's list above and to carol's here; alice is the sender and
        // expects no copy.
        if (target == kScene) {
            atCarol.push_back(text);
        }
    }
    // Texts must come in exactly this order, and nothing may follow them, so a lost, doubled or
    // swapped packet shows up. A failed ASSERT leaves only this lambda.
    const auto expectTexts = [](ScriptedClient& client, const std::vector<std::string>& texts,
                                const char* who) {
        for (const std::string& text : texts) {
            const auto packet = client.nextPacket(command::channelMessage);
            ASSERT_TRUE(packet) << who << " waits for " << text;
            EXPECT_EQ(ScriptedClient::textOf(*packet), text) << who;
        }
        EXPECT_TRUE(receivesNothing(client)) << who;
    };
    ASSERT_TRUE(alice->sendBinaryBurst(burst));
    expectTexts(*bob, atBob, "bob");
    expectTexts(*carol, atCarol, "carol");
    expectTexts(*alice, atAlice, "alice");

    // A sender that is gone right after its burst: what the hub read still arrives.
    ASSERT_TRUE(
        carol->sendBinaryBurst({ScriptedClient::message(command::channelMessage, 1002, "x"),
                                ScriptedClient::message(command::channelMessage, 1002, "y"),
                                ScriptedClient::message(command::channelMessage, 1002, "z")}));
    carol->drop();
    expectTexts(*bob, {"x", "y", "z"}, "bob");
    // And bob is still served at once afterwards.
    ASSERT_TRUE(alice->sendBinary(ScriptedClient::message(command::channelMessage, 1002, "w")));
    expectTexts(*bob, {"w"}, "bob");
}

TEST_F(HubTest, ShutdownDeliversCloseTimeMessagesThenClosesEveryone) {
    startServer();
    auto alice = loggedIn("alice");
    auto bob = loggedIn("bob");
    // Has passed the upgrade but has no player yet; shutdown has to close such a connection as
    // well.
    auto handshaking = connect();  // not logged in yet
    // alice and bob each leave a message for the other, so closing either one before all messages
    // are delivered would lose one of them.
    ASSERT_TRUE(alice->sendBinary(
        ScriptedClient::message(command::closeTimeMessage, 1002, "中央伺服器已關閉")));
    ASSERT_TRUE(
        bob->sendBinary(ScriptedClient::message(command::closeTimeMessage, 1001, "bob gone")));
    // Make sure both registrations were handled before shutting down.
    ASSERT_TRUE(alice->sendBinary(ScriptedClient::message(command::channelMessage, 1002, "ping")));
    ASSERT_TRUE(bob->nextPacket(command::channelMessage));
    ASSERT_TRUE(bob->sendBinary(ScriptedClient::message(command::channelMessage, 1001, "pong")));
    ASSERT_TRUE(alice->nextPacket(command::channelMessage));

    // Runs on its own thread because it waits for the connections to end, while this thread has to
    // read the last messages and the closures.
    std::thread stopper([this] { EXPECT_TRUE(server_->shutdown(5s)); });
    const auto atBob = bob->nextPacket(command::channelMessage);
    const auto atAlice = alice->nextPacket(command::channelMessage);
    ASSERT_TRUE(atBob);
    ASSERT_TRUE(atAlice);
    EXPECT_EQ(ScriptedClient::textOf(*atBob), "中央伺服器已關閉");
    EXPECT_EQ(ScriptedClient::textOf(*atAlice), "bob gone");
    EXPECT_TRUE(alice->waitClosedByServer());
    EXPECT_TRUE(bob->waitClosedByServer());
    EXPECT_TRUE(handshaking->waitClosedByServer());
    // Once the stopper has returned, the shutdown is complete and the count below can be read
    // without polling.
    stopper.join();
    EXPECT_EQ(server_->hub().counters().openConnections, 0U);

    // The upgrade of a connection made after the shutdown must not be completed.
    ScriptedClient late(server_->port(), server_->caPem());
    EXPECT_EQ(late.open(), std::nullopt);
}

TEST_F(HubTest, EndedConnectionsAreReportedToTheDirectory) {
    startServer();
    auto alice = loggedIn("alice");
    alice->close();
    // The hub reports the end on its own threads, possibly after close() has returned, so this
    // polls for up to 1 s.
    for (int i = 0; i < 100 && directory_->endedSessions().empty(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    // Comparing the whole list means that the session was reported once and under the id it got at
    // login.
    EXPECT_EQ(directory_->endedSessions(), std::vector<std::string>{"S1-1001-1"});
}

}  // namespace
}  // namespace cloudd::hub
