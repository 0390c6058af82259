#pragma once
// The login completion codes and the messaging state numbers, the one table the whole
// SDK and the game refer to.

#include <cstdint>

namespace cloud {

// The `code` of a connection's login completion (CloudGame::completionCode).
// Any other positive n is the locator's error number n, or the absolute value of
// the server's denial code d with -199 <= d <= -1 or d >= 1.
namespace CompletionCode {
inline constexpr std::int32_t NotCompleted = -1;  // after construction
inline constexpr std::int32_t LoggedIn = 0;       // poid, nickname, session set; channel registered
inline constexpr std::int32_t SocketStartFailed = 9;           // creating/starting the socket
inline constexpr std::int32_t OwnSubscriptionFailed = 104;     // the connection's own channel
inline constexpr std::int32_t LoginDeniedBelowMinus199 = 199;  // raw code in irxc
inline constexpr std::int32_t ChannelLookupFailed = 201;       // poidErr holds the error
inline constexpr std::int32_t NicknameLookupFailed = 202;
inline constexpr std::int32_t NoMessagingServer = 203;     // the locator named none
inline constexpr std::int32_t LocatorRequestFailed = 204;  // text in the last API error
inline constexpr std::int32_t SocketClosedBeforeOpen = 205;
inline constexpr std::int32_t UnreadableLoginReply = 999;
}  // namespace CompletionCode

// The `state` of a state change, with the meaning of its extra code.
namespace StateCode {
inline constexpr std::int32_t Located = 100;             // opening the socket; extra 0
inline constexpr std::int32_t SocketOpen = 300;          // awaiting the challenge; extra 0
inline constexpr std::int32_t CredentialsSent = 310;     // awaiting the verdict; extra 0
inline constexpr std::int32_t LoginAccepted = 400;       // looking up the channel; extra 0
inline constexpr std::int32_t ChannelFound = 410;        // reading the nickname; extra 0
inline constexpr std::int32_t Online = 600;              // completion 0 follows; extra 0
inline constexpr std::int32_t SendIoSocketError = 902;   // extra: the socket error code
inline constexpr std::int32_t ConnectionLost = 905;      // sender stopped; extra -1
inline constexpr std::int32_t SendSocketError = 912;     // extra: the socket error code
inline constexpr std::int32_t SendSocketDisposed = 922;  // extra: cause's code, else -1
inline constexpr std::int32_t SendIoError = 932;  // extra: last recorded socket error, 0 if none
// From this state on the messaging client drops every further send.
inline constexpr std::int32_t SendsDropped = 900;
// The game treats states up to this one as login progress.
inline constexpr std::int32_t LastLoginProgress = Online;
}  // namespace StateCode

}  // namespace cloud
