/*
 * Supplies the test side of the web API: a seeded store, players with open sessions, request texts
 * escaped the way a client does it, and a small reader for the XML replies. A session value from
 * newPlayer or clientSessionFor goes into sessionKeys or attributeWriteBody, optionally through
 * pumpReencode, and get or post hands the text to WebApi::handle in process. The answer is then
 * read with xmlAttribute, xmlCount or errorOf. SetUp has to succeed first, since newPlayer relies
 * on the store and game id it fills in.
 */
#include "backend/tests/webapi_fixture.h"

#include <cctype>
#include <cstdlib>

#include "backend/codec/codec.h"
#include "backend/store/seed.h"
#include "backend/tests/built_files.h"
#include "platform/text/hex.h"

namespace cloudd::testing {

namespace {
// The client's RFC 3986 escape, written here independently of the backend's codec.
std::string escape(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            platform::text::appendHex(out, c, platform::text::HexCase::upper);
        }
    }
    return out;
}
}  // namespace

ClientSession clientSessionFor(const store::Session& session, const std::string& gguid) {
    ClientSession s;
    s.gguid = gguid;
    s.srv = std::to_string(session.srv);
    s.ssn = session.ssn;
    const std::string& token = session.accessToken;
    // The API compares only the first 16 digits with the token and asks 48 hex digits in all, so
    // the tail can be random.
    s.ak = token.substr(0, 16) + codec::randomHex(8) + codec::randomHex(8);
    s.ak3 = token.substr(16, 8);
    // The token must be 32 hex digits: 0 to 15 go into the key, 16 to 23 are ak3 and 24 to 31 are
    // turned into octets here.
    s.ak4oct = *codec::hexToOct(token.substr(24, 8));
    s.poid = session.poid;
    s.accountId = session.accountId;
    return s;
}

ClientSession clientSessionFor(const LoginVerdict& verdict, const std::string& gguid) {
    // Only these four fields are filled, so accountId of the result carries no information after a
    // messaging login.
    store::Session session;
    session.ssn = verdict.ssn;
    session.accessToken = verdict.token;
    session.srv = 1;
    session.poid = verdict.poid;
    return clientSessionFor(session, gguid);
}

std::string pumpReencode(const std::string& body) {
    std::string out;
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string::npos)
            end = body.size();
        std::string piece = body.substr(start, end - start);
        start = end + 1;
        std::size_t eq = piece.find('=');
        if (eq == std::string::npos)
            continue;
        auto plus = [](const std::string& text) {
            std::string spaced;
            for (std::size_t i = 0; i < text.size(); ++i) {
                // An escaped "%" is "%25", so "%20" can only come from a real space: "a b" becomes
                // "a+b", while "a%20b" becomes "a%2520b".
                if (text.compare(i, 3, "%20") == 0) {
                    spaced.push_back('+');
                    i += 2;
                } else {
                    spaced.push_back(text[i]);
                }
            }
            return spaced;
        };
        if (!out.empty())
            out += '&';
        out += plus(escape(piece.substr(0, eq))) + "=" + plus(escape(piece.substr(eq + 1)));
    }
    return out;
}

std::string sessionKeys(const ClientSession& s) {
    // The calls that look at this tag ask only for 32 hex digits, so a random one passes; an
    // attribute write needs the real one from attributeWriteBody.
    return "gguid=" + escape(s.gguid) + "&srv=" + s.srv + "&ssn=" + s.ssn + "&ak=" + s.ak +
           "&av=" + codec::md5HexUpper(std::to_string(std::rand()));
}

std::string attributeWriteBody(const ClientSession& s, const std::string& iguid,
                               const std::string& itemId, const std::string& name,
                               const std::string& value) {
    // The name "a b" goes out as "a%2520b" and the value "x y" as "x%20y", but the check value
    // covers the unescaped value.
    return "gguid=" + escape(s.gguid) + "&iguid=" + escape(iguid) + "&itemid=" + itemId +
           "&attrname=" + escape(escape(name)) + "&attrvalue=" + escape(value) + "&srv=" + s.srv +
           "&ssn=" + s.ssn + "&ak=" + s.ak + "&av=" + codec::md5HexUpper(s.ak3 + value + s.ak4oct);
}

std::optional<std::string> xmlAttribute(const std::string& xml, const std::string& element,
                                        const std::string& attribute, int index) {
    std::size_t at = 0;
    for (int seen = 0;; ++seen) {
        at = xml.find("<" + element, at);
        if (at == std::string::npos)
            return std::nullopt;
        // The character after the name rules out longer names: a search for "item" must not stop
        // at "<items".
        char next = xml[at + 1 + element.size()];
        if (next != ' ' && next != '/' && next != '>') {
            ++at;
            // Cancels the loop's own increment, so a longer name does not use up an index.
            --seen;
            continue;
        }
        if (seen == index)
            break;
        ++at;
    }
    // The first ">" ends the tag, which holds as long as values carry theirs as an entity.
    std::size_t close = xml.find('>', at);
    std::string tag = xml.substr(at, close - at);
    std::size_t a = tag.find(" " + attribute + "=\"");
    if (a == std::string::npos)
        return std::nullopt;
    // The 3 counts the leading space, the "=" and the opening quote; the space keeps "no" from
    // matching the end of a longer attribute name.
    std::size_t begin = a + attribute.size() + 3;
    std::string raw = tag.substr(begin, tag.find('"', begin) - begin);
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '&') {
            out.push_back(raw[i]);
            continue;
        }
        std::size_t semi = raw.find(';', i);
        std::string entity = raw.substr(i + 1, semi - i - 1);
        if (entity == "amp")
            out += '&';
        else if (entity == "lt")
            out += '<';
        else if (entity == "gt")
            out += '>';
        else if (entity == "quot")
            out += '"';
        else if (entity[0] == '#')
            out += static_cast<char>(std::stoi(entity.substr(1)));
        i = semi;
    }
    return out;
}

int xmlCount(const std::string& xml, const std::string& element) {
    int found = 0;
    for (std::size_t at = 0; (at = xml.find("<" + element, at)) != std::string::npos; ++at) {
        char next = xml[at + 1 + element.size()];
        if (next == ' ' || next == '/' || next == '>')
            ++found;
    }
    return found;
}

int errorOf(const std::string& xml) {
    // 0 is free to mean success because no ErrorNumber has that value.
    auto no = xmlAttribute(xml, "err", "no");
    return no ? std::stoi(*no) : 0;
}

void WebApiFixture::SetUp() {
    store = std::make_unique<store::Store>(dir.path() / "cloudd.db");
    store::applySeedFile(*store, shippedSeedFile());
    auto game = store->findGame(kGameGuid);
    // A failed assertion leaves SetUp here, before the empty result is dereferenced.
    ASSERT_TRUE(game);
    gameId = game->id;
    certificate = game->certificate;
    // Server number 7 must equal the one newPlayer opens its sessions with, or each call that
    // checks a session ends in wrongServer.
    api = std::make_unique<webapi::WebApi>(
        *store, webapi::WebApiSettings{7, "127.0.0.1:4433", "https://127.0.0.1:4433"});
}

ClientSession WebApiFixture::newPlayer(const std::string& userId, const std::string& password) {
    // The account goes straight into the store, so the API's rules for ids and passwords are not
    // applied.
    EXPECT_EQ(store->createAccount(
                  {gameId, userId, codec::passwordVerifier(userId, password), "", userId, false}),
              store::AccountChange::done);
    auto account = store->findAccount(gameId, userId);
    // The client's GUID is kGameGuid in upper case, so calls depend on the backend normalising it.
    return clientSessionFor(store->openSession(gameId, account->id, 7),
                            "83E6439B-98A2-496E-B699-F08124FB219E");
}

webapi::ApiReply WebApiFixture::get(const std::string& path, const std::string& query) {
    return api->handle("GET", query.empty() ? path : path + "?" + query, "");
}

webapi::ApiReply WebApiFixture::post(const std::string& path, const std::string& body) {
    return api->handle("POST", path, body);
}

}  // namespace cloudd::testing
