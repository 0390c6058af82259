/*
 * Turns an item reply into a list of tables in one forward pass over the XML. scanReplyElements
 * drives the pass and hands elements to a lambda, where recordOf starts a record and addAttribute
 * fills the one started last. The link between the two is a pointer to the newest record's "attr"
 * table, renewed at each item.
 */
#include "sdk/webapi/detail/item_records.h"

#include <optional>
#include <string>

#include "sdk/webapi/detail/reply_scan.h"
#include "sdk/webapi/detail/request_step.h"

namespace cloud::detail {
namespace {

using platform::List;
using platform::Table;
using platform::Value;
using platform::net::xml::XmlReader;

// A missing attribute becomes an absent value, not an empty text, so the two stay distinguishable.
Value optionalText(const std::optional<std::string>& text) {
    return text ? Value(*text) : Value();
}

// An integer attribute as an int32 entry; nothing when the text is not one.
void insertInteger(Table& record, std::string key, const std::optional<std::string>& text) {
    if (!text) {
        return;
    }
    // A bad number costs only this entry; if the exception got out, the whole list would be lost.
    try {
        record.set(std::move(key), Value(parseInt32(text, key)));
    } catch (const WebRequestError&) {
    }
}

Table recordOf(const XmlReader& item, ItemRecordShape shape,
               const std::optional<std::string>& now) {
    Table record;
    record.set("iguid", optionalText(item.attribute("iguid")));
    if (shape == ItemRecordShape::instance) {
        record.set("id", optionalText(item.attribute("itemid")));
        record.set("name", optionalText(item.attribute("name")));
        record.set("now", optionalText(now));
        record.set("expire", optionalText(item.attribute("exp")));
    } else {
        record.set("name", optionalText(item.attribute("name")));
        record.set("desc", optionalText(item.attribute("description")));
        insertInteger(record, "type", item.attribute("type"));
        insertInteger(record, "price", item.attribute("price"));
        record.set("image", optionalText(item.attribute("image")));
        record.set("now", optionalText(now));
    }
    // Set for both shapes, even if no attribute follows: readItemRecords dereferences this entry
    // without a check.
    record.set("attr", Value(Table{}));
    return record;
}

void addAttribute(Table& attributes, const XmlReader& attribute, ItemRecordShape shape) {
    // The name is the key in "attr", so an element without one has no place there.
    std::optional<std::string> name = attribute.attribute("name");
    if (!name) {
        return;
    }
    if (shape == ItemRecordShape::instance) {
        Table entry;
        entry.set("name", Value(*name));
        entry.set("value", optionalText(attribute.attribute("value")));
        entry.set("stamp", optionalText(attribute.attribute("stamp")));
        // The entry took its own copy of the name earlier, so the name can be moved into the key
        // here. With insert, a second "a" leaves the first "a" in place.
        attributes.insert(std::move(*name), Value(std::move(entry)));
    } else {
        attributes.insert(std::move(*name), optionalText(attribute.attribute("value")));
    }
}

}  // namespace

Value readItemRecords(XmlReader& reader, ItemRecordShape shape, std::int32_t& retErr) {
    List records;
    Table* attributes = nullptr;  // the latest record's "attr", in `records`
    const ReplyScan scan =
        scanReplyElements(reader, [&](XmlReader& element, const ReplyScan& sofar) {
            if (element.name() == "item") {
                records.emplace_back(recordOf(element, shape, sofar.serverTime));
                // Appending may move the records in memory, so the pointer is taken anew after
                // each append and used only until the next. While it is null, before the first
                // item, attribute elements are ignored.
                attributes = records.back().table().find("attr")->tryTable();
            } else if (element.name() == "attribute" && attributes != nullptr) {
                addAttribute(*attributes, element, shape);
            }
            return true;  // to the end of the document
        });
    // Records read before the error are discarded. `retErr` is written only here, so the caller
    // must set it beforehand to tell success from an error.
    if (scan.end == ReplyScan::End::error) {
        retErr = scan.errorNumber;
        return Value();
    }
    // A reply without items gives an empty list, which differs from the absent value of an error.
    return Value(std::move(records));
}

}  // namespace cloud::detail
