#include "backend/webapi/attribute_write.h"

#include <algorithm>
#include <vector>

#include "backend/codec/codec.h"

namespace cloudd::webapi {
namespace {

bool matches(std::string_view value, std::string_view checkValue, std::string_view ak3,
             std::string_view ak4oct) {
    std::string text(ak3);
    text.append(value);
    text.append(ak4oct);
    return codec::constantTimeEqualHex(codec::md5HexUpper(text), checkValue);
}

std::vector<std::string> splitRecords(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t at = text.find('\x1e', start);
        parts.push_back(
            text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            break;
        start = at + 1;
    }
    return parts;
}

// XML 1.0 cannot carry other control characters, and U+001E is the separator.
bool storable(std::string_view text) {
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f)
            return false;
    }
    return codec::isValidUtf8(text);
}

}  // namespace

AttributeWriteResult decodeAttributeWrite(std::string_view formName, std::string_view formValue,
                                          std::string_view checkValue, std::string_view ak3,
                                          std::string_view ak4oct) {
    AttributeWriteResult result;
    if (checkValue.size() != 32 || !codec::isHex(checkValue)) {
        result.error = ErrorNumber::checkValueMismatch;
        return result;
    }
    bool direct = matches(formValue, checkValue, ak3, ak4oct);
    // Through the pump the field is exactly the escape of the value.
    auto onceMore = codec::percentDecode(formValue, false);
    bool pumpForm = onceMore && codec::percentEncode(*onceMore) == formValue &&
                    matches(*onceMore, checkValue, ak3, ak4oct);
    if (!direct && !pumpForm) {
        result.error = ErrorNumber::checkValueMismatch;
        return result;
    }
    auto nameOnce = codec::percentDecode(formName, false);
    if (!nameOnce) {
        result.error = ErrorNumber::malformedRequest;
        return result;
    }
    bool throughPump = false;
    if (direct && pumpForm) {
        // The value had nothing to escape, so both readings agree on it: ask the name.
        throughPump = codec::isCanonicalEscape(*nameOnce);
    } else {
        throughPump = pumpForm;
    }
    std::string value = throughPump ? *onceMore : std::string(formValue);
    std::string name = *nameOnce;
    if (throughPump) {
        auto nameTwice = codec::percentDecode(name, false);
        if (!nameTwice) {
            result.error = ErrorNumber::malformedRequest;
            return result;
        }
        name = *nameTwice;
    }

    std::vector<std::string> names = splitRecords(name);
    std::vector<std::string> values = splitRecords(value);
    if (names.size() != values.size()) {
        result.error = ErrorNumber::attributeCountMismatch;
        return result;
    }
    // A joined write is applied pair by pair in order: the lottery always sends all of
    // its slots, so an empty slot (no name) is passed over and a name that comes again
    // keeps its later value. A single write still needs a name.
    const bool joined = names.size() > 1;
    AttributeWrite write;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (joined && names[i].empty()) {
            continue;
        }
        if (names[i].empty() || names[i].size() > kMaxAttributeName ||
            values[i].size() > kMaxAttributeValue || !storable(names[i]) || !storable(values[i])) {
            result.error = ErrorNumber::invalidAttribute;
            return result;
        }
        auto earlier = std::find_if(write.attributes.begin(), write.attributes.end(),
                                    [&](const auto& pair) { return pair.first == names[i]; });
        if (earlier != write.attributes.end()) {
            earlier->second = values[i];
        } else {
            write.attributes.emplace_back(names[i], values[i]);
        }
    }
    result.write = std::move(write);
    return result;
}

}  // namespace cloudd::webapi
