/*
 * Checks how parseWebSocketUrl splits a wss URL into host, port and target, and which strings it
 * turns away, by looping over tables of literals. Each check prints its URL, so a failure names
 * the row.
 */
#include "platform/net/websocket/detail/websocket_url.h"

#include <gtest/gtest.h>

namespace platform::net::websocket::detail {
namespace {

TEST(WebSocketUrl, SplitsHostPortAndTarget) {
    struct Case {
        const char* url;
        const char* host;
        const char* port;
        const char* target;
        const char* hostHeader;
    };
    // A missing port becomes 443 and a missing path "/", so "?q" gives "/?q"; a fragment is
    // dropped. IPv6 brackets leave host but stay in hostHeader(), which omits port 443.
    const Case cases[] = {
        {"wss://msg.test/", "msg.test", "443", "/", "msg.test"},
        {"wss://msg.test", "msg.test", "443", "/", "msg.test"},
        {"WSS://msg.test:8443/a/b?x=1", "msg.test", "8443", "/a/b?x=1", "msg.test:8443"},
        {"wss://127.0.0.1:9000?q", "127.0.0.1", "9000", "/?q", "127.0.0.1:9000"},
        {"wss://[::1]:9000/", "::1", "9000", "/", "[::1]:9000"},
        {"wss://[::1]/p#frag", "::1", "443", "/p", "[::1]"},
    };
    for (const Case& c : cases) {
        std::optional<WebSocketUrl> url = parseWebSocketUrl(c.url);
        // Ends the test here on an empty result, since the checks below dereference it.
        ASSERT_TRUE(url.has_value()) << c.url;
        EXPECT_EQ(url->host, c.host) << c.url;
        EXPECT_EQ(url->port, c.port) << c.url;
        EXPECT_EQ(url->target, c.target) << c.url;
        EXPECT_EQ(url->hostHeader(), c.hostHeader) << c.url;
    }
}

TEST(WebSocketUrl, RefusesWhatIsNotASecureWebSocketUrl) {
    // Ports 0 and 65536 lie just outside the valid 1 to 65535.
    for (const char* url : {"", "ws://msg.test/", "https://msg.test/", "wss://", "wss://:443/",
                            "wss://h:0/", "wss://h:65536/", "wss://h:12ab/", "wss://user:pw@h/",
                            "wss://[::1/", "wss://a b/", "wss://::1/"}) {
        EXPECT_FALSE(parseWebSocketUrl(url).has_value()) << url;
    }
}

}  // namespace
}  // namespace platform::net::websocket::detail
