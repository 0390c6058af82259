/*
 * Checks the HTTP helpers by comparing what they return with literal values: percent-encoding,
 * form encoding, header lookup and the two request builders. No connection is opened.
 */
#include "platform/net/http/http_types.h"

#include <gtest/gtest.h>

namespace platform::net::http {
namespace {

TEST(PercentEncode, EscapesEveryByteOutsideTheUnreservedSet) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    // The row with the NUL byte passes its length, because a string built from the bare literal
    // would stop at the NUL and be empty.
    const Case cases[] = {
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b", "a%20b"},
        {"x=y&z", "x%3Dy%26z"},
        {"%40", "%2540"},
        {"\xe8\x83\xa1", "%E8%83%A1"},
        {"/?#+", "%2F%3F%23%2B"},
        {std::string("\0\x7f", 2), "%00%7F"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(percentEncode(c.text), c.escaped) << c.text;
    }
}

TEST(FormEncode, JoinsPairsAndWritesSpacesAsPlus) {
    EXPECT_EQ(formEncode({{"a", "1"}, {"c", "x=y"}}), "a=1&c=x%3Dy");
    EXPECT_EQ(formEncode({{"my name", "a b"}}), "my+name=a+b");
    // Text that is already escaped is escaped again: each percent sign becomes %25, so %E8 turns
    // into %25E8.
    EXPECT_EQ(formEncode({{"v", "%E8%83%A1"}}), "v=%25E8%2583%25A1");
    EXPECT_EQ(formEncode({{"empty", ""}}), "empty=");
    EXPECT_EQ(formEncode({}), "");
}

TEST(HttpResponse, FindsHeadersWithoutRegardToCase) {
    HttpResponse response;
    response.headers = {{"content-type", "text/xml"}, {"x-twice", "1"}, {"x-twice", "2"}};
    EXPECT_EQ(response.header("Content-Type"), "text/xml");
    // Of two headers with the same name, the first one is returned.
    EXPECT_EQ(response.header("X-TWICE"), "1");
    EXPECT_EQ(response.header("missing"), std::nullopt);
}

TEST(HttpRequest, FormPostCarriesTheFormContentType) {
    HttpRequest post = formPostRequest("https://h/x", "a=1");
    EXPECT_EQ(post.method, Method::post);
    EXPECT_EQ(post.contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(post.body, "a=1");
    EXPECT_EQ(getRequest("https://h/y").method, Method::get);
}

}  // namespace
}  // namespace platform::net::http
