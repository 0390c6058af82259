#pragma once
// The pump's re-encoding of a form body: the body is split at every "&", each piece at
// its first "=" (a piece without "=" is dropped), and the pairs are sent as a form
// whose names and values are escaped once more ("%20" written as "+"). The server
// expects this second escaping from a pumped client, so it must stay exactly so.

#include <string>
#include <string_view>

namespace cloud::detail {

// Any thread.
std::string reencodeFormBody(std::string_view postData);

}  // namespace cloud::detail
