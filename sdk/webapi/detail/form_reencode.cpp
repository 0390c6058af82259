/*
 * Cuts the body into raw pairs and encodes them without decoding first, which doubles the
 * escaping: a value "%2F" leaves as "%252F".
 */
#include "sdk/webapi/detail/form_reencode.h"

#include <utility>
#include <vector>

#include "platform/net/http/http_types.h"

namespace cloud::detail {

std::string reencodeFormBody(std::string_view postData) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t start = 0;
    // With <= the piece after a final "&" is visited too; the last piece sets `start` to size + 1,
    // which ends the loop.
    while (start <= postData.size()) {
        std::size_t end = postData.find('&', start);
        if (end == std::string_view::npos) {
            end = postData.size();
        }
        std::string_view piece = postData.substr(start, end - start);
        std::size_t equals = piece.find('=');
        if (equals != std::string_view::npos) {
            pairs.emplace_back(std::string(piece.substr(0, equals)),
                               std::string(piece.substr(equals + 1)));
        }
        start = end + 1;
    }
    return platform::net::http::formEncode(pairs);
}

}  // namespace cloud::detail
