#include "platform/text/utf8.h"

namespace platform::text {
namespace {

// Length of the sequence starting at `lead`, 0 when it is not a valid lead byte.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

}  // namespace

std::vector<std::string> splitCodePoints(std::string_view text) {
    std::vector<std::string> points;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t length = sequenceLength(static_cast<unsigned char>(text[i]));
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = isContinuation(static_cast<unsigned char>(text[i + k]));
        }
        if (valid) {
            points.emplace_back(text.substr(i, length));
            i += length;
        } else {
            ++i;
        }
    }
    return points;
}

std::size_t codePointCount(std::string_view text) {
    return splitCodePoints(text).size();
}

void popCodePoint(std::string& text) {
    while (!text.empty()) {
        const auto last = static_cast<unsigned char>(text.back());
        text.pop_back();
        if (!isContinuation(last)) {
            return;
        }
    }
}

}  // namespace platform::text
