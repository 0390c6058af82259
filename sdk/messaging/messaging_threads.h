#pragma once
// Ending the messaging clients' threads at quit. A disposed client's threads finish on
// their own after the connection let go; without this wait the process could exit
// while one of them is still ending (inside the TLS library's per-thread clean-up, say).

#include <chrono>

namespace cloud {

// Waits until every thread of every messaging client has ended and joins them: the
// clients' own threads and the socket threads of clients already released. Game
// thread, at quit, once the connections were disposed (the event pump's quit notice),
// beside platform::net::AsyncHttpClient::instance().shutdown(). Returns false, with a
// warning, when some thread had not ended within `limit` (a client still online, for
// one). Clients launched afterwards work as before.
bool JoinMessagingThreads(std::chrono::milliseconds limit = std::chrono::seconds(5));

}  // namespace cloud
