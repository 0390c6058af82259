/*
 * Builds the form text or URL of each item request, sends it, and reduces the reply to a value
 * plus an error code. The two reading calls post through recordsCall and return records; the new,
 * set and delete calls go through itemResultCall and return a string, with "0" for failure.
 * Exceptions derived from std::exception that arise in the exchange stop in those two helpers,
 * which record them and set retErr to -1. On success itemResultCall leaves retErr untouched, so
 * callers must judge by the return value.
 */
#include "sdk/webapi/item_calls.h"

#include <string_view>

#include "platform/net/http/http_types.h"
#include "sdk/core/tovrin_codec.h"
#include "sdk/webapi/detail/call_failure.h"
#include "sdk/webapi/detail/item_records.h"
#include "sdk/webapi/detail/query.h"
#include "sdk/webapi/detail/reply_scan.h"
#include "sdk/webapi/detail/request_step.h"
#include "sdk/webapi/webapi.h"

namespace cloud::webapi {
namespace {

using platform::Value;

// Appends whichever identities are set, `poid` ahead of `userid`. The number needs no escaping;
// the user id is text and gets it.
void addActingFor(detail::Query& query, const ActingFor& actingFor) {
    if (actingFor.poid) {
        query.add("poid", std::to_string(*actingFor.poid));
    }
    if (actingFor.userid) {
        query.addEscaped("userid", *actingFor.userid);
    }
}

// Posts `body` and has readItemRecords turn the reply into records of the given shape. retErr is
// passed on to it, so codes other than -1 come from there. An exception gives an absent Value,
// which the service layer takes as failure.
Value recordsCall(std::string_view call, const std::string& url, const std::string& body,
                  detail::ItemRecordShape shape, std::int32_t& retErr,
                  const std::stop_token& stop) {
    try {
        auto reader = detail::requestReply(url, body, stop);
        return detail::readItemRecords(reader, shape, retErr);
    } catch (const std::exception& e) {
        retErr = -1;
        detail::recordCallFailure(call, url, true, e.what());
        return Value();
    }
}

// The query of the new and delete calls, in their key order: gguid, iguid, itemid (when
// given), srv, ssn, ak, av, then the player acted for.
detail::Query instanceQuery(const ItemSession& session, const std::string& iguid,
                            const std::optional<std::string>& itemid, const ActingFor& actingFor) {
    detail::Query query;
    query.addEscaped("gguid", session.gguid).addEscaped("iguid", iguid);
    if (itemid) {
        query.add("itemid", *itemid);
    }
    query.add("srv", session.srv)
        .add("ssn", session.ssn)
        .add("ak", session.ak)
        .add("av", _TovrinCodec_::PseudoMd5());
    addActingFor(query, actingFor);
    return query;
}

// The new, set and delete calls: the first `item` decides. `accept` gives the result
// of an `item`, or nothing for 254.
template <class Accept>
std::string itemResultCall(std::string_view call, const std::string& url,
                           const std::optional<std::string>& body, std::int32_t& retErr,
                           const std::stop_token& stop, Accept accept) {
    // An `err` gives its own number, a document with neither `err` nor `item` gives 253, an `item`
    // that `accept` turns down gives 254, and an exception gives -1. For example, a delete
    // answered by an item with response="NO" returns "0" with retErr 254.
    try {
        auto reader = detail::requestReply(url, body, stop);
        if (const std::optional<std::int32_t> failed = detail::scanForResult(reader, "item", 253)) {
            retErr = *failed;
            return "0";
        }
        // The reader stands on the `item` element at this point, so `accept` can read its
        // attributes.
        if (std::optional<std::string> result = accept(reader)) {
            return *result;
        }
        retErr = 254;
        return "0";
    } catch (const std::exception& e) {
        retErr = -1;
        // The presence of a body is also what made the request a POST, so the recorded method
        // matches the one sent.
        detail::recordCallFailure(call, url, body.has_value(), e.what());
        return "0";
    }
}

bool respondedOk(const platform::net::xml::XmlReader& reader) {
    const std::optional<std::string> response = reader.attribute("response");
    // The match is exact and case-sensitive; a missing attribute counts as a refusal.
    return response && *response == "OK";
}

}  // namespace

Value GetItemInstance(const ItemSession& session, const std::optional<std::string>& iguid,
                      bool autonew, std::int32_t& retErr, const ActingFor& actingFor,
                      const std::stop_token& stop) {
    // The keys go in the order session, iguid, poid, autonew, userid. addActingFor would put poid
    // and userid side by side, so they are added by hand around autonew.
    detail::Query query;
    query.addSession(session.gguid, session.srv, session.ssn, session.ak);
    if (iguid) {
        query.addEscaped("iguid", *iguid);
    }
    if (actingFor.poid) {
        query.add("poid", std::to_string(*actingFor.poid));
    }
    // Tied to iguid: without one, neither key is sent.
    if (iguid) {
        query.add("autonew", autonew ? "true" : "false");
    }
    if (actingFor.userid) {
        query.addEscaped("userid", *actingFor.userid);
    }
    return recordsCall("GetItemInstance", _webapi_::endpoints()->URLGETPLAYERITEMSTATUS,
                       query.text(), detail::ItemRecordShape::instance, retErr, stop);
}

Value GetItemClass(const ItemSession& session, std::int32_t status,
                   const std::optional<std::string>& iguid, std::int32_t& retErr,
                   const ActingFor& actingFor, const std::stop_token& stop) {
    // A missing iguid is sent as an empty value here, whereas GetItemInstance omits the key.
    detail::Query query;
    query.addEscaped("gguid", session.gguid)
        .add("status", std::to_string(status))
        .addEscaped("iguid", iguid.value_or(""))
        .add("srv", session.srv)
        .add("ssn", session.ssn)
        .add("ak", session.ak)
        .add("av", _TovrinCodec_::PseudoMd5());
    addActingFor(query, actingFor);
    return recordsCall("GetItemClass", _webapi_::endpoints()->URLGETITEMDETAIL, query.text(),
                       detail::ItemRecordShape::itemClass, retErr, stop);
}

std::string NewItemInstance(const ItemSession& session, const std::string& iguid,
                            std::int32_t& retErr, const ActingFor& actingFor,
                            const std::stop_token& stop) {
    // The parameters travel in the URL and no body is given, so this is a GET. The result is the
    // new item's `itemid`; an item without that attribute ends as 254.
    const detail::Query query = instanceQuery(session, iguid, std::nullopt, actingFor);
    return itemResultCall(
        "NewItemInstance", query.urlFor(_webapi_::endpoints()->URLADDPLAYERITEM), std::nullopt,
        retErr, stop,
        [](const platform::net::xml::XmlReader& reader) { return reader.attribute("itemid"); });
}

// Here `av` is an MD5 over ak3, the value and ak4oct joined in that order: "k3", "5" and "k4" give
// the input "k35k4". The digest takes attrValue before escaping, so it must be the same string
// that is added as `attrvalue`. Neither ak3 nor ak4oct is itself a field of the body.
std::string setAttributeBody(const ItemSession& session, const std::string& iguid,
                             const std::string& id, const std::string& attrKey,
                             const std::string& attrValue,
                             const std::optional<std::string>& SyncGuildRegister,
                             const std::string& ak3, const std::string& ak4oct,
                             const ActingFor& actingFor) {
    detail::Query query;
    query.addEscaped("gguid", session.gguid)
        .addEscaped("iguid", iguid)
        .add("itemid", id)
        .addEscaped("attrname", platform::net::http::percentEncode(attrKey))
        .addEscaped("attrvalue", attrValue)
        .add("srv", session.srv)
        .add("ssn", session.ssn)
        .add("ak", session.ak)
        .add("av", _TovrinCodec_::ToMd5(ak3 + attrValue + ak4oct));
    addActingFor(query, actingFor);
    // Comes after the player acted for and is left out when not given; an empty string is still
    // sent.
    if (SyncGuildRegister) {
        query.add("SGR", *SyncGuildRegister);
    }
    return query.text();
}

std::string SetItemInstanceAttribute(const ItemSession& session, const std::string& iguid,
                                     const std::string& id, const std::string& attrKey,
                                     const std::string& attrValue,
                                     const std::optional<std::string>& SyncGuildRegister,
                                     const std::string& ak3, const std::string& ak4oct,
                                     std::int32_t& retErr, const ActingFor& actingFor,
                                     const std::stop_token& stop) {
    const std::string body = setAttributeBody(session, iguid, id, attrKey, attrValue,
                                              SyncGuildRegister, ak3, ak4oct, actingFor);
    // The parameters go in a POST body, unlike those of the new and delete calls. A confirmed
    // change gives "1".
    return itemResultCall(
        "SetItemInstanceAttribute", _webapi_::endpoints()->URLSETPLAYERITEMSTATUS, body, retErr,
        stop, [](const platform::net::xml::XmlReader& reader) -> std::optional<std::string> {
            if (respondedOk(reader)) {
                return "1";
            }
            return std::nullopt;
        });
}

std::string DeleteItemInstance(const ItemSession& session, const std::string& iguid,
                               const std::string& id, std::int32_t& retErr,
                               const ActingFor& actingFor, const std::stop_token& stop) {
    // `id` goes out as `itemid` and comes back as the result once the reply says OK. The lambda
    // may hold it by reference because itemResultCall runs `accept` before it returns.
    const detail::Query query = instanceQuery(session, iguid, id, actingFor);
    return itemResultCall(
        "DeleteItemInstance", query.urlFor(_webapi_::endpoints()->URLDELETEPLAYERITEM),
        std::nullopt, retErr, stop,
        [&id](const platform::net::xml::XmlReader& reader) -> std::optional<std::string> {
            if (respondedOk(reader)) {
                return id;
            }
            return std::nullopt;
        });
}

}  // namespace cloud::webapi
