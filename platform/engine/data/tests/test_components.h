/*
 * Supplies the component and record types that the data tests load from JSON, and registers the
 * components under the names used in the files. Each type's static describe ties JSON keys to
 * members and, for Holder, method names to functions; the readers fill in only what is listed
 * there. The hooks then record what they find, so a test can tell whether fields and references
 * were ready before onCreate ran. HookCounts and Single::instance are static state shared by all
 * tests in the process, so tests that depend on them reset them first.
 */
#pragma once
// Components and records used by the data tests: one field of every kind.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/data/component_registry.h"
#include "platform/engine/data/method_binding.h"
#include "platform/engine/engine.h"

namespace platform::engine::data::testing {

enum class Kind : int { none = 0, melee = 1, ranged = 2 };

// A plain record and not a Component, so it is not registered by name; readers reach it through
// the type of the field that holds it, inline, in a list or as a shared record.
struct Stats {
    std::string Name;
    int Hp = 0;
    float Speed = 0;
    ObjectTemplate Character;
    LayerMask EnemyLayer;

    // Each call on f returns something callable again, which is what allows the chain. The strings
    // are the keys the data must use, with the same capitals.
    static void describe(Fields<Stats>& f) {
        f("Name", &Stats::Name)("Hp", &Stats::Hp)("Speed", &Stats::Speed)(
            "Character", &Stats::Character)("EnemyLayer", &Stats::EnemyLayer);
    }
};

class Holder : public Component {
  public:
    int value = 0;
    int pokes = 0;
    int added = 0;
    Ref<Component> partner;  // set in code only

    void poke() { ++pokes; }
    void add(int amount) { added += amount; }
    // partner is left out on purpose of the listing, so data cannot set it. Methods have to be
    // listed as well before a binding or sendMethod can find them by name.
    static void describe(Fields<Holder>& f) {
        f("value", &Holder::value).method("poke", &Holder::poke).method("add", &Holder::add);
    }
};

// Counts hook calls across all instances, and what onCreate saw.
struct HookCounts {
    int created = 0;
    int destroyed = 0;
    static HookCounts& instance() {
        // Made on first use and kept for the life of the process. A test clears it by assigning
        // {}.
        static HookCounts counts;
        return counts;
    }
};

class Everything : public Component {
  public:
    bool flag = false;
    int count = 0;
    std::uint8_t small = 0;
    float speed = 0;
    double ratio = 0;
    std::string title;
    Kind kind = Kind::none;
    std::vector<int> weights;
    std::vector<std::string> names;
    std::array<std::string, 3> slots;
    std::map<std::string, int> table;
    // Starts with a value so that a test can see the reader empty it.
    std::optional<int> maybe = 7;
    Vec2 direction;
    Vec3 position;
    Colour tint;
    Colour tint2;
    Picture picture;
    AudioClip clip;
    AudioClip longClip;
    LayerMask mask;
    LayerMask rawMask;
    Ref<GameObject> target;
    Ref<Holder> holder;
    Ref<Everything> self;
    ObjectTemplate unit;
    Stats stats;
    std::shared_ptr<Stats> shared;
    std::shared_ptr<Stats> sharedAgain;
    std::vector<Stats> roster;
    MethodBinding onClick;

    // What onCreate saw.
    int countAtCreate = -1;
    bool holderAtCreate = false;

    // A member added above has to be listed here too, or data that names it is refused as an
    // unknown field. The two members that record what onCreate saw are not listed, since only the
    // hook may set them.
    static void describe(Fields<Everything>& f) {
        f("flag", &Everything::flag)("count", &Everything::count)("small", &Everything::small)(
            "speed", &Everything::speed)("ratio", &Everything::ratio)("title", &Everything::title)(
            "kind", &Everything::kind)("weights", &Everything::weights)(
            "names", &Everything::names)("slots", &Everything::slots)("table", &Everything::table)(
            "maybe", &Everything::maybe)("direction", &Everything::direction)(
            "position", &Everything::position)("tint", &Everything::tint)(
            "tint2", &Everything::tint2)("picture", &Everything::picture)(
            "clip", &Everything::clip)("longClip", &Everything::longClip)(
            "mask", &Everything::mask)("rawMask", &Everything::rawMask)(
            "target", &Everything::target)("holder", &Everything::holder)(
            "self", &Everything::self)("unit", &Everything::unit)("stats", &Everything::stats)(
            "shared", &Everything::shared)("sharedAgain", &Everything::sharedAgain)(
            "roster", &Everything::roster)("onClick", &Everything::onClick);
    }

  protected:
    // Takes a snapshot instead of checking anything itself, so a test can compare the state at
    // this moment with the final one.
    void onCreate() override {
        ++HookCounts::instance().created;
        countAtCreate = count;
        holderAtCreate = holder.get() != nullptr;
    }
    void onDestroy() override { ++HookCounts::instance().destroyed; }
};

// Two components that refer to each other.
class Left;
// Needed because Left holds a Ref<Right> before Right is defined.
class Right;
class Left : public Component {
  public:
    Ref<Right> right;
    bool sawRight = false;
    static void describe(Fields<Left>& f) { f("right", &Left::right); }

  protected:
    void onCreate() override { sawRight = right.get() != nullptr; }
};
class Right : public Component {
  public:
    Ref<Left> left;
    bool sawLeft = false;
    static void describe(Fields<Right>& f) { f("left", &Right::left); }

  protected:
    void onCreate() override { sawLeft = left.get() != nullptr; }
};

// One live instance: a copy made by a later load destroys its own object.
class Single : public Component {
  public:
    static inline Single* instance = nullptr;
    int configured = 0;
    static void describe(Fields<Single>& f) { f("configured", &Single::configured); }

  protected:
    // The first instance claims the pointer and marks its object to survive scene loads. A later
    // one destroys its whole object and returns before either step, so it never replaces the live
    // instance.
    void onCreate() override {
        if (instance != nullptr && instance != this) {
            engine().destroy(gameObject());
            return;
        }
        instance = this;
        gameObject().keepAcrossLoads();
    }
    void onDestroy() override {
        // Only the claiming instance clears the pointer. Without this test, a rejected copy being
        // destroyed would wipe out the pointer to the instance that is still alive.
        if (instance == this) {
            instance = nullptr;
        }
    }
};

// A derived type whose base lists fields.
class Base : public Component {
  public:
    int HP = 0;
    static void describe(Fields<Base>& f) { f("HP", &Base::HP); }
};
class Derived : public Base {
  public:
    float Money = 0;
    // Base fields are not inherited by themselves; the call to base adds them, and its place at
    // the front puts HP ahead of Money.
    static void describe(Fields<Derived>& f) { f.base<Base>()("Money", &Derived::Money); }
};

// Call once per registry: adding a type a second time throws std::invalid_argument. Base is left
// unregistered, so data can use its field only through Derived.
inline void registerTestTypes(ComponentRegistry& registry) {
    registry.add<Holder>("Holder");
    registry.add<Everything>("Everything");
    registry.add<Left>("Left");
    registry.add<Right>("Right");
    registry.add<Single>("Single");
    registry.add<Derived>("Derived");
}

}  // namespace platform::engine::data::testing
