// cloudctl end to end: real cloudctl processes against a real cloudd on a loopback port
// with a temporary data directory and the shipped seed, driven through their pipes.

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "backend/tests/built_files.h"
#include "backend/tests/cloudd_process.h"
#include "backend/tests/seed_game.h"
#include "platform/net/http/blocking_request.h"
#include "platform/net/tls/trust.h"
#include "platform/testing/temp_directory.h"
#include "sdk/core/tovrin_codec.h"
#include "tests/integration/child_process.h"
#include "tests/integration/scoped_environment.h"

namespace cloudctl {
namespace {

using nlohmann::json;
using testing::ScopedEnvironment;
using namespace std::chrono_literals;

// The limit for one line, not for a whole search: until() grants it afresh to each line it reads.
constexpr auto kLineTimeout = 15s;
constexpr auto kExitTimeout = 10s;

// One cloudctl process and every line it printed, parsed.
class Cloudctl {
  public:
    // The process starts here, so a Cloudctl object stands for a program already running.
    explicit Cloudctl(std::vector<std::string> args) : child_(std::move(args)) {}

    // The next line, parsed; fails the test on a time-out or a line that is not JSON.
    json next() {
        const std::optional<std::string> line = child_.readLine(kLineTimeout);
        if (!line) {
            ADD_FAILURE() << "no line within the time-out";
            // An empty object marks a failure already recorded; until() stops on it.
            return json::object();
        }
        // Kept before parsing, so that a line that is not JSON is still searched for secrets.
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
        // The bound of 50 lines ends the search when a process keeps printing without ever giving
        // the wanted line.
        for (int i = 0; i < 50; ++i) {
            json line = next();
            if (line.empty()) {
                return line;
            }
            // The matching line is kept too, as the last entry. Lines read here are used up: a
            // later until() starts after the match, so tests must ask for events in the order in
            // which they are printed.
            seen_.push_back(line);
            // A line without the key compares as an empty string and is passed over. Where the key
            // is present it must hold a string, since value() throws on another type.
            if (line.value(key, "") == value) {
                return line;
            }
        }
        ADD_FAILURE() << "no line with " << key << " = " << value;
        return json::object();
    }

    // The assertion returns from send() only; the calling test runs on with the failure recorded.
    void send(const std::string& line) { ASSERT_TRUE(child_.writeLine(line)); }
    void closeInput() { child_.closeInput(); }
    std::optional<int> exitStatus() { return child_.waitExit(kExitTimeout); }

    // Everything printed so far, the rest of the output included once it ended.
    const std::vector<std::string>& raw() {
        // Stops at the end of the output or after 100 ms without a line. What it takes from the
        // pipe is no longer there for next() or until(), so it belongs after the last of those
        // calls.
        while (const auto line = child_.readLine(100ms)) {
            raw_.push_back(*line);
        }
        return raw_;
    }
    // Holds the lines that until() read; lines fetched by calling next() directly are only in
    // raw().
    const std::vector<json>& seen() const { return seen_; }

  private:
    testing::ChildProcess child_;
    std::vector<std::string> raw_;
    std::vector<json> seen_;
};

// Gives each test its own cloudd on an empty data directory, the game's certificate in a file, and
// helpers that start cloudctl with the options to reach that server. Accounts are therefore
// unknown at the start of a test and have to be registered before a session can log in.
class CloudctlEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        // Writing to a cloudctl that has already ended raises SIGPIPE, which would kill the whole
        // test program. Ignored, the write fails instead and writeLine() returns false. An ignored
        // signal stays ignored across execv, so the child processes inherit this.
        signal(SIGPIPE, SIG_IGN);
        cloud_ = std::make_unique<cloudd::testing::CloudProcess>(
            dir_.path() / "data", cloudd::testing::shippedSeedFile());
        certFile_ = dir_.path() / "game.cert";
        // The temporary stream is destroyed at the end of the statement, so the file is complete
        // before a cloudctl opens it.
        std::ofstream(certFile_) << game_.certificateHex << "\n";
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(cloud_->port()); }

    // Kills cloudd the hard way: its clients see their connections drop.
    void killCloud() { ASSERT_TRUE(cloud_->signalAndWait(SIGKILL, kExitTimeout)); }

    // Starts cloudd again on its data directory and its port, as a restarted server is.
    void restartCloud() {
        cloudd::testing::CloudProcessOptions options;
        options.dataDir = dir_.path() / "data";
        options.seed = cloudd::testing::shippedSeedFile();
        // The port must be read before the reset below destroys the object that knows it. Clients
        // that reconnect look for the server at the same address.
        options.port = cloud_->port();
        // Destroyed before the new one is made, so that two servers never share the data directory
        // and the port.
        cloud_.reset();
        cloud_ = std::make_unique<cloudd::testing::CloudProcess>(options);
    }

    // Creates the account straight through the web API, so that these tests depend on
    // nothing but the session.
    void registerAccount(const std::string& userid, const std::string& password) {
        // The request takes no CA of its own; the setting has to be in place before it is made.
        platform::net::tls::setExtraCaFile(cloud_->caFile());
        const std::string code =
            cloud::_TovrinCodec_::FormalFormatGamecode(game_.gguid, game_.certificate);
        const auto reply = platform::net::http::performRequest(platform::net::http::getRequest(
            "https://" + host() + "/gameservice/004-playerregister?gguid=" + game_.gguid +
            "&gamecode=" + code + "&userid=" + userid + "&password=" + password + "&email="));
        // Undone before the assertions: a failing ASSERT returns at once and would leave the
        // setting behind for the tests that follow.
        platform::net::tls::setExtraCaFile(std::nullopt);
        ASSERT_EQ(reply.status, 200) << reply.error;
        // A refusal can arrive as an error element in the body of a reply with status 200, so the
        // status alone does not prove that the account exists.
        ASSERT_EQ(reply.body.find("<err"), std::string::npos) << reply.body;
    }

    // The options that come before the subcommand. Callers append to the copy they get: first
    // further global options such as --pump, then the subcommand with its own arguments.
    std::vector<std::string> global() const {
        return {CLOUDCTL_BINARY,           "--host",  host(),      "--ca-file",
                cloud_->caFile().string(), "--gguid", game_.gguid, "--cert-file",
                certFile_.string()};
    }

    // `more` goes after the subcommand and its user and password, so it takes options of
    // `session`, such as --reconnect.
    std::unique_ptr<Cloudctl> session(const std::string& userid, const std::string& password,
                                      const std::vector<std::string>& more = {}) {
        auto args = global();
        args.insert(args.end(), {"session", "--user", userid, "--password", password});
        args.insert(args.end(), more.begin(), more.end());
        return std::make_unique<Cloudctl>(args);
    }

    // No password, game GUID or certificate in anything `process` printed.
    void expectNoSecrets(Cloudctl& process, const std::vector<std::string>& passwords) {
        std::vector<std::string> secrets = passwords;
        secrets.push_back(game_.gguid);
        // The first 24 characters are enough to find the certificate whether it was printed whole
        // or cut short.
        secrets.push_back(game_.certificateHex.substr(0, 24));
        for (const auto& line : process.raw()) {
            for (const auto& secret : secrets) {
                EXPECT_EQ(line.find(secret), std::string::npos) << "printed: " << line;
            }
        }
    }

    // Members are destroyed in reverse order, so cloud_ goes before the directory that it works
    // in.
    platform::testing::TempDirectory dir_;
    std::unique_ptr<cloudd::testing::CloudProcess> cloud_;
    const cloudd::testing::SeedGame& game_ = cloudd::testing::shippedSeedGame();
    std::filesystem::path certFile_;
};

// Two players logged in at once exchange private and scene messages in both directions. A message
// that arrives while the test is busy with the other player waits in its process's pipe, so the
// order in which the two are questioned does not matter; the order of events within one process
// does.
TEST_F(CloudctlEndToEnd, TwoSessionsExchangePrivateMessages) {
    registerAccount("alice01", "Sesame42");
    registerAccount("bob02", "Carrot77");
    auto alice = session("alice01", "Sesame42");
    auto bob = session("bob02", "Carrot77");

    const json aliceIn = alice->until("event", "completion");
    const json bobIn = bob->until("event", "completion");
    ASSERT_EQ(aliceIn.value("code", -1), 0) << aliceIn.dump();
    ASSERT_EQ(bobIn.value("code", -1), 0) << bobIn.dump();
    EXPECT_EQ(aliceIn.value("nickname", ""), "alice01");
    // The default 0 makes a missing number fail the check below just like a number that is 0.
    const std::uint32_t bobPoid = bobIn.value("poid", 0u);
    const std::uint32_t alicePoid = aliceIn.value("poid", 0u);
    ASSERT_NE(bobPoid, 0u);
    ASSERT_NE(alicePoid, bobPoid);

    // Every login stage was printed, in order, before the completion.
    std::vector<int> states;
    // So far seen() holds the lines up to and including the completion, so only the login's states
    // are collected.
    for (const auto& line : alice->seen()) {
        if (line.value("event", "") == "state") {
            states.push_back(line.value("state", -1));
            EXPECT_EQ(line.value("code", -1), 0);
        }
    }
    // The lists are compared whole, so a stage that is missing, repeated or out of order fails the
    // test.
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

    // Both enter the shared scene; a scene message reaches the other member.
    const std::string scene = "28c0095c-b9a7-4512-a9ae-66ddd237e399";
    alice->send("enter-scene " + scene);
    bob->send("enter-scene " + scene);
    for (Cloudctl* member : {alice.get(), bob.get()}) {
        // The event is expected before the action's result. Were they printed the other way round,
        // this search would swallow the result and the next one would fail.
        const json entered = member->until("event", "scene-completion");
        EXPECT_EQ(entered.value("code", -1), 0) << entered.dump();
        EXPECT_NE(entered.value("sid", 0u), 0u);
        const json result = member->until("action", "enter-scene");
        EXPECT_EQ(result.value("code", -1), 0);
        // The event and the action's result must name the same scene number, since a client may
        // take it from either.
        EXPECT_EQ(result["data"].value("sid", 0u), entered.value("sid", 0u));
    }
    // Sent only after both have completed their entry; otherwise bob might not be a member yet
    // when the message goes out.
    alice->send("scene-send 售完@木屋甜點 草莓塔");
    EXPECT_EQ(alice->until("action", "scene-send").value("code", -1), 0);
    EXPECT_EQ(bob->until("event", "scene").value("msg", ""), "售完@木屋甜點 草莓塔");
    // The same scene a second time on one connection is refused.
    alice->send("enter-scene " + scene);
    EXPECT_EQ(alice->until("event", "scene-completion").value("code", -1), 10001);
    EXPECT_EQ(alice->until("action", "enter-scene").value("code", -1), 10001);

    // A close-time message reaches its target when its sender quits.
    bob->send("close-msg " + std::to_string(alicePoid) + " 商家取消兌換");
    // This only confirms that the message was accepted. Its delivery is checked on alice's side
    // after bob has quit.
    EXPECT_EQ(bob->until("action", "close-msg").value("code", -1), 0);
    bob->send("quit");
    EXPECT_EQ(bob->until("action", "quit").value("code", -1), 0);
    EXPECT_EQ(bob->exitStatus(), 0);
    // Bob's earlier private message was already read above, so the next private event is the
    // close-time one.
    EXPECT_EQ(alice->until("event", "private").value("msg", ""), "商家取消兌換");

    // Input that ends without quit: the session ends with a failure status.
    alice->closeInput();
    // Status 3 sets this end apart from a quit, which gave bob 0.
    EXPECT_EQ(alice->exitStatus(), 3);

    // Checked last because it drains the output. Each process is searched for both passwords.
    expectNoSecrets(*alice, {"Sesame42", "Carrot77"});
    expectNoSecrets(*bob, {"Sesame42", "Carrot77"});
}

// Bad input of several kinds must be answered under the name of its action with code -1 and an
// error text, without ending the session. That the same session answers the next case, and at last
// a proper quit, shows that it goes on.
TEST_F(CloudctlEndToEnd, ActionsWithBadArgumentsAnswerAnErrorAndTheSessionGoesOn) {
    registerAccount("carol03", "Passw0rd");
    auto carol = session("carol03", "Passw0rd");
    ASSERT_EQ(carol->until("event", "completion").value("code", -1), 0);

    struct Case {
        std::string line;
        std::string action;
    };
    // The cases are a target that is not a number, a missing message, a negative target, a wait
    // that is not a number, a negative wait, and an unknown action, which is answered under the
    // name it was given, "fly".
    for (const Case& c : std::vector<Case>{{"send notanumber hello", "send"},
                                           {"send 12", "send"},
                                           {"close-msg -3 hello", "close-msg"},
                                           {"wait soon", "wait"},
                                           {"wait -1", "wait"},
                                           {"fly 1 2", "fly"}}) {
        carol->send(c.line);
        const json result = carol->until("action", c.action);
        // The default is 0 here, so an answer without a code fails too.
        EXPECT_EQ(result.value("code", 0), -1) << c.line;
        EXPECT_FALSE(result.value("error", "").empty()) << c.line;
    }
    // Scene actions before any scene was entered.
    for (const std::string action : {"scene-send", "scene-close-msg"}) {
        carol->send(action + " hello");
        EXPECT_EQ(carol->until("action", action).value("error", ""), "no scene entered");
    }

    // wait holds the next action back until it is over.
    const auto before = std::chrono::steady_clock::now();
    // Both lines are sent at once, so quit is already waiting while the pause runs. An early
    // answer to quit would be read and dropped by the search for wait, and the search for quit
    // would then fail.
    carol->send("wait 0.3");
    carol->send("quit");
    EXPECT_EQ(carol->until("action", "wait").value("code", -1), 0);
    // The clock was started before the line was sent, so the measured time includes the whole
    // pause: 0.3 seconds must show as 300 ms or more.
    EXPECT_GE(std::chrono::steady_clock::now() - before, 300ms);
    EXPECT_EQ(carol->until("action", "quit").value("code", -1), 0);
    EXPECT_EQ(carol->exitStatus(), 0);
    expectNoSecrets(*carol, {"Passw0rd", "Hidden99"});
}

// One item instance is taken through its whole life, first with direct calls and then in pump
// mode, which must give the same results. Each step uses the instance id returned by the creation.
TEST_F(CloudctlEndToEnd, ItemInstancesAreCreatedWrittenReadBackAndDeletedInBothModes) {
    const std::string record = "da54bfe7-b269-4ffe-b410-3455c3a32ec2";
    for (const bool pump : {false, true}) {
        // Both passes use the same server, so each needs a user id that is not registered yet.
        const std::string user = pump ? "pumped06" : "direct05";
        registerAccount(user, "Passw0rd");
        auto args = global();
        if (pump) {
            // A global option has to stand before the subcommand, which is why the arguments are
            // put together here and not by session().
            args.push_back("--pump");
        }
        args.insert(args.end(), {"session", "--user", user, "--password", "Passw0rd"});
        Cloudctl player(args);
        ASSERT_EQ(player.until("event", "completion").value("code", -1), 0);

        player.send("item-new " + record);
        const json created = player.until("action", "item-new");
        ASSERT_EQ(created.value("code", -1), 0) << created.dump();
        const std::string id = created.value("data", "");
        ASSERT_FALSE(id.empty()) << created.dump();

        player.send("item-set " + record + " " + id + " 胡蘿蔔 250");
        EXPECT_EQ(player.until("action", "item-set").value("code", -1), 0);
        // Names and values are paired by position between the commas: Level gets "3" and XP gets
        // "1@2 5". The second value contains "@" and a space and must come back whole.
        player.send("item-set-many " + record + " " + id + " Level,XP 3,1@2 5");
        EXPECT_EQ(player.until("action", "item-set-many").value("code", -1), 0);

        player.send("item-get " + record);
        const json read = player.until("action", "item-get");
        ASSERT_EQ(read.value("code", -1), 0) << read.dump();
        // Points into `read`, which must stay unchanged while the pointer is used. The instance is
        // looked up by id, as the answer is a list that may hold others.
        const json* mine = nullptr;
        for (const auto& instance : read["data"]) {
            if (instance.value("id", "") == id) {
                mine = &instance;
            }
        }
        // Must stop the test here, since the pointer is dereferenced next.
        ASSERT_NE(mine, nullptr) << read.dump();
        const json& attr = (*mine)["attr"];
        EXPECT_EQ(attr["胡蘿蔔"].value("value", ""), "250") << read.dump();
        EXPECT_EQ(attr["Level"].value("value", ""), "3");
        EXPECT_EQ(attr["XP"].value("value", ""), "1@2 5");
        EXPECT_EQ(attr["CurrentStamina"].value("value", ""), "30");  // a default, untouched

        player.send("item-class " + record);
        const json cls = player.until("action", "item-class");
        EXPECT_EQ(cls.value("code", -1), 0);
        // The check for an empty list guards the access to element 0 below.
        ASSERT_TRUE(cls["data"].is_array() && !cls["data"].empty()) << cls.dump();
        EXPECT_EQ(cls["data"][0].value("iguid", ""), record);

        player.send("item-delete " + record + " " + id);
        EXPECT_EQ(player.until("action", "item-delete").value("code", -1), 0);
        player.send("item-get " + record);
        const json after = player.until("action", "item-get");
        // The list need not be empty after the deletion; only the deleted id must be gone.
        for (const auto& instance : after["data"]) {
            EXPECT_NE(instance.value("id", ""), id) << after.dump();
        }
        player.send("quit");
        EXPECT_EQ(player.exitStatus(), 0);
    }
}

TEST_F(CloudctlEndToEnd, AccountsAreRegisteredGeneratedAndUpgradedFromTheCommandLine) {
    // Starts a cloudctl with the global options followed by `tail`, for commands that print one
    // result and end as well as for sessions.
    const auto command = [&](std::vector<std::string> tail) {
        auto args = global();
        args.insert(args.end(), tail.begin(), tail.end());
        return std::make_unique<Cloudctl>(args);
    };
    auto registered = command({"register", "erin07", "Secret55", "erin@example.org"});
    const json first = registered->next();
    EXPECT_EQ(first.value("command", ""), "register");
    EXPECT_EQ(first.value("code", -1), 0) << first.dump();
    EXPECT_EQ(registered->exitStatus(), 0);
    expectNoSecrets(*registered, {"Secret55"});

    // The same user id with another password must be refused, and the exit status has to follow
    // the code in the printed line.
    auto again = command({"register", "erin07", "Other66", "erin@example.org"});
    const json second = again->next();
    EXPECT_NE(second.value("code", 0), 0) << second.dump();
    EXPECT_EQ(again->exitStatus(), 1);

    // The generated password goes into the file only.
    const auto passwordFile = dir_.path() / "quick.password";
    auto quick = command({"quick-account", "--password-file", passwordFile.string()});
    const json generated = quick->next();
    ASSERT_EQ(generated.value("code", -1), 0) << generated.dump();
    EXPECT_EQ(quick->exitStatus(), 0);
    const std::string quickUser = generated["data"].value("userid", "");
    ASSERT_FALSE(quickUser.empty());
    // Compared for equality, so any permission for group or others fails, as does a missing one
    // for the owner.
    EXPECT_EQ(std::filesystem::status(passwordFile).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::string quickPassword;
    std::getline(std::ifstream(passwordFile), quickPassword);
    // An empty text is found in every line, so without a real password the search below would mean
    // nothing.
    ASSERT_FALSE(quickPassword.empty());
    expectNoSecrets(*quick, {quickPassword});

    // Log in with it from the file, and upgrade it to an account of one's own.
    auto player =
        command({"session", "--user", quickUser, "--password-file", passwordFile.string()});
    ASSERT_EQ(player->until("event", "completion").value("code", -1), 0);
    player->send("upgrade frank08 Upgr4ded frank@example.org");
    EXPECT_EQ(player->until("action", "upgrade").value("code", -1), 0);
    player->send("quit");
    EXPECT_EQ(player->exitStatus(), 0);
    expectNoSecrets(*player, {quickPassword, "Upgr4ded"});

    // A separate login under the new name and password proves that the upgrade was stored on the
    // server and was not just reported as done.
    auto upgraded = session("frank08", "Upgr4ded");
    EXPECT_EQ(upgraded->until("event", "completion").value("code", -1), 0);
    upgraded->send("quit");
    EXPECT_EQ(upgraded->exitStatus(), 0);
}

// A wrong password must end the process by itself: one completion carrying the error, then status
// 1, although the queued quit would end a successful session with 0.
TEST_F(CloudctlEndToEnd, AFailedLoginEndsWithItsCompletionAndAFailureStatus) {
    registerAccount("dave04", "Right123");
    auto dave = session("dave04", "Wrong123");
    dave->send("quit");  // waits for the login, which fails first
    const json completion = dave->until("event", "completion");
    EXPECT_EQ(completion.value("code", -1), 113);
    EXPECT_NE(completion.value("meaning", "").find("password"), std::string::npos)
        << completion.dump();
    // The default is 1, so the number must be present and 0; leaving it out fails.
    EXPECT_EQ(completion.value("poid", 1u), 0u);
    EXPECT_EQ(dave->exitStatus(), 1);
    expectNoSecrets(*dave, {"Right123", "Wrong123"});
}

constexpr const char* kSharedScene = "28c0095c-b9a7-4512-a9ae-66ddd237e399";

TEST_F(CloudctlEndToEnd, ALostConnectionFailsTheMessagingActionsAndEndsTheSessionWithStatus4) {
    registerAccount("gina09", "Passw0rd");
    registerAccount("hank10", "Passw0rd");
    auto gina = session("gina09", "Passw0rd");
    auto hank = session("hank10", "Passw0rd");
    for (Cloudctl* player : {gina.get(), hank.get()}) {
        // Both must be logged in before the server is killed, or the loss would show up as a
        // failed login.
        ASSERT_EQ(player->until("event", "completion").value("code", -1), 0);
    }
    gina->send("enter-scene " + std::string(kSharedScene));
    // Gina has to be in a scene. Without one, the scene actions below would answer "no scene
    // entered" whatever the state of the connection.
    ASSERT_EQ(gina->until("action", "enter-scene").value("code", -1), 0);

    killCloud();
    for (Cloudctl* player : {gina.get(), hank.get()}) {
        // The states of the login were read on the way to the completion, so the next state event
        // is the one for the loss.
        const json lost = player->until("event", "state");
        EXPECT_EQ(lost.value("state", 0), 905) << lost.dump();
        EXPECT_EQ(lost.value("meaning", ""), "connection lost");
    }
    // Nothing can go out any more: each messaging action says so instead of code 0.
    for (const std::string& line : std::vector<std::string>{
             "send 100001 hello", "close-msg 100001 bye", "scene-send hello", "scene-close-msg bye",
             "enter-scene " + std::string(kSharedScene)}) {
        gina->send(line);
        // The action's name is the part before the first space: "send 100001 hello" is answered as
        // "send".
        const json result = gina->until("action", line.substr(0, line.find(' ')));
        EXPECT_EQ(result.value("code", 0), 905) << line;
        EXPECT_EQ(result.value("meaning", ""), "connection lost") << line;
    }
    // A web API call is made and fails on its own terms.
    gina->send("item-get da54bfe7-b269-4ffe-b410-3455c3a32ec2");
    // Any code but 0 will do, as this failure comes from the request itself and not from the lost
    // messaging connection.
    EXPECT_NE(gina->until("action", "item-get").value("code", 0), 0);

    gina->send("quit");
    EXPECT_EQ(gina->until("action", "quit").value("code", -1), 0);
    // The quit itself succeeds with code 0, yet the exit status still tells of the loss.
    EXPECT_EQ(gina->exitStatus(), 4);
    hank->closeInput();
    // Ended input alone gives 3, as in the first test; after a lost connection 4 takes its place.
    EXPECT_EQ(hank->exitStatus(), 4);
}

// The server is killed and started again on the same port and data while ivan's session stays up.
// It must log in again as the same player and return to its scene without being told to, after
// which messages have to flow in both directions.
TEST_F(CloudctlEndToEnd, WithReconnectASessionLogsInAgainAndEntersItsScenesAgain) {
    registerAccount("ivan11", "Passw0rd");
    registerAccount("jill12", "Passw0rd");
    auto ivan = session("ivan11", "Passw0rd", {"--reconnect"});
    const json first = ivan->until("event", "completion");
    ASSERT_EQ(first.value("code", -1), 0);
    ivan->send("enter-scene " + std::string(kSharedScene));
    ASSERT_EQ(ivan->until("action", "enter-scene").value("code", -1), 0);

    killCloud();
    EXPECT_EQ(ivan->until("event", "state").value("state", 0), 905);
    // Waiting for the first announced attempt before the restart shows that the session began to
    // reconnect on its own, while the server was still down.
    EXPECT_EQ(ivan->until("event", "reconnect").value("attempt", 0), 1);
    restartCloud();
    // Attempts made while the server was down fail; a later one logs in.
    json again = json::object();
    // Up to five completions are read, until one has code 0. The empty object at the start counts
    // as -1 and lets the loop begin.
    for (int attempt = 1; attempt <= 5 && again.value("code", -1) != 0; ++attempt) {
        again = ivan->until("event", "completion");
        // An empty object means that no completion came in time; further rounds would only wait
        // again.
        ASSERT_FALSE(again.empty());
    }
    ASSERT_EQ(again.value("code", -1), 0) << again.dump();
    // The defaults differ, 0 and 1, so two missing numbers do not pass as equal.
    EXPECT_EQ(again.value("poid", 0u), first.value("poid", 1u));
    // No enter-scene was sent since the restart, so this completion comes from the session's own
    // return to the scene. The first one was already read while searching for the action's result.
    EXPECT_EQ(ivan->until("event", "scene-completion").value("code", -1), 0);

    // Both messages reach the new connection: the private one and, through the scene
    // entered again, the scene's.
    auto jill = session("jill12", "Passw0rd");
    ASSERT_EQ(jill->until("event", "completion").value("code", -1), 0);
    jill->send("enter-scene " + std::string(kSharedScene));
    ASSERT_EQ(jill->until("action", "enter-scene").value("code", -1), 0);
    jill->send("scene-send 售完@木屋甜點");
    EXPECT_EQ(ivan->until("event", "scene").value("msg", ""), "售完@木屋甜點");
    // Addressed to the number from the first login, which must still reach ivan on his new
    // connection.
    jill->send("send " + std::to_string(first.value("poid", 0u)) + " 兌換@拿鐵兌換券");
    EXPECT_EQ(ivan->until("event", "private").value("msg", ""), "兌換@拿鐵兌換券");

    // Ivan writes to himself to show that sending works again too, not just receiving.
    ivan->send("send " + std::to_string(first.value("poid", 0u)) + " hello");
    EXPECT_EQ(ivan->until("action", "send").value("code", -1), 0);
    ivan->send("quit");
    EXPECT_EQ(ivan->exitStatus(), 0);
    jill->send("quit");
    EXPECT_EQ(jill->exitStatus(), 0);
    expectNoSecrets(*ivan, {"Passw0rd"});
}

// The walkthrough's way: the global options and the password from the environment,
// none of the game's secrets or the password on a command line.
TEST_F(CloudctlEndToEnd, TheGlobalOptionsAndThePasswordComeFromTheEnvironment) {
    // Child processes inherit the environment when they start, so this object must live until both
    // programs below are running.
    const ScopedEnvironment environment({{"CLOUDCTL_HOST", host()},
                                         {"CLOUD_CA_FILE", cloud_->caFile().string()},
                                         {"CLOUDCTL_GGUID", game_.gguid},
                                         {"CLOUDCTL_CERT_FILE", certFile_.string()},
                                         {"CLOUDCTL_PASSWORD", "Env1r0nd"}});
    // With two arguments after the command they are the user id and the e-mail address; the
    // password comes from the environment.
    Cloudctl registered({CLOUDCTL_BINARY, "register", "kate13", "kate@example.org"});
    const json line = registered.next();
    EXPECT_EQ(line.value("code", -1), 0) << line.dump();
    EXPECT_EQ(line.value("meaning", ""), "done");
    EXPECT_EQ(registered.exitStatus(), 0);

    Cloudctl kate({CLOUDCTL_BINARY, "session", "--user", "kate13"});
    EXPECT_EQ(kate.until("event", "completion").value("code", -1), 0);
    kate.send("quit");
    EXPECT_EQ(kate.exitStatus(), 0);
    expectNoSecrets(registered, {"Env1r0nd"});
    expectNoSecrets(kate, {"Env1r0nd"});
}

TEST_F(CloudctlEndToEnd, LocateNamesTheMessagingServerInDirectAndPumpMode) {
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
    // -2 is the locator's value for a failed request, as distinct from an error number sent by the
    // server.
    EXPECT_EQ(line.value("code", 0), -2);
    EXPECT_FALSE(line.value("error", "").empty());
    EXPECT_EQ(untrusted.exitStatus(), 1);
}

}  // namespace
}  // namespace cloudctl

namespace cloudctl {
namespace {

// Reads everything `child` prints until its output ends (bounded).
std::string allOutput(testing::ChildProcess& child) {
    // Ends as well when no line comes for 10 seconds. readLine() strips the line feeds, so they
    // are put back for searches that go by line.
    std::string text;
    while (const auto line = child.readLine(std::chrono::seconds(10))) {
        text += *line + "\n";
    }
    return text;
}

TEST(CloudctlCommandLine, EveryCommandExplainsItself) {
    // The top level and each subcommand are asked in turn. The plain ChildProcess is used because
    // help text is not JSON, which Cloudctl would report as a failure.
    for (const std::vector<std::string>& tail : {std::vector<std::string>{"--help"},
                                                 {"locate", "--help"},
                                                 {"register", "--help"},
                                                 {"quick-account", "--help"},
                                                 {"session", "--help"}}) {
        std::vector<std::string> args{CLOUDCTL_BINARY};
        args.insert(args.end(), tail.begin(), tail.end());
        testing::ChildProcess child(args);
        const std::string text = allOutput(child);
        EXPECT_NE(text.find("Usage:"), std::string::npos) << tail.front() << ": " << text;
        EXPECT_EQ(child.waitExit(std::chrono::seconds(10)), 0) << tail.front();
    }
}

// Each case runs cloudctl with a faulty command line and expects status 2 and a text that names
// the mistake. Status 2 keeps usage errors apart from commands that ran and failed, which end with
// 1.
TEST(CloudctlCommandLine, UsageErrorsExitWith2AndSayWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    // Where a valid option comes before the mistake, as with "lcoate" after --host and its value,
    // the message must name the faulty word and not the option.
    for (const Case& c : std::vector<Case>{
             {{}, "a command is required"},
             {{"frobnicate"}, "unknown command \"frobnicate\""},
             {{"--host", "127.0.0.1:9", "lcoate"}, "unknown command \"lcoate\""},
             {{"--bogus", "locate"}, "--bogus"},
             {{"locate", "extra"}, "extra"},
             {{"session"}, "--user is required"},
             {{"session", "--user", "zed", "--bogus"}, "--bogus"},
             {{"register", "zed"}, "USERID [PASSWORD] EMAIL"},
             {{"--host", "127.0.0.1:9", "register", "zed01", "zed@example.org"},
              "--password, --password-file or $CLOUDCTL_PASSWORD is required"},
         }) {
        std::vector<std::string> args{CLOUDCTL_BINARY};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Removes a password that may be set where the tests run; with it, the last case would not
        // miss one.
        const ScopedEnvironment withoutPassword({{"CLOUDCTL_PASSWORD", std::nullopt}});
        const auto run = cloudd::testing::runToCompletion(args, std::chrono::seconds(10));
        std::string shown;
        for (const auto& arg : c.args) {
            shown += arg + " ";
        }
        EXPECT_EQ(run.exitStatus, 2) << shown << run.output;
        EXPECT_NE(run.output.find(c.said), std::string::npos) << shown << run.output;
        // The general wording must not appear in any case, not even for the empty command line,
        // which has a message of its own.
        EXPECT_EQ(run.output.find("A subcommand is required"), std::string::npos) << run.output;
    }
}

TEST(CloudctlCommandLine, AMissingGameIdentityIsRefusedBeforeAnythingIsSent) {
    // Neither the GUID nor the certificate is given, only a host, a user and a password.
    testing::ChildProcess child({CLOUDCTL_BINARY, "--host", "127.0.0.1:9", "session", "--user",
                                 "zed", "--password", "Hidden42"});
    const std::string text = allOutput(child);
    // Only the first line is parsed, as the output may go on after it.
    const json line = json::parse(text.substr(0, text.find('\n')));
    EXPECT_EQ(line.value("command", ""), "session");
    EXPECT_EQ(line.value("code", 0), -1);
    EXPECT_NE(line.value("error", "").find("--gguid"), std::string::npos);
    // The password was given on the command line, so an error that repeated the arguments would
    // show it.
    EXPECT_EQ(text.find("Hidden42"), std::string::npos);
    EXPECT_NE(child.waitExit(std::chrono::seconds(10)), 0);
}

}  // namespace
}  // namespace cloudctl
