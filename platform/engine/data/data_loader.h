#pragma once
// Scenes, templates and shared records read from JSON files below an asset root. The
// schema is described in README.md beside this file. Game thread.
//
// A load reads and checks the whole file first (structure, component types, field names),
// then creates every object and component, then reads every field (references resolve to
// the objects of the same file), and only then runs the components' onCreate, in file
// order. A field of the wrong kind or a reference to nothing throws DataError naming the
// file, the object and the field, and everything the load created is destroyed without
// any of its hooks having run.

#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "platform/engine/data/component_registry.h"
#include "platform/engine/data/data_error.h"

namespace platform::engine {
class Engine;
}

namespace platform::engine::data {

// The component type an object's "rect" entry configures (the UI rectangle).
inline constexpr std::string_view kUiRectType = "UiRect";

class DataLoader : public std::enable_shared_from_this<DataLoader> {
  public:
    // The registry must outlive the loader; `assetRoot` is where data paths start.
    static std::shared_ptr<DataLoader> create(const ComponentRegistry& registry,
                                              std::filesystem::path assetRoot);
    DataLoader(const DataLoader&) = delete;
    DataLoader& operator=(const DataLoader&) = delete;

    const ComponentRegistry& registry() const { return *registry_; }
    const std::filesystem::path& assetRoot() const { return root_; }

    // Builds the objects of the scene file at `path` in the engine's current scene and
    // returns its root objects. Throws DataError.
    std::vector<GameObject*> instantiateScene(Engine& engine, std::string_view path);

    // Registers every scene of the scene list at `path` with the engine's catalog; loading
    // one (Engine::loadScene) builds it from its file, and a failure is logged with the
    // DataError's message. Throws DataError for a bad list.
    void registerSceneList(Engine& engine, std::string_view path);

    // The template in the file at `path`, read and checked once. Instantiating it (through
    // Engine::instantiate) throws DataError for bad field data. Throws DataError.
    const ObjectTemplate& objectTemplate(std::string_view path);

    // The shared record of type T in the file at `path`, read once. Throws DataError.
    template <class T>
    requires Described<T> std::shared_ptr<T> record(std::string_view path) {
        return std::static_pointer_cast<T>(sharedRecord(
            path, typeid(T),
            [](const nlohmann::json& file, ReadContext& context) -> std::shared_ptr<void> {
                auto made = std::make_shared<T>();
                fieldsOf<T>().readObject(*made, file, context);
                return made;
            },
            nullptr));
    }

    // The parsed JSON of the file at `path` (cached). Throws DataError with the line and
    // column of a syntax error.
    std::shared_ptr<const nlohmann::json> parsedFile(std::string_view path);

    // Used by the load contexts.
    using RecordLoader = std::function<std::shared_ptr<void>(const nlohmann::json&, ReadContext&)>;
    std::shared_ptr<void> sharedRecord(std::string_view path, std::type_index type,
                                       const RecordLoader& load, Engine* engine);

  private:
    DataLoader(const ComponentRegistry& registry, std::filesystem::path assetRoot);

    struct SharedRecord {
        std::type_index type;
        std::shared_ptr<void> record;
    };

    const ComponentRegistry* registry_;
    std::filesystem::path root_;
    std::map<std::string, std::shared_ptr<const nlohmann::json>, std::less<>> files_;
    std::map<std::string, ObjectTemplate, std::less<>> templates_;
    std::map<std::string, SharedRecord, std::less<>> records_;
};

}  // namespace platform::engine::data
