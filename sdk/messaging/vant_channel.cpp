/*
 * Builds the subscription packet for a channel and passes the socket's answer back unchanged.
 */
#include "sdk/messaging/vant_channel.h"

#include "sdk/messaging/vant.h"
#include "sdk/messaging/wire_format.h"

namespace cloud {

bool _VantChannel_::SubscribeChannel(_Vant_& s, std::uint32_t ch) {
    const auto packet = wire::subscribePacket(ch);
    return s.VantSendBinary(packet);
}

}  // namespace cloud
