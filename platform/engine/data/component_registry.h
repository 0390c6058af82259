#pragma once
// The component types that data may name: type name -> factory, field reader and methods.
// Facilities register their components (physics bodies, animators, audio players, UI
// controls) and the game registers its own, all before the first data load; afterwards
// the registry is only read. Game thread.
//
//   registry.add<GameManager>("GameManager");                 // uses GameManager::describe
//   registry.add<Panel>("Panel", [](data::Fields<Panel>& f) { f("title", &Panel::title); });
//
// A registered type must be default-constructible and not final, and must override the
// engine hooks as protected (or public) members: components made from data are wrapped
// so that onCreate runs only once every field of the load has been read, as it would for
// a component whose configured values were already in place.

#include <concepts>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/engine/data/fields.h"
#include "platform/engine/data/layers.h"

namespace platform::engine::data {

namespace detail {

// A registered component made from data: onCreate waits for finishCreate, and a component
// whose onCreate never ran gets no onDestroy (a load that failed and was rolled back).
template <class T>
class Loaded final : public T {
  public:
    Loaded() = default;
    void finishCreate() {
        if (!deferred_) {
            return;
        }
        deferred_ = false;
        created_ = true;
        T::onCreate();
    }

  protected:
    void onCreate() override {
        if (deferred_) {
            return;
        }
        created_ = true;
        T::onCreate();
    }
    void onDestroy() override {
        if (created_) {
            T::onDestroy();
        }
    }

  private:
    bool deferred_ = true;
    bool created_ = false;
};

}  // namespace detail

// One registered type, erased.
class ComponentType {
  public:
    const std::string& name() const { return name_; }
    std::type_index type() const { return type_; }
    const std::vector<std::string>& fieldNames() const { return fieldNames_; }
    const std::vector<std::string>& methodNames() const { return methodNames_; }
    bool hasField(std::string_view name) const;
    bool hasMethod(std::string_view name) const;

    // Adds a component of this type to `object`; its onCreate waits for finishCreate.
    Component& addDeferred(GameObject& object) const { return add_(object); }
    // Runs the waiting onCreate (once).
    void finishCreate(Component& component) const { finish_(component); }
    // Reads a JSON object of fields into `component` (which is of this type).
    void readFields(Component& component, const nlohmann::json& fields,
                    ReadContext& context) const {
        read_(component, fields, context);
    }
    // Calls the method `name` with `argument`; false when this type has no such method.
    bool call(Component& component, std::string_view name, const MethodArgument& argument) const {
        return call_(component, name, argument);
    }
    bool isInstance(const Component& component) const { return isInstance_(component); }

  private:
    friend class ComponentRegistry;
    explicit ComponentType(std::type_index type) : type_(type) {}

    std::string name_;
    std::type_index type_;
    std::vector<std::string> fieldNames_;
    std::vector<std::string> methodNames_;
    std::function<Component&(GameObject&)> add_;
    std::function<void(Component&)> finish_;
    std::function<void(Component&, const nlohmann::json&, ReadContext&)> read_;
    std::function<bool(Component&, std::string_view, const MethodArgument&)> call_;
    std::function<bool(const Component&)> isInstance_;
};

class ComponentRegistry {
  public:
    ComponentRegistry() = default;
    ComponentRegistry(const ComponentRegistry&) = delete;
    ComponentRegistry& operator=(const ComponentRegistry&) = delete;

    // Registers T under `name` with the fields of T::describe. Throws
    // std::invalid_argument when the name or the type is taken.
    template <class T>
    requires std::is_base_of_v<Component, T> && Described<T>
    const ComponentType& add(std::string name) {
        Fields<T> fields;
        T::describe(fields);
        return addWith<T>(std::move(name), std::move(fields));
    }
    // Registers T under `name` with the fields `describe` lists (for types that cannot
    // carry a describe of their own).
    template <class T, class Describe>
    requires std::is_base_of_v<Component, T> && std::invocable < Describe&, Fields<T>
    & > const ComponentType& add(std::string name, Describe describe) {
        Fields<T> fields;
        describe(fields);
        return addWith<T>(std::move(name), std::move(fields));
    }
    // Registers T without configured fields.
    template <class T>
    requires std::is_base_of_v<Component, T>
    const ComponentType& addPlain(std::string name) {
        return addWith<T>(std::move(name), Fields<T>{});
    }

    const ComponentType* find(std::string_view name) const;
    // The registered type of `component` (nullptr for a type made only in code).
    const ComponentType* typeOf(const Component& component) const;
    // The registered name of `type`, else its compiler name.
    std::string nameOf(std::type_index type) const;

    // A registry of some other kind of named type kept beside this one (animation state
    // behaviours, for example), made on first use.
    template <class T>
    T& extension() {
        auto& slot = extensions_[typeid(T)];
        if (!slot) {
            slot = std::make_shared<T>();
        }
        return *static_cast<T*>(slot.get());
    }
    template <class T>
    const T* findExtension() const {
        auto it = extensions_.find(typeid(T));
        return it == extensions_.end() ? nullptr : static_cast<const T*>(it->second.get());
    }

    LayerTable& layers() { return layers_; }
    const LayerTable& layers() const { return layers_; }

  private:
    template <class T>
    const ComponentType& addWith(std::string name, Fields<T> fields) {
        auto type = std::unique_ptr<ComponentType>(new ComponentType(typeid(T)));
        type->name_ = name;
        for (const auto& field : fields.fields()) {
            type->fieldNames_.push_back(field.name);
        }
        for (const auto& method : fields.methods()) {
            type->methodNames_.push_back(method.name);
        }
        type->add_ = [](GameObject& object) -> Component& {
            return object.addComponent<detail::Loaded<T>>();
        };
        type->finish_ = [](Component& component) {
            if (auto* loaded = dynamic_cast<detail::Loaded<T>*>(&component)) {
                loaded->finishCreate();
            }
        };
        auto shared = std::make_shared<const Fields<T>>(std::move(fields));
        type->read_ = [shared](Component& component, const nlohmann::json& value,
                               ReadContext& context) {
            shared->readObject(static_cast<T&>(component), value, context);
        };
        type->call_ = [shared](Component& component, std::string_view method,
                               const MethodArgument& argument) {
            const auto* found = shared->findMethod(method);
            if (found == nullptr) {
                return false;
            }
            found->call(static_cast<T&>(component), argument);
            return true;
        };
        type->isInstance_ = [](const Component& component) {
            return dynamic_cast<const T*>(&component) != nullptr;
        };
        return insert(std::move(type), typeid(detail::Loaded<T>));
    }
    const ComponentType& insert(std::unique_ptr<ComponentType> type, std::type_index wrapped);

    std::vector<std::unique_ptr<ComponentType>> types_;
    std::unordered_map<std::string, const ComponentType*> byName_;
    std::unordered_map<std::type_index, const ComponentType*> byType_;  // T and Loaded<T>
    LayerTable layers_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> extensions_;
};

}  // namespace platform::engine::data
