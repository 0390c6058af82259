#pragma once
// The texts that player devices, merchant devices and the DP exchange: "@"-separated
// fields with a keyword first. Reading is strict: a message of ours with another field
// count, a player id that is no decimal uint32 (or is 0, which names no player), an
// empty store or prize name, or a status other than the two yields nothing, so the
// device ignores it whole. Texts that are not ours yield nothing either.
//
// Packets carry no sender: "dp", "商家poid", "中央伺服器已關閉" and the stock states can
// come from anyone, and the protocol has no field to check it with.
//
// Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace game {

// The DP's going, broadcast on the scene.
inline constexpr std::string_view kDpClosed = "中央伺服器已關閉";
// Every device's close-time message to the scene; the game itself ignores it.
inline constexpr std::string_view kSceneExit = "exitDP@";

enum class StockStatus { redeemable, soldOut };

// "dp@<poid>%<part>%<part>": the DP's answer; only its player id is read.
struct DpAnswer {
    std::uint32_t dpPoid = 0;
};
// "商家poid@store@poid": the merchant device that serves a store.
struct MerchantAnnouncement {
    std::string store;
    std::uint32_t poid = 0;
};
// "商家獎品庫存@prize@可兌換|售完@store".
struct StockState {
    std::string prize;
    StockStatus status = StockStatus::redeemable;
    std::string store;
};
// "兌換@prize@account@store@poid": a player asks a store for a prize.
struct RedemptionRequest {
    std::string prize;
    std::string account;
    std::string store;
    std::uint32_t poid = 0;
};
// "兌換成功@以確認@store@prize".
struct RedemptionConfirmed {
    std::string store;
    std::string prize;
};
// "商家取消兌換@store@prize".
struct RedemptionCancelled {
    std::string store;
    std::string prize;
};
// "獎品-1@prize@store@poid": the player took the confirmed prize.
struct PrizeTaken {
    std::string prize;
    std::string store;
    std::uint32_t poid = 0;
};
// "中央伺服器已關閉", the whole text.
struct DpClosed {};

using DeviceMessage = std::variant<DpAnswer, MerchantAnnouncement, StockState, RedemptionRequest,
                                   RedemptionConfirmed, RedemptionCancelled, PrizeTaken, DpClosed>;

// What `text` tells a device, or std::nullopt (see the top of this file).
std::optional<DeviceMessage> parseDeviceMessage(std::string_view text);
// Whether `text` starts with the keyword of a message a device reads: when it cannot be
// read, it is a malformed message of ours rather than someone else's text.
bool hasDeviceKeyword(std::string_view text);

// A player id: decimal digits only, at most 4294967295, not 0.
std::optional<std::uint32_t> parsePoid(std::string_view text);

std::string askForDpText(std::uint32_t poid, std::string_view userid);
std::string merchantLoginText(std::string_view store, std::uint32_t poid);
std::string stockText(std::string_view prize, StockStatus status, std::string_view store);
std::string requestText(const RedemptionRequest& request);
std::string confirmedText(std::string_view store, std::string_view prize);
std::string cancelledText(std::string_view store, std::string_view prize);
std::string prizeTakenText(std::string_view prize, std::string_view store, std::uint32_t poid);
// The close-time message to the DP: the user id joined with "exit@我的poid".
std::string deviceExitText(std::string_view userid);

}  // namespace game
