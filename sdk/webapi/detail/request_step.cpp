/*
 * Performs one HTTP exchange and hands back the reply body as an XML reader. requestReply uses the
 * pump when _UWWW_ returns a handle and otherwise sends the request itself; both routes end in
 * readerFor and report a failed exchange as WebRequestError with the bare cause. describeFailure
 * is what adds the call, method and endpoint to such a cause.
 */
#include "sdk/webapi/detail/request_step.h"

#include <fmt/format.h>

#include "platform/net/http/blocking_request.h"
#include "sdk/webapi/uwp_handle.h"
#include "sdk/webapi/uwww.h"

namespace cloud::detail {

namespace http = platform::net::http;
namespace xml = platform::net::xml;

namespace {

xml::XmlReader readerFor(std::string document) {
    try {
        return xml::XmlReader(std::move(document));
    } catch (const xml::XmlError& e) {
        throw WebRequestError(fmt::format("unreadable reply: {}", e.what()));
    }
}

}  // namespace

std::string describeUrl(std::string_view url) {
    // Without '?' or '#' find_first_of gives npos, and substr then keeps the whole URL.
    return std::string(url.substr(0, url.find_first_of("?#")));
}

std::string describeFailure(std::string_view call, std::string_view url, bool post,
                            std::string_view cause) {
    return fmt::format("{}: {} {}: {}", call, post ? "POST" : "GET", describeUrl(url), cause);
}

xml::XmlReader requestReply(const std::string& url, const std::optional<std::string>& body,
                            const std::stop_token& stop) {
    if (std::shared_ptr<_uwpHandle_> pump = _UWWW_::instance().uwpHandle()) {
        PumpReply reply = pump->request(url, body, stop);
        if (!reply.response) {
            throw WebRequestError(reply.error);
        }
        return readerFor(std::move(*reply.response));
    }

    http::HttpRequest request = body ? http::formPostRequest(url, *body) : http::getRequest(url);
    if (body) {
        request.contentType = _UWWW_::_PostHeader().at("Content-Type");
    }
    http::HttpResponse reply = http::performRequest(request);
    if (!reply.transportOk()) {
        throw WebRequestError(reply.error);
    }
    // A status below 400 is not refused here, even a redirect; its body goes to the XML reader
    // like that of a 200.
    if (reply.status >= 400) {
        throw WebRequestError(fmt::format("HTTP status {}", reply.status));
    }
    return readerFor(std::move(reply.body));
}

}  // namespace cloud::detail
