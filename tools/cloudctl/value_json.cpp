/*
 * Converts the SDK's dynamic values to JSON by recursion: tables and lists convert each entry
 * through the same function, so nesting may go to any depth the stack allows. The std::any
 * overload only unwraps and hands over to the other one.
 */
#include "tools/cloudctl/value_json.h"

namespace cloudctl {

nlohmann::ordered_json toJson(const platform::Value& value) {
    switch (value.kind()) {
        case platform::Value::Kind::absent:
            return nullptr;
        case platform::Value::Kind::string:
            return value.string();
        case platform::Value::Kind::int32:
            return value.int32();
        case platform::Value::Kind::floating:
            return value.floating();
        case platform::Value::Kind::table: {
            nlohmann::ordered_json object = nlohmann::ordered_json::object();
            for (const auto& [key, entry] : value.table()) {
                object[key] = toJson(entry);
            }
            return object;
        }
        case platform::Value::Kind::list: {
            nlohmann::ordered_json array = nlohmann::ordered_json::array();
            for (const auto& entry : value.list()) {
                array.push_back(toJson(entry));
            }
            return array;
        }
    }
    return nullptr;
}

nlohmann::ordered_json toJson(const std::any& data) {
    // The pointer form of any_cast gives null instead of throwing. It matches the exact type, so
    // even a plain std::string inside `data` comes out as null.
    if (const auto* value = std::any_cast<platform::Value>(&data)) {
        return toJson(*value);
    }
    return nullptr;
}

}  // namespace cloudctl
