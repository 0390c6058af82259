/*
 * Keeps the parent and child links of scene objects consistent and answers queries by walking
 * them. Each link is stored twice, as the child's parent pointer and as an entry in the parent's
 * list, and setParent updates both. Components are owned here but registered with the engine,
 * which also carries out destroy and keepAcrossLoads. Objects and components awaiting destruction
 * can still be in the lists, so findChild and components skip them.
 */
#include "platform/engine/game_object.h"

#include <algorithm>

#include "platform/engine/engine.h"
#include "platform/log/log.h"

namespace platform::engine {

GameObject::GameObject(Engine& engine, std::uint64_t id, std::string name)
    : engine_(&engine), id_(id), name_(std::move(name)) {}

GameObject::~GameObject() = default;

void GameObject::setLayer(int layer) {
    if (layer < 0 || layer > 31) {
        log::warning("engine: layer {} of '{}' is outside 0..31; clamped", layer, name_);
    }
    layer_ = std::clamp(layer, 0, 31);
}

bool GameObject::activeInHierarchy() const {
    for (const GameObject* object = this; object != nullptr; object = object->parent_) {
        if (!object->active_) {
            return false;
        }
    }
    return true;
}

// The flag counts only on the root: one set on a child has no effect while that child has a
// parent.
bool GameObject::keptAcrossLoads() const {
    const GameObject* top = this;
    while (top->parent_ != nullptr) {
        top = top->parent_;
    }
    return top->kept_;
}

void GameObject::keepAcrossLoads() {
    engine_->keepAcrossLoads(*this);
}

GameObject& GameObject::root() {
    GameObject* top = this;
    while (top->parent_ != nullptr) {
        top = top->parent_;
    }
    return *top;
}

bool GameObject::setParent(GameObject* parent) {
    if (parent == parent_) {
        return true;
    }
    if (parent != nullptr) {
        if (parent->engine_ != engine_ || parent->destroyPending_) {
            return false;
        }
        // Meeting this object on the way up means a cycle, which would make the upward walks here
        // endless. With A over B over C, A.setParent(C) visits C, B, then A and is refused.
        for (const GameObject* above = parent; above != nullptr; above = above->parent_) {
            if (above == this) {
                return false;
            }
        }
    }
    // Every refusal comes before this point, so a false result leaves the hierarchy untouched.
    if (parent_ != nullptr) {
        std::erase(parent_->children_, this);
    }
    parent_ = parent;
    if (parent_ != nullptr) {
        parent_->children_.push_back(this);
    }
    return true;
}

GameObject* GameObject::findChild(std::string_view path) const {
    GameObject* found = nullptr;
    const std::vector<GameObject*>* level = &children_;
    // "Panel/OkButton" takes "Panel" first, then "OkButton", where no slash remains and the path
    // becomes empty. An empty path gives nullptr, and "Panel/" finds Panel. There is no
    // backtracking into a second child of the same name.
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view name = path.substr(0, slash);
        found = nullptr;
        for (GameObject* child : *level) {
            if (!child->destroyPending_ && child->name_ == name) {
                found = child;
                break;
            }
        }
        if (found == nullptr) {
            return nullptr;
        }
        level = &found->children_;
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return found;
}

std::vector<Component*> GameObject::components() const {
    std::vector<Component*> live;
    for (const auto& component : components_) {
        if (!component->isDestroyed()) {
            live.push_back(component.get());
        }
    }
    return live;
}

void GameObject::destroy() {
    engine_->destroy(*this);
}

void GameObject::attach(std::unique_ptr<Component> component) {
    // The reference is taken before the move empties the pointer. Owner and storage are set before
    // registering, so the engine receives a component that already knows its object.
    Component& added = *component;
    added.object_ = this;
    components_.push_back(std::move(component));
    engine_->registerComponent(added);
}

}  // namespace platform::engine
