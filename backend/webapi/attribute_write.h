#pragma once
// Recovers the attribute names and values of a write from its form fields, whichever
// way the client's transport encoded them.
//
// The client escapes the name twice and the value once. Sent directly, the body
// arrives like that; through the client's per-step pump every name and value is
// escaped once more. After the form's own decoding the value is therefore either the
// text itself or its escape, and the check value (MD5 of ak3 + value + ak4oct) tells
// which. When it cannot (the value has nothing to escape) the name decides: a name
// that still reads as an escape after two decodings came through the pump.

#include <optional>
#include <string>
#include <string_view>

#include "backend/store/records.h"
#include "backend/webapi/error_numbers.h"

namespace cloudd::webapi {

struct AttributeWrite {
    // Split at U+001E, in order; the pairs of a joined write without a name left out, a
    // name given twice once, with its last value.
    store::NamedValues attributes;
};

struct AttributeWriteResult {
    std::optional<AttributeWrite> write;
    ErrorNumber error = ErrorNumber::badParameter;  // when `write` is empty
};

// `formName` and `formValue` are the fields after the form decoding; `ak3` and `ak4oct`
// come from the session's access token.
AttributeWriteResult decodeAttributeWrite(std::string_view formName, std::string_view formValue,
                                          std::string_view checkValue, std::string_view ak3,
                                          std::string_view ak4oct);

// Longest attribute name and value, in bytes, a write may store.
inline constexpr std::size_t kMaxAttributeName = 256;
inline constexpr std::size_t kMaxAttributeValue = 4096;

}  // namespace cloudd::webapi
