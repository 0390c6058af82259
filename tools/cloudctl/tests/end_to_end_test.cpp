// cloudctl end to end: real cloudctl processes against a real cloudd on a loopback port
// with a temporary data directory and the shipped seed, driven through their pipes.

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "backend/tests/cloudd_process.h"
#include "backend/tests/temp_dir.h"
#include "platform/net/http/blocking_request.h"
#include "platform/net/tls/trust.h"
#include "sdk/core/tovrin_codec.h"
#include "tools/cloudctl/tests/child_process.h"

namespace cloudctl {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Bounds the wait for one line, not for a whole search: until() gets it afresh for each line it
// reads. A process that hangs thus ends in a test failure instead of blocking the run.
constexpr auto kLineTimeout = 15s;
constexpr auto kExitTimeout = 10s;

struct SeedGame {
    std::string gguid;
    std::string certificateHex;
};

// Takes the first entry of the seed's "games". at() throws when a key or the entry is missing, so
// a seed without a game stops a test while its fixture is being constructed.
SeedGame seedGame() {
    std::ifstream in(CLOUDD_SEED_FILE);
    const auto seed = json::parse(in);
    const auto& game = seed.at("games").at(0);
    return {game.at("gguid").get<std::string>(), game.at("certificate").get<std::string>()};
}

// Two digits make one byte: "0aff" gives {0x0a, 0xff}. The bound i + 1 < size leaves out a single
// digit at the end, and an empty text gives no bytes.
std::vector<std::uint8_t> fromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// One cloudctl process and every line it printed, parsed.
class Cloudctl {
  public:
    explicit Cloudctl(std::vector<std::string> args) : child_(std::move(args)) {}

    // The next line, parsed; fails the test on a time-out or a line that is not JSON.
    json next() {
        const std::optional<std::string> line = child_.readLine(kLineTimeout);
        if (!line) {
            ADD_FAILURE() << "no line within the time-out";
            // The empty object is the mark of a failure already recorded; until() stops on it.
            return json::object();
        }
        // Kept before parsing, so that expectNoSecrets also searches a line that is not JSON.
        raw_.push_back(*line);
        try {
            return json::parse(*line);
        } catch (const json::exception&) {
            ADD_FAILURE() << "not a JSON line: " << *line;
            return json::object();
        }
    }

    // Reads lines until one matches `key` = `value`; the lines before it are kept.
    json until(const std::string& key, const std::string& value) {
        // The limit ends the search in a process that keeps printing other lines. Lines passed
        // over are not offered to a later until(), so calls must follow the order in which the
        // process prints.
        for (int i = 0; i < 50; ++i) {
            json line = next();
            // Going on after a failed next() could cost a full time-out for each of the remaining
            // turns.
            if (line.empty()) {
                return line;
            }
            seen_.push_back(line);
            // A line without `key` reads as "" and is passed over. A `key` holding something other
            // than a string makes value() throw, so search only by text fields such as "event" and
            // "action".
            if (line.value(key, "") == value) {
                return line;
            }
        }
        ADD_FAILURE() << "no line with " << key << " = " << value;
        return json::object();
    }

    // The assertion leaves only this method; the calling test records the failure and goes on.
    void send(const std::string& line) { ASSERT_TRUE(child_.writeLine(line)); }
    void closeInput() { child_.closeInput(); }
    // An empty optional equals no number, so comparing the result with an expected status also
    // fails when there is no status.
    std::optional<int> exitStatus() { return child_.waitExit(kExitTimeout); }

    // Everything printed so far, the rest of the output included once it ended.
    const std::vector<std::string>& raw() {
        // Stops at the first 100 ms without a line, so the output is sure to be whole only after
        // the process has exited. The lines taken here are gone for next() and until().
        while (const auto line = child_.readLine(100ms)) {
            raw_.push_back(*line);
        }
        return raw_;
    }
    const std::vector<json>& seen() const { return seen_; }

  private:
    testing::ChildProcess child_;
    std::vector<std::string> raw_;
    // Only what until() read, its matching line included; lines taken by next() directly or by
    // raw() are not here.
    std::vector<json> seen_;
};

// Each test gets a server, data directory and certificate file of its own, so accounts registered
// in one test do not exist in another.
class CloudctlEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        // Writing to a cloudctl that has already exited would otherwise kill the whole test
        // process by signal; ignored, the write fails with an error that send() can report.
        signal(SIGPIPE, SIG_IGN);
        cloud_ = std::make_unique<cloudd::testing::CloudProcess>(
            dir_.path() / "data", std::filesystem::path(CLOUDD_SEED_FILE));
        certFile_ = dir_.path() / "game.cert";
        // The temporary stream closes at the end of the statement, so the certificate is on file
        // before a cloudctl is started with it.
        std::ofstream(certFile_) << game_.certificateHex << "\n";
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(cloud_->port()); }

    // Creates the account straight through the web API, so that these tests depend on
    // nothing but the session.
    void registerAccount(const std::string& userid, const std::string& password) {
        platform::net::tls::setExtraCaFile(cloud_->caFile());
        const std::string code =
            cloud::_TovrinCodec_::FormalFormatGamecode(game_.gguid, fromHex(game_.certificateHex));
        // The values go into the query unescaped: user ids and passwords used here must consist of
        // characters that need no escaping in a URL, as letters and digits do.
        const auto reply = platform::net::http::performRequest(platform::net::http::getRequest(
            "https://" + host() + "/gameservice/004-playerregister?gguid=" + game_.gguid +
            "&gamecode=" + code + "&userid=" + userid + "&password=" + password + "&email="));
        // Taken back before the assertions, which return at once on failure and would leave the
        // extra CA set for later requests of this process.
        platform::net::tls::setExtraCaFile(std::nullopt);
        ASSERT_EQ(reply.status, 200) << reply.error;
        // Status 200 alone does not count as success: a body containing "<err" is a refusal as
        // well.
        ASSERT_EQ(reply.body.find("<err"), std::string::npos) << reply.body;
    }

    // The options that stand before the command word; callers append the command and its own
    // arguments. Needs the running server for its port and CA file, so it works only after SetUp.
    std::vector<std::string> global() const {
        return {CLOUDCTL_BINARY,           "--host",  host(),      "--ca-file",
                cloud_->caFile().string(), "--gguid", game_.gguid, "--cert-file",
                certFile_.string()};
    }

    std::unique_ptr<Cloudctl> session(const std::string& userid, const std::string& password) {
        auto args = global();
        args.insert(args.end(), {"session", "--user", userid, "--password", password});
        return std::make_unique<Cloudctl>(args);
    }

    // No password, game GUID or certificate in anything `process` printed.
    void expectNoSecrets(Cloudctl& process, const std::vector<std::string>& passwords) {
        std::vector<std::string> secrets = passwords;
        secrets.push_back(game_.gguid);
        // The first 24 digits are enough to search for, and they also catch a certificate that was
        // printed cut short.
        secrets.push_back(game_.certificateHex.substr(0, 24));
        for (const auto& line : process.raw()) {
            for (const auto& secret : secrets) {
                EXPECT_EQ(line.find(secret), std::string::npos) << "printed: " << line;
            }
        }
    }

    // Declared before cloud_ and so destroyed after it: the server object goes before the
    // directory its data lies in.
    cloudd::testing::TempDir dir_;
    std::unique_ptr<cloudd::testing::CloudProcess> cloud_;
    SeedGame game_ = seedGame();
    std::filesystem::path certFile_;
};

TEST_F(CloudctlEndToEnd, TwoSessionsExchangePrivateMessages) {
    registerAccount("alice01", "Sesame42");
    registerAccount("bob02", "Carrot77");
    auto alice = session("alice01", "Sesame42");
    auto bob = session("bob02", "Carrot77");

    // Both logins must be complete before the first send: the completion lines carry the poids
    // that the messages are addressed to.
    const json aliceIn = alice->until("event", "completion");
    const json bobIn = bob->until("event", "completion");
    // The default -1 makes a line without a code fail like one with an error.
    ASSERT_EQ(aliceIn.value("code", -1), 0) << aliceIn.dump();
    ASSERT_EQ(bobIn.value("code", -1), 0) << bobIn.dump();
    EXPECT_EQ(aliceIn.value("nickname", ""), "alice01");
    const std::uint32_t bobPoid = bobIn.value("poid", 0u);
    const std::uint32_t alicePoid = aliceIn.value("poid", 0u);
    ASSERT_NE(bobPoid, 0u);
    ASSERT_NE(alicePoid, bobPoid);

    // Every login stage was printed, in order, before the completion.
    std::vector<int> states;
    // until() has run only once on alice, so seen() holds exactly the lines up to her completion.
    for (const auto& line : alice->seen()) {
        if (line.value("event", "") == "state") {
            states.push_back(line.value("state", -1));
            EXPECT_EQ(line.value("code", -1), 0);
        }
    }
    // Comparing the whole list fails on a missing, repeated or misplaced stage alike.
    EXPECT_EQ(states, (std::vector<int>{100, 300, 310, 400, 410, 600}));

    // A text with spaces and "@" fields goes through whole.
    alice->send("send " + std::to_string(bobPoid) + " 兌換@拿鐵 兌換券@台北店");
    const json sent = alice->until("action", "send");
    EXPECT_EQ(sent.value("code", -1), 0);
    const json received = bob->until("event", "private");
    EXPECT_EQ(received.value("msg", ""), "兌換@拿鐵 兌換券@台北店");
    EXPECT_TRUE(received.contains("delay"));

    bob->send("send " + std::to_string(alicePoid) + " 兌換成功");
    EXPECT_EQ(bob->until("action", "send").value("code", -1), 0);
    EXPECT_EQ(alice->until("event", "private").value("msg", ""), "兌換成功");

    // A close-time message reaches its target when its sender quits.
    bob->send("close-msg " + std::to_string(alicePoid) + " 商家取消兌換");
    EXPECT_EQ(bob->until("action", "close-msg").value("code", -1), 0);
    bob->send("quit");
    EXPECT_EQ(bob->until("action", "quit").value("code", -1), 0);
    EXPECT_EQ(bob->exitStatus(), 0);
    // Read after bob's process has ended, because the message is due when he quits and not when
    // close-msg is answered.
    EXPECT_EQ(alice->until("event", "private").value("msg", ""), "商家取消兌換");

    // Input that ends without quit: the session ends with a failure status.
    alice->closeInput();
    // Status 3 sets this ending apart from a quit, which gives 0, and from a failed login, which
    // gives 1.
    EXPECT_EQ(alice->exitStatus(), 3);

    // Each output is searched for both passwords, the other player's included.
    expectNoSecrets(*alice, {"Sesame42", "Carrot77"});
    expectNoSecrets(*bob, {"Sesame42", "Carrot77"});
}

TEST_F(CloudctlEndToEnd, ActionsWithBadArgumentsAnswerAnErrorAndTheSessionGoesOn) {
    registerAccount("carol03", "Passw0rd");
    auto carol = session("carol03", "Passw0rd");
    ASSERT_EQ(carol->until("event", "completion").value("code", -1), 0);

    struct Case {
        std::string line;
        std::string action;
    };
    // Covers a target that is no number, a missing text, negative numbers and an unknown action,
    // whose name comes back in "action" like a known one's.
    for (const Case& c : std::vector<Case>{{"send notanumber hello", "send"},
                                           {"send 12", "send"},
                                           {"close-msg -3 hello", "close-msg"},
                                           {"wait soon", "wait"},
                                           {"wait -1", "wait"},
                                           {"fly 1 2", "fly"}}) {
        carol->send(c.line);
        const json result = carol->until("action", c.action);
        // The default is 0 here, so that a line without a code fails where an error is expected.
        EXPECT_EQ(result.value("code", 0), -1) << c.line;
        EXPECT_FALSE(result.value("error", "").empty()) << c.line;
    }
    // An upgrade's password never comes back, whatever the action answers.
    carol->send("upgrade carol04 Hidden99 carol@example.org");
    // Only the presence of a code is checked, not its value; the search for Hidden99 at the end of
    // the test is the point.
    EXPECT_TRUE(carol->until("action", "upgrade").contains("code"));

    // wait holds the next action back until it is over.
    const auto before = std::chrono::steady_clock::now();
    // Both lines are sent at once, so quit is already waiting while the pause runs. Had quit been
    // answered first, the search for "wait" would have passed over its line and the later search
    // for "quit" would fail.
    carol->send("wait 0.3");
    carol->send("quit");
    EXPECT_EQ(carol->until("action", "wait").value("code", -1), 0);
    // Only a lower bound, measured from before the send, so a slow machine cannot fail it.
    EXPECT_GE(std::chrono::steady_clock::now() - before, 300ms);
    EXPECT_EQ(carol->until("action", "quit").value("code", -1), 0);
    EXPECT_EQ(carol->exitStatus(), 0);
    expectNoSecrets(*carol, {"Passw0rd", "Hidden99"});
}

TEST_F(CloudctlEndToEnd, AFailedLoginEndsWithItsCompletionAndAFailureStatus) {
    registerAccount("dave04", "Right123");
    auto dave = session("dave04", "Wrong123");
    dave->send("quit");  // waits for the login, which fails first
    const json completion = dave->until("event", "completion");
    EXPECT_EQ(completion.value("code", -1), 113);
    // The default 1 makes a missing poid fail, since 0 is the value expected of a failed login.
    EXPECT_EQ(completion.value("poid", 1u), 0u);
    EXPECT_EQ(dave->exitStatus(), 1);
    expectNoSecrets(*dave, {"Right123", "Wrong123"});
}

TEST_F(CloudctlEndToEnd, LocateNamesTheMessagingServerInDirectAndPumpMode) {
    // A new process for each mode, with the same expected answer: --pump must change how the call
    // runs, not what it finds.
    for (const bool pump : {false, true}) {
        auto args = global();
        if (pump) {
            args.push_back("--pump");
        }
        args.push_back("locate");
        Cloudctl locate(args);
        const json line = locate.next();
        EXPECT_EQ(line.value("command", ""), "locate");
        EXPECT_EQ(line.value("code", -1), 0) << line.dump();
        EXPECT_EQ(line["data"].value("vant", ""), "wss://" + host() + "/");
        EXPECT_EQ(line["data"].value("srv", 0), 1);
        EXPECT_EQ(locate.exitStatus(), 0);
    }
    // No trust in the development CA: the TLS check fails and the status says so.
    Cloudctl untrusted({CLOUDCTL_BINARY, "--host", host(), "locate"});
    const json line = untrusted.next();
    // runLocate adds the "error" text for code -2 alone, so these two checks belong together.
    EXPECT_EQ(line.value("code", 0), -2);
    EXPECT_FALSE(line.value("error", "").empty());
    EXPECT_EQ(untrusted.exitStatus(), 1);
}

}  // namespace
}  // namespace cloudctl
