/*
 * Builds request values, looks up reply headers and escapes text for URLs and form bodies. Both
 * encoders share one escaping loop and differ in how a space is written.
 */
#include "platform/net/http/http_types.h"

#include <algorithm>
#include <cctype>

#include "platform/text/hex.h"

namespace platform::net::http {

HttpRequest getRequest(std::string url) {
    HttpRequest request;
    request.url = std::move(url);
    return request;
}

HttpRequest formPostRequest(std::string url, std::string encodedBody) {
    // The content type stays at its default, the form type, and the body must already be escaped,
    // since it is not encoded again here.
    HttpRequest request;
    request.method = Method::post;
    request.url = std::move(url);
    request.body = std::move(encodedBody);
    return request;
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    auto sameName = [name](const std::pair<std::string, std::string>& entry) {
        // Passing both end iterators makes names of different length unequal, so "content" does
        // not match "content-type".
        return std::equal(entry.first.begin(), entry.first.end(), name.begin(), name.end(),
                          [](char a, char b) {
                              // std::tolower is undefined for negative values, which a plain char
                              // above 0x7F may be.
                              return std::tolower(static_cast<unsigned char>(a)) ==
                                     std::tolower(static_cast<unsigned char>(b));
                          });
    };
    auto found = std::find_if(headers.begin(), headers.end(), sameName);
    if (found == headers.end()) {
        return std::nullopt;
    }
    return found->second;
}

namespace {

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

void appendEscaped(std::string& out, std::string_view text, bool spaceAsPlus) {
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            out += ch;
        } else if (c == ' ' && spaceAsPlus) {
            out += '+';
        } else {
            // A literal "+" also lands here and becomes %2B, so it stays distinct from an escaped
            // space.
            out += '%';
            platform::text::appendHex(out, c, platform::text::HexCase::upper);
        }
    }
}

}  // namespace

std::string percentEncode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendEscaped(out, text, false);
    return out;
}

std::string formEncode(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        // Even an empty first name has left "=" in the output, so the separator is still added.
        if (!out.empty()) {
            out += '&';
        }
        appendEscaped(out, name, true);
        out += '=';
        appendEscaped(out, value, true);
    }
    return out;
}

}  // namespace platform::net::http
