// The item list replies (GetItemInstance, GetItemClass): the input is the reply body,
// read into records in both shapes by the reader the calls use (records, their
// attributes, `err`, damaged documents). Both shapes must agree on the outcome and on
// the records' class GUIDs; a reply without a list names its error number, and a
// refused reply says why.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/log/log.h"
#include "platform/net/xml/xml_reader.h"
#include "platform/value/value.h"
#include "sdk/webapi/detail/item_records.h"
#include "sdk/webapi/detail/request_step.h"

namespace {

using cloud::detail::ItemRecordShape;
using platform::Value;

struct Outcome {
    std::optional<Value> records;  // absent: the reply was refused
    std::int32_t retErr = 0;
};

Outcome read(const std::string& body, ItemRecordShape shape) {
    Outcome outcome;
    try {
        platform::net::xml::XmlReader reader{body};
        outcome.records = cloud::detail::readItemRecords(reader, shape, outcome.retErr);
    } catch (const platform::net::xml::XmlError& e) {
        // The reader refused the document before the scan (too large, entities).
        FUZZ_CHECK(e.what()[0] != '\0');
    } catch (const cloud::detail::WebRequestError& e) {
        FUZZ_CHECK(e.what()[0] != '\0');
        FUZZ_CHECK(outcome.retErr == 0);
    }
    return outcome;
}

void checkRecords(const Value& records) {
    for (const Value& record : records.list()) {
        FUZZ_CHECK(record.isTable());
        FUZZ_CHECK(record["attr"].isTable());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        if (std::getenv("FUZZ_LOG") == nullptr) {
            platform::log::setConsoleEnabled(false);
        }
        return true;
    }();
    (void)quiet;
    const std::string body(fuzz::asText(data, size));
    const Outcome instances = read(body, ItemRecordShape::instance);
    const Outcome classes = read(body, ItemRecordShape::itemClass);
    FUZZ_CHECK(instances.records.has_value() == classes.records.has_value());
    if (!instances.records) {
        return 0;
    }
    FUZZ_CHECK(instances.records->isList() == classes.records->isList());
    FUZZ_CHECK(instances.retErr == classes.retErr);
    if (!instances.records->isList()) {
        // An `err` element: its number, never the success code.
        FUZZ_CHECK(instances.records->isAbsent() && instances.retErr != 0);
        return 0;
    }
    FUZZ_CHECK(instances.retErr == 0);
    checkRecords(*instances.records);
    checkRecords(*classes.records);
    const platform::List& a = instances.records->list();
    const platform::List& b = classes.records->list();
    FUZZ_CHECK(a.size() == b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        FUZZ_CHECK(a[i]["iguid"] == b[i]["iguid"]);
        FUZZ_CHECK(a[i]["attr"].table().keys() == b[i]["attr"].table().keys());
    }
    return 0;
}
