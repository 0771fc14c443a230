/*
 * Runs one collection interface over a vector and a hash set of entities and checks that each
 * keeps its own behaviour. The vector accepts repeats and holds insertion order, while the set
 * refuses an entity it already has. Both tests change the container through the static functions
 * and then inspect the container itself.
 */
#include "kelvra_ecs/hierarchy/relationship_source_collection.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace kelvra_ecs {
namespace relationship_source_collection_test {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

static_assert(EntitySourceCollection<std::vector<Entity>>);
static_assert(EntitySourceCollection<EntityHashSet>);

Entity id(std::uint32_t index) { return Entity::from_index(index); }

TEST(EcsRelationshipSourceCollection, ListKeepsOrderAndDuplicates) {
  using List = RelationshipSourceCollection<std::vector<Entity>>;
  std::vector<Entity> list = List::with_capacity(8);
  EXPECT_TRUE(list.empty());
  EXPECT_GE(list.capacity(), 8u);

  for (std::uint32_t i : {1u, 2u, 3u, 2u, 4u}) EXPECT_TRUE(List::add(list, id(i)));
  EXPECT_EQ(List::len(list), 5u);

  // Only the first of the two equal entries goes; the rest keep their order.
  EXPECT_TRUE(List::remove(list, id(2)));
  EXPECT_THAT(list, ElementsAre(id(1), id(3), id(2), id(4)));
  EXPECT_FALSE(List::remove(list, id(9)));
  // The index matches the stored id(3) but the generation does not, so this is a different entity
  // and the list stays as it was.
  EXPECT_FALSE(List::remove(list, Entity::from_index(3, EntityGeneration{1})));
  EXPECT_THAT(list, ElementsAre(id(1), id(3), id(2), id(4)));

  List::clear(list);
  EXPECT_THAT(list, IsEmpty());
}

TEST(EcsRelationshipSourceCollection, SetHoldsEachEntityOnce) {
  using Set = RelationshipSourceCollection<EntityHashSet>;
  EntityHashSet set = Set::with_capacity(4);
  EXPECT_TRUE(set.empty());

  EXPECT_TRUE(Set::add(set, id(1)));
  EXPECT_TRUE(Set::add(set, id(2)));
  EXPECT_FALSE(Set::add(set, id(1)));
  EXPECT_EQ(Set::len(set), 2u);
  EXPECT_TRUE(Set::remove(set, id(1)));
  EXPECT_FALSE(Set::remove(set, id(1)));

  EXPECT_TRUE(Set::add(set, id(3)));
  // Draining hands out what is left and also empties the set. Hash order is not fixed, so the
  // matcher ignores order.
  EXPECT_THAT(set.drain(), UnorderedElementsAre(id(2), id(3)));
  EXPECT_TRUE(set.empty());
}

}  // namespace relationship_source_collection_test
}  // namespace kelvra_ecs
