#pragma once
// The scan every web API reply goes through: elements in document order, by name only.
// A `server` element passes its `systime` to CloudSystem::SetServerTime; the first
// `err` or result element ends the scan, and nothing after it is read.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/xml/xml_reader.h"

namespace cloud::detail {

struct ReplyScan {
    enum class End {
        result,         // the reader stands on the result element
        error,          // an `err` element; errorNumber holds its `no`
        endOfDocument,  // neither came before the end
    };
    End end = End::endOfDocument;
    std::int32_t errorNumber = 0;
    // The `systime` of the last `server` element read, if any (absent also when that
    // element had none).
    std::optional<std::string> serverTime;
    bool sawServer = false;
};

// Throws WebRequestError when the reply is malformed (an XML error before the scan
// ended, a document without any element, an `err` whose `no` is no integer or 0).
ReplyScan scanReply(platform::net::xml::XmlReader& reader, std::string_view resultElement);

// The same scan for replies whose results are several elements: `visit` sees every
// element but `server` and `err`, in document order, with the scan so far, and returns
// false to end the scan on it (End::result). Throws as scanReply.
using ReplyVisitor = std::function<bool(platform::net::xml::XmlReader&, const ReplyScan&)>;
ReplyScan scanReplyElements(platform::net::xml::XmlReader& reader, const ReplyVisitor& visit);

// The scan for `resultElement`, for calls that answer with a code: nothing when the
// reader stands on the result element; else the `err` number, or `missingCode` when the
// document ended first. Throws as scanReply.
std::optional<std::int32_t> scanForResult(platform::net::xml::XmlReader& reader,
                                          std::string_view resultElement, std::int32_t missingCode);

// Decimal integers as the server writes them: optional surrounding white space and a
// leading sign. Throw WebRequestError naming `what` when absent, malformed or out of
// range.
std::int32_t parseInt32(const std::optional<std::string>& text, std::string_view what);
std::uint32_t parseUInt32(const std::optional<std::string>& text, std::string_view what);

}  // namespace cloud::detail
