#pragma once
// The item web calls: read the player's item instances, read item classes, create an
// instance, write attributes of one, delete one. Each runs on a worker thread, blocks
// until its reply is read and never throws; a failure is its return value with the
// code in `retErr` (-1 when the request or reply failed, description in
// _APIERR_::Message; 253 a reply with neither `item` nor `err`; 254 an `item` without
// `itemid` or without `response` exactly "OK"; else the reply's error number).
//
// Records (platform::Value tables), keys as the game reads them:
// - item instance: "iguid", "id", "name", "now", "expire" (strings, absent when the
//   reply had none), "attr": name -> {"name", "value", "stamp"};
// - item class: "iguid", "name", "desc", "image", "now" (strings or absent), "type"
//   and "price" (int32, the key missing when the text is not an integer), "attr":
//   name -> value string.
// In one "attr" table the first attribute of a name wins.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/value/value.h"

namespace cloud::webapi {

// The session a call passes on: srv, ssn, the 48-character access key.
struct ItemSession {
    std::string gguid;
    std::string srv;
    std::string ssn;
    std::string ak;
};

// Optional keys the calls of this system never send.
struct ActingFor {
    std::optional<std::uint32_t> poid;
    std::optional<std::string> userid;
};

// A list of item instance records (possibly empty), or absent on failure.
platform::Value GetItemInstance(const ItemSession& session, const std::optional<std::string>& iguid,
                                bool autonew, std::int32_t& retErr, const ActingFor& actingFor = {},
                                const std::stop_token& stop = {});

// A list of item class records (possibly empty), or absent on failure.
platform::Value GetItemClass(const ItemSession& session, std::int32_t status,
                             const std::optional<std::string>& iguid, std::int32_t& retErr,
                             const ActingFor& actingFor = {}, const std::stop_token& stop = {});

// The new instance id, or "0" on failure.
std::string NewItemInstance(const ItemSession& session, const std::string& iguid,
                            std::int32_t& retErr, const ActingFor& actingFor = {},
                            const std::stop_token& stop = {});

// "1" on success, or "0". `attrKey` goes escaped twice, `attrValue` once; the check value
// av = ToMd5(ak3 + attrValue + ak4oct).
std::string SetItemInstanceAttribute(const ItemSession& session, const std::string& iguid,
                                     const std::string& id, const std::string& attrKey,
                                     const std::string& attrValue,
                                     const std::optional<std::string>& SyncGuildRegister,
                                     const std::string& ak3, const std::string& ak4oct,
                                     std::int32_t& retErr, const ActingFor& actingFor = {},
                                     const std::stop_token& stop = {});

// `id` on success, or "0".
std::string DeleteItemInstance(const ItemSession& session, const std::string& iguid,
                               const std::string& id, std::int32_t& retErr,
                               const ActingFor& actingFor = {}, const std::stop_token& stop = {});

// The body of an attribute write, in its key order (exposed for tests).
std::string setAttributeBody(const ItemSession& session, const std::string& iguid,
                             const std::string& id, const std::string& attrKey,
                             const std::string& attrValue,
                             const std::optional<std::string>& SyncGuildRegister,
                             const std::string& ak3, const std::string& ak4oct,
                             const ActingFor& actingFor = {});

}  // namespace cloud::webapi
