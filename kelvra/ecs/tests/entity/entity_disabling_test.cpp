/*
 * Checks the filters that hide entities carrying certain marker components from queries that do
 * not mention them. modify_access takes a query's access and adds each disabling id to the without
 * set of every alternative, skipping ids the query already refers to. The remaining tests cover an
 * access that matches nothing, duplicate ids and the is_dense answer, which depends on how the
 * disabling components are stored.
 */
#include "kelvra_ecs/entity/entity_disabling.hpp"

#include "kelvra_ecs/world/world.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kelvra_ecs {
namespace entity_disabling_test {

using ::testing::ElementsAre;

// Arbitrary ids that no world has registered; modify_access is tested on ids alone.
constexpr ComponentId READ{3};
constexpr ComponentId HIDDEN{10};
constexpr ComponentId SECRET{11};

DefaultQueryFilters hidden_and_secret() {
  DefaultQueryFilters filters = DefaultQueryFilters::empty();
  filters.add_disabling_component(HIDDEN);
  filters.add_disabling_component(SECRET);
  return filters;
}

// Gives one list per alternative and keeps empty ones, so a position in the result matches the
// alternative it came from.
std::vector<std::vector<std::size_t>> withouts(const FilteredAccess& access) {
  std::vector<std::vector<std::size_t>> out;
  for (const AccessFilters& filters : access.filter_sets()) {
    std::vector<std::size_t>& ids = out.emplace_back();
    filters.without.for_each_one([&](std::size_t id) { ids.push_back(id); });
  }
  return out;
}

struct ModifyCase {
  const char* name;
  std::function<void(FilteredAccess&)> build;
  std::vector<std::vector<std::size_t>> expected_withouts;
};

// A presence test or a with filter on HIDDEN (10) leaves only 11 excluded. The without filter
// already holds 11, so just 10 is added. Mentioning HIDDEN in one alternative lifts its exclusion
// from both, hence 11 twice.
TEST(EcsDefaultQueryFilters, ModifyAccessExcludesOnlyTheComponentsAQueryDoesNotMention) {
  const std::vector<ModifyCase> cases = {
      {"plain read", [](FilteredAccess&) {}, {{10, 11}}},
      {"presence test", [](FilteredAccess& a) { a.access_mut().add_archetypal(HIDDEN); }, {{11}}},
      {"with filter", [](FilteredAccess& a) { a.and_with(HIDDEN); }, {{11}}},
      {"without filter", [](FilteredAccess& a) { a.and_without(SECRET); }, {{10, 11}}},
      {"mentioned in one alternative",
       [](FilteredAccess& a) {
         FilteredAccess other;
         other.and_with(HIDDEN);
         a.append_or(other);
       },
       {{11}, {11}}},
  };
  const DefaultQueryFilters filters = hidden_and_secret();
  for (const ModifyCase& c : cases) {
    SCOPED_TRACE(c.name);
    FilteredAccess access;
    access.add_component_read(READ);
    c.build(access);
    const FilteredAccess before = access;
    filters.modify_access(access);
    EXPECT_EQ(withouts(access), c.expected_withouts);
    // Nothing but the without sets changes.
    EXPECT_EQ(access.access(), before.access());
    EXPECT_EQ(access.required(), before.required());
    for (std::size_t i = 0; i < access.filter_sets().size(); ++i) {
      EXPECT_EQ(access.filter_sets()[i].with, before.filter_sets()[i].with);
    }
  }
}

TEST(EcsDefaultQueryFilters, AccessMatchingNothingIsLeftAlone) {
  FilteredAccess access;
  access.add_component_read(READ);
  // With no alternatives left the access matches nothing, and adding exclusions must not bring one
  // into being.
  access.filter_sets_mut().clear();
  const FilteredAccess before = access;
  hidden_and_secret().modify_access(access);
  EXPECT_EQ(access, before);
  EXPECT_TRUE(access.filter_sets().empty());
}

struct Hideout {
  static constexpr StorageType STORAGE_TYPE = StorageType::SparseSet;
};
struct Screen {};

TEST(EcsDefaultQueryFilters, AddingKeepsEachIdOnceAndSparseOrUnknownIdsAreNotDense) {
  World world;
  DefaultQueryFilters filters = DefaultQueryFilters::from_world(world);
  const ComponentId disabled = *world.component_id<Disabled>();
  // Disabled is already among the filters taken from the world, so adding it again must leave the
  // list at two ids.
  filters.add_disabling_component(disabled);
  EXPECT_THAT(filters.disabling_ids(), ElementsAre(disabled, *world.component_id<Internal>()));
  EXPECT_TRUE(filters.is_dense(world.components()));
  EXPECT_TRUE(DefaultQueryFilters::empty().is_dense(world.components()));

  DefaultQueryFilters with_table = filters;
  with_table.add_disabling_component(world.register_component<Screen>());
  EXPECT_TRUE(with_table.is_dense(world.components()));

  DefaultQueryFilters with_sparse = filters;
  // A single sparse set component among the filters is enough to lose density.
  with_sparse.add_disabling_component(world.register_component<Hideout>());
  EXPECT_FALSE(with_sparse.is_dense(world.components()));

  DefaultQueryFilters with_unknown = filters;
  // No component has this id, so its storage cannot be looked up and the filters are not reported
  // as dense.
  with_unknown.add_disabling_component(ComponentId{500});
  EXPECT_FALSE(with_unknown.is_dense(world.components()));
}

}  // namespace entity_disabling_test
}  // namespace kelvra_ecs
