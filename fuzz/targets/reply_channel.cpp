// The default channel's reply: the `channel` element's `poid`, 0 when absent.

#include "fuzz/targets/reply_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::scanAsReply(data, size, "channel", [](platform::net::xml::XmlReader& reader) {
        const std::optional<std::string> poid = reader.attribute("poid");
        if (poid) {
            (void)cloud::detail::parseUInt32(poid, "channel poid");
        }
    });
    return 0;
}
