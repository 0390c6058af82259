#pragma once
// The texts the DP reads and writes on the messaging service: "@"-separated fields with
// a keyword first. Parsing is strict: a message with another field count, a player id
// that is not a decimal uint32 or is 0, or an empty name is not one of ours and yields
// nothing, so the caller changes nothing for it.
//
// Packets carry no sender. Who sent a request cannot be checked against what it claims
// (a "商家登入" names any player id, a stock state any store), and devices cannot check
// that "dp", "商家poid" or "中央伺服器已關閉" came from the DP: the protocol has no
// field for it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace dp {

// Broadcast on the scene when the DP goes away; devices then wait for the next "dp".
inline constexpr std::string_view kClosedNotice = "中央伺服器已關閉";

// "getDP@poid%userid": a device asks on the scene which player id the DP has.
struct AskForDp {
    std::uint32_t poid = 0;
    std::string userid;
};

// "商家登入@store@已登入@poid": a merchant device serves `store`.
struct MerchantLogin {
    std::string store;
    std::uint32_t poid = 0;
};

enum class StockStatus { redeemable, soldOut };

// "商家獎品庫存@prize@可兌換|售完@store": the latest state of one prize of one store.
struct StockState {
    std::string prize;
    StockStatus status = StockStatus::redeemable;
    std::string store;
    bool operator==(const StockState&) const = default;
};

// "<userid>exit@我的poid": a device's close-time message. The second field is that text
// itself, not a number: the device is known only by the user id it gave in "getDP".
struct DeviceExit {
    std::string userid;
};

// "中央伺服器已關閉" heard on the scene.
struct ClosedNoticeHeard {};

using Incoming = std::variant<AskForDp, MerchantLogin, StockState, DeviceExit, ClosedNoticeHeard>;

// What `text` asks of the DP, or std::nullopt for anything else (malformed, or a message
// the DP only sends).
std::optional<Incoming> parseIncoming(std::string_view text);

// A player id as the protocol writes it: decimal digits only, at most 4294967295, not 0.
std::optional<std::uint32_t> parsePoid(std::string_view text);

// "dp@poid%userid%run": the DP's answer. Devices read only the first part; the second
// is the DP's user id and the third the number of this DP's start, so that a device's
// log tells the answers of two runs apart.
std::string dpAnswer(std::uint32_t ownPoid, std::string_view ownUserid, std::uint64_t run);
// "商家poid@store@poid".
std::string merchantAnnouncement(std::string_view store, std::uint32_t poid);
// "商家獎品庫存@prize@status@store", as the merchant wrote it.
std::string stockMessage(const StockState& state);

std::string_view statusText(StockStatus status);
std::optional<StockStatus> parseStatus(std::string_view text);

}  // namespace dp
