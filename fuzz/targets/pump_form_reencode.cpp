// The pump's second escaping of a form body. The server decodes a pumped body once, so
// for a body whose pieces it can take at all (each with "=", a non-empty unique name,
// UTF-8 names and values) it must get back exactly the pieces the call wrote, still
// escaped once.

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "backend/codec/codec.h"
#include "backend/webapi/form.h"
#include "fuzz/fuzz_support.h"
#include "sdk/webapi/detail/form_reencode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body = fuzz::asText(data, size);
    const std::string pumped = cloud::detail::reencodeFormBody(body);

    std::vector<std::pair<std::string_view, std::string_view>> pieces;
    std::set<std::string_view> names;
    bool serverTakesAll = true;
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string_view::npos) {
            end = body.size();
        }
        const std::string_view piece = body.substr(start, end - start);
        start = end + 1;
        const std::size_t equals = piece.find('=');
        if (equals == std::string_view::npos) {
            continue;  // the pump drops it
        }
        const std::string_view name = piece.substr(0, equals);
        const std::string_view value = piece.substr(equals + 1);
        if (name.empty() || !names.insert(name).second || !cloudd::codec::isValidUtf8(name) ||
            !cloudd::codec::isValidUtf8(value)) {
            serverTakesAll = false;
        }
        pieces.emplace_back(name, value);
    }
    if (!serverTakesAll) {
        return 0;
    }
    const auto form = cloudd::webapi::Form::parse(pumped, true);
    FUZZ_CHECK(form.has_value());
    for (const auto& [name, value] : pieces) {
        const std::string* found = form->find(name);
        FUZZ_CHECK(found != nullptr && *found == value);
    }
    return 0;
}
