// Replies built to attack the XML reader: entity expansion, external entities and an
// external DTD. Each is refused as a whole: the call fails, nothing is expanded,
// nothing is fetched, no file is read.

#include <gtest/gtest.h>

#include <fstream>

#include "sdk/testing/webapi_test_support.h"
#include "sdk/webapi/api_error.h"
#include "sdk/webapi/webapi.h"

namespace cloud {
namespace {

using platform::net::testing::StubReply;
using platform::net::testing::StubRequest;
using platform::net::testing::TestPki;
using testing::ScriptedServer;

std::string billionLaughs() {
    std::string doctype = "<!DOCTYPE vant [<!ENTITY l0 \"lol\">";
    for (int i = 1; i < 10; ++i) {
        doctype += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) {
            doctype += "&l" + std::to_string(i - 1) + ";";
        }
        doctype += "\">";
    }
    return doctype + "]><vant><player nickname=\"&l9;\"/></vant>";
}

class HostileReplies : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::net::tls::setExtraCaFile(pki.caFile());
        _UWWW_::instance().setwebapidomain(server.domain());
        server.reply(R"(<vant><connect srv="1" hostname="h" apihostname=")" + server.url("") +
                     "\"/></vant>");
        testing::LocatorTarget vant;
        ASSERT_EQ(_webapi_::FindVant(vant), 0);
        secretFile = pki.directory() / "secret.txt";
        std::ofstream(secretFile) << "TOP-SECRET-CONTENT";
    }

    // The nickname call's result for a reply `body`; `nickname` shows what was read.
    std::int32_t nicknameFor(const std::string& body) {
        server.setScript([body](const StubRequest& request) {
            StubReply reply;
            if (request.target.starts_with("/gameservice/102-getplayernickname")) {
                reply.body = body;
            } else {
                reply.body = "<!ENTITY leak SYSTEM \"x\">";  // a fetched DTD would get this
            }
            return reply;
        });
        nickname = "untouched";
        retErr = 0;
        _APIERR_::instance().setMessage("");
        return _webapi_::GetPlayerNickname("g", "1", "s", "k", "", nickname, retErr);
    }

    testing::WebApiStateReset reset;
    TestPki pki;
    ScriptedServer server{pki};
    std::filesystem::path secretFile;
    std::optional<std::string> nickname;
    std::int32_t retErr = 0;
};

TEST_F(HostileReplies, EntityExpansionIsRefusedBeforeAnythingExpands) {
    EXPECT_EQ(nicknameFor(billionLaughs()), 0);
    EXPECT_EQ(retErr, -1);
    EXPECT_EQ(nickname, "untouched");
    EXPECT_NE(_APIERR_::instance().Message().find("entit"), std::string::npos)
        << _APIERR_::instance().Message();
}

TEST_F(HostileReplies, ExternalEntityIsRefusedAndTheFileIsNotRead) {
    const std::string body = "<?xml version=\"1.0\"?><!DOCTYPE vant [<!ENTITY x SYSTEM \"file://" +
                             secretFile.string() +
                             "\">]><vant><player nickname=\"&x;\"/>&x;</vant>";
    EXPECT_EQ(nicknameFor(body), 0);
    EXPECT_EQ(retErr, -1);
    EXPECT_EQ(nickname, "untouched");
    EXPECT_EQ(_APIERR_::instance().Message().find("TOP-SECRET"), std::string::npos);
}

TEST_F(HostileReplies, UndeclaredEntityReferenceIsNotResolved) {
    EXPECT_EQ(nicknameFor(R"(<vant><player nickname="&undefined;"/></vant>)"), 0);
    EXPECT_EQ(nickname, "untouched");
}

TEST_F(HostileReplies, ExternalDtdIsNeverFetched) {
    const std::size_t before = server.requestCount();
    const std::string body = "<!DOCTYPE vant SYSTEM \"" + server.url("/evil.dtd") +
                             "\"><vant><player nickname=\"plain\"/></vant>";
    // Without the DTD the document is an ordinary one, and its plain value is read.
    EXPECT_EQ(nicknameFor(body), 1);
    EXPECT_EQ(nickname, "plain");
    EXPECT_EQ(server.requestCount(), before + 1) << "only the call itself reached the server";
}

}  // namespace
}  // namespace cloud
