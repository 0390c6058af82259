// The nickname's reply: the `player` element's `nickname`, absent allowed.

#include "fuzz/targets/reply_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::scanAsReply(data, size, "player", [](platform::net::xml::XmlReader& reader) {
        const std::optional<std::string> nickname = reader.attribute("nickname");
        FUZZ_CHECK(!nickname || nickname->find('\0') == std::string::npos);
    });
    return 0;
}
