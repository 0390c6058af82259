/*
 * Files each registered component type in two hash maps and answers lookups by name, by live
 * component and by C++ type. insert checks a finished entry and then stores it, so a rejected
 * registration leaves the registry unchanged. The maps hold plain pointers to entries that types_
 * owns.
 */
#include "platform/engine/data/component_registry.h"

#include <algorithm>
#include <stdexcept>

namespace platform::engine::data {

bool ComponentType::hasField(std::string_view name) const {
    return std::find(fieldNames_.begin(), fieldNames_.end(), name) != fieldNames_.end();
}

bool ComponentType::hasMethod(std::string_view name) const {
    return std::find(methodNames_.begin(), methodNames_.end(), name) != methodNames_.end();
}

const ComponentType& ComponentRegistry::insert(std::unique_ptr<ComponentType> type,
                                               std::type_index wrapped) {
    if (type->name_.empty()) {
        throw std::invalid_argument("component types need a name");
    }
    if (byName_.contains(type->name_)) {
        throw std::invalid_argument("component type name '" + type->name_ +
                                    "' is already registered");
    }
    if (byType_.contains(type->type_)) {
        throw std::invalid_argument("component type '" + type->name_ +
                                    "' is already registered under '" +
                                    byType_.at(type->type_)->name_ + "'");
    }
    // The maps point at the heap object itself, so moving the unique_ptr into types_ or growing
    // that vector leaves their pointers valid.
    const ComponentType& added = *type;
    byName_.emplace(added.name_, &added);
    byType_.emplace(added.type_, &added);
    // Components made from data have the wrapper as their dynamic type; this entry lets typeOf
    // find them by hash.
    byType_.emplace(wrapped, &added);
    types_.push_back(std::move(type));
    return added;
}

const ComponentType* ComponentRegistry::find(std::string_view name) const {
    auto it = byName_.find(std::string(name));
    return it == byName_.end() ? nullptr : it->second;
}

const ComponentType* ComponentRegistry::typeOf(const Component& component) const {
    // typeid gives the dynamic type, so this first step matches exact types only.
    auto it = byType_.find(typeid(component));
    if (it != byType_.end()) {
        return it->second;
    }
    // A type derived from a registered one: the most recently registered match.
    for (auto type = types_.rbegin(); type != types_.rend(); ++type) {
        if ((*type)->isInstance(component)) {
            return type->get();
        }
    }
    return nullptr;
}

std::string ComponentRegistry::nameOf(std::type_index type) const {
    auto it = byType_.find(type);
    return it == byType_.end() ? std::string(type.name()) : it->second->name_;
}

}  // namespace platform::engine::data
