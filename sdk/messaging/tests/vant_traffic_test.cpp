// Traffic after the login against a scripted peer: outgoing packets byte for byte
// (sizes, the cut, commands, the delay field), keep-alive answers withheld and given,
// delay probes, subscription feedback, incoming messages and their routing, unknown
// and truncated packets, the failure states of a send, and the posting mode.

#include <gtest/gtest.h>

#include "platform/clock/clock.h"
#include "platform/log/log.h"
#include "sdk/messaging/scene_message_target.h"
#include "sdk/messaging/vant_channel.h"
#include "sdk/testing/vant_fixture.h"

namespace cloud::testing {
namespace {

// Exchanges packets with a client that is already online, writing and reading their fields by
// hand, low byte first, so that the layout is checked independently of the client. Traffic::SetUp
// installs a manual clock, logs in and marks how many frames have gone out; nextSent then takes
// one frame at a time from that mark, and receive returns once the client has handled what was
// delivered. In the default mode handling a packet and reporting it are separate steps, since
// reports reach the game only when its loop is pumped. The ordering tests rely on this by
// delivering several packets before the first pump.
std::uint16_t u16At(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// There is no range check, so callers compare the packet's size or contents before trusting an
// offset: at + 3 must lie inside it.
std::uint32_t u32At(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
                                      (b[at + 3] << 24));
}

// The casts keep one byte each, low byte first: 1400 is 0x0578 and becomes 78 05.
Bytes le16(std::uint16_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
}

// For example channel 4242, which is 0x1092, becomes 92 10 00 00.
Bytes le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// A server-built channel message with a short preamble of its own.
Bytes serverMessage(std::uint32_t channel, std::uint16_t senderDelay, std::string_view text) {
    // The preamble is a length byte, here 2, followed by that many bytes. The reader must use that
    // length to find the delay and the text instead of assuming the client's own 37-byte preamble.
    Bytes body = concat({le32(channel), Bytes{2, 'p', 'q'}, le16(senderDelay), bytesOf(text)});
    // The length field counts itself and the command as well: for the text "a" the body is 4 + 3 +
    // 2 + 1 = 10 bytes and the field says 14.
    return concat({le16(static_cast<std::uint16_t>(4 + body.size())), le16(32), body});
}

// Length 13 is 2 for the length, 2 for the command, 1 for the flag and 8 for the time stamp. Flag
// 0 makes the client take over the delay; flag 1 leaves it unchanged.
Bytes delayProbe(std::uint8_t flag, std::int64_t ticks) {
    Bytes out = concat({le16(13), le16(136), Bytes{flag}});
    for (int i = 0; i < 8; ++i) {
        // The conversion to unsigned comes before the shift, so that a negative tick count is also
        // split into plain bytes, lowest first.
        out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(ticks) >> (8 * i)));
    }
    return out;
}

// The real size is 12 bytes: 2 + 2 + 4 + 4. The length is a parameter so that a test can state a
// wrong one. Result 0 refuses the subscription and the nonzero values used here accept it.
Bytes feedback(std::uint16_t lengthField, std::uint32_t channel, std::uint32_t result) {
    return concat({le16(lengthField), le16(19), le32(channel), le32(result)});
}

// Plays both roles of a scene, the one waiting for its subscription and the one receiving
// messages, and records them in a shared trace so that their relative order can be checked.
class Scene final : public SceneSubscription, public SceneMessageTarget {
  public:
    explicit Scene(std::uint32_t id) : id_(id) {}
    void setSubscriptionCompletionCode(std::int32_t code) override { completionCode = code; }
    void NotifyOnCompletion() override {
        ++completions;
        // Writes down the code as it stands at this moment, so the client has to set it before it
        // notifies; otherwise the trace would show -1.
        trace.push_back("completion " + std::to_string(completionCode));
    }
    std::uint32_t sid() const override { return id_; }
    void raiseSceneMessageIn(const std::string& Msg, std::int32_t delay) override {
        messages.emplace_back(Msg, delay);
        trace.push_back(Msg);
    }
    bool suSceneMessageInExchange(const std::string&, std::int32_t) override { return true; }

    std::int32_t completionCode = -1;
    int completions = 0;
    std::vector<std::pair<std::string, std::int32_t>> messages;
    std::vector<std::string> trace;  // completions and messages in the order they came

  private:
    std::uint32_t id_;
};

class Traffic : public VantFixture {
  protected:
    void SetUp() override {
        VantFixture::SetUp();
        // Installed before the login, so that the client's time readings come from the manual
        // clock from the start.
        platform::clock::setClockSource(clock);
        socket = loginOnline();
        ASSERT_NE(socket, nullptr);
        game->onPrivateMessageIn
            .attach([this](const std::string& msg, std::int32_t delay, CloudGame&) {
                privateMessages.emplace_back(msg, delay);
            })
            .release();
        game->onMessageIn
            .attach([this](const std::string& msg, std::int32_t delay, CloudGame&) {
                publicMessages.emplace_back(msg, delay);
            })
            .release();
        // Taken after the login, which puts the challenge answer before the mark and out of
        // nextSent's sight.
        sentBefore = socket->sent().size();
    }
    void TearDown() override {
        // The reverse of the set-up order: the fixture takes the client down first, and only then
        // is the clock source removed.
        VantFixture::TearDown();
        platform::clock::setClockSource(nullptr);
    }

    // The next frame the client sends.
    Bytes nextSent() {
        EXPECT_TRUE(socket->waitForSent(sentBefore + 1));
        const auto sent = socket->sent();
        // A failed wait above does not end the function, so this guards the index; the caller then
        // gets an empty packet.
        if (sent.size() <= sentBefore) {
            return {};
        }
        EXPECT_FALSE(sent[sentBefore].isText);
        // Moving the mark makes each frame come out once, and a later comparison of sent().size()
        // with sentBefore means "nothing more was sent".
        return sent[sentBefore++].data;
    }
    // Delivers packets and waits until the client has handled them all.
    void receive(std::initializer_list<Bytes> packets) {
        for (const auto& packet : packets) {
            socket->deliver(packet);
            ++deliveredCount;
        }
        // +2: the challenge and the verdict
        ASSERT_TRUE(socket->waitForDelivered(deliveredCount + 2));
    }
    void setOwnDelay(std::int32_t ms) {
        // A tick is 100 ns, so one millisecond is 10000 ticks. The client takes the delay as its
        // own time minus the stamp: for 20 ms the stamp lies 200000 ticks back, and a negative
        // value puts it in the future.
        receive({delayProbe(0, clock->nowTicks() - std::int64_t{ms} * 10000)});
        ASSERT_EQ(vant()->delay(), ms);
    }

    // Time stands still until a test advances it, which is why measured delays can be compared
    // exactly.
    std::shared_ptr<platform::clock::ManualClockSource> clock =
        std::make_shared<platform::clock::ManualClockSource>(638000000000000000);
    ScriptedSocket* socket = nullptr;
    std::size_t sentBefore = 0;
    // Counts only what receive delivered, over the whole test, because the socket's own count is
    // cumulative too.
    std::size_t deliveredCount = 0;
    std::vector<std::pair<std::string, std::int32_t>> privateMessages;
    std::vector<std::pair<std::string, std::int32_t>> publicMessages;
};

TEST_F(Traffic, PrivateMessagePacketsByteForByteAtTheSizeLimits) {
    const Bytes preamble = wire::makePreamble();
    struct Case {
        std::size_t textBytes;
        std::size_t packetBytes;
        std::size_t keptBytes;
    };
    // Before the text come 2 + 2 + 4 + 37 + 2 = 47 bytes. 1353 bytes of text fill the packet to
    // exactly 1400 and go out whole; one more would make 1401, and the text is cut to 1352, giving
    // 1399 and not 1400. An empty text still sends the 47 bytes.
    for (const Case c : {Case{1353, 1400, 1353}, Case{1354, 1399, 1352}, Case{0, 47, 0}}) {
        std::string text(c.textBytes, 'm');
        if (!text.empty()) {
            // The different last byte shows whether the end of the text survived: it is there at
            // 1353 and must be gone at 1354.
            text.back() = 'Z';
        }
        PrivacySend(*game, text, 0x0badf00d);
        const Bytes packet = nextSent();
        // Must stop the test on a mismatch, since the fixed offsets below assume at least 47
        // bytes.
        ASSERT_EQ(packet.size(), c.packetBytes) << c.textBytes;
        EXPECT_EQ(u16At(packet, 0), c.packetBytes);
        EXPECT_EQ(u16At(packet, 2), 32);
        EXPECT_EQ(u32At(packet, 4), 0x0badf00du);
        EXPECT_EQ(Bytes(packet.begin() + 8, packet.begin() + 45), preamble);
        EXPECT_EQ(u16At(packet, 45), 0);  // no delay measured yet
        EXPECT_EQ(std::string(packet.begin() + 47, packet.end()), text.substr(0, c.keptBytes));
        EXPECT_EQ(vant()->lastSentPacket(), packet);
    }
}

TEST_F(Traffic, CloseTimeMessagesUseCommand48AndNeedAChannel) {
    SendOnClose(*game, "bye", 77);
    const Bytes packet = nextSent();
    EXPECT_EQ(u16At(packet, 2), 48);
    EXPECT_EQ(u32At(packet, 4), 77u);

    Scene noChannel(0);
    Scene scene(5000);
    SendOnClose(*game, "nothing", &noChannel);
    // A bare nullptr would not say which overload of SendOnClose is meant; the cast picks the
    // scene one.
    SendOnClose(*game, "nothing", static_cast<const SceneMessageTarget*>(nullptr));
    PrivacySend(*game, "nothing", 0);
    SendOnClose(*game, "to the scene", &scene);
    // Takes the frame right after "bye". Had one of the three sends without a channel gone out, it
    // would turn up here in place of the scene's message.
    const Bytes toScene = nextSent();
    EXPECT_EQ(u32At(toScene, 4), 5000u);
    EXPECT_EQ(u16At(toScene, 2), 48);
    EXPECT_EQ(std::string(toScene.begin() + 47, toScene.end()), "to the scene");
}

TEST_F(Traffic, MeasuredDelayGoesOutAsItsLow16Bits) {
    receive({delayProbe(1, clock->nowTicks() - 5000 * 10000)});  // flag 1: no change
    EXPECT_EQ(vant()->delay(), 0);
    setOwnDelay(70000);
    PrivacySend(*game, "d", 9);
    // 70000 - 65536 = 4464 is what the two-byte field holds; the client itself still keeps 70000.
    EXPECT_EQ(u16At(nextSent(), 45), 70000 & 0xffff);
    setOwnDelay(-40);  // a server clock ahead: sent as 0
    PrivacySend(*game, "d", 9);
    EXPECT_EQ(u16At(nextSent(), 45), 0);
}

TEST_F(Traffic, KeepAliveIsWithheldWhileTheGameThreadIsSilent) {
    const Bytes probe = concat({le16(4), le16(128)});
    const Bytes answer{0x04, 0x00, 0x81, 0x00};
    runner.step(0.1);  // fixed steps: a heartbeat at the manual clock's time
    receive({probe});
    EXPECT_EQ(nextSent(), answer);

    // One millisecond more than ten seconds since the last step, with nothing pumped in between,
    // counts as a silent game thread.
    clock->advance(std::chrono::milliseconds(10001));  // no turn of the loop meanwhile
    // The second packet has the answer's own command, 129, and must not be answered either.
    receive({probe, concat({le16(4), le16(129)})});
    EXPECT_EQ(socket->sent().size(), sentBefore);

    runner.step(0.1);  // the game thread shows itself again
    receive({probe});
    EXPECT_EQ(nextSent(), answer);

    // Outside engine mode there is no heartbeat to consult: always answered.
    detail::writableState(*game).UsePseudoSTA = false;
    // In engine mode a silence this long would withhold the answer, as above.
    clock->advance(std::chrono::seconds(60));
    receive({probe});
    EXPECT_EQ(nextSent(), answer);
}

TEST_F(Traffic, IncomingMessagesAreRoutedWithTheCombinedDelay) {
    receive({serverMessage(4242, 40, "兌換@1")});
    ASSERT_TRUE(pumpUntil([&] { return privateMessages.size() == 1; }));
    // With no delay measured on this side the sender's 40 is not used alone: the result is 0.
    EXPECT_EQ(privateMessages[0], std::make_pair(std::string("兌換@1"), 0));  // own delay 0

    setOwnDelay(20);
    // With both delays known the result is their mean: (40 + 20) / 2 = 30. A sender delay of 0
    // gives 0 and not 10.
    receive({serverMessage(4242, 40, "a"), serverMessage(4242, 0, "b")});
    ASSERT_TRUE(pumpUntil([&] { return privateMessages.size() == 3; }));
    EXPECT_EQ(privateMessages[1], std::make_pair(std::string("a"), 30));
    EXPECT_EQ(privateMessages[2], std::make_pair(std::string("b"), 0));

    // A public channel of the connection, a scene's channel, and an unregistered one.
    vant()->regChannelList.TAddNode(600, std::weak_ptr<CloudGame>(game), false);
    // The list below gets only a weak reference, so this local pointer is what keeps the scene
    // alive to receive its message.
    auto scene = std::make_shared<Scene>(700);
    vant()->regChannelList.TAddNode(700, std::weak_ptr<SceneSubscription>(scene), false);
    receive({serverMessage(600, 60, "pub"), serverMessage(700, 10, "scene"),
             serverMessage(800, 10, "nobody")});
    ASSERT_TRUE(pumpUntil([&] { return !scene->messages.empty() && !publicMessages.empty(); }));
    // The message for channel 800 has no receiver to wait for; these turns give it time to show up
    // in a wrong list.
    pumpFor(std::chrono::milliseconds(20));
    EXPECT_EQ(publicMessages, (std::vector<std::pair<std::string, std::int32_t>>{{"pub", 40}}));
    EXPECT_EQ(scene->messages, (std::vector<std::pair<std::string, std::int32_t>>{{"scene", 15}}));
    EXPECT_EQ(privateMessages.size(), 3u);
}

TEST_F(Traffic, UnknownAndTruncatedPacketsAreIgnoredAndTrafficGoesOn) {
    Bytes truncated = serverMessage(4242, 0, "cut");
    // The length field still counts the removed byte, so it claims one byte more than the packet
    // has.
    truncated.pop_back();
    Bytes badPreamble = serverMessage(4242, 0, "x");
    // Offset 8 follows the length, command and channel and holds the preamble's length; 250 points
    // far beyond the end of the packet.
    badPreamble[8] = 250;
    // In order: too short for a header, an unknown command, a subscription request coming the
    // wrong way, and a command 48 packet that claims 47 bytes but has 8. The valid message comes
    // last, so its arrival shows that the reader got past all the others.
    receive({Bytes{1, 2}, concat({le16(4), le16(200)}), concat({le16(8), le16(16), le32(1)}),
             concat({le16(47), le16(48), le32(4242)}), truncated, badPreamble,
             Bytes{13, 0, 136, 0, 0, 1},  // a delay probe without its time stamp
             serverMessage(4242, 0, "after")});
    ASSERT_TRUE(pumpUntil([&] { return !privateMessages.empty(); }));
    pumpFor(std::chrono::milliseconds(20));
    EXPECT_EQ(privateMessages, (std::vector<std::pair<std::string, std::int32_t>>{{"after", 0}}));
    EXPECT_EQ(vant()->delay(), 0);
    EXPECT_EQ(socket->sent().size(), sentBefore);
    EXPECT_EQ(vant()->state(), StateCode::Online);
}

TEST_F(Traffic, SubscriptionFeedbackReachesTheScene) {
    platform::log::ScopedCapture capture;
    auto refused = std::make_shared<Scene>(900);
    auto accepted = std::make_shared<Scene>(901);
    for (const auto& scene : {refused, accepted}) {
        // The entry has to be waiting before the request goes out, because the feedback carries
        // only the channel number and is matched against this list.
        vant()->regWaitFeedbackList.TAddNode(scene->sid(), std::weak_ptr<SceneSubscription>(scene),
                                             false);
        ASSERT_TRUE(_VantChannel_::SubscribeChannel(*vant(), scene->sid()));
        // Length 8, command 16, then the channel.
        EXPECT_EQ(nextSent(), concat({Bytes{8, 0, 16, 0}, le32(scene->sid())}));
    }
    // The first packet would accept channel 900 if it were read, so the refusal expected below
    // also proves that it was skipped. Nobody waits for channel 77, which must only be logged.
    receive({feedback(11, 900, 1),  // shorter than a feedback by its length field
             feedback(12, 900, 0), feedback(12, 901, 5), feedback(12, 77, 1)});
    ASSERT_TRUE(pumpUntil([&] { return refused->completions == 1 && accepted->completions == 1; }));
    pumpFor(std::chrono::milliseconds(20));
    EXPECT_EQ(refused->completionCode, 99999);
    EXPECT_EQ(accepted->completionCode, 0);
    EXPECT_EQ(refused->completions, 1);
    // Feedback removes its entry whether it accepts or refuses.
    EXPECT_EQ(vant()->regWaitFeedbackList.size(), 0u);
    EXPECT_TRUE(capture->contains("Fatal error: 77 not in regWaitFeedbackList"));
}

// The server relays a channel's messages right behind its feedback: the client reads
// them before the game thread got to the report, and they follow the report there.
TEST_F(Traffic, MessagesRightBehindAConfirmationFollowTheScenesCompletion) {
    struct Case {
        const char* name;
        std::uint32_t result;
        bool dropped;  // the scene is gone before its feedback
        std::vector<std::string> trace;
    };
    const Case cases[] = {
        {"confirmed", 5, false, {"completion 0", "first", "second"}},
        {"refused", 0, false, {"completion 99999"}},  // its messages are not the scene's
        {"dropped", 5, true, {}},
    };
    std::uint32_t channel = 910;
    for (const Case& c : cases) {
        // A fresh channel for each case, starting at 911, keeps a registration left by one case
        // from affecting the next.
        auto scene = std::make_shared<Scene>(++channel);
        vant()->regWaitFeedbackList.TAddNode(channel, std::weak_ptr<SceneSubscription>(scene),
                                             false);
        if (c.dropped) {
            // Drops the only owner, so the weak reference in the waiting list has expired when the
            // feedback arrives.
            scene.reset();
        }
        // Read while the game thread is not turning.
        receive({feedback(12, channel, c.result), serverMessage(channel, 0, "first"),
                 serverMessage(channel, 0, "second")});
        // A dropped scene has no trace to wait for, so the emptied waiting list is the only sign
        // that its feedback was processed.
        ASSERT_TRUE(pumpUntil([&] {
            return vant()->regWaitFeedbackList.size() == 0 &&
                   (!scene || scene->trace.size() == c.trace.size());
        })) << c.name;
        pumpFor(std::chrono::milliseconds(20));
        if (scene) {
            EXPECT_EQ(scene->trace, c.trace) << c.name;
        }
        // Only an accepted scene that still exists ends up registered: "dropped" has result 5 and
        // is left out all the same.
        const bool registered = vant()->regChannelList.TFind(channel) != nullptr;
        EXPECT_EQ(registered, c.result != 0 && !c.dropped) << c.name;
    }
}

TEST_F(Traffic, RefusedSubscriptionOfTheConnectionsOwnChannelCompletesWith104) {
    vant()->regWaitFeedbackList.TAddNode(4242, std::weak_ptr<CloudGame>(game), true);
    ASSERT_TRUE(_VantChannel_::SubscribeChannel(*vant(), 4242));
    receive({feedback(12, 4242, 0)});
    ASSERT_TRUE(pumpUntil([&] { return reported(completion(104)); }));
    EXPECT_EQ(game->completionCode(), 104);
    EXPECT_EQ(vant()->regWaitFeedbackList.size(), 0u);

    // Accepted: state 600 again, then the completion with the code as it stands.
    vant()->setCompletionCode(0);
    // The refusal consumed the earlier entry, so the channel has to be entered again.
    vant()->regWaitFeedbackList.TAddNode(4242, std::weak_ptr<CloudGame>(game), true);
    // The completion with 104 is still in the list and would make completed() true before the new
    // feedback is reported.
    reports.clear();
    receive({feedback(12, 4242, 1)});
    ASSERT_TRUE(pumpUntil([&] { return completed(); }));
    EXPECT_EQ(reports, (std::vector<Report>{state(600), completion(0)}));
}

using LoginTraffic = VantFixture;

// The server delivers the player's messages from its verdict on: one right behind it is
// read before the game thread got to the login's completion, and follows it there.
TEST_F(LoginTraffic, APrivateMessageRightBehindTheVerdictFollowsTheCompletion) {
    ScriptedSocket* socket = launchToCredentialsSent();
    std::vector<std::string> trace;
    game->onCompletion
        .attach([&](std::int32_t code, CloudGame&) {
            trace.push_back("completion " + std::to_string(code));
        })
        .release();
    game->onPrivateMessageIn
        .attach([&](const std::string& msg, std::int32_t, CloudGame&) { trace.push_back(msg); })
        .release();
    socket->deliver("+1/ssn-7/1/4242/" + std::string(kToken) + " welcome");
    socket->deliver(serverMessage(4242, 0, "兌換@1"));
    // Nothing has been pumped since the verdict was delivered, so the message is read while the
    // login's completion still waits for the game thread.
    ASSERT_TRUE(socket->waitForDelivered(3));  // the challenge, the verdict, the message
    ASSERT_TRUE(pumpUntil([&] { return trace.size() >= 2; }));
    pumpFor(std::chrono::milliseconds(20));
    EXPECT_EQ(trace, (std::vector<std::string>{"completion 0", "兌換@1"}));
}

// A way for a send to fail, with the state it must lead to and the extra value reported with that
// state and kept as the last socket error.
struct FailureCase {
    VantSendError::Kind kind;
    std::optional<std::int32_t> code;
    std::int32_t state;
    std::int32_t ext;
};

class TrafficFailure : public Traffic, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(TrafficFailure, EntersItsStateOnceAndDropsLaterSends) {
    const FailureCase c = GetParam();
    socket->failSends(c.kind, c.code);
    PrivacySend(*game, "lost", 9);
    // Both sends may meet the failure, yet only one report may come of them.
    PrivacySend(*game, "also lost", 9);
    ASSERT_TRUE(pumpUntil([&] { return reported(state(c.state, c.ext)); }));
    pumpFor(std::chrono::milliseconds(30));
    // The states from 900 up are the failures; the login's own reports have lower values.
    const auto failures = std::count_if(reports.begin(), reports.end(),
                                        [](const Report& r) { return r.value >= 900; });
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(vant()->state(), c.state);
    EXPECT_EQ(vant()->lastSocketError(), c.ext);
    PrivacySend(*game, "after", 9);
    pumpFor(std::chrono::milliseconds(20));
    EXPECT_EQ(socket->sent().size(), sentBefore);
    EXPECT_EQ(std::count_if(reports.begin(), reports.end(),
                            [](const Report& r) { return r.value >= 900; }),
              1);
}

// A code given with the error becomes the extra value, as 32 does with state 902. Without one,
// disposed and stopping report -1, while an I/O error without a socket cause falls back on the
// last recorded error, still 0 here.
INSTANTIATE_TEST_SUITE_P(
    Kinds, TrafficFailure,
    ::testing::Values(FailureCase{VantSendError::Kind::ioWithSocketCause, 32, 902, 32},
                      FailureCase{VantSendError::Kind::socketError, 10054, 912, 10054},
                      FailureCase{VantSendError::Kind::disposed, 995, 922, 995},
                      FailureCase{VantSendError::Kind::disposed, std::nullopt, 922, -1},
                      FailureCase{VantSendError::Kind::stopping, std::nullopt, 905, -1},
                      // the last recorded socket error: none before the first failure
                      FailureCase{VantSendError::Kind::ioWithoutSocketCause, std::nullopt, 932,
                                  0}));

TEST_F(Traffic, PostingModeAsksThePreFilterOnAPoolThreadThenPostsToTheLauncher) {
    std::mutex postedLock;
    std::vector<std::function<void()>> posted;
    game->launcher = [&](std::function<void()> report) {
        // The client calls the launcher from another thread while the test reads the list, hence
        // the lock on both sides.
        std::lock_guard guard(postedLock);
        posted.push_back(std::move(report));
    };
    std::atomic<int> filtered{0};
    game->suonPrivateMessageIn
        .attach([&](const std::string& msg, std::int32_t, CloudGame&) {
            ++filtered;
            EXPECT_TRUE(platform::isBackgroundThread());
            // False means the pre-filter has consumed the message, which must then never be
            // posted.
            return msg != "consumed";
        })
        .release();
    detail::writableState(*game).UsePseudoSTA = false;
    detail::writableState(*game).UsePseudoASYNC = false;
    receive({serverMessage(4242, 0, "consumed"), serverMessage(4242, 0, "passed")});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (filtered < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::vector<std::function<void()>> toRun;
    // The post comes after the filter has returned, so having counted two filter calls is not
    // enough. This waits up to about a second more for the report.
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard guard(postedLock);
            if (!posted.empty()) {
                // Moves the reports out under the lock, so that they run below without holding it.
                toRun.swap(posted);
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(filtered, 2);
    ASSERT_EQ(toRun.size(), 1u);
    toRun[0]();  // as the launcher's context would, on the game thread
    EXPECT_EQ(privateMessages, (std::vector<std::pair<std::string, std::int32_t>>{{"passed", 0}}));
    // The launcher refers to the two locals above; it is cleared before they go out of scope so
    // that no later report can touch them.
    game->launcher = nullptr;
}

}  // namespace
}  // namespace cloud::testing
