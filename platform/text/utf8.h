#pragma once
// Just enough UTF-8 for typed and drawn text (splitting into code points, invalid bytes
// dropped, and counting them), and the check of text that comes from outside.

#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

// True when `text` is well-formed UTF-8: no overlong forms, surrogates or values past
// U+10FFFF.
bool isValidUtf8(std::string_view text);

// Each valid code point of `text` as its own string; malformed sequences are skipped.
std::vector<std::string> splitCodePoints(std::string_view text);
std::size_t codePointCount(std::string_view text);
// `text` without its last code point.
void popCodePoint(std::string& text);

}  // namespace platform::text
