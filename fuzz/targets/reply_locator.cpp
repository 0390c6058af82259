// The locator's reply: the `connect` element's server number and host names.

#include "fuzz/targets/reply_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::scanAsReply(data, size, "connect", [](platform::net::xml::XmlReader& reader) {
        (void)cloud::detail::parseInt32(reader.attribute("srv"), "connect srv");
        (void)reader.attribute("hostname");
        (void)reader.attribute("apihostname");
    });
    return 0;
}
