#pragma once
// A scene object: a name, an active flag, a parent and children, a layer and a tag, a
// transform and its components. Owned by the engine; create it with Engine::createObject
// or Engine::instantiate. Game thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/transform.h"

namespace platform::engine {

class Engine;

class GameObject {
  public:
    ~GameObject();
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    Engine& engine() const { return *engine_; }
    // Creation number, unique for the engine's lifetime.
    std::uint64_t id() const { return id_; }

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::string& tag() const { return tag_; }
    void setTag(std::string tag) { tag_ = std::move(tag); }
    // Physics layer, 0..31.
    int layer() const { return layer_; }
    void setLayer(int layer);

    bool activeSelf() const { return active_; }
    // Active and every parent active.
    bool activeInHierarchy() const;
    void setActive(bool active) { active_ = active; }

    // Hidden objects are left out of Engine::hierarchyRoots() but found by name.
    bool hiddenFromHierarchy() const { return hidden_; }
    void setHiddenFromHierarchy(bool hidden) { hidden_ = hidden; }
    // Whether this object's root survives scene loads (see Engine::keepAcrossLoads).
    bool keptAcrossLoads() const;
    void keepAcrossLoads();

    GameObject* parent() const { return parent_; }
    GameObject& root();
    const std::vector<GameObject*>& children() const { return children_; }
    // The live descendant at `path`: child names joined by '/' ("Panel/OkButton"); the
    // first match at each level. nullptr when absent.
    GameObject* findChild(std::string_view path) const;
    // Moves the object under `parent` (nullptr: to the scene root), keeping its local
    // transform. Refused (false) when `parent` is this object or one of its descendants,
    // or is being destroyed.
    bool setParent(GameObject* parent);

    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }

    // Constructs T from `args`, attaches it and calls its onCreate before returning.
    template <class T, class... Args>
    T& addComponent(Args&&... args) {
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T& added = *component;
        attach(std::move(component));
        return added;
    }
    // The first component of type T (or derived), not being destroyed; else nullptr.
    template <class T>
    T* getComponent() const {
        for (const auto& component : components_) {
            if (auto* match = dynamic_cast<T*>(component.get());
                match != nullptr && !component->isDestroyed()) {
                return match;
            }
        }
        return nullptr;
    }
    // getComponent on this object, then on each parent in turn.
    template <class T>
    T* getComponentInParent() const {
        for (const GameObject* object = this; object != nullptr; object = object->parent_) {
            if (T* match = object->getComponent<T>()) {
                return match;
            }
        }
        return nullptr;
    }
    // Every component of type T on this object and its descendants, depth first.
    template <class T>
    std::vector<T*> getComponentsInChildren() const {
        std::vector<T*> found;
        collect<T>(found);
        return found;
    }
    std::vector<Component*> components() const;

    // Marks this object and its children for destruction at the end of the turn.
    void destroy();
    bool isDestroyed() const { return destroyPending_; }

    std::weak_ptr<const void> lifeToken() const { return life_; }

  private:
    friend class Engine;
    friend class Transform;
    GameObject(Engine& engine, std::uint64_t id, std::string name);
    void attach(std::unique_ptr<Component> component);
    template <class T>
    void collect(std::vector<T*>& found) const {
        for (const auto& component : components_) {
            if (auto* match = dynamic_cast<T*>(component.get());
                match != nullptr && !component->isDestroyed()) {
                found.push_back(match);
            }
        }
        for (const GameObject* child : children_) {
            child->collect<T>(found);
        }
    }

    Engine* engine_;
    std::uint64_t id_;
    std::string name_;
    std::string tag_ = "Untagged";
    int layer_ = 0;
    bool active_ = true;
    bool hidden_ = false;
    bool kept_ = false;  // meaningful on roots
    bool destroyPending_ = false;
    GameObject* parent_ = nullptr;
    std::vector<GameObject*> children_;
    Transform transform_{*this};
    std::vector<std::unique_ptr<Component>> components_;
    std::shared_ptr<const int> life_ = std::make_shared<const int>(0);
};

}  // namespace platform::engine
