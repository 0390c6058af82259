/*
 * Resolves a slash-separated path against the object tree, one name per level. The first part is
 * looked up among the roots and each later part among the children of the object just found. Both
 * public functions share this walk: one wants the object, the other the reason for a failure, so
 * the message is built just for the second.
 */
#include "platform/engine/ui/object_path.h"

#include <fmt/format.h>

#include <vector>

#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"

namespace platform::engine::ui {
namespace {

// The parts are views into the path. "A/" gives one part, but "A//B" gives three, and the empty
// middle one is looked up as a name.
std::vector<std::string_view> splitPath(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        parts.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) {
            break;
        }
        path.remove_prefix(slash + 1);
    }
    return parts;
}

GameObject* childNamed(const GameObject& parent, std::string_view name) {
    for (GameObject* child : parent.children()) {
        // Destroyed children are passed over, so a later live sibling of the same name can take
        // the path.
        if (!child->isDestroyed() && child->name() == name) {
            return child;
        }
    }
    return nullptr;
}

GameObject* rootNamed(Engine& engine, std::string_view name) {
    for (GameObject* root : engine.hierarchyRoots()) {
        if (root->name() == name) {
            return root;
        }
    }
    // Hidden roots are left out of the hierarchy listing but can still be driven.
    GameObject* any = engine.findObject(name);
    // The search by name may hit an object deeper in the tree, which cannot begin a path.
    return any != nullptr && any->parent() == nullptr ? any : nullptr;
}

// Walks `path`; `missing` receives the reason when a part is not there.
GameObject* walk(Engine& engine, std::string_view path, std::string* missing) {
    const auto parts = splitPath(path);
    if (parts.empty()) {
        if (missing != nullptr) {
            *missing = "empty path";
        }
        return nullptr;
    }
    // The parts found so far: when C is missing from "A/B/C", this holds "A/B" for the message.
    std::string walked;
    GameObject* object = nullptr;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        object = i == 0 ? rootNamed(engine, parts[i]) : childNamed(*object, parts[i]);
        if (object == nullptr) {
            if (missing != nullptr) {
                const std::string where =
                    i == 0 ? std::string("at the root") : fmt::format("under '{}'", walked);
                *missing = fmt::format("no object '{}' {} (path '{}')", parts[i], where, path);
            }
            return nullptr;
        }
        if (i > 0) {
            walked.push_back('/');
        }
        walked.append(parts[i]);
    }
    return object;
}

}  // namespace

GameObject* findObjectByPath(Engine& engine, std::string_view path) {
    return walk(engine, path, nullptr);
}

std::string missingPartOf(Engine& engine, std::string_view path) {
    std::string missing;
    walk(engine, path, &missing);
    return missing;
}

}  // namespace platform::engine::ui
