/*
 * Appends pairs to one string, so the order of the chained calls is the order of the keys sent.
 */
#include "sdk/webapi/detail/query.h"

#include "platform/net/http/http_types.h"
#include "sdk/core/tovrin_codec.h"

namespace cloud::detail {

Query& Query::add(std::string_view key, std::string_view value) {
    // The separator precedes every pair but the first, so none is left at either end.
    if (!text_.empty()) {
        text_ += '&';
    }
    text_ += key;
    text_ += '=';
    text_ += value;
    return *this;
}

Query& Query::addEscaped(std::string_view key, std::string_view value) {
    // Only the value is escaped; the key goes out as given.
    return add(key, platform::net::http::percentEncode(value));
}

Query& Query::addSession(std::string_view gguid, std::string_view srv, std::string_view ssn,
                         std::string_view ak) {
    // srv, ssn and ak must already be fit for a URL, as add does not escape them.
    return addEscaped("gguid", gguid)
        .add("srv", srv)
        .add("ssn", ssn)
        .add("ak", ak)
        .add("av", _TovrinCodec_::PseudoMd5());
}

std::string Query::urlFor(std::string_view base) const {
    std::string url(base);
    url += '?';
    url += text_;
    return url;
}

}  // namespace cloud::detail
