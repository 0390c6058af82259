#pragma once
// The reply side of a web API call, without the transport: the document goes through
// the same reader and scan a real reply does, then the call's own reads of the result
// element. Only the errors the calls catch may leave it.

#include <functional>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/net/xml/xml_reader.h"
#include "sdk/webapi/detail/reply_scan.h"
#include "sdk/webapi/detail/request_step.h"

namespace fuzz {

inline void scanAsReply(const std::uint8_t* data, std::size_t size, std::string_view resultElement,
                        const std::function<void(platform::net::xml::XmlReader&)>& readResult) {
    using cloud::detail::ReplyScan;
    try {
        platform::net::xml::XmlReader reader{std::string(asText(data, size))};
        const ReplyScan scan = cloud::detail::scanReply(reader, resultElement);
        if (scan.end == ReplyScan::End::result) {
            FUZZ_CHECK(reader.name() == resultElement);
            readResult(reader);
        } else if (scan.end == ReplyScan::End::error) {
            FUZZ_CHECK(reader.name() == "err");
        }
    } catch (const platform::net::xml::XmlError&) {
        // The reader refused the document before the scan (too large, entities).
    } catch (const cloud::detail::WebRequestError& e) {
        FUZZ_CHECK(e.what()[0] != '\0');
    }
}

}  // namespace fuzz
