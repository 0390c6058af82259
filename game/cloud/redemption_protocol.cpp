/*
 * Turns "@"-separated texts into typed messages and back, keeping no state. parseDeviceMessage
 * compares the closing text first, then splits, picks a reader by the first field and lets that
 * reader check the field count and values; each failure ends in std::nullopt. The builders for
 * stock, request, confirmation, cancellation and taken prize write the field order their readers
 * expect, so a layout has to change on both sides together. The "getDP", "商家登入" and exit texts
 * have no reader here.
 */
#include "game/cloud/redemption_protocol.h"

#include <charconv>
#include <utility>
#include <vector>

#include "game/cloud/cloud_text.h"

namespace game {
namespace {

using Fields = std::vector<std::string>;

std::optional<StockStatus> parseStatus(std::string_view text) {
    if (text == "可兌換") {
        return StockStatus::redeemable;
    }
    if (text == "售完") {
        return StockStatus::soldOut;
    }
    return std::nullopt;
}

bool anyEmpty(std::initializer_list<std::string_view> names) {
    for (std::string_view name : names) {
        if (name.empty()) {
            return true;
        }
    }
    return false;
}

std::optional<DeviceMessage> readDp(const Fields& f) {
    if (f.size() != 2) {
        return std::nullopt;
    }
    // The second field is split again at "%": "dp@42%a%b" gives "42", "a" and "b", hence player id
    // 42, while "dp@42" gives one part and is dropped.
    const auto parts = splitAt(f[1], '%');
    if (parts.size() != 3) {
        return std::nullopt;
    }
    const auto poid = parsePoid(parts[0]);
    if (!poid) {
        return std::nullopt;
    }
    return DpAnswer{*poid};
}

std::optional<DeviceMessage> readMerchant(const Fields& f) {
    const auto poid = f.size() == 3 ? parsePoid(f[2]) : std::nullopt;
    // poid is empty unless there are three fields, so the || stops before f[1] is read from a
    // shorter list.
    if (!poid || f[1].empty()) {
        return std::nullopt;
    }
    return MerchantAnnouncement{f[1], *poid};
}

std::optional<DeviceMessage> readStock(const Fields& f) {
    const auto status = f.size() == 4 ? parseStatus(f[2]) : std::nullopt;
    // The count check sits inside status: "商家獎品庫存@拿鐵兌換券@售完" has three fields, status stays empty,
    // and f[3] is never touched.
    if (!status || anyEmpty({f[1], f[3]})) {
        return std::nullopt;
    }
    return StockState{f[1], *status, f[3]};
}

std::optional<DeviceMessage> readRequest(const Fields& f) {
    const auto poid = f.size() == 5 ? parsePoid(f[4]) : std::nullopt;
    if (!poid || anyEmpty({f[1], f[2], f[3]})) {
        return std::nullopt;
    }
    return RedemptionRequest{f[1], f[2], f[3], *poid};
}

std::optional<DeviceMessage> readConfirmed(const Fields& f) {
    // The second field is a fixed word, compared exactly; a confirmation with anything else there
    // is dropped.
    if (f.size() != 4 || f[1] != "以確認" || anyEmpty({f[2], f[3]})) {
        return std::nullopt;
    }
    return RedemptionConfirmed{f[2], f[3]};
}

std::optional<DeviceMessage> readCancelled(const Fields& f) {
    if (f.size() != 3 || anyEmpty({f[1], f[2]})) {
        return std::nullopt;
    }
    return RedemptionCancelled{f[1], f[2]};
}

std::optional<DeviceMessage> readTaken(const Fields& f) {
    const auto poid = f.size() == 4 ? parsePoid(f[3]) : std::nullopt;
    if (!poid || anyEmpty({f[1], f[2]})) {
        return std::nullopt;
    }
    return PrizeTaken{f[1], f[2], *poid};
}

}  // namespace

// Rejects by three separate signs: "4294967296" sets the range error, "12x" stops before the end,
// and "0" parses but names nobody. Leading zeros pass, so "007" is 7.
std::optional<std::uint32_t> parsePoid(std::string_view text) {
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars takes no sign or space, so digits alone reach the end.
    if (text.empty() || error != std::errc() || stop != end || value == 0) {
        return std::nullopt;
    }
    return value;
}

namespace {

using Reader = std::optional<DeviceMessage> (*)(const Fields&);

// Keywords are compared with the whole first field, so "兌換" does not catch "兌換成功" and the order of
// entries is free. An entry added here also makes hasDeviceKeyword count that keyword as ours.
constexpr std::pair<std::string_view, Reader> kReaders[] = {
    {"dp", readDp},        {"商家poid", readMerchant},  {"商家獎品庫存", readStock},
    {"兌換", readRequest}, {"兌換成功", readConfirmed}, {"商家取消兌換", readCancelled},
    {"獎品-1", readTaken},
};

Reader readerOf(std::string_view keyword) {
    for (const auto& [name, reader] : kReaders) {
        if (name == keyword) {
            return reader;
        }
    }
    return nullptr;
}

}  // namespace

std::optional<DeviceMessage> parseDeviceMessage(std::string_view text) {
    if (text == kDpClosed) {
        return DpClosed{};
    }
    const Fields f = splitAt(text);
    // front() is valid even for an empty text, because splitAt returns one empty field for it;
    // that matches no keyword.
    const Reader reader = readerOf(f.front());
    return reader != nullptr ? reader(f) : std::nullopt;
}

// Looks at the keyword alone: "dp@0%a%b" is true here although parseDeviceMessage returns nothing
// for it. The closing text is not in the table, so it is false here.
bool hasDeviceKeyword(std::string_view text) {
    return readerOf(splitAt(text).front()) != nullptr;
}

std::string askForDpText(std::uint32_t poid, std::string_view userid) {
    return "getDP@" + std::to_string(poid) + "%" + std::string(userid);
}

std::string merchantLoginText(std::string_view store, std::uint32_t poid) {
    return "商家登入@" + std::string(store) + "@已登入@" + std::to_string(poid);
}

std::string stockText(std::string_view prize, StockStatus status, std::string_view store) {
    return "商家獎品庫存@" + std::string(prize) +
           (status == StockStatus::redeemable ? "@可兌換@" : "@售完@") + std::string(store);
}

// Fields are joined as they are, so no name may contain "@": it would make a sixth field, and
// readRequest accepts exactly five.
std::string requestText(const RedemptionRequest& request) {
    return "兌換@" + request.prize + "@" + request.account + "@" + request.store + "@" +
           std::to_string(request.poid);
}

// Store comes before prize here and in cancelledText, but after it in stockText and
// prizeTakenText. Both are string views, so swapped arguments compile without complaint.
std::string confirmedText(std::string_view store, std::string_view prize) {
    return "兌換成功@以確認@" + std::string(store) + "@" + std::string(prize);
}

std::string cancelledText(std::string_view store, std::string_view prize) {
    return "商家取消兌換@" + std::string(store) + "@" + std::string(prize);
}

std::string prizeTakenText(std::string_view prize, std::string_view store, std::uint32_t poid) {
    return "獎品-1@" + std::string(prize) + "@" + std::string(store) + "@" + std::to_string(poid);
}

std::string deviceExitText(std::string_view userid) {
    return std::string(userid) + "exit@我的poid";
}

}  // namespace game
