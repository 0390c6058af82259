/*
 * Turns JSON files into game objects, templates, scene registrations and shared records. A scene
 * or template is checked as a whole, then its objects are created with their components queued,
 * then the fields are read, and last the waiting onCreate hooks run. Reading fields after the tree
 * exists lets a field refer to an object that comes later in the file. An exception while creating
 * or reading destroys the roots and is rethrown. The queue points into the parsed JSON, so the
 * document must stay alive until finish has run.
 */
#include "platform/engine/data/data_loader.h"

// How this file is organised: paths and file reading; the load context (Build), which
// checks an object tree, creates it, reads its fields and finishes it; the loader's scene,
// template, scene-list and record entry points.

#include <fmt/format.h>

#include <exception>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "platform/engine/engine.h"
#include "platform/log/log.h"

namespace platform::engine::data {
namespace {

using nlohmann::json;

// checkObject rejects a key outside this set, so a property newly read in configure must be listed
// here as well.
const std::set<std::string, std::less<>> kObjectKeys = {
    "name", "id",   "active",    "hidden",     "keepAcrossLoads", "layer",
    "tag",  "rect", "transform", "components", "children"};

// Normalises the text of the path before judging it: "a/../b.json" becomes "b.json" and is
// accepted, while "a/../../b.json" becomes "../b.json" and is refused, as are empty and absolute
// paths.
std::filesystem::path resolve(const std::filesystem::path& root, std::string_view path) {
    const std::filesystem::path relative = std::filesystem::path(path).lexically_normal();
    if (path.empty() || relative.is_absolute() ||
        (relative.begin() != relative.end() && *relative.begin() == "..")) {
        throw DataError(std::string(path), "", "", "path leaves the asset root");
    }
    return root / relative;
}

std::string lineAndColumn(const std::string& text, std::size_t byte) {
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i + 1 < byte && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return fmt::format("line {}, column {}", line, column);
}

// One load: a scene file, a template instantiation, or a shared record file.
class Build final : public ReadContext {
  public:
    Build(DataLoader& loader, Engine* engine, std::string file)
        : loader_(loader), engine_(engine), file_(std::move(file)) {}

    // ---- ReadContext ----
    Engine& engine() override {
        // Template and scene-list checks run with a null engine; a step that asks for one then
        // ends in a data error instead of a null dereference.
        if (engine_ == nullptr) {
            fail("no engine for this load");
        }
        return *engine_;
    }
    const ComponentRegistry& registry() const override { return loader_.registry(); }
    void raise(const std::string& problem) const override {
        // The error takes its place from objectPath_ and the open field scopes, so both must be
        // set before a step that can fail.
        throw DataError(file_, objectPath_, fieldPath(), problem);
    }
    GameObject& object(std::string_view key) override {
        // Ids are tried before paths, so an object with the id "Menu" hides a root whose path is
        // "Menu". Both maps fill while objects are created, which is why references are resolved
        // in readFields and not during the check.
        if (auto it = byId_.find(key); it != byId_.end()) {
            return *it->second;
        }
        if (auto it = byPath_.find(key); it != byPath_.end()) {
            return *it->second;
        }
        fail(fmt::format("no object '{}' in this file", key));
    }
    Component& componentNamed(GameObject& target, std::string_view typeName) override {
        const ComponentType* type = registry().find(typeName);
        if (type == nullptr) {
            fail(fmt::format("unknown component type '{}'", typeName));
        }
        // Takes the first component in the object's own order that is of the type or derived from
        // it.
        for (Component* component : target.components()) {
            if (type->isInstance(*component)) {
                return *component;
            }
        }
        fail(fmt::format("object '{}' has no {} component", target.name(), typeName));
    }
    std::string typeName(std::type_index type) const override { return registry().nameOf(type); }
    const ObjectTemplate& objectTemplate(std::string_view path) override {
        return loader_.objectTemplate(path);
    }
    std::shared_ptr<void> sharedRecord(std::string_view path, std::type_index type,
                                       const DataLoader::RecordLoader& load) override {
        return loader_.sharedRecord(path, type, load, engine_);
    }

    // ---- checking (before anything is created) ----
    void checkObject(const json& data, const std::string& path, bool isRoot) {
        // Set before the first test so that a failure below names this object.
        objectPath_ = path;
        if (!data.is_object()) {
            fail("an object description must be a JSON object, got " + jsonKind(data));
        }
        for (const auto& [key, value] : data.items()) {
            if (!kObjectKeys.contains(key)) {
                FieldScope scope(*this, key);
                fail("no such object property");
            }
        }
        checkFlag(data, "active");
        checkFlag(data, "hidden");
        checkFlag(data, "keepAcrossLoads");
        if (data.contains("keepAcrossLoads") && !isRoot) {
            FieldScope scope(*this, "keepAcrossLoads");
            fail("only root objects can be kept across loads");
        }
        if (auto id = data.find("id"); id != data.end()) {
            FieldScope scope(*this, "id");
            if (!id->is_string() || id->get<std::string>().empty()) {
                fail("expected a non-empty text, got " + jsonKind(*id));
            }
            // ids_ lives as long as the load, so an id must be unique over all roots of a scene
            // and not just within one tree.
            if (!ids_.insert(id->get<std::string>()).second) {
                fail("id '" + id->get<std::string>() + "' is used twice in this file");
            }
        }
        if (auto tag = data.find("tag"); tag != data.end() && !tag->is_string()) {
            FieldScope scope(*this, "tag");
            fail("expected a text, got " + jsonKind(*tag));
        }
        if (data.contains("layer")) {
            // The result is dropped; the call is made for its failures, as with readPlacement
            // below. configure repeats both and uses the values.
            layerOf(data["layer"]);
        }
        if (auto transform = data.find("transform"); transform != data.end()) {
            readPlacement(*transform);
        }
        if (auto rect = data.find("rect"); rect != data.end()) {
            // A rect is checked like the fields of an ordinary component, which also proves that
            // its type is registered. configure dereferences that lookup without testing it.
            checkFields(std::string(kUiRectType), *rect);
        }
        if (auto components = data.find("components"); components != data.end()) {
            FieldScope scope(*this, "components");
            if (!components->is_array()) {
                fail("expected a list, got " + jsonKind(*components));
            }
            for (std::size_t i = 0; i < components->size(); ++i) {
                FieldScope index(*this, indexPiece(i));
                checkComponent((*components)[i]);
            }
        }
        if (auto children = data.find("children"); children != data.end()) {
            if (!children->is_array()) {
                FieldScope scope(*this, "children");
                fail("expected a list, got " + jsonKind(*children));
            }
            for (const json& child : *children) {
                // Paths join names with slashes: a child "Panel" of "Root" is "Root/Panel".
                // createObject gets paths built the same way, so errors from both phases name an
                // object alike.
                checkObject(child, path + "/" + nameOf(child), false);
                objectPath_ = path;
            }
        }
    }

    // ---- creating ----
    // A new object (root when `parent` is null) and its subtree, components waiting.
    GameObject& createObject(const json& data, GameObject* parent, const std::string& path) {
        GameObject& object = engine().createObject(nameOf(data), parent);
        if (parent == nullptr) {
            // Recorded before configure, so that rollback can still destroy the object when
            // configure throws. Children are not recorded because they go with their root.
            roots_.push_back(&object);
        }
        configure(data, object, path, false);
        return object;
    }
    // The data of a template's root onto the object the engine made for it.
    void configureRoot(const json& data, GameObject& root) {
        // The engine made this object, but it is recorded all the same: a failed instantiation
        // destroys it too.
        roots_.push_back(&root);
        configure(data, root, nameOf(data), true);
    }

    // Must run after the whole tree is created, since a field may name an object or component that
    // comes later in the file. Entries are read in creation order, and errors carry the object's
    // path and the component type.
    void readFields() {
        for (Pending& pending : pending_) {
            objectPath_ = pending.path;
            FieldScope scope(*this, pending.type->name());
            pending.type->readFields(*pending.component, *pending.fields, *this);
        }
        objectPath_.clear();
    }

    void finish() {
        // The disabled state is applied to the whole load before the first hook, so an onCreate
        // that looks at another component of this load sees the state its data gave it.
        for (Pending& pending : pending_) {
            if (!pending.enabled) {
                pending.component->setEnabled(false);
            }
        }
        // Hooks run in creation order, a parent's components before those of its children. A
        // std::exception from one is logged and the rest still run; the load is not undone,
        // because other hooks may already have acted on its objects.
        for (Pending& pending : pending_) {
            try {
                pending.type->finishCreate(*pending.component);
            } catch (const std::exception& e) {
                log::error("engine: onCreate of a component of '{}' failed: {}", pending.path,
                           e.what());
            }
        }
        pending_.clear();
    }

    // Destroys everything this load created; none of its hooks has run.
    void rollback() {
        for (GameObject* root : roots_) {
            root->engine().destroy(*root);
        }
        roots_.clear();
        pending_.clear();
    }

    const std::vector<GameObject*>& roots() const { return roots_; }

  private:
    // A component waiting for its fields and its onCreate. `fields` points into the parsed
    // document, or at the static empty object in configure, and owns nothing.
    struct Pending {
        Component* component;
        const ComponentType* type;
        const json* fields;
        std::string path;
        bool enabled;
    };

    // Gives "?" for a missing or non-text name, so that a path can be built even for a malformed
    // object and the check can report it.
    static std::string nameOf(const json& data) {
        if (data.is_object()) {
            if (auto name = data.find("name"); name != data.end() && name->is_string()) {
                return name->get<std::string>();
            }
        }
        return "?";
    }

    void checkFlag(const json& data, const char* key) {
        // A missing flag passes, and configure supplies its default. A flag of another type must
        // fail here, because json's value() would later throw an error without file or object.
        if (auto flag = data.find(key); flag != data.end() && !flag->is_boolean()) {
            FieldScope scope(*this, key);
            fail("expected true or false, got " + jsonKind(*flag));
        }
    }

    // Accepts a layer's name, looked up in the layer table, or its number. The range test covers
    // numbers only: 0 and 31 pass, -1 fails.
    int layerOf(const json& value) {
        FieldScope scope(*this, "layer");
        if (value.is_string()) {
            auto layer = layers().find(value.get<std::string>());
            if (!layer) {
                fail("unknown layer '" + value.get<std::string>() + "'");
            }
            return *layer;
        }
        int layer = 0;
        readValue(value, layer, *this);
        if (layer < 0 || layer >= LayerTable::kCount) {
            fail("a layer is numbered 0..31");
        }
        return layer;
    }

    // A property missing from "transform" keeps the default given here, so an object with only a
    // rotation gets scale 1, 1, 1. Without any "transform" the object's own values are left alone.
    struct Placement {
        Vec3 position;
        float rotation = 0;
        Vec3 scale{1, 1, 1};
    };
    Placement readPlacement(const json& value) {
        FieldScope scope(*this, "transform");
        if (!value.is_object()) {
            fail("expected an object, got " + jsonKind(value));
        }
        Placement placement;
        for (const auto& [key, entry] : value.items()) {
            FieldScope piece(*this, "." + key);
            if (key == "position") {
                readValue(entry, placement.position, *this);
            } else if (key == "rotation") {
                readValue(entry, placement.rotation, *this);
            } else if (key == "scale") {
                readValue(entry, placement.scale, *this);
                // With two entries the z scale becomes 1, whatever readValue left in it; with
                // three the given z stands.
                if (entry.size() == 2) {
                    placement.scale.z = 1;
                }
            } else {
                fail("no such transform property");
            }
        }
        return placement;
    }

    // Checks the type and the names of the fields, not their values. A value of the wrong kind
    // therefore shows up in readFields, when objects already exist and the load has to be rolled
    // back.
    void checkFields(const std::string& typeName, const json& fields) {
        const ComponentType* type = registry().find(typeName);
        if (type == nullptr) {
            fail(fmt::format("unknown component type '{}'", typeName));
        }
        FieldScope scope(*this, typeName);
        if (!fields.is_object()) {
            fail("expected an object of fields, got " + jsonKind(fields));
        }
        for (const auto& [name, value] : fields.items()) {
            if (!type->hasField(name)) {
                FieldScope field(*this, "." + name);
                fail("no such field");
            }
        }
    }

    void checkComponent(const json& data) {
        if (!data.is_object() || !data.contains("type") || !data["type"].is_string()) {
            fail("a component is an object with a \"type\" name");
        }
        for (const auto& [key, value] : data.items()) {
            if (key != "type" && key != "fields" && key != "enabled") {
                FieldScope scope(*this, "." + key);
                fail("no such component property");
            }
        }
        checkFlag(data, "enabled");
        // Missing "fields" count as an empty object and pass, while an explicit null is not an
        // object and fails.
        checkFields(data["type"].get<std::string>(), data.value("fields", json::object()));
    }

    // Relies on checkObject having passed for the same data, so lookups and conversions here go
    // untested. Components are queued before the children are created, which sets the parent-first
    // order of readFields and finish.
    void configure(const json& data, GameObject& object, const std::string& path, bool isRoot) {
        objectPath_ = path;
        index(data, object, path);
        object.setTag(data.value("tag", std::string("Untagged")));
        if (data.contains("layer")) {
            object.setLayer(layerOf(data["layer"]));
        }
        object.setActive(data.value("active", true));
        object.setHiddenFromHierarchy(data.value("hidden", false));
        if (data.value("keepAcrossLoads", false)) {
            object.keepAcrossLoads();
        }
        if (auto transform = data.find("transform"); transform != data.end()) {
            const Placement placement = readPlacement(*transform);
            // A template's root stands where the engine placed it.
            if (!(isRoot && templateRoot_)) {
                // Rotation and scale below still apply to a template's root; only its position is
                // kept.
                object.transform().localPosition = placement.position;
            }
            object.transform().localRotationDegrees = placement.rotation;
            object.transform().localScale = placement.scale;
        }
        // Static because the queue keeps its address until finish; a local or temporary object
        // would be gone by the time the fields are read.
        static const json kNoFields = json::object();
        if (auto rect = data.find("rect"); rect != data.end()) {
            addComponent(object, *registry().find(kUiRectType), *rect, path, true);
        }
        if (auto components = data.find("components"); components != data.end()) {
            for (const json& component : *components) {
                // Not null here: checkComponent has already found this name in the same registry.
                const ComponentType* type = registry().find(component["type"].get<std::string>());
                auto fields = component.find("fields");
                // Both branches are existing const json objects, so the result is a reference and
                // not a copy whose address would dangle in the queue.
                addComponent(object, *type, fields == component.end() ? kNoFields : *fields, path,
                             component.value("enabled", true));
            }
        }
        if (auto children = data.find("children"); children != data.end()) {
            for (const json& child : *children) {
                createObject(child, &object, path + "/" + nameOf(child));
            }
        }
    }

    // Two children "Slot" of "Root" share the path "Root/Slot"; the second can then be referred to
    // only by an id.
    void index(const json& data, GameObject& object, const std::string& path) {
        if (auto id = data.find("id"); id != data.end()) {
            byId_.emplace(id->get<std::string>(), &object);
        }
        byPath_.emplace(path, &object);  // the first of equal paths wins
    }

    void addComponent(GameObject& object, const ComponentType& type, const json& fields,
                      const std::string& path, bool enabled) {
        Component& component = type.addDeferred(object);
        pending_.push_back(Pending{&component, &type, &fields, path, enabled});
    }

  public:
    // Set before configureRoot by the template's function. Scene loads leave it false, so their
    // roots take the position in the data.
    bool templateRoot_ = false;

  private:
    DataLoader& loader_;
    Engine* engine_;
    std::string file_;
    std::string objectPath_;
    // Filled by the check, whereas byId_ and byPath_ are filled during creation.
    std::set<std::string, std::less<>> ids_;
    std::map<std::string, GameObject*, std::less<>> byId_;
    std::map<std::string, GameObject*, std::less<>> byPath_;
    std::vector<GameObject*> roots_;
    std::vector<Pending> pending_;
};

}  // namespace

std::shared_ptr<DataLoader> DataLoader::create(const ComponentRegistry& registry,
                                               std::filesystem::path assetRoot) {
    // The loader must be owned by a shared_ptr: templates take a weak pointer to it and scene
    // entries a shared one, and shared_from_this throws without such an owner.
    return std::shared_ptr<DataLoader>(new DataLoader(registry, std::move(assetRoot)));
}

// Keeps the registry by address, so the registry must outlive the loader.
DataLoader::DataLoader(const ComponentRegistry& registry, std::filesystem::path assetRoot)
    : registry_(&registry), root_(std::move(assetRoot)) {}

std::shared_ptr<const json> DataLoader::parsedFile(std::string_view path) {
    // The cache key is the path as written, so "a.json" and "./a.json" are parsed separately. A
    // failed open or parse stores nothing, and the next call tries again.
    if (auto it = files_.find(path); it != files_.end()) {
        return it->second;
    }
    const std::filesystem::path full = resolve(root_, path);
    std::ifstream in(full, std::ios::binary);
    if (!in) {
        throw DataError(std::string(path), "", "", "cannot open " + full.string());
    }
    std::ostringstream text;
    text << in.rdbuf();
    const std::string content = text.str();
    std::shared_ptr<const json> parsed;
    try {
        parsed = std::make_shared<const json>(json::parse(content));
    } catch (const json::parse_error& e) {
        throw DataError(std::string(path), "", "",
                        fmt::format("JSON syntax error at {}", lineAndColumn(content, e.byte)));
    }
    files_.emplace(std::string(path), parsed);
    return parsed;
}

std::vector<GameObject*> DataLoader::instantiateScene(Engine& engine, std::string_view path) {
    // Scene files are read afresh each time, so edited data shows at the next load.
    files_.erase(std::string(path));
    const std::shared_ptr<const json> file = parsedFile(path);
    // Removes the entry parsedFile has just made. The local `file` keeps the document alive for
    // the pointers the build holds into it.
    files_.erase(std::string(path));
    Build build(*this, &engine, std::string(path));
    const json* objects = nullptr;
    if (file->is_object() && file->contains("objects") && (*file)["objects"].is_array()) {
        objects = &(*file)["objects"];
    } else {
        build.fail("a scene file is an object with a list \"objects\"");
    }
    for (const auto& [key, value] : file->items()) {
        if (key != "objects") {
            build.fail("a scene file has no '" + key + "'");
        }
    }
    // All roots are checked before the first is created, so a mistake in the last one leaves the
    // engine untouched.
    for (const json& object : *objects) {
        const std::string name =
            object.is_object() ? object.value("name", std::string("?")) : std::string("?");
        build.checkObject(object, name, true);
    }
    try {
        for (const json& object : *objects) {
            build.createObject(object, nullptr, object["name"].get<std::string>());
        }
        // Waits until all roots exist, so fields can refer from one root to another.
        build.readFields();
    } catch (...) {
        build.rollback();
        throw;
    }
    // Outside the try block because rollback is meant for objects whose hooks have not run.
    build.finish();
    return build.roots();
}

// Checks a template once, on first use, and caches it by path. The stored function then builds
// each instance from the same parsed document without checking it again.
const ObjectTemplate& DataLoader::objectTemplate(std::string_view path) {
    if (auto it = templates_.find(path); it != templates_.end()) {
        return it->second;
    }
    const std::shared_ptr<const json> file = parsedFile(path);
    Build check(*this, nullptr, std::string(path));
    if (!file->is_object() || !file->contains("name") || !(*file)["name"].is_string()) {
        check.fail("a template file is one object description with a \"name\"");
    }
    check.checkObject(*file, (*file)["name"].get<std::string>(), true);
    std::string file_name(path);
    // The loader stores this template, so a shared pointer to itself in the capture would be a
    // cycle and keep it alive for good. The document and the file name are captured by value
    // because they are needed after this call returns.
    ObjectTemplate made((*file)["name"].get<std::string>(), [weak = weak_from_this(), file,
                                                             file_name](GameObject& root) {
        // The locked pointer also keeps the loader alive until this instance is finished.
        auto self = weak.lock();
        if (!self) {
            throw DataError(file_name, root.name(), "", "the data loader is gone");
        }
        Build build(*self, &root.engine(), file_name);
        build.templateRoot_ = true;
        try {
            build.configureRoot(*file, root);
            build.readFields();
        } catch (...) {
            build.rollback();
            throw;
        }
        build.finish();
    });
    return templates_.emplace(std::string(path), std::move(made)).first->second;
}

// Collects and checks the whole list before touching the engine, so a bad entry leaves no scene
// registered. The scene files are not opened here; a missing one is reported when its scene is
// loaded.
void DataLoader::registerSceneList(Engine& engine, std::string_view path) {
    const std::shared_ptr<const json> file = parsedFile(path);
    Build check(*this, nullptr, std::string(path));
    if (!file->is_object() || !file->contains("scenes") || !(*file)["scenes"].is_array()) {
        check.fail("a scene list is an object with a list \"scenes\"");
    }
    struct Entry {
        int number;
        std::string name;
        std::string file;
    };
    std::vector<Entry> entries;
    std::set<int> numbers;
    std::set<std::string> names;
    const json& scenes = (*file)["scenes"];
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        FieldScope scope(check, indexPiece("scenes", i));
        const json& scene = scenes[i];
        if (!scene.is_object()) {
            check.fail("expected {\"number\": n, \"name\": text, \"file\": path}");
        }
        Entry entry{};
        for (const auto& [key, value] : scene.items()) {
            FieldScope piece(check, "." + key);
            if (key == "number") {
                readValue(value, entry.number, check);
            } else if (key == "name") {
                readValue(value, entry.name, check);
            } else if (key == "file") {
                readValue(value, entry.file, check);
            } else {
                check.fail("no such scene property");
            }
        }
        // The keys are tested as well as the value, since a missing number would leave
        // entry.number at 0, which is a valid build number.
        if (!scene.contains("number") || !scene.contains("file") || entry.number < 0) {
            check.fail("a scene needs a build number (0 or more) and a file");
        }
        if (!numbers.insert(entry.number).second) {
            check.fail(fmt::format("build number {} is used twice", entry.number));
        }
        // The name falls back to the file name without its extension, "levels/cave.json" giving
        // "cave". This comes before the uniqueness test, so unnamed "a/cave.json" and
        // "b/cave.json" collide and the second fails.
        if (entry.name.empty()) {
            entry.name = std::filesystem::path(entry.file).stem().string();
        }
        if (!names.insert(entry.name).second) {
            check.fail("scene name '" + entry.name + "' is used twice");
        }
        entries.push_back(std::move(entry));
    }
    for (Entry& entry : entries) {
        engine.scenes().add(entry.number, entry.name,
                            [self = shared_from_this(), sceneFile = entry.file](Engine& target) {
                                self->instantiateScene(target, sceneFile);
                            });
    }
}

// Loads a record once per path and hands the same object to later callers, who must ask for the
// same type.
std::shared_ptr<void> DataLoader::sharedRecord(std::string_view path, std::type_index type,
                                               const RecordLoader& load, Engine* engine) {
    if (auto it = records_.find(path); it != records_.end()) {
        if (it->second.type != type) {
            throw DataError(std::string(path), "", "",
                            "the record is read as " + registry_->nameOf(it->second.type) +
                                " elsewhere, not as " + registry_->nameOf(type));
        }
        // An entry without a record is still being loaded. If a.json needs b.json and b.json needs
        // a.json, the second request for a.json lands here instead of recursing without end.
        if (!it->second.record) {
            throw DataError(std::string(path), "", "", "the record refers to itself");
        }
        return it->second.record;
    }
    const std::shared_ptr<const json> file = parsedFile(path);
    // Entered before load runs so that nested requests can see it, and after parsing so that an
    // unreadable file leaves no entry.
    auto placeholder = records_.emplace(std::string(path), SharedRecord{type, nullptr}).first;
    try {
        Build build(*this, engine, std::string(path));
        placeholder->second.record = load(*file, build);
    } catch (...) {
        // Without this the empty entry would stay, and a later request would be told that the
        // record refers to itself.
        records_.erase(std::string(path));
        throw;
    }
    return records_.find(path)->second.record;
}

}  // namespace platform::engine::data
