#pragma once
// The records of the item list replies (GetItemInstance, GetItemClass): the whole reply
// read into one record per `item`, each holding the `attribute` elements that follow
// it. Apart from the calls so that it can be tested and fuzzed without a server.
// Internal; any thread.

#include <cstdint>

#include "platform/net/xml/xml_reader.h"
#include "platform/value/value.h"

namespace cloud::detail {

enum class ItemRecordShape {
    instance,   // "iguid", "id", "name", "now", "expire", "attr" of attribute entries
    itemClass,  // "iguid", "name", "desc", "type", "price", "image", "now", "attr" of values
};

// Reads the reply to its end: `server` gives the server time and the "now" of the items
// after it, each `item` starts a record, each named `attribute` joins the latest
// record's "attr" (the first of a name wins). Returns the list of records; on `err`,
// absent with `retErr` set to its number. Throws WebRequestError when the reply is
// malformed (as scanReply does).
platform::Value readItemRecords(platform::net::xml::XmlReader& reader, ItemRecordShape shape,
                                std::int32_t& retErr);

}  // namespace cloud::detail
