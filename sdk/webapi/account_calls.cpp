/*
 * Registers accounts and upgrades a quick account through blocking GET requests. Each call takes
 * its base URL from the shared endpoint table, appends its arguments as a query, and scans the
 * reply for a `player` element whose attributes decide the result. The two registrations can run
 * before any locate because they build a missing URL themselves. Failures come back as numbers,
 * and exceptions from the request or the reading of its reply are recorded and become -1.
 */
#include "sdk/webapi/account_calls.h"

#include <algorithm>
#include <cctype>

#include "sdk/core/tovrin_codec.h"
#include "sdk/webapi/detail/call_failure.h"
#include "sdk/webapi/detail/query.h"
#include "sdk/webapi/detail/reply_scan.h"
#include "sdk/webapi/detail/request_step.h"
#include "sdk/webapi/uwww.h"
#include "sdk/webapi/webapi.h"

namespace cloud::webapi {
namespace {

// A missing attribute or any length other than two counts as a refusal: "oK" passes, "OK " does
// not.
bool isOkIgnoringCase(const std::optional<std::string>& word) {
    if (!word || word->size() != 2) {
        return false;
    }
    // The cast is needed because std::toupper is undefined for negative char values.
    return std::toupper(static_cast<unsigned char>((*word)[0])) == 'O' &&
           std::toupper(static_cast<unsigned char>((*word)[1])) == 'K';
}

// The endpoint `field` as the table holds it; while it is empty, the one built from
// the configured domain, kept in the table until the next locate replaces it.
std::string endpointOrDefault(std::string EndpointTable::*field, std::string_view path) {
    // Copied, because the table it is read from is held only by a temporary that ends with this
    // statement.
    const std::string current = _webapi_::endpoints().get()->*field;
    if (!current.empty()) {
        return current;
    }
    const std::string built =
        _UWWW_::instance().schemeAndDomain() + "/gameservice/" + std::string(path);
    // Checks again inside the update: a locate on another thread may have filled the field since
    // the read above, and its URL must not be overwritten by the default.
    _webapi_::updateEndpoints([&](EndpointTable& table) {
        if ((table.*field).empty()) {
            table.*field = built;
        }
    });
    return built;
}

// A GET whose `player` result counts when its `response` is "OK" in any case.
std::int32_t playerOkCall(std::string_view call, const std::string& url,
                          const std::stop_token& stop) {
    try {
        auto reader = detail::requestReply(url, std::nullopt, stop);
        // A value here is the final result, either the reply's error number or -3; no value means
        // the reader stands on `player` and its attributes can be read.
        if (const std::optional<std::int32_t> failed =
                detail::scanForResult(reader, "player", -3)) {
            return *failed;
        }
        return isOkIgnoringCase(reader.attribute("response")) ? 0 : -2;
    } catch (const std::exception& e) {
        detail::recordCallFailure(call, url, false, e.what());
        return -1;
    }
}

}  // namespace

std::int32_t blisteracde(const std::string& gguid, const std::string& gamecode,
                         const std::string& userid, const std::string& passwd,
                         const std::string& email, const std::stop_token& stop) {
    const std::string base = endpointOrDefault(&EndpointTable::URLNEWUSER, "004-playerregister");
    detail::Query query;
    query.addEscaped("gguid", gguid)
        .addEscaped("gamecode", gamecode)
        .addEscaped("userid", userid)
        .addEscaped("password", passwd)
        .addEscaped("email", email);
    return playerOkCall("ApplyNewUser", query.urlFor(base), stop);
}

std::int32_t blisteracde2(const std::string& gguid, const std::string& gamecode,
                          std::optional<std::string>& userid, std::optional<std::string>& passwd,
                          const std::stop_token& stop) {
    const std::string base = endpointOrDefault(&EndpointTable::URLGETNEWUSER, "008-requestaccount");
    detail::Query query;
    query.addEscaped("gguid", gguid).addEscaped("gamecode", gamecode);
    const std::string url = query.urlFor(base);
    try {
        auto reader = detail::requestReply(url, std::nullopt, stop);
        if (const std::optional<std::int32_t> failed =
                detail::scanForResult(reader, "player", -3)) {
            // Leaves both outputs as the caller passed them.
            return *failed;
        }
        userid = reader.attribute("Userid");
        passwd = reader.attribute("Pwd");
        // Both outputs are already assigned here, so with -2 one of them may hold a value; callers
        // must go by the return code.
        return userid && passwd ? 0 : -2;
    } catch (const std::exception& e) {
        detail::recordCallFailure("ApplyNewUser (quick account)", url, false, e.what());
        return -1;
    }
}

std::int32_t UpgradeUser(const std::string& gguid, const std::string& userid,
                         const std::string& passwd, const std::string& email,
                         const std::string& srv, const std::string& ssn, const std::string& ak,
                         const std::stop_token& stop) {
    // There is no fallback URL here: URLUPGRADEUSER is used as the table holds it, so a locate has
    // to have filled it, as it has for a logged-in account.
    detail::Query query;
    query.addEscaped("gguid", gguid)
        .addEscaped("userid", userid)
        .addEscaped("password", passwd)
        .addEscaped("email", email)
        .add("srv", srv)
        .add("ssn", ssn)
        .add("ak", ak)
        .add("av", _TovrinCodec_::PseudoMd5());
    return playerOkCall("UpgradeUser", query.urlFor(_webapi_::endpoints()->URLUPGRADEUSER), stop);
}

}  // namespace cloud::webapi
