// The server's recovery of an attribute write's names and values from its decoded form
// fields (name, value, check value, ak3, ak4 in octal: five fields). Whatever it
// accepts stays within the stored sizes.

#include "backend/webapi/attribute_write.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fuzz::fields(fuzz::asText(data, size), 5);
    const cloudd::webapi::AttributeWriteResult result =
        cloudd::webapi::decodeAttributeWrite(parts[0], parts[1], parts[2], parts[3], parts[4]);
    if (!result.write) {
        return 0;
    }
    for (const auto& [name, value] : result.write->attributes) {
        FUZZ_CHECK(name.size() <= cloudd::webapi::kMaxAttributeName);
        FUZZ_CHECK(value.size() <= cloudd::webapi::kMaxAttributeValue);
    }
    return 0;
}
