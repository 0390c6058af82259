#pragma once
// The request step under every web API call: one HTTP exchange in the current mode
// (direct or through the pump) and the reply as a forward-only XML reader positioned
// before the document. Server certificates are validated in the ordinary way by the
// platform's HTTP client.

#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/net/xml/xml_reader.h"

namespace cloud::detail {

// A failure of the request or of its reply; the message is the cause alone.
class WebRequestError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A worker thread (any thread in direct mode): a GET of `url`, or a form POST of
// `body` when given. Throws WebRequestError. `stop` releases a caller waiting on the
// pump early; a direct exchange runs to its end.
platform::net::xml::XmlReader requestReply(const std::string& url,
                                           const std::optional<std::string>& body,
                                           const std::stop_token& stop = {});

// `url` without its query and fragment, for messages.
std::string describeUrl(std::string_view url);
// The full description of a failed call for _APIERR_: the call, the method, the
// endpoint without its query (which may hold a password or keys) and the cause.
std::string describeFailure(std::string_view call, std::string_view url, bool post,
                            std::string_view cause);

}  // namespace cloud::detail
