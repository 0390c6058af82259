/*
 * Checks the configured unit and branch lists and builds the lookup dictionaries from them. One
 * checker serves two callers: the data load reports its finding at the field's path, and start-up
 * throws it before either dictionary is filled. The instance is claimed on creation and released
 * on destruction, so other code can reach the catalog through the static pointer in between.
 */
#include "game/prizes/data_base.h"

#include <fmt/format.h>

#include <optional>
#include <stdexcept>

#include "game/prizes/prize_item.h"
#include "game/progression/character_item.h"
#include "platform/engine/data/fields.h"
#include "platform/engine/engine.h"
#include "platform/engine/single_instance.h"

namespace game {
namespace {

// What is wrong with the configured lists: the field path below DataBase and the
// problem, for the load's error or the start-up's.
struct CatalogProblem {
    std::string field;
    std::string problem;
};

// Returns the first problem in a fixed order: units, branch names, the number of entries, then
// each entry. The order matters, since the last loop indexes both branch lists with one counter
// and relies on their sizes being equal. Empty lists pass.
std::optional<CatalogProblem> findCatalogProblem(const DataBase& catalog) {
    std::map<std::string, std::size_t> units;
    for (std::size_t i = 0; i < catalog.characters.size(); ++i) {
        const auto& unit = catalog.characters[i];
        const std::string field = fmt::format(".characters[{}]", i);
        if (!unit) {
            return CatalogProblem{field, "no unit record"};
        }
        // A failed emplace leaves the earlier entry in place, so the iterator gives the first
        // index: for names A, B, A the error is at index 2 and points back to 0.
        if (auto [at, added] = units.emplace(unit->Name, i); !added) {
            return CatalogProblem{field, fmt::format("the unit name '{}' is listed twice (also "
                                                     "characters[{}])",
                                                     unit->Name, at->second)};
        }
    }
    std::map<std::string, std::size_t> branches;
    for (std::size_t i = 0; i < catalog.分店店名.size(); ++i) {
        const std::string& name = catalog.分店店名[i];
        if (auto [at, added] = branches.emplace(name, i); !added) {
            return CatalogProblem{
                fmt::format(".分店店名[{}]", i),
                fmt::format("the branch name '{}' is listed twice (also 分店店名[{}])", name,
                            at->second)};
        }
    }
    // Must come before the loop below, which would otherwise read past the end of 分店店名 when there
    // are more entries than names.
    if (catalog.分店獎品.size() != catalog.分店店名.size()) {
        return CatalogProblem{".分店獎品",
                              fmt::format("{} branch entries for the {} branch names of 分店店名",
                                          catalog.分店獎品.size(), catalog.分店店名.size())};
    }
    for (std::size_t i = 0; i < catalog.分店獎品.size(); ++i) {
        const auto& entry = catalog.分店獎品[i];
        const std::string field = fmt::format(".分店獎品[{}]", i);
        if (!entry) {
            return CatalogProblem{field, "no branch entry"};
        }
        if (entry->storeName != catalog.分店店名[i]) {
            return CatalogProblem{field, fmt::format("the entry of store '{}' stands at the index "
                                                     "of the branch '{}'",
                                                     entry->storeName, catalog.分店店名[i])};
        }
    }
    return std::nullopt;
}

}  // namespace

// Only configured fields are listed. The prize libraries, store names, vendors and dictionaries
// are filled at run time, so scene data cannot set them.
void DataBase::describe(data::Fields<DataBase>& f) {
    f("prizeItemPerfab", &DataBase::prizeItemPerfab)("characters", &DataBase::characters)(
        "Enemy", &DataBase::Enemy)("EnemyHouseImage", &DataBase::EnemyHouseImage)(
        "timeBackGrounds", &DataBase::timeBackGrounds)("吉祥物", &DataBase::吉祥物)(
        "分店店名", &DataBase::分店店名)("分店獎品", &DataBase::分店獎品);
}

void DataBase::validateFields(data::ReadContext& context) {
    if (auto problem = findCatalogProblem(*this)) {
        // The scope adds the problem's path to the context, so the failure is reported at the
        // entry, such as DataBase.characters[2], and not at the whole component.
        data::FieldScope scope(context, problem->field);
        context.fail(problem->problem);
    }
}

void DataBase::onCreate() {
    platform::engine::claimSingleInstance(instance, *this);
}

void DataBase::onStart() {
    gameObject().keepAcrossLoads();
    // A catalog made in code has not been checked by a load.
    if (auto problem = findCatalogProblem(*this)) {
        // The field starts with its own dot, so the text reads "DataBase.characters[1]: ...".
        throw std::invalid_argument("DataBase" + problem->field + ": " + problem->problem);
    }
    // The check above has ruled out null units and repeated names, so the dereference holds and no
    // emplace drops an entry. The dictionary shares the records with the list.
    for (const auto& unit : characters) {
        角色字典.emplace(unit->Name, unit);
    }
    for (const std::string& name : 分店店名) {
        分店店名字典.emplace(name, name);
    }
}

void DataBase::onDestroy() {
    platform::engine::releaseSingleInstance(instance, *this);
}

}  // namespace game
