/*
 * Turns a query or form body into decoded key and value pairs that handlers look up by name; one
 * bad piece rejects the whole text.
 */
#include "backend/webapi/form.h"

#include "backend/codec/codec.h"

namespace cloudd::webapi {

std::optional<Form> Form::parse(std::string_view text, bool plusIsSpace) {
    Form form;
    std::size_t start = 0;
    // With no further "&" start ends up one past the size, which stops the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('&', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view piece = text.substr(start, end - start);
        start = end + 1;
        if (piece.empty())
            continue;
        std::size_t eq = piece.find('=');
        std::string_view rawKey = piece.substr(0, eq);
        std::string_view rawValue =
            eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
        auto key = codec::percentDecode(rawKey, plusIsSpace);
        auto value = codec::percentDecode(rawValue, plusIsSpace);
        if (!key || !value || key->empty() || !codec::isValidUtf8(*key) ||
            !codec::isValidUtf8(*value)) {
            return std::nullopt;
        }
        // Keys are compared after decoding, so "a=1&%61=2" counts as a duplicate.
        if (form.has(*key))
            return std::nullopt;
        form.pairs_.emplace_back(std::move(*key), std::move(*value));
    }
    return form;
}

// The pointer refers into this Form and is valid only while it lives.
const std::string* Form::find(std::string_view key) const {
    for (const auto& [k, v] : pairs_) {
        if (k == key)
            return &v;
    }
    return nullptr;
}

}  // namespace cloudd::webapi
