#pragma once
// What every fuzz target shares: the libFuzzer entry point, a check that stops the run
// with the broken property named, and the split of one input into fields.
//
// Inputs that carry several fields separate them with a zero byte, so the seed files
// can be written by hand (printf 'a\0b').

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzz {

[[noreturn]] inline void failCheck(const char* property, const char* file, int line) {
    std::fprintf(stderr, "fuzz: property broken at %s:%d: %s\n", file, line, property);
    std::abort();
}

// A property the code under test promises; a broken one is a finding like a crash.
#define FUZZ_CHECK(property) \
    ((property) ? static_cast<void>(0) : ::fuzz::failCheck(#property, __FILE__, __LINE__))

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

inline std::span<const std::uint8_t> asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Exactly `count` fields: split at the first count - 1 zero bytes, the last field takes
// the rest (zero bytes included); fields the input does not reach are empty.
inline std::vector<std::string_view> fields(std::string_view text, std::size_t count) {
    std::vector<std::string_view> parts;
    parts.reserve(count);
    while (parts.size() + 1 < count) {
        const std::size_t zero = text.find('\0');
        if (zero == std::string_view::npos) {
            break;
        }
        parts.push_back(text.substr(0, zero));
        text.remove_prefix(zero + 1);
    }
    parts.push_back(text);
    parts.resize(count);
    return parts;
}

}  // namespace fuzz
