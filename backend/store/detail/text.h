#pragma once
// Text helpers the store's look-ups and changes share.

#include <string>
#include <string_view>

namespace cloudd::store::detail {

// GUIDs are kept in lower case and matched without regard to letter case.
inline std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace cloudd::store::detail
