#pragma once
// Objects named by path, the way tests and scripts point at them: a root object's name,
// then children by name ("Canvas/LoginPanel/LoginButton"). Inactive and hidden objects
// are found too; among siblings of one name the first owns the path. Game thread.

#include <string>
#include <string_view>

namespace platform::engine {
class Engine;
class GameObject;
}  // namespace platform::engine

namespace platform::engine::ui {

// The live object at `path`, or nullptr.
GameObject* findObjectByPath(Engine& engine, std::string_view path);

// Why `path` names no object: "no object 'Ok' under 'Canvas/Panel' (path
// 'Canvas/Panel/Ok')"; empty when it names one.
std::string missingPartOf(Engine& engine, std::string_view path);

}  // namespace platform::engine::ui
