/*
 * Walks a reply's elements in order until an `err` or a wanted element stops it, and turns
 * attribute text into checked integers. scanReplyElements holds the loop; scanReply gives it a
 * name test, and scanForResult reduces the outcome to a code. Scans move the caller's own reader
 * forward, so after a result the caller can read the matching element's attributes from it.
 * Malformed XML and bad numbers both surface as WebRequestError.
 */
#include "sdk/webapi/detail/reply_scan.h"

#include <fmt/format.h>

#include <charconv>
#include <limits>

#include "sdk/webapi/cloud_system.h"
#include "sdk/webapi/detail/request_step.h"

namespace cloud::detail {
namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The digits with their sign, or nothing when `text` is not one integer.
template <class Int>
std::optional<Int> parseInteger(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Catches a lone sign and a doubled one such as "+-5"; white space between sign and digits
    // fails in from_chars below.
    if (text.empty() || text.front() == '+' || text.front() == '-') {
        return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    // A number too big for 64 bits sets `error`, while trailing text such as the "a" in "12a"
    // leaves `end` short of the text's end; both are refused.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    if (negative) {
        // The negative range reaches one further than the positive: for int32_t the limit is
        // 2147483648, so "-2147483648" passes and "-2147483649" does not. "-0" gives 0 even for
        // unsigned types, whose other negative values are refused because their minimum is 0.
        const auto limit = static_cast<std::uint64_t>(std::numeric_limits<Int>::max()) + 1;
        if (magnitude == 0) {
            return Int{0};
        }
        if (std::numeric_limits<Int>::min() == 0 || magnitude > limit) {
            return std::nullopt;
        }
        // Negated in 64 bits, since 2147483648 does not fit an int32_t before its sign is applied.
        return static_cast<Int>(-static_cast<std::int64_t>(magnitude));
    }
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
        return std::nullopt;
    }
    return static_cast<Int>(magnitude);
}

template <class Int>
Int parseOrThrow(const std::optional<std::string>& text, std::string_view what) {
    if (!text) {
        throw WebRequestError(fmt::format("the reply has no {}", what));
    }
    if (auto value = parseInteger<Int>(*text)) {
        return *value;
    }
    throw WebRequestError(fmt::format("the reply's {} is not a number in range", what));
}

}  // namespace

std::int32_t parseInt32(const std::optional<std::string>& text, std::string_view what) {
    return parseOrThrow<std::int32_t>(text, what);
}

std::uint32_t parseUInt32(const std::optional<std::string>& text, std::string_view what) {
    return parseOrThrow<std::uint32_t>(text, what);
}

ReplyScan scanReplyElements(platform::net::xml::XmlReader& reader, const ReplyVisitor& visit) {
    ReplyScan scan;
    bool sawElement = false;
    try {
        while (reader.nextElement()) {
            sawElement = true;
            const std::string& name = reader.name();
            if (name == "server") {
                scan.sawServer = true;
                scan.serverTime = reader.attribute("systime");
                CloudSystem::SetServerTime(scan.serverTime);
            } else if (name == "err") {
                scan.end = ReplyScan::End::error;
                // A missing or non-numeric `no` throws WebRequestError, which the XmlError handler
                // below does not catch, so its message reaches the caller unchanged.
                scan.errorNumber = parseInt32(reader.attribute("no"), "err no");
                if (scan.errorNumber == 0) {
                    // 0 is every call's success code: passed on, an error would pass
                    // for a success.
                    throw WebRequestError("the reply's err no is 0");
                }
                return scan;
            } else if (!visit(reader, scan)) {
                scan.end = ReplyScan::End::result;
                return scan;
            }
        }
    } catch (const platform::net::xml::XmlError& e) {
        // Also covers an XmlError thrown inside `visit`, so callers meet one exception type for
        // bad XML.
        throw WebRequestError(fmt::format("unreadable reply: {}", e.what()));
    }
    if (!sawElement) {
        throw WebRequestError("the reply holds no XML document");
    }
    return scan;
}

ReplyScan scanReply(platform::net::xml::XmlReader& reader, std::string_view resultElement) {
    return scanReplyElements(
        reader, [resultElement](platform::net::xml::XmlReader& element, const ReplyScan&) {
            return element.name() != resultElement;
        });
}

std::optional<std::int32_t> scanForResult(platform::net::xml::XmlReader& reader,
                                          std::string_view resultElement,
                                          std::int32_t missingCode) {
    const ReplyScan scan = scanReply(reader, resultElement);
    switch (scan.end) {
        case ReplyScan::End::result:
            return std::nullopt;
        case ReplyScan::End::error:
            return scan.errorNumber;
        case ReplyScan::End::endOfDocument:
            break;
    }
    // The document was read to its end without either element, so the caller's own code stands in
    // for a server number.
    return missingCode;
}

}  // namespace cloud::detail
