// The scene call's reply: the `scene` element's channel id `sid`.

#include "fuzz/targets/reply_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::scanAsReply(data, size, "scene", [](platform::net::xml::XmlReader& reader) {
        (void)cloud::detail::parseUInt32(reader.attribute("sid"), "scene sid");
    });
    return 0;
}
