// The soak's own accounting: a loss must show whatever else arrived (duplicates, strays),
// and the message text must round-trip and refuse what is not exactly ours.

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>

#include "bench/soak/delivery_tally.h"
#include "bench/soak/login_stages.h"
#include "bench/soak/soak_message.h"

namespace soak {
namespace {

TEST(SoakMessage, RoundTripsBothKinds) {
    for (const MessageKind kind : {MessageKind::privateMessage, MessageKind::sceneMessage}) {
        // 4294967295 is the largest sequence number the field can hold, and the time needs 64
        // bits, so a narrower type on the way there or back would show up here.
        const SoakMessage sent{kind, 999, 4294967295u, 1234567890123456789};
        const auto back = parseMessage(formatMessage(sent));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->kind, kind);
        EXPECT_EQ(back->sender, 999u);
        EXPECT_EQ(back->sequence, 4294967295u);
        EXPECT_EQ(back->sentNs, 1234567890123456789);
    }
}

TEST(SoakMessage, RefusesWhatIsNotOurs) {
    // Each text breaks the format in its own way. For example "p@@2@3" has an empty sender,
    // "p@-1@2@3" a sign that an unsigned field does not take, "s@1@99999999999@3" a sequence
    // beyond 32 bits, and in "p@1@2@3@4" the last field takes the whole rest, "3@4", and stops at
    // the '@'.
    for (const char* text :
         {"", "p", "p@", "x@1@2@3", "soak@123", "p@1@2", "p@1@2@", "p@@2@3", "p@-1@2@3",
          "p@1@2@3@4", "p@1@2@3x", "s@1@99999999999@3", "P@1@2@3", "p@ 1@2@3"}) {
        EXPECT_FALSE(parseMessage(text).has_value()) << text;
    }
}

// Three connections in a ring: 0 -> 1 -> 2 -> 0.
DeliveryTally ring() {
    // The modulo closes the ring: sender 2 owes its delivery to (2 + 1) % 3 = 0.
    return DeliveryTally(3, [](std::size_t from, std::size_t to) { return to == (from + 1) % 3; });
}

TEST(DeliveryTally, EveryOwedDeliveryArrivedOnce) {
    DeliveryTally tally = ring();
    for (std::size_t sender = 0; sender < 3; ++sender) {
        // The returned sequence numbers count from 0 for each sender separately, so the second and
        // third senders start at 0 again.
        EXPECT_EQ(tally.sent(sender, 1), 0u);
        EXPECT_EQ(tally.sent(sender, 1), 1u);
    }
    for (std::size_t sender = 0; sender < 3; ++sender) {
        tally.received((sender + 1) % 3, sender, 1, 2.0);  // order does not matter
        tally.received((sender + 1) % 3, sender, 0, 1.0);
    }
    const TallySummary s = tally.summary();
    // Three senders with two sends each make 6, and with one receiver per send 6 deliveries are
    // owed too.
    EXPECT_EQ(s.sent, 6);
    EXPECT_EQ(s.expected, 6);
    EXPECT_EQ(s.delivered, 6);
    EXPECT_EQ(s.lost(), 0);
    EXPECT_EQ(s.duplicates, 0);
    EXPECT_EQ(s.strays, 0);
    EXPECT_DOUBLE_EQ(s.maxMs, 2.0);
}

TEST(DeliveryTally, ArrivalsThatOwedNothingDoNotHideALoss) {
    struct Case {
        const char* name;
        std::size_t receiver;
        std::size_t sender;
        std::uint32_t sequence;
        long duplicates;
        long strays;
    };
    // After the name come receiver, sender and sequence of the extra arrival, then the duplicates
    // and strays it must be counted as.
    const Case cases[] = {
        {"the same message again", 1, 0, 0, 1, 0},
        {"a receiver it was not sent to", 2, 0, 1, 0, 1},
        {"a sequence number never sent", 1, 0, 2, 0, 1},
        {"an unknown sender", 1, 7, 0, 0, 1},
        {"an unknown receiver", 9, 0, 1, 0, 1},
    };
    for (const Case& c : cases) {
        DeliveryTally tally = ring();
        tally.sent(0, 1);
        tally.sent(0, 1);
        // Sequence 0 arrives and sequence 1 never does, so one loss is due whatever the next
        // arrival is. Comparing bare totals would see two sends and two arrivals and miss it.
        tally.received(1, 0, 0, 1.0);
        tally.received(c.receiver, c.sender, c.sequence, 1.0);
        const TallySummary s = tally.summary();
        EXPECT_EQ(s.delivered, 1) << c.name;
        EXPECT_EQ(s.lost(), 1) << c.name;
        EXPECT_EQ(s.duplicates, c.duplicates) << c.name;
        EXPECT_EQ(s.strays, c.strays) << c.name;
    }
}

TEST(DeliveryTally, ASceneSendOwesOneDeliveryPerOtherMember) {
    // One scene of four: 0..3.
    DeliveryTally tally(4, [](std::size_t from, std::size_t to) { return from != to; });
    tally.sent(2, 3);
    tally.received(0, 2, 0, 1.0);
    tally.received(1, 2, 0, 1.0);
    tally.received(2, 2, 0, 1.0);  // back to the sender: owed nothing
    TallySummary s = tally.summary();
    EXPECT_EQ(s.sent, 1);
    // Four members less the sender.
    EXPECT_EQ(s.expected, 3);
    EXPECT_EQ(s.delivered, 2);
    EXPECT_EQ(s.lost(), 1);
    EXPECT_EQ(s.strays, 1);
    tally.received(3, 2, 0, 1.0);
    // The summary has to be taken again to see the late arrival, which settles the one delivery
    // still owed.
    s = tally.summary();
    EXPECT_EQ(s.lost(), 0);
}

TEST(Percentile, NearestRank) {
    std::vector<double> hundred(100);
    std::iota(hundred.begin(), hundred.end(), 1.0);
    // The nearest rank is p times the count, rounded up: for three values and p 0.5 that is 1.5,
    // so rank 2, and for a hundred values and p 0.001 it is 0.1, so rank 1. An empty list gives 0.
    const struct {
        std::vector<double> values;
        double p;
        double expected;
    } cases[] = {
        {hundred, 0.50, 50}, {hundred, 0.99, 99}, {hundred, 1.0, 100}, {hundred, 0.001, 1},
        {{7}, 0.5, 7},       {{7}, 0.99, 7},      {{}, 0.5, 0},        {{1, 2, 3}, 0.5, 2},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(percentile(c.values, c.p), c.expected)
            << c.values.size() << " values, p " << c.p;
    }
}

TEST(LoginStages, EachStageRunsFromThePreviousOne) {
    using std::chrono::milliseconds;
    const LoginStages::Clock::time_point t0{};
    LoginStages stages(2);
    stages.launched(0, t0);
    stages.launched(1, t0);
    // Connection 0: every state, 10 ms apart; connection 1: no state 300, so neither
    // "100 -> 300" nor "300 -> 310" can be measured for it.
    const std::int32_t states[] = {100, 300, 310, 400, 410, 600, LoginStages::kCompletion};
    // Connection 0 reaches the states at 10, 20, 30 ms and so on. Connection 1 follows the same
    // index at 30 ms per step, so it has 100 at 30 ms, 310 at 90 ms and 400 at 120 ms.
    for (int i = 0; i < 7; ++i) {
        stages.reached(0, states[i], t0 + milliseconds(10 * (i + 1)));
        if (states[i] != 300) {
            stages.reached(1, states[i], t0 + milliseconds(30 * (i + 1)));
        }
    }
    // If the later time replaced the first one, the first stage of connection 0 would grow from 10
    // to 500 ms and the mean and maximum below would fail.
    stages.reached(0, 100, t0 + milliseconds(500));  // a repeat keeps the first time
    stages.reached(0, 905, t0 + milliseconds(600));  // not a login stage
    const auto summary = stages.summary();
    ASSERT_EQ(summary.size(), 7u);
    EXPECT_EQ(summary[0].count, 2);
    EXPECT_DOUBLE_EQ(summary[0].meanMs, 20.0);  // 10 and 30
    EXPECT_DOUBLE_EQ(summary[0].maxMs, 30.0);
    EXPECT_EQ(summary[1].count, 1);
    EXPECT_EQ(summary[2].count, 1);
    EXPECT_DOUBLE_EQ(summary[2].meanMs, 10.0);
    // Both connections have 310 and 400, so this stage is measured for both again: 40 - 30 = 10 ms
    // and 120 - 90 = 30 ms, with a mean of 20.
    EXPECT_EQ(summary[3].count, 2);
    EXPECT_DOUBLE_EQ(summary[3].meanMs, 20.0);
    EXPECT_EQ(summary[6].name, "600 -> completion on game thread");
}

}  // namespace
}  // namespace soak
