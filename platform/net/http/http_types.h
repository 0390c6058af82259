#pragma once
// What an HTTP request asks and what its exchange gave back, shared by the blocking
// request and the asynchronous client.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::net::http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

enum class Method { get, post };

inline constexpr std::string_view kFormContentType = "application/x-www-form-urlencoded";

struct HttpRequest {
    Method method = Method::get;
    std::string url;                              // http:// or https:// only
    std::string body;                             // sent as it is, POST only
    std::string contentType{kFormContentType};    // POST only
    HeaderList headers;                           // extra request headers
    std::size_t maxBodyBytes = 16 * 1024 * 1024;  // a longer reply fails the request
};

// A GET of `url`.
HttpRequest getRequest(std::string url);
// A POST of an already encoded form body (see formEncode), content type
// application/x-www-form-urlencoded.
HttpRequest formPostRequest(std::string url, std::string encodedBody);

struct HttpResponse {
    long status = 0;  // the HTTP status; 0 when no reply arrived
    std::string body;
    HeaderList headers;  // names in lower case, in the order received (last reply only)
    std::string error;   // the transport failure; empty when a reply arrived

    // True when a reply arrived, whatever its status.
    bool transportOk() const { return error.empty(); }
    // The first header of that name (any case), if present.
    std::optional<std::string> header(std::string_view name) const;
};

// RFC 3986 escaping: every UTF-8 byte outside A-Z a-z 0-9 - . _ ~ becomes %XX (upper
// case hex).
std::string percentEncode(std::string_view text);
// A form body: name=value pairs, both escaped as above with %20 written as "+",
// joined by "&".
std::string formEncode(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace platform::net::http
