/*
 * Finds the game server through the locator and then asks the web API for a default channel or a
 * player's nickname. The URLs live in an immutable table behind a shared pointer: FindVant()
 * publishes a new table from the locator's reply, and the other calls build their queries from the
 * current one, so it has to succeed before they have located URLs. Error numbers found in a reply
 * go back to the caller, while exceptions are recorded in _APIERR_ and turned into each call's own
 * failure result.
 */
#include "sdk/webapi/webapi.h"

#include <mutex>

#include "platform/log/log.h"
#include "sdk/core/tovrin_codec.h"
#include "sdk/webapi/api_error.h"
#include "sdk/webapi/detail/query.h"
#include "sdk/webapi/detail/reply_scan.h"
#include "sdk/webapi/detail/request_step.h"
#include "sdk/webapi/uwww.h"

namespace cloud {

namespace {

using detail::ReplyScan;

constexpr std::string_view kLocatorPath = "/vantdevelopers/001-getvant3";

// Sets the locator URL alone; the service URLs are filled in by UrlInit() once FindVant() knows
// the host.
EndpointTable initialTable() {
    EndpointTable table;
    table.URLGETVANT = std::string(kDefaultLocatorUrl);
    return table;
}

struct PublishedTable {
    std::mutex writeLock;  // serialises updates; taken before lock
    std::mutex lock;       // guards table; a leaf lock, held only to copy the pointer
    std::shared_ptr<const EndpointTable> table = std::make_shared<EndpointTable>(initialTable());
};

PublishedTable& published() {
    static PublishedTable* const instance = new PublishedTable();  // never destroyed, by design
    return *instance;
}

// Records a failed call: the description in _APIERR_ and one warning line.
void recordFailure(std::string_view call, const std::string& url, std::string_view cause) {
    std::string description = detail::describeFailure(call, url, false, cause);
    // The log line comes first because the next statement moves the description away.
    platform::log::warning("webapi: {}", description);
    _APIERR_::instance().setMessage(std::move(description));
}

}  // namespace

// The returned snapshot does not change: an update swaps in another table, and the old one lives
// as long as a reader holds it.
std::shared_ptr<const EndpointTable> _webapi_::endpoints() {
    PublishedTable& p = published();
    std::lock_guard guard(p.lock);
    return p.table;
}

void _webapi_::updateEndpoints(const std::function<void(EndpointTable&)>& change) {
    PublishedTable& p = published();
    // Held from the copy to the swap, so two concurrent updates cannot lose each other's changes.
    // `change` must not call updateEndpoints() or resetEndpoints(), which would lock this mutex
    // again; calling endpoints() is fine. If `change` throws, the published table stays as it was.
    std::lock_guard writing(p.writeLock);
    auto copy = std::make_shared<EndpointTable>(*endpoints());
    change(*copy);
    std::lock_guard guard(p.lock);
    p.table = std::move(copy);
}

void _webapi_::resetEndpoints() {
    updateEndpoints([](EndpointTable& table) { table = initialTable(); });
}

// Needs APIPROTOCOL and APISYSTEM set beforehand, each with its trailing slash, because base and
// path are simply joined. With APIPROTOCOL "H/gameservice/" and a path "x", a field that is not a
// developer service becomes "H/gameservice/x".
void _webapi_::UrlInit(EndpointTable& table) {
    for (const EndpointField& field : endpointFields()) {
        table.*field.field = (field.developerService ? table.APISYSTEM : table.APIPROTOCOL) +
                             std::string(field.path);
    }
}

std::int32_t _webapi_::FindVant(FindVantTarget& vant, const std::stop_token& stop) {
    if (vant.vantFound()) {
        return 0;
    }
    const std::string url = _UWWW_::instance().schemeAndDomain() + std::string(kLocatorPath);
    // Published before the request is sent, so this URL stays in the table even when the call then
    // fails.
    updateEndpoints([&](EndpointTable& table) { table.URLGETVANT = url; });
    try {
        auto reader = detail::requestReply(url, std::nullopt, stop);
        if (const std::optional<std::int32_t> failed =
                detail::scanForResult(reader, "connect", -1)) {
            return *failed;
        }
        // Everything is read and checked before anything changes.
        const std::int32_t srv = detail::parseInt32(reader.attribute("srv"), "connect srv");
        const std::string hostName = reader.attribute("hostname").value_or("");
        const std::string apiHostName = reader.attribute("apihostname").value_or("");
        // Bases and derived URLs change in one update, so a reader sees the old set or the new
        // one, not a mixture. The bases must be assigned before UrlInit() reads them.
        updateEndpoints([&](EndpointTable& table) {
            table.APIPROTOCOL = apiHostName + "/gameservice/";
            table.APISYSTEM = apiHostName + "/vantdevelopers/";
            UrlInit(table);
        });
        // Comes last, so the target learns its server when the endpoints are already in place.
        vant.setLocatedServer(srv, "wss://" + hostName + "/");
        return 0;
    } catch (const std::exception& e) {
        recordFailure("FindVant", url, e.what());
        return -2;
    }
}

std::uint32_t _webapi_::GetDefaultChannel(const std::string& gguid, const std::string& srv,
                                          const std::string& ssn, const std::string& ak,
                                          std::int32_t& retErr, const std::stop_token& stop) {
    const std::string url =
        detail::Query().addSession(gguid, srv, ssn, ak).urlFor(endpoints()->URLGETDEFAULTCHANNEL);
    try {
        auto reader = detail::requestReply(url, std::nullopt, stop);
        const ReplyScan scan = detail::scanReply(reader, "channel");
        // This is the one path that writes retErr. A reply without a channel element, a missing
        // poid and an exception also return 0 but leave retErr alone, so a caller that wants to
        // tell these apart must set it beforehand.
        if (scan.end == ReplyScan::End::error) {
            retErr = scan.errorNumber;
            return 0;
        }
        if (scan.end == ReplyScan::End::endOfDocument) {
            return 0;
        }
        const std::optional<std::string> poid = reader.attribute("poid");
        return poid ? detail::parseUInt32(poid, "channel poid") : 0;
    } catch (const std::exception& e) {
        recordFailure("GetDefaultChannel", url, e.what());
        return 0;
    }
}

std::int32_t _webapi_::GetPlayerNickname(const std::string& gguid, const std::string& srv,
                                         const std::string& ssn, const std::string& ak,
                                         const std::string& userid,
                                         std::optional<std::string>& nickname, std::int32_t& retErr,
                                         const std::stop_token& stop) {
    detail::Query query;
    query.addEscaped("gguid", gguid);
    // An empty userid leaves the parameter out altogether instead of sending it blank.
    if (!userid.empty()) {
        query.addEscaped("userid", userid);
    }
    query.add("srv", srv).add("ssn", ssn).add("ak", ak).add("av", _TovrinCodec_::PseudoMd5());
    const std::string url = query.urlFor(endpoints()->URLGETPLAYERNICKNAME);
    try {
        auto reader = detail::requestReply(url, std::nullopt, stop);
        if (const std::optional<std::int32_t> failed =
                detail::scanForResult(reader, "player", -3)) {
            // Unlike FindVant(), the error number travels in retErr, and the return value just
            // says failure (0) or success (1).
            retErr = *failed;
            return 0;
        }
        // A player element without this attribute still counts as success, with `nickname` absent.
        // On the failure paths `nickname` keeps what the caller passed in.
        nickname = reader.attribute("nickname");
        return 1;
    } catch (const std::exception& e) {
        retErr = -1;
        recordFailure("GetPlayerNickname", url, e.what());
        return 0;
    }
}

}  // namespace cloud
