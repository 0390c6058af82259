#pragma once
// A store seeded with the shipped seed, players with sessions, and the client's two
// ways of encoding a request, written out from the client's rules so that the
// backend's decoding is checked against them rather than against itself.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/store/store.h"
#include "backend/tests/https_client.h"
#include "backend/webapi/web_api.h"
#include "platform/testing/temp_directory.h"

namespace cloudd::testing {

inline constexpr const char* kGameGuid = "83e6439b-98a2-496e-b699-f08124fb219e";
inline constexpr const char* kRecordClass = "da54bfe7-b269-4ffe-b410-3455c3a32ec2";
inline constexpr const char* kPrizeClass = "71fe0ff6-7fa4-464e-b3fd-218863e176ad";
inline constexpr const char* kVersionClass = "4b2a6e5f-3be2-43a9-a73c-a687352c228c";
inline constexpr const char* kSharedScene = "28c0095c-b9a7-4512-a9ae-66ddd237e399";

// What a logged-in client holds: the verdict's session values and its own keys.
struct ClientSession {
    std::string gguid;
    std::string srv;
    std::string ssn;
    std::string ak;  // ak1 + ak2 + ak3f + ak4f
    std::string ak3;
    std::string ak4oct;
    std::uint32_t poid = 0;
    std::int64_t accountId = 0;
};

// The session values a client derives from the verdict token.
ClientSession clientSessionFor(const store::Session& session, const std::string& gguid);
// The same from an accepted messaging login to cloudd (server number 1).
ClientSession clientSessionFor(const LoginVerdict& verdict, const std::string& gguid);

// The pump's re-encoding of a form body: split at "&" and the first "=", drop pieces
// without "=", escape name and value once more ("%20" becoming "+").
std::string pumpReencode(const std::string& body);

// The body of the client's attribute write, before any pump.
std::string attributeWriteBody(const ClientSession& s, const std::string& iguid,
                               const std::string& itemId, const std::string& name,
                               const std::string& value);
// The common session keys "gguid=..&srv=..&ssn=..&ak=..&av=<random tag>".
std::string sessionKeys(const ClientSession& s);

// The value of `attribute` of the `index`-th element named `element`, entities undone.
std::optional<std::string> xmlAttribute(const std::string& xml, const std::string& element,
                                        const std::string& attribute, int index = 0);
int xmlCount(const std::string& xml, const std::string& element);
// `err no` of a reply, 0 when the reply has no err element.
int errorOf(const std::string& xml);

class WebApiFixture : public ::testing::Test {
  protected:
    void SetUp() override;

    // A new account of the seeded game with an open session.
    ClientSession newPlayer(const std::string& userId, const std::string& password = "secret99");

    webapi::ApiReply get(const std::string& path, const std::string& query);
    webapi::ApiReply post(const std::string& path, const std::string& body);

    platform::testing::TempDirectory dir;
    std::unique_ptr<store::Store> store;
    std::unique_ptr<webapi::WebApi> api;
    std::int64_t gameId = 0;
    std::vector<std::uint8_t> certificate;
};

}  // namespace cloudd::testing
