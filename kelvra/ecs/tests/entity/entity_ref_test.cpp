/*
 * Exercises the handles to a single entity: reads by type and by id, change ticks, and inserting,
 * taking, retaining and removing components, then the texts of the related errors. Expected ticks
 * are written as literals, which works because each test gets a new world whose first spawn is
 * stamped 1 and each increment_change_tick adds one. In a ComponentTicks pair the added tick comes
 * first and the changed tick second. Most checks pair a table component with a sparse-set one,
 * since the two are stored differently.
 */
#include "kelvra_ecs/entity/entity_ref.hpp"

#include "kelvra_ecs/error.hpp"
#include "kelvra_ecs/world/world.hpp"
#include "support.hpp"
#include "world_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <platform/base/panic.hpp>

namespace kelvra_ecs {
namespace entity_ref_test {

using testing::Hooked;
using testing::journal;
using testing::Tracked;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct Position {
  float x = 0;
};
struct Tag {
  static constexpr StorageType STORAGE_TYPE = StorageType::SparseSet;
  int value = 0;
};
// Not put on an entity in these tests, so it plays the component that is missing.
struct Frozen {
  static constexpr bool MUTABLE = false;
  int value = 0;
};
// Wraps a value that is counted while alive, which lets the take test notice a leaked or doubly
// kept component.
struct Label {
  Tracked text = Tracked("label");
};
// Spawning this also brings in Position, though the bundle does not name it.
struct NeedsPosition {
  static void register_required_components(RequiredComponentsRegistrar& r) { r.require<Position>(); }
};

class EcsEntityRef : public ::testing::Test {
 protected:
  // The journal is reached through a function and outlives the fixture, so entries from an earlier
  // test would otherwise show up here. The world needs no reset, as each test has its own fixture
  // object.
  void SetUp() override { journal().clear(); }
  World world;
};

TEST_F(EcsEntityRef, ReadsComponentsByTypeAndByIdFromTablesAndSparseSets) {
  EntityWorldMut entity = world.spawn(bundle(Position{1.5f}, Tag{7}));
  const EntityRef ref = entity;
  EXPECT_EQ(ref.id(), entity.id());
  EXPECT_TRUE(ref.contains<Position>());
  EXPECT_TRUE(ref.contains<Tag>());
  EXPECT_FALSE(ref.contains<Frozen>());
  EXPECT_FLOAT_EQ(ref.get<Position>()->x, 1.5f);
  EXPECT_EQ(ref.get<Tag>()->value, 7);
  EXPECT_EQ(ref.get<Frozen>(), nullptr);
  EXPECT_EQ(ref.last_run(), world.last_change_tick());
  EXPECT_EQ(ref.this_run(), world.change_tick());

  const ComponentId tag = *world.component_id<Tag>();
  // The fetched pointer is untyped, so the cast must name the very type the id was registered for.
  EXPECT_EQ(static_cast<const Tag*>(*ref.get_by_id(tag))->value, 7);
  const ComponentId frozen = world.register_component<Frozen>();
  // One id is registered but not on the entity, the other was never handed out; both must give the
  // same error.
  for (const ComponentId missing : {frozen, ComponentId{999}}) {
    SCOPED_TRACE(missing.value);
    const auto fetched = ref.get_by_id(missing);
    ASSERT_FALSE(fetched.has_value());
    EXPECT_EQ(fetched.error(), EntityComponentError::missing_component(missing));
    EXPECT_EQ(fetched.error().debug_string(), fmt::format("MissingComponent(ComponentId({}))", missing.value));
  }
}

TEST_F(EcsEntityRef, MutableAccessMarksTheValueChangedAtTheWorldsTick) {
  EntityWorldMut entity = world.spawn(bundle(Position{}, Tag{}));
  // Moves the world from tick 1 to 2, so that a write can be told from the spawn.
  world.increment_change_tick();
  entity.get_mut<Position>()->x = 3;
  EXPECT_EQ(entity.get_change_ticks<Position>(), (ComponentTicks{Tick{1}, Tick{2}}));
  EXPECT_EQ(entity.get_change_ticks<Tag>(), (ComponentTicks{Tick{1}, Tick{1}}));

  world.increment_change_tick();
  const auto fetched = entity.get_mut_assume_mutable_by_id(*world.component_id<Tag>());
  ASSERT_TRUE(fetched.has_value());
  // Marks the component changed at tick 3 without touching its value, which is all that can be
  // done without knowing the type.
  fetched->set_changed();
  EXPECT_EQ(entity.get_change_ticks<Tag>(), (ComponentTicks{Tick{1}, Tick{3}}));
  EXPECT_EQ(entity.get_mut_assume_mutable_by_id(ComponentId{999}).error(),
            EntityComponentError::missing_component(ComponentId{999}));

  EntityMut mut = entity.as_mutable();
  mut.get_mut<Tag>()->value = 9;
  EXPECT_EQ(entity.get<Tag>()->value, 9);
}

// Views judge their ticks against the run ticks of the handle that made them.
TEST_F(EcsEntityRef, ChangeDetectionViewsSeeAddedAndChangedAcrossTicks) {
  EntityWorldMut entity = world.spawn(bundle(Position{1}, Tag{1}));
  const Entity id = entity.id();
  // Builds a handle with freely chosen run ticks in place of the world's own, so one entity can be
  // judged from several points in time.
  auto seen_between = [&](Tick last_run, Tick this_run) {
    return EntityRef(UnsafeEntityCell(world.as_unsafe_world_cell(), id, entity.location(), last_run, this_run));
  };
  world.increment_change_tick();
  world.increment_change_tick();  // now 3; spawned at 1

  // A holder whose last run saw the spawn sees nothing new.
  const EntityRef since_spawn = seen_between(Tick{1}, Tick{3});
  const EntityRef before_spawn = seen_between(Tick{0}, Tick{3});
  // A tick counts as new only if it is later than last_run: the spawn at 1 is not new to a holder
  // that last ran at 1, but is to one that last ran at 0.
  EXPECT_FALSE(since_spawn.get_ref<Position>()->is_added());
  EXPECT_FALSE(since_spawn.get_ref<Tag>()->is_changed());
  EXPECT_TRUE(before_spawn.get_ref<Position>()->is_added());
  EXPECT_TRUE(before_spawn.get_ref<Tag>()->is_changed());
  EXPECT_FALSE(since_spawn.get_ref<Frozen>().has_value());

  // Reading through a Mut leaves the ticks; writing stamps this_run (3).
  std::optional<Mut<Position>> position = entity.into_mut<Position>();
  ASSERT_TRUE(position.has_value());
  // Access through a const Mut does not stamp; the same arrow on the non-const one below does.
  const Mut<Position>& read_only = *position;
  EXPECT_FLOAT_EQ(read_only->x, 1);
  EXPECT_EQ(entity.get_change_ticks<Position>(), (ComponentTicks{Tick{1}, Tick{1}}));
  (*position)->x = 5;
  EXPECT_EQ(entity.get_change_ticks<Position>(), (ComponentTicks{Tick{1}, Tick{3}}));
  entity.as_mutable().into_mut<Tag>()->get_mut().value = 2;
  EXPECT_EQ(entity.get_change_ticks<Tag>(), (ComponentTicks{Tick{1}, Tick{3}}));

  // With last_run 2, the write at 3 is new and the insertion at 1 is not, so the value is changed
  // but not added.
  const std::optional<Ref<Position>> changed = seen_between(Tick{2}, Tick{3}).get_ref<Position>();
  EXPECT_TRUE(changed->is_changed());
  EXPECT_FALSE(changed->is_added());
  EXPECT_FLOAT_EQ(changed->get().x, 5);
  EXPECT_TRUE(seen_between(Tick{2}, Tick{3}).get_ref<Tag>()->is_changed());
  // The write at 3 is no longer new once the holder has run at 3.
  EXPECT_FALSE(seen_between(Tick{3}, Tick{4}).get_ref<Position>()->is_changed());
  EXPECT_EQ(entity.get_ref<Position>()->last_changed(), Tick{3});
}

TEST_F(EcsEntityRef, ReplacingKeepsTheAddedTickAndSetsTheChangedTick) {
  EntityWorldMut entity = world.spawn(bundle(Position{}, Tag{}));
  world.increment_change_tick();
  entity.insert(bundle(Position{2}, Tag{2}));
  EXPECT_EQ(entity.get_change_ticks<Position>(), (ComponentTicks{Tick{1}, Tick{2}}));
  EXPECT_EQ(entity.get_change_ticks<Tag>(), (ComponentTicks{Tick{1}, Tick{2}}));
  world.increment_change_tick();
  // Position is already there, so the 9 is dropped and the changed tick stays at 2 although the
  // world is at 3.
  entity.insert_if_new(Position{9});
  EXPECT_EQ(entity.get_change_ticks<Position>(), (ComponentTicks{Tick{1}, Tick{2}}));
  EXPECT_FLOAT_EQ(entity.get<Position>()->x, 2);
}

TEST_F(EcsEntityRef, TakeMovesTheValuesOutOnlyWhenEveryComponentIsPresent) {
  using H = Hooked<4>;
  // Taken before the spawn, so the later counts are relative and do not depend on values alive
  // elsewhere.
  const int live = Tracked::live;
  EntityWorldMut entity = world.spawn(bundle(Label{Tracked("kept")}, Tag{5}, H{8}));
  // Drops what spawning may have logged, leaving only entries caused by the takes.
  journal().clear();

  // Position is absent, so the whole take fails and Tag stays, rather than being moved out on its
  // own.
  EXPECT_FALSE((entity.take<std::tuple<Tag, Position>>().has_value()));
  EXPECT_TRUE(entity.contains<Tag>());
  EXPECT_THAT(journal(), IsEmpty());

  std::optional<std::tuple<Label, std::tuple<Tag, H>>> taken = entity.take<std::tuple<Label, std::tuple<Tag, H>>>();
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(*std::get<0>(*taken).text.text, "kept");
  EXPECT_EQ(std::get<0>(std::get<1>(*taken)).value, 5);
  EXPECT_EQ(std::get<1>(std::get<1>(*taken)).value, 8);
  // The hooks saw the value still in place.
  EXPECT_THAT(journal(), ElementsAre("replace 4=8", "remove 4=8"));
  EXPECT_FALSE(entity.contains<Label>());
  EXPECT_FALSE(entity.contains<Tag>());
  // Just the Label inside taken is left; a second one still alive in the table would make this
  // live + 2.
  EXPECT_EQ(Tracked::live, live + 1);
  taken.reset();
  EXPECT_EQ(Tracked::live, live);
}

TEST_F(EcsEntityRef, RetainKeepsTheBundleAndItsRequiredComponents) {
  EntityWorldMut entity = world.spawn(bundle(NeedsPosition{}, Tag{}, Label{}));
  entity.retain<NeedsPosition>();
  EXPECT_TRUE(entity.contains<NeedsPosition>());
  EXPECT_TRUE(entity.contains<Position>());
  EXPECT_FALSE(entity.contains<Tag>());
  EXPECT_FALSE(entity.contains<Label>());
  const EntityPlacement before = entity.location();
  // Tag is already gone and retain does not add it back. With nothing to remove, the entity must
  // not move, so its placement is unchanged.
  entity.retain<std::tuple<NeedsPosition, Tag>>();
  EXPECT_EQ(entity.location(), before);
}

TEST_F(EcsEntityRef, RemovesComponentsById) {
  EntityWorldMut entity = world.spawn(bundle(Position{}, Tag{}, Label{}));
  const ComponentId tag = *world.component_id<Tag>();
  const ComponentId label = *world.component_id<Label>();
  entity.remove_by_id(tag);
  EXPECT_FALSE(entity.contains_id(tag));
  EXPECT_TRUE(entity.contains<Label>());
  const ComponentId ids[] = {label, *world.component_id<Position>()};
  entity.remove_by_ids(ids);
  // All three components are gone, yet the entity itself lives on in the empty archetype.
  EXPECT_EQ(entity.location().archetype_id, ArchetypeId::empty());
}

TEST_F(EcsEntityRef, ContainsKnowsTypesOnlyQueuedForRegistration) {
  struct Queued {};
  const EntityWorldMut entity = world.spawn(Position{});
  // Reserves an id without registering anything, which sets up the state between queuing and
  // flushing.
  const ComponentId id = world.component_ids().next();
  world.components().queued_mut().components.insert(
      type_id<Queued>().value,
      QueuedRegistration(id, component_descriptor<Queued>(),
                         [](ComponentsRegistrator& r, ComponentId reserved, ComponentDescriptor) {
                           // Runs at the flush and must register under the reserved id, because
                           // that id has already been given out.
                           r.register_component_unchecked(reserved, type_id<Queued>(),
                                                          component_registration<Queued>());
                         }));
  EXPECT_EQ(world.component_id<Queued>(), id);
  // The id can be looked up while the component has no info yet, so these reads must cope with
  // that and report absence.
  EXPECT_FALSE(entity.contains<Queued>());
  EXPECT_EQ(entity.get<Queued>(), nullptr);
  world.flush_components();
  EXPECT_NE(world.components().get_info(id), nullptr);
}

TEST(EcsEntityErrors, TextsAndDebugForms) {
  const Entity entity = Entity::from_index(3, EntityGeneration{1});
  const EntityMutableFetchError missing = EntityMutableFetchError::entity_does_not_exist(entity);
  EXPECT_EQ(missing.debug_string(),
            "EntityDoesNotExist(EntityDoesNotExistError { entity: 3v1, details: EntityDoesNotExistDetails })");
  // Only the missing-entity case carries an inner error; the aliased one below has a null source.
  ASSERT_NE(missing.source(), nullptr);
  EXPECT_EQ(missing.source()->entity, entity);

  const EntityMutableFetchError aliased = EntityMutableFetchError::aliased_mutability(entity);
  EXPECT_EQ(aliased.to_string(), "The entity with ID 3v1 was requested mutably more than once");
  EXPECT_EQ(aliased.debug_string(), "AliasedMutability(3v1)");
  EXPECT_EQ(aliased.source(), nullptr);
  EXPECT_EQ(EntityDespawnError{aliased}.to_string(),
            "Could not despawn entity: The entity with ID 3v1 was requested mutably more than once");
  EXPECT_EQ(EntityComponentError::aliased_mutability(ComponentId{2}).debug_string(),
            "AliasedMutability(ComponentId(2))");
  // Entities print as index, v, generation, so index 4 with the default generation reads 4v0.
  EXPECT_EQ((TryInsertBatchError{DebugName::type_name(), {entity, Entity::from_index(4)}}.to_string()),
            "Could not insert bundles of type Enable the debug feature to see the name into the entities with the "
            "following IDs because they do not exist: [3v1, 4v0]");

  // Boxing must keep both the text and the concrete type, so that callers can still ask which
  // error it was.
  const KelvraError boxed(missing);
  EXPECT_EQ(boxed.error().to_string(), missing.to_string());
  EXPECT_TRUE(boxed.is<EntityMutableFetchError>());
}

}  // namespace entity_ref_test
}  // namespace kelvra_ecs
