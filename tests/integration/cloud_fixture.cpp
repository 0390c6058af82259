/*
 * Runs cloudd for a test, gives the test raw HTTPS and messaging access to it, and fails the test
 * if a secret turns up in a log. Set-up registers the game's own secrets and starts the server;
 * the account and login helpers add passwords and session keys as they come up. Tear-down first
 * drops the server, then searches the log files and the captured lines of the test process for all
 * that was collected. Each start adds a log file to the list, so logs from before a restart are
 * searched too.
 */
#include "tests/integration/cloud_fixture.h"

#include <algorithm>
#include <cctype>

#include "backend/codec/codec.h"
#include "backend/tests/built_files.h"

namespace integration {

using cloudd::testing::errorOf;
using cloudd::testing::xmlAttribute;

namespace {
std::string upper(std::string text) {
    for (char& c : text) {
        // toupper is defined only for EOF and values of unsigned char, so a negative char, such as
        // a byte of UTF-8 text, has to be cast first.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}
}  // namespace

void CloudFixture::SetUp() {
    const SeedGame& game = shippedSeedGame();
    watch(game.gguid);
    // The two ends of the certificate are watched instead of the whole, so that a log line showing
    // only a shortened certificate is caught as well. The text must have at least 24 characters,
    // or the substr below throws.
    watch(game.certificateHex.substr(0, 24));
    watch(game.certificateHex.substr(game.certificateHex.size() - 24));
    watch(cloudd::codec::gameCode(game.gguid, game.certificate));
    startCloud();
}

void CloudFixture::TearDown() {
    // The server object goes first, so that the logs are read after it is gone. cloud_ is null
    // from here on.
    cloud_.reset();
    std::vector<std::pair<std::string, std::string>> texts;  // (where, text)
    for (const auto& log : logs_) {
        texts.emplace_back("cloudd " + log.filename().string(), readWholeFile(log));
    }
    for (const auto& line : capture_->lines()) {
        texts.emplace_back("test process", line.message);
    }
    std::size_t checkedLines = 0;
    for (const auto& [where, text] : texts) {
        checkedLines += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
        for (const auto& secret : secrets_) {
            // Each secret is searched as given and in upper case, since hexadecimal text may be
            // logged in either case.
            for (const std::string& form : {secret, upper(secret)}) {
                const std::size_t at = text.find(form);
                if (at != std::string::npos) {
                    const std::size_t begin = text.rfind('\n', at);
                    ADD_FAILURE() << where << " logged a secret in: "
                                  << text.substr(begin == std::string::npos ? 0 : begin + 1,
                                                 text.find('\n', at) - begin);
                }
            }
        }
    }
    // cloudd logs at least its start lines, so an empty log means the watch saw nothing.
    EXPECT_GT(checkedLines, logs_.size());
}

void CloudFixture::startCloud(std::vector<std::string> extraArgs,
                              std::optional<std::uint64_t> fileSizeLimit, std::uint16_t port) {
    // The old server must be gone before a new one starts on the same data directory and perhaps
    // the same port.
    cloud_.reset();
    // The number is the count of logs so far: cloudd-0.log for the first start, cloudd-1.log for a
    // restart right after it.
    logs_.push_back(dir_.path() / ("cloudd-" + std::to_string(logs_.size()) + ".log"));
    cloudd::testing::CloudProcessOptions options;
    options.dataDir = dataDir();
    options.seed = seedFile_.empty() ? cloudd::testing::shippedSeedFile() : seedFile_;
    options.logFile = logs_.back();
    options.extraArgs = std::move(extraArgs);
    options.fileSizeLimit = fileSizeLimit;
    options.port = port;
    cloud_ = std::make_unique<CloudProcess>(options);
}

std::string CloudFixture::url(const std::string& pathAndQuery) const {
    return "https://127.0.0.1:" + std::to_string(cloud_->port()) + pathAndQuery;
}

HttpResult CloudFixture::get(const std::string& pathAndQuery) const {
    return cloudd::testing::httpsRequest(url(pathAndQuery), cloud_->caFile());
}

HttpResult CloudFixture::post(const std::string& path, const std::string& body) const {
    return cloudd::testing::httpsRequest(url(path), cloud_->caFile(), body);
}

void CloudFixture::registerAccount(const std::string& userId, const std::string& password) {
    watch(password);
    const SeedGame& game = shippedSeedGame();
    // The values go into the query unescaped, so user id and password must consist of characters
    // that need no URL encoding.
    const auto reply = get("/gameservice/004-playerregister?gguid=" + game.gguid +
                           "&gamecode=" + cloudd::codec::gameCode(game.gguid, game.certificate) +
                           "&userid=" + userId + "&password=" + password + "&email=");
    ASSERT_EQ(reply.status, 200) << reply.error;
    ASSERT_EQ(errorOf(reply.body), 0) << reply.body;
}

RawPlayer CloudFixture::login(const std::string& userId, const std::string& password) {
    watch(password);
    const SeedGame& game = shippedSeedGame();
    RawPlayer player;
    player.hub = std::make_unique<HubConnection>(cloud_->port(), cloud_->caFile());
    // The server speaks first. Its challenge is needed to compute the answer, and the verdict on
    // that answer carries the session's keys. The checks are EXPECT because ASSERT cannot be used
    // in a function that returns a value.
    const auto first = player.hub->readText();
    EXPECT_TRUE(first.has_value());
    player.hub->writeText(challengeAnswer(challengeOf(first.value_or("")), userId, password,
                                          game.gguid, game.certificate));
    const auto answer = player.hub->readText();
    const auto verdict = parseVerdict(answer.value_or(""));
    EXPECT_TRUE(verdict.accepted) << answer.value_or("(no verdict)");
    player.session = cloudd::testing::clientSessionFor(verdict, game.gguid);
    watch(verdict.ssn);
    watch(verdict.token);
    watch(player.session.ak);
    return player;
}

RawPlayer CloudFixture::newPlayer(const std::string& userId, const std::string& password) {
    registerAccount(userId, password);
    return login(userId, password);
}

std::string CloudFixture::recordItem(const ClientSession& s, const std::string& iguid) {
    const auto created = get("/gameservice/033-addplayeritem?" + cloudd::testing::sessionKeys(s) +
                             "&iguid=" + iguid);
    const auto item = xmlAttribute(created.body, "item", "itemid");
    EXPECT_TRUE(item.has_value()) << created.body << created.error;
    return item.value_or("");
}

std::string CloudFixture::writeAttribute(const ClientSession& s, const std::string& item,
                                         const std::string& name, const std::string& value,
                                         const std::string& iguid) {
    return post("/gameservice/032-setplayeritemstatus",
                cloudd::testing::attributeWriteBody(s, iguid, item, name, value))
        .body;
}

std::optional<std::string> CloudFixture::readAttribute(const ClientSession& s,
                                                       const std::string& name,
                                                       const std::string& iguid) {
    const auto read = post("/gameservice/031-getplayeritemstatus",
                           cloudd::testing::sessionKeys(s) + "&iguid=" + iguid + "&autonew=false");
    // Goes through the attributes by index and returns the value of the first one with this name.
    for (int i = 0; i < cloudd::testing::xmlCount(read.body, "attribute"); ++i) {
        if (xmlAttribute(read.body, "attribute", "name", i) == name) {
            return xmlAttribute(read.body, "attribute", "value", i);
        }
    }
    return std::nullopt;
}

void CloudFixture::watch(const std::string& secret) {
    // Texts under six characters are left out, as they could occur in a log by chance: "12345" is
    // ignored, "Sesame42" is kept. A repeated secret is stored once, so one leak is not reported
    // again for each login.
    if (secret.size() >= 6 &&
        std::find(secrets_.begin(), secrets_.end(), secret) == secrets_.end()) {
        secrets_.push_back(secret);
    }
}

}  // namespace integration
