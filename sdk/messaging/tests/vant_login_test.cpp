// The login against a scripted peer: the stages and their reports, the exact
// handshake texts, the verdict variants, the locator's outcomes with the pump-mode
// retry, failed look-ups, socket failures in every stage and the handshake bound.
// Every login ends with exactly one completion report.

#include <gtest/gtest.h>

#include <cctype>

#include "sdk/core/thread_model.h"
#include "sdk/testing/vant_fixture.h"

namespace cloud::testing {
namespace {

// Drives one client login at a time against a scripted socket and scripted look-up services, then
// compares the complete list of reports with the expected sequence. A test brings the login to a
// stage with a launch helper, or stops a service call at a gate, and then delivers, closes or
// fails through the socket. Service answers and gates are set before the step that consumes them.
// The client works on threads of its own, so tests wait on a condition first and often pump the
// game loop a little longer, which lets a surplus report show itself.
bool isLowerHex(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char ch) {
        return std::isdigit(ch) != 0 || (ch >= 'a' && ch <= 'f');
    });
}

using Login = VantFixture;

TEST_F(Login, FullLoginReportsEachStageThenCompletesWithTheSessionValues) {
    ScriptedSocket* socket = loginOnline();

    // Equality of the whole list pins the order and also rules out repeated or extra reports up to
    // this point.
    EXPECT_EQ(reports, (std::vector<Report>{state(100), state(300), state(310), state(400),
                                            state(410), state(600), completion(0)}));
    EXPECT_EQ(socket->url(), "wss://messaging.test/");
    EXPECT_EQ(socket->subprotocols(), std::vector<std::string>{"vant"});

    // The answer: the normalised user id, the GUID and the proof for "c0ffee" with these
    // credentials and the test certificate (worked out apart from this code).
    const auto sent = socket->sent();
    // The challenge answer is the only frame a plain login sends. The assertion stops the test
    // before sent[0] is read from an empty list.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].isText);
    EXPECT_EQ(textOf(sent[0].data),
              "{player1#" + std::string(kGameGuid) +
                  "},{7CE57EF3A220C3F8797E713606480DFA934431302F71D4CE2C5F845D9B9A8B9A}");

    EXPECT_EQ(game->completionCode(), 0);
    EXPECT_EQ(game->poid(), 4242u);
    EXPECT_EQ(game->nickname(), "Beaver");
    EXPECT_EQ(game->vantSrv(), "1");
    EXPECT_EQ(game->vantSsn(), "ssn-7");
    EXPECT_EQ(game->vantAk1(), "0123abcd");
    EXPECT_EQ(game->vantAk2(), "4567ef01");
    EXPECT_EQ(game->vantAk3(), "deadbeef");
    // The same number in two notations: hexadecimal 00000008 is 8, which is 10 in octal, the form
    // vantAk4oct holds.
    EXPECT_EQ(game->vantAk4(), "00000008");
    EXPECT_EQ(game->vantAk4oct(), "10");
    EXPECT_EQ(game->vantAk3f().size(), 16u);
    EXPECT_EQ(game->vantAk4f().size(), 16u);
    // isLowerHex is true for an empty string, so the size checks above are what make this one
    // meaningful.
    EXPECT_TRUE(isLowerHex(game->vantAk3f()) && isLowerHex(game->vantAk4f()));
    EXPECT_NE(game->vantAk3f(), game->vantAk4f());
    EXPECT_EQ(vant()->status(), 1);

    // The look-ups carried the session: ak = ak1 + ak2 + ak3f + ak4f, own nickname.
    const std::string ak = game->vantAk1() + game->vantAk2() + game->vantAk3f() + game->vantAk4f();
    ASSERT_EQ(services->channelCalls().size(), 1u);
    const auto channelCall = services->channelCalls()[0];
    EXPECT_EQ(channelCall.gguid, kGameGuid);
    EXPECT_EQ(channelCall.srv, "1");
    EXPECT_EQ(channelCall.ssn, "ssn-7");
    // Ties the key to the parts checked above: 8 + 8 + 16 + 16 digits make 48 characters, and both
    // look-ups must carry the same ones.
    EXPECT_EQ(channelCall.ak, ak);
    ASSERT_EQ(services->nicknameCalls().size(), 1u);
    EXPECT_EQ(services->nicknameCalls()[0].userid, "");
    EXPECT_EQ(services->nicknameCalls()[0].ak, ak);

    // The private channel is registered as the connection's own.
    const auto node = vant()->regChannelList.TFind(4242);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->channelExt);
    // The pointer form of any_cast gives null on a type mismatch instead of throwing, so this
    // checks that the entry holds exactly a weak_ptr to CloudGame. Being weak, the entry does not
    // keep the connection alive.
    const auto* owner = std::any_cast<std::weak_ptr<CloudGame>>(&node->channelObj);
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->lock(), game);
}

// With no separator to split at, the complete text enters the proof. The user id and GUID are
// those of the full login; the proof differs because it depends on the challenge.
TEST_F(Login, ChallengeWithoutSlashIsUsedWhole) {
    ScriptedSocket* socket = launchToOpen();
    socket->deliver("whole-challenge-text");
    ASSERT_TRUE(socket->waitForSent(1));
    EXPECT_EQ(textOf(socket->sent()[0].data),
              "{player1#" + std::string(kGameGuid) +
                  "},{07996F5F036EDA79F0266DAEA4BE284757207E697E3657121DE1886E12FAEF13}");
}

// A verdict that does not log in, with the numbers it must leave behind: the completion told to
// the game, the connection's irxc and the code the client keeps.
struct VerdictCase {
    std::string verdict;
    std::int32_t completion;
    std::int32_t irxc;
    std::int32_t deniedCode;
};

class LoginVerdict : public VantFixture, public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(LoginVerdict, EndsWithItsCompletion) {
    const VerdictCase c = GetParam();
    ScriptedSocket* socket = launchToCredentialsSent();
    socket->deliver(c.verdict);
    ASSERT_TRUE(pumpUntil([&] { return completed(); }));
    // Completion has already been seen; the extra turns give a second one time to arrive before
    // the list is compared.
    pumpFor(std::chrono::milliseconds(30));
    EXPECT_EQ(reports,
              (std::vector<Report>{state(100), state(300), state(310), completion(c.completion)}));
    EXPECT_EQ(game->completionCode(), c.completion);
    EXPECT_EQ(game->irxc(), c.irxc);
    EXPECT_EQ(vant()->loginDeniedCode(), c.deniedCode);
    // No look-up may start on a refused verdict, which is also why no channel number is found
    // below.
    EXPECT_TRUE(services->channelCalls().empty());
    EXPECT_EQ(game->poid(), 0u);
}

// The server closes right after a refusal: the close may reach the client before its
// dispatch thread read the verdict, and the refusal still decides the completion.
TEST_P(LoginVerdict, KeepsItsCompletionWhenTheServerClosesRightAfterIt) {
    const VerdictCase c = GetParam();
    ScriptedSocket* socket = launchToCredentialsSent();
    socket->deliver(c.verdict);
    // A close on its own at this stage completes with 205, so finding the verdict's code in the
    // list proves that the refusal won.
    socket->closeFromServer(1000);
    ASSERT_TRUE(pumpUntil([&] { return completed(); }));
    pumpFor(std::chrono::milliseconds(30));
    EXPECT_EQ(reports,
              (std::vector<Report>{state(100), state(300), state(310), completion(c.completion)}));
    EXPECT_EQ(vant()->loginDeniedCode(), c.deniedCode);
}

// A number refuses with its magnitude, signed or not: "-5 wrong password" gives 5 and "7 try
// later" gives 7. "-199" still becomes 199, while "-250" completes with 199 and keeps -250 in the
// other two values. Everything unreadable gives 999: "+2/ssn" lacks fields, the next token has 31
// digits instead of 32, the one after has 32 characters but ends in zzzz, and neither plain text
// nor "0" is a verdict.
INSTANTIATE_TEST_SUITE_P(
    Variants, LoginVerdict,
    ::testing::Values(VerdictCase{"-5 wrong password", 5, 0, 5},
                      VerdictCase{"-250", 199, -250, -250}, VerdictCase{"7 try later", 7, 0, 7},
                      VerdictCase{"-199", 199, 0, 199}, VerdictCase{"+2/ssn", 999, 0, 999},
                      VerdictCase{"+2/ssn/1/2/0123abcd4567ef01deadbeef0000000", 999, 0, 999},
                      VerdictCase{"+2/ssn/1/2/0123abcd4567ef01deadbeef0000zzzz", 999, 0, 999},
                      VerdictCase{"who knows", 999, 0, 999}, VerdictCase{"0", 999, 0, 999}));

TEST_F(Login, NicknameAbsentFromTheReplyIsAnEmptyNickname) {
    // The look-up itself still succeeds here and only the name is missing, unlike nicknameFound =
    // false, which fails the login.
    services->nickname.reset();
    loginOnline();
    EXPECT_EQ(game->nickname(), "");
}

TEST_F(Login, ChannelLookupFailureEndsWith201AndItsError) {
    services->channel = 0;
    services->channelError = 17;
    ScriptedSocket* socket = launchToCredentialsSent();
    socket->deliver("+0/s/1/2/" + std::string(kToken));
    ASSERT_TRUE(pumpUntil([&] { return completed(); }));
    // State 410 is absent because the login ends before the nickname look-up begins.
    EXPECT_EQ(reports, (std::vector<Report>{state(100), state(300), state(310), state(400),
                                            completion(201)}));
    EXPECT_EQ(game->poidErr(), 17);
    EXPECT_TRUE(services->nicknameCalls().empty());
}

TEST_F(Login, NicknameLookupFailureEndsWith202) {
    services->nicknameFound = false;
    ScriptedSocket* socket = launchToCredentialsSent();
    socket->deliver("+0/s/1/2/" + std::string(kToken));
    ASSERT_TRUE(pumpUntil([&] { return completed(); }));
    EXPECT_EQ(reports, (std::vector<Report>{state(100), state(300), state(310), state(400),
                                            state(410), completion(202)}));
    EXPECT_EQ(game->poid(), 4242u);  // found, though the login failed
    // No sender: a send after a failed login goes nowhere.
    PrivacySend(*game, "x", 9);
    pumpFor(std::chrono::milliseconds(20));
    // The one frame is the challenge answer.
    EXPECT_EQ(socket->sent().size(), 1u);
}

// The scripted answers are used one per locator call, in order, so locatorCalls tells how many of
// them the client consumed.
struct LocatorCase {
    std::vector<std::int32_t> answers;
    bool pumpPresent;
    bool usePsta;
    std::int32_t completion;  // -1: the login goes on to state 100
    int locatorCalls;
    int pumpInstalls;
};

class LoginLocator : public VantFixture, public ::testing::WithParamInterface<LocatorCase> {};

TEST_P(LoginLocator, Outcome) {
    const LocatorCase c = GetParam();
    services->locatorAnswers(c.answers);
    services->setPump(c.pumpPresent);
    // Holding the locator opens a window after the launch has set the thread model and before the
    // client acts on the answer. A value written before launch() would be overwritten.
    services->locatorGate.hold();
    launch();
    ASSERT_TRUE(services->locatorGate.waitArrived());
    _ThreadModel_::instance().UsePSTA = c.usePsta;  // the engine launch set it
    services->locatorGate.release();
    if (c.completion >= 0) {
        ASSERT_TRUE(pumpUntil([&] { return completed(); }));
        EXPECT_EQ(reports, std::vector<Report>{completion(c.completion)});
        // A locator failure ends the login before state 100, so no socket may have been created
        // either.
        EXPECT_EQ(peer.created(), 0);
    } else {
        ASSERT_TRUE(pumpUntil([&] { return reported(state(100)); }));
        EXPECT_FALSE(completed());
    }
    EXPECT_EQ(services->locatorCalls(), c.locatorCalls);
    EXPECT_EQ(services->pumpInstalls(), c.pumpInstalls);
    EXPECT_EQ(game->IsWebGame(), c.pumpInstalls > 0);
    // The thread model is a single instance shared by the tests of this process, so a case that
    // set false must not leave it behind.
    _ThreadModel_::instance().UsePSTA = true;
}

// Answers -1 and -2 become 203 and 204, and 7 passes through unchanged. Answer 2 is retried only
// when the pump is absent and engine mode is on: {2, 0} then installs the pump once, asks twice
// and goes on, whereas with the pump present or engine mode off the first 2 is final after one
// call.
INSTANTIATE_TEST_SUITE_P(
    Answers, LoginLocator,
    ::testing::Values(LocatorCase{{-1}, false, true, 203, 1, 0},
                      LocatorCase{{-2}, false, true, 204, 1, 0},
                      LocatorCase{{7}, false, true, 7, 1, 0},
                      LocatorCase{{2, 0}, false, true, -1, 2, 1},    // retried in pump mode
                      LocatorCase{{2, 3}, false, true, 3, 2, 1},     // the second answer counts
                      LocatorCase{{2, 0}, true, true, 2, 1, 0},      // already in pump mode
                      LocatorCase{{2, 0}, false, false, 2, 1, 0}));  // not in engine mode

TEST_F(Login, SocketThatCannotBeCreatedOrStartedEndsWith9) {
    peer.refuseCreate();
    launch();
    ASSERT_TRUE(pumpUntil([&] { return completed(); }));
    EXPECT_EQ(reports, (std::vector<Report>{state(100), completion(9)}));
}

TEST_F(Login, SocketThatRefusesToStartEndsWith9) {
    peer.refuseOpen();
    launch();
    ASSERT_TRUE(pumpUntil([&] { return completed(); }));
    EXPECT_EQ(reports, (std::vector<Report>{state(100), completion(9)}));
}

TEST_F(Login, CloseBeforeOpenEndsWith205) {
    // The socket exists but has not opened, so state 300 must not appear in the list.
    ScriptedSocket* socket = launchToSocket();
    socket->closeFromServer(1006);
    ASSERT_TRUE(pumpUntil([&] { return completed(); }));
    pumpFor(std::chrono::milliseconds(30));
    EXPECT_EQ(reports, (std::vector<Report>{state(100), completion(205)}));
}

TEST_F(Login, CloseAfterTheChallengeAnswerEndsWith205Once) {
    ScriptedSocket* socket = launchToCredentialsSent();
    socket->closeFromServer(1000);
    ASSERT_TRUE(pumpUntil([&] { return completed(); }));
    pumpFor(std::chrono::milliseconds(30));
    EXPECT_EQ(reports, (std::vector<Report>{state(100), state(300), state(310), completion(205)}));
}

TEST_F(Login, ErrorDuringTheChannelLookupEndsWith205AndTheLookupIsAbandoned) {
    services->channelGate.hold();
    ScriptedSocket* socket = launchToCredentialsSent();
    socket->deliver("+0/s/1/2/" + std::string(kToken));
    ASSERT_TRUE(services->channelGate.waitArrived());
    socket->fail("connection reset");
    // Completion arrives while the test has not yet released the gate, so the login does not wait
    // for the look-up to end normally.
    ASSERT_TRUE(pumpUntil([&] { return completed(); }));
    services->channelGate.release();
    // Gives the released look-up time to carry on wrongly; a nickname call or another report would
    // show below.
    pumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(reports, (std::vector<Report>{state(100), state(300), state(310), state(400),
                                            completion(205)}));
    EXPECT_TRUE(services->nicknameCalls().empty());
}

TEST_F(Login, CloseAfterTheLoginReportsConnectionLostOnce) {
    ScriptedSocket* socket = loginOnline();
    socket->fail("broken pipe");
    ASSERT_TRUE(pumpUntil([&] { return reported(state(905, -1)); }));
    pumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(completions(), 1);
    EXPECT_EQ(std::count(reports.begin(), reports.end(), state(905, -1)), 1);
    EXPECT_EQ(vant()->lastSocketError(), -1);
    // Final: nothing is sent any more.
    PrivacySend(*game, "after", 4242);
    pumpFor(std::chrono::milliseconds(20));
    EXPECT_EQ(socket->sent().size(), 1u);
}

// The server's last login bytes cut just after the verdict: the socket's failure may
// reach the client in any stage of the verdict's look-ups or after them. Whichever it
// is, the login ends once, and a login that completed reports the lost connection.
TEST_F(Login, FailureJustAfterTheVerdictEndsTheLoginOnceAndReportsALostConnection) {
    // The result depends on how the client's threads interleave, so the race is run twenty times
    // to meet different orders.
    for (int attempt = 0; attempt < 20; ++attempt) {
        SCOPED_TRACE(attempt);
        ScriptedSocket* socket = launchToCredentialsSent();
        socket->deliver("+1/ssn-7/1/4242/" + std::string(kToken) + " welcome");
        socket->fail("stream truncated");
        ASSERT_TRUE(pumpUntil([&] { return completed(); }));
        // Both outcomes are valid. If the look-ups finished first, the login completed and the
        // loss must follow as state 905; otherwise the failure is the completion itself and no 905
        // is required.
        if (reported(completion(CompletionCode::LoggedIn))) {
            EXPECT_TRUE(pumpUntil([&] { return reported(state(905, -1)); }));
        }
        pumpFor(std::chrono::milliseconds(20));
        EXPECT_EQ(completions(), 1);
        EXPECT_LE(std::count(reports.begin(), reports.end(), state(905, -1)), 1);
        game->Dispose();
        game.reset();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!client.expired() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // A thread left running here holds the client: a look-up stopped early must return.
        ASSERT_TRUE(client.expired()) << "client left in state " << vant()->state();
        // Without clearing, the next attempt would count this one's completion and find
        // completed() true at once. The old socket is forgotten for the same reason.
        reports.clear();
        peer.forgetSocket();
    }
}

TEST_F(Login, FailedChallengeAnswerEndsWith9AndClosesTheSocket) {
    ScriptedSocket* socket = launchToOpen();
    socket->failSends(VantSendError::Kind::socketError, 10054);
    socket->deliver("challenge");
    ASSERT_TRUE(pumpUntil([&] { return completed(); }));
    ASSERT_TRUE(socket->waitForClosed());
    pumpFor(std::chrono::milliseconds(30));
    // State 310 is missing because the credentials never went out. The same socket error after a
    // login is reported as state 912 instead of a completion.
    EXPECT_EQ(reports, (std::vector<Report>{state(100), state(300), completion(9)}));
    EXPECT_GE(socket->clientCloses(), 1);
}

TEST_F(Login, HandshakeBoundEndsASilentLoginWith205AndClosesTheSocket) {
    handshakeBound = 1000;  // long enough for the open below even on a loaded machine
    ScriptedSocket* socket = launchToOpen();
    ASSERT_TRUE(pumpUntil([&] { return completed(); }));
    ASSERT_TRUE(socket->waitForClosed());
    pumpFor(std::chrono::milliseconds(30));
    // The server opened the connection but sent no challenge, so the login stops at 300 and the
    // bound supplies the completion.
    EXPECT_EQ(reports, (std::vector<Report>{state(100), state(300), completion(205)}));
    // A late challenge is not answered.
    socket->deliver("late");
    pumpFor(std::chrono::milliseconds(30));
    EXPECT_TRUE(socket->sent().empty());
}

TEST_F(Login, MessagesArrivingDuringTheLookupsWaitForStateOnline) {
    services->channelGate.hold();
    ScriptedSocket* socket = launchToCredentialsSent();
    socket->deliver("+0/s/1/2/" + std::string(kToken));
    ASSERT_TRUE(services->channelGate.waitArrived());
    // Queued behind the look-up; handled once the state is 600.
    socket->deliver(Bytes{4, 0, 128, 0});
    services->channelGate.release();
    ASSERT_TRUE(pumpUntil([&] { return completed(); }));
    // Frame one is the challenge answer; the second can only follow once the look-ups are through.
    ASSERT_TRUE(socket->waitForSent(2));
    // The probe is length 4 and command 128, low byte first; the answer has the same length and
    // command 0x81, which is 129.
    EXPECT_EQ(socket->sent()[1].data, (Bytes{4, 0, 0x81, 0}));
}

}  // namespace
}  // namespace cloud::testing
