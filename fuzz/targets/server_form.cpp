// The server's decoding of a request's query (GET) or form body (POST). The first byte
// chooses which: odd for a body, where "+" is a space. Every decoded pair must be found
// again, with non-empty keys and UTF-8 text.

#include <string>

#include "backend/codec/codec.h"
#include "backend/webapi/form.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool isBody = (data[0] & 1) != 0;
    const std::string_view text = fuzz::asText(data + 1, size - 1);
    const auto form = cloudd::webapi::Form::parse(text, isBody);
    if (!form) {
        return 0;
    }
    // Each piece decodes alone to what the form holds under its key.
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('&', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view piece = text.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) {
            continue;
        }
        const std::size_t equals = piece.find('=');
        const auto key = cloudd::codec::percentDecode(piece.substr(0, equals), isBody);
        const auto value = cloudd::codec::percentDecode(
            equals == std::string_view::npos ? std::string_view{} : piece.substr(equals + 1),
            isBody);
        FUZZ_CHECK(key && value && !key->empty());
        FUZZ_CHECK(cloudd::codec::isValidUtf8(*key) && cloudd::codec::isValidUtf8(*value));
        const std::string* found = form->find(*key);
        FUZZ_CHECK(found != nullptr && *found == *value);
    }
    return 0;
}
