/*
 * Checks UTF-8 and cuts it up in two separate ways. isValidUtf8 decodes each sequence to its
 * number and refuses the whole text at the first fault, while splitCodePoints looks only at lead
 * and continuation bytes, drops a byte that does not fit and goes on. codePointCount counts the
 * splitter's pieces, so dropped bytes do not add to it.
 */
#include "platform/text/utf8.h"

#include <cstdint>

namespace platform::text {
namespace {

// Length of the sequence starting at `lead`, 0 when it is not a valid lead byte.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    // 0xC0 and 0xC1 are left out, as they could only start overlong forms of values below 0x80.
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

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xe0) == 0xc0) {
            extra = 1;
            code = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            extra = 2;
            code = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        // i + extra is the index of the last byte needed, so a sequence cut off by the end is
        // refused before text[i + k] is read.
        if (i + extra >= text.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            code = (code << 6) | (next & 0x3f);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr std::uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        // kMinimum is indexed by extra: C0 80 decodes to 0, below the 0x80 of a two-byte form, and
        // is refused.
        if (code < kMinimum[extra] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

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
            // Only one byte is skipped, so in E2 41 the lone E2 goes and the 41 after it is kept.
            ++i;
        }
    }
    return points;
}

std::size_t codePointCount(std::string_view text) {
    return splitCodePoints(text).size();
}

void popCodePoint(std::string& text) {
    // Continuation bytes come off until a byte of another kind has gone too: three rounds for E2
    // 82 AC.
    while (!text.empty()) {
        const auto last = static_cast<unsigned char>(text.back());
        text.pop_back();
        if (!isContinuation(last)) {
            return;
        }
    }
}

}  // namespace platform::text
