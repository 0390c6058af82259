/*
 * Turns received texts into typed requests and builds the texts the DP sends. parseIncoming splits
 * at "@" and picks a parser by the first field; that parser checks the field count and contents
 * and yields nothing at the first mismatch. Split fields are views into the caller's text, while
 * results own copies and may outlive it.
 */
#include "dp/protocol.h"

#include <charconv>
#include <vector>

namespace dp {
namespace {

constexpr std::string_view kAskKeyword = "getDP";
constexpr std::string_view kMerchantLoginKeyword = "商家登入";
constexpr std::string_view kLoggedIn = "已登入";
constexpr std::string_view kStockKeyword = "商家獎品庫存";
constexpr std::string_view kExitSuffix = "exit";
constexpr std::string_view kExitTail = "我的poid";
constexpr std::string_view kRedeemable = "可兌換";
constexpr std::string_view kSoldOut = "售完";

// Every field between separators, empty ones included ("a@" is two fields).
std::vector<std::string_view> split(std::string_view text, char separator) {
    // Ends up with at least one field, even for an empty text, so callers may read fields[0]
    // unchecked.
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            fields.push_back(text.substr(start));
            return fields;
        }
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::optional<Incoming> parseAsk(std::string_view field) {
    // "12%amy" gives player 12 and "amy". "12%a%b" has three parts and is refused, so a user id
    // cannot contain "%".
    const auto parts = split(field, '%');
    if (parts.size() != 2 || parts[1].empty()) {
        return std::nullopt;
    }
    const auto poid = parsePoid(parts[0]);
    if (!poid) {
        return std::nullopt;
    }
    return AskForDp{*poid, std::string(parts[1])};
}

std::optional<Incoming> parseMerchantLogin(const std::vector<std::string_view>& fields) {
    if (fields.size() != 4 || fields[1].empty() || fields[2] != kLoggedIn) {
        return std::nullopt;
    }
    const auto poid = parsePoid(fields[3]);
    if (!poid) {
        return std::nullopt;
    }
    return MerchantLogin{std::string(fields[1]), *poid};
}

std::optional<Incoming> parseStock(const std::vector<std::string_view>& fields) {
    if (fields.size() != 4 || fields[1].empty() || fields[3].empty()) {
        return std::nullopt;
    }
    const auto status = parseStatus(fields[2]);
    if (!status) {
        return std::nullopt;
    }
    return StockState{std::string(fields[1]), *status, std::string(fields[3])};
}

std::optional<Incoming> parseExit(const std::vector<std::string_view>& fields) {
    const std::string_view head = fields[0];
    // The head must be longer than the suffix, or a bare "exit" would give an empty user id.
    // "amyexit" is cut to 7 - 4 = 3 characters, "amy"; "exitexit" loses just the last "exit".
    if (fields.size() != 2 || fields[1] != kExitTail || head.size() <= kExitSuffix.size() ||
        !head.ends_with(kExitSuffix)) {
        return std::nullopt;
    }
    return DeviceExit{std::string(head.substr(0, head.size() - kExitSuffix.size()))};
}

}  // namespace

std::optional<std::uint32_t> parsePoid(std::string_view text) {
    // Leading zeros pass, so "007" is 7; signs and spaces do not.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "4294967296" has digits only but overflows, which from_chars reports as an error.
    if (error != std::errc() || end != text.data() + text.size() || value == 0) {
        return std::nullopt;
    }
    return value;
}

std::optional<Incoming> parseIncoming(std::string_view text) {
    if (text == kClosedNotice) {
        return ClosedNoticeHeard{};
    }
    const auto fields = split(text, '@');
    const std::string_view keyword = fields[0];
    if (keyword == kAskKeyword) {
        return fields.size() == 2 ? parseAsk(fields[1]) : std::nullopt;
    }
    if (keyword == kMerchantLoginKeyword) {
        return parseMerchantLogin(fields);
    }
    if (keyword == kStockKeyword) {
        return parseStock(fields);
    }
    // An exit text starts with the user id instead of a keyword, so it is tried after the
    // keywords. The DP's own "dp@..." answers also end here and yield nothing, as their second
    // field is not the expected tail.
    return parseExit(fields);
}

std::string dpAnswer(std::uint32_t ownPoid, std::string_view ownUserid, std::uint64_t run) {
    return "dp@" + std::to_string(ownPoid) + "%" + std::string(ownUserid) + "%" +
           std::to_string(run);
}

std::string merchantAnnouncement(std::string_view store, std::uint32_t poid) {
    return "商家poid@" + std::string(store) + "@" + std::to_string(poid);
}

// Same field order as parseStock reads, so a parsed state is written back as the same text.
std::string stockMessage(const StockState& state) {
    return std::string(kStockKeyword) + "@" + state.prize + "@" +
           std::string(statusText(state.status)) + "@" + state.store;
}

// Must stay the inverse of parseStatus: the durable store saves this text and parses it again on
// load. A new status needs its own case here, or it would be written as redeemable.
std::string_view statusText(StockStatus status) {
    return status == StockStatus::soldOut ? kSoldOut : kRedeemable;
}

std::optional<StockStatus> parseStatus(std::string_view text) {
    if (text == kRedeemable) {
        return StockStatus::redeemable;
    }
    if (text == kSoldOut) {
        return StockStatus::soldOut;
    }
    return std::nullopt;
}

}  // namespace dp
