#include "sdk/webapi/item_calls.h"

#include <string_view>

#include "platform/net/http/http_types.h"
#include "sdk/core/tovrin_codec.h"
#include "sdk/webapi/cloud_system.h"
#include "sdk/webapi/detail/call_failure.h"
#include "sdk/webapi/detail/query.h"
#include "sdk/webapi/detail/reply_scan.h"
#include "sdk/webapi/detail/request_step.h"
#include "sdk/webapi/webapi.h"

namespace cloud::webapi {
namespace {

using detail::ReplyScan;
using platform::List;
using platform::Table;
using platform::Value;

Value optionalText(const std::optional<std::string>& text) {
    return text ? Value(*text) : Value();
}

void addActingFor(detail::Query& query, const ActingFor& actingFor) {
    if (actingFor.poid) {
        query.add("poid", std::to_string(*actingFor.poid));
    }
    if (actingFor.userid) {
        query.addEscaped("userid", *actingFor.userid);
    }
}

// An integer attribute as an int32 entry; nothing when the text is not one.
void insertInteger(Table& record, std::string key, const std::optional<std::string>& text) {
    if (!text) {
        return;
    }
    try {
        record.set(std::move(key), Value(detail::parseInt32(text, key)));
    } catch (const detail::WebRequestError&) {
    }
}

enum class RecordShape { instance, itemClass };

// Reads the whole reply into records: `server` gives "now", each `item` starts a
// record, each named `attribute` adds to the latest record's "attr". Throws on a
// malformed reply; returns absent with `retErr` on `err`.
Value readRecords(platform::net::xml::XmlReader& reader, RecordShape shape, std::int32_t& retErr) {
    List records;
    std::optional<std::string> now;
    Table* attributes = nullptr;  // the current record's "attr", in `records`
    bool sawElement = false;
    try {
        while (reader.nextElement()) {
            sawElement = true;
            const std::string& name = reader.name();
            if (name == "server") {
                now = reader.attribute("systime");
                CloudSystem::SetServerTime(now);
            } else if (name == "err") {
                retErr = detail::parseInt32(reader.attribute("no"), "err no");
                return Value();
            } else if (name == "item") {
                Table record;
                record.set("iguid", optionalText(reader.attribute("iguid")));
                if (shape == RecordShape::instance) {
                    record.set("id", optionalText(reader.attribute("itemid")));
                    record.set("name", optionalText(reader.attribute("name")));
                    record.set("now", optionalText(now));
                    record.set("expire", optionalText(reader.attribute("exp")));
                } else {
                    record.set("name", optionalText(reader.attribute("name")));
                    record.set("desc", optionalText(reader.attribute("description")));
                    insertInteger(record, "type", reader.attribute("type"));
                    insertInteger(record, "price", reader.attribute("price"));
                    record.set("image", optionalText(reader.attribute("image")));
                    record.set("now", optionalText(now));
                }
                record.set("attr", Value(Table{}));
                records.emplace_back(std::move(record));
                attributes = records.back().table().find("attr")->tryTable();
            } else if (name == "attribute" && attributes != nullptr) {
                std::optional<std::string> attrName = reader.attribute("name");
                if (!attrName) {
                    continue;
                }
                if (shape == RecordShape::instance) {
                    Table entry;
                    entry.set("name", Value(*attrName));
                    entry.set("value", optionalText(reader.attribute("value")));
                    entry.set("stamp", optionalText(reader.attribute("stamp")));
                    attributes->insert(std::move(*attrName), Value(std::move(entry)));
                } else {
                    attributes->insert(std::move(*attrName),
                                       optionalText(reader.attribute("value")));
                }
            }
        }
    } catch (const platform::net::xml::XmlError& e) {
        throw detail::WebRequestError(std::string("unreadable reply: ") + e.what());
    }
    if (!sawElement) {
        throw detail::WebRequestError("the reply holds no XML document");
    }
    return Value(std::move(records));
}

Value recordsCall(std::string_view call, const std::string& url, const std::string& body,
                  RecordShape shape, std::int32_t& retErr, const std::stop_token& stop) {
    try {
        auto reader = detail::requestReply(url, body, stop);
        return readRecords(reader, shape, retErr);
    } catch (const std::exception& e) {
        retErr = -1;
        detail::recordCallFailure(call, url, true, e.what());
        return Value();
    }
}

// The new, set and delete calls: the first `item` decides. `accept` gives the result
// of an `item`, or nothing for 254.
template <class Accept>
std::string itemResultCall(std::string_view call, const std::string& url,
                           const std::optional<std::string>& body, std::int32_t& retErr,
                           const std::stop_token& stop, Accept accept) {
    try {
        auto reader = detail::requestReply(url, body, stop);
        const ReplyScan scan = detail::scanReply(reader, "item");
        if (scan.end == ReplyScan::End::error) {
            retErr = scan.errorNumber;
            return "0";
        }
        if (scan.end == ReplyScan::End::endOfDocument) {
            retErr = 253;
            return "0";
        }
        if (std::optional<std::string> result = accept(reader)) {
            return *result;
        }
        retErr = 254;
        return "0";
    } catch (const std::exception& e) {
        retErr = -1;
        detail::recordCallFailure(call, url, body.has_value(), e.what());
        return "0";
    }
}

bool respondedOk(const platform::net::xml::XmlReader& reader) {
    const std::optional<std::string> response = reader.attribute("response");
    return response && *response == "OK";
}

}  // namespace

Value GetItemInstance(const ItemSession& session, const std::optional<std::string>& iguid,
                      bool autonew, std::int32_t& retErr, const ActingFor& actingFor,
                      const std::stop_token& stop) {
    detail::Query query;
    query.addSession(session.gguid, session.srv, session.ssn, session.ak);
    if (iguid) {
        query.addEscaped("iguid", *iguid);
    }
    if (actingFor.poid) {
        query.add("poid", std::to_string(*actingFor.poid));
    }
    if (iguid) {
        query.add("autonew", autonew ? "true" : "false");
    }
    if (actingFor.userid) {
        query.addEscaped("userid", *actingFor.userid);
    }
    return recordsCall("GetItemInstance", _webapi_::endpoints()->URLGETPLAYERITEMSTATUS,
                       query.text(), RecordShape::instance, retErr, stop);
}

Value GetItemClass(const ItemSession& session, std::int32_t status,
                   const std::optional<std::string>& iguid, std::int32_t& retErr,
                   const ActingFor& actingFor, const std::stop_token& stop) {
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
                       RecordShape::itemClass, retErr, stop);
}

std::string NewItemInstance(const ItemSession& session, const std::string& iguid,
                            std::int32_t& retErr, const ActingFor& actingFor,
                            const std::stop_token& stop) {
    detail::Query query;
    query.addEscaped("gguid", session.gguid)
        .addEscaped("iguid", iguid)
        .add("srv", session.srv)
        .add("ssn", session.ssn)
        .add("ak", session.ak)
        .add("av", _TovrinCodec_::PseudoMd5());
    addActingFor(query, actingFor);
    return itemResultCall(
        "NewItemInstance", query.urlFor(_webapi_::endpoints()->URLADDPLAYERITEM), std::nullopt,
        retErr, stop,
        [](const platform::net::xml::XmlReader& reader) { return reader.attribute("itemid"); });
}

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
    detail::Query query;
    query.addEscaped("gguid", session.gguid)
        .addEscaped("iguid", iguid)
        .add("itemid", id)
        .add("srv", session.srv)
        .add("ssn", session.ssn)
        .add("ak", session.ak)
        .add("av", _TovrinCodec_::PseudoMd5());
    addActingFor(query, actingFor);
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
