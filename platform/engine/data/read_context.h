#pragma once
// What a field reader may ask of the load in progress: where it is (for error messages),
// the objects and components of the file, templates and shared records by path, the
// engine and the registry. One context serves one load on the game thread; readers must
// not keep it past the call.

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace platform::engine {
class Component;
class Engine;
class GameObject;
class ObjectTemplate;
}  // namespace platform::engine

namespace platform::engine::data {

class ComponentRegistry;
class LayerTable;

class ReadContext {
  public:
    virtual ~ReadContext() = default;

    virtual Engine& engine() = 0;
    virtual const ComponentRegistry& registry() const = 0;
    const LayerTable& layers() const;

    // Throws DataError naming the file, the current object and the current field path.
    [[noreturn]] void fail(const std::string& problem) const;

    // The object of this file with `key` (its "id", else its path of names from the
    // file's root, "Canvas/Panel/Button"); fails the load when there is none.
    virtual GameObject& object(std::string_view key) = 0;
    // The component on `object` whose registered type is `typeName`; fails when none.
    virtual Component& componentNamed(GameObject& object, std::string_view typeName) = 0;
    // The registered name of a component or record type, for messages.
    virtual std::string typeName(std::type_index type) const = 0;
    // The template in the file at `path` (below the asset root), loaded once per loader.
    virtual const ObjectTemplate& objectTemplate(std::string_view path) = 0;
    // The shared record at `path` (below the asset root): made and read once by `load`,
    // then handed to every reader that names the same path.
    virtual std::shared_ptr<void> sharedRecord(
        std::string_view path, std::type_index type,
        const std::function<std::shared_ptr<void>(const nlohmann::json&, ReadContext&)>& load) = 0;

    // The field path used in messages: "Type.field", "[2]", ".inner" pieces.
    void pushField(std::string piece) { fieldPath_.push_back(std::move(piece)); }
    void popField() { fieldPath_.pop_back(); }
    std::string fieldPath() const;

  protected:
    // Throws the DataError of `problem` (never returns normally).
    virtual void raise(const std::string& problem) const = 0;

  private:
    std::vector<std::string> fieldPath_;
};

// Pushes one piece of the field path for the lifetime of the scope.
class FieldScope {
  public:
    FieldScope(ReadContext& context, std::string piece) : context_(context) {
        context_.pushField(std::move(piece));
    }
    ~FieldScope() { context_.popField(); }
    FieldScope(const FieldScope&) = delete;
    FieldScope& operator=(const FieldScope&) = delete;

  private:
    ReadContext& context_;
};

// Field path pieces for list entries: "[3]", or "name[3]".
std::string indexPiece(std::size_t index);
std::string indexPiece(std::string_view name, std::size_t index);

// A JSON value's kind as a word for messages ("a number", "a text", ...).
std::string jsonKind(const nlohmann::json& value);

}  // namespace platform::engine::data
