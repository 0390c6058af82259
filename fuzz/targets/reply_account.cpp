// The account calls' reply: the `player` element's `response` (registration, upgrade)
// or its `Userid` and `Pwd` (the quick account).

#include "fuzz/targets/reply_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::scanAsReply(data, size, "player", [](platform::net::xml::XmlReader& reader) {
        (void)reader.attribute("response");
        (void)reader.attribute("Userid");
        (void)reader.attribute("Pwd");
    });
    return 0;
}
