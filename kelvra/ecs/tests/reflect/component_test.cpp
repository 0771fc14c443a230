/*
 * Exercises ReflectComponent, the record that lets code work on a component knowing just its type
 * id and a reflected value. The fixture registers the component types and keeps one World; a test
 * looks up a record, calls one of its functions on an entity, and then checks the typed value, the
 * change ticks, the hook log or the exact panic text. Health logs its hooks, Marker covers
 * sparse-set storage, Unused covers a type the world has not met, and ChildOf and Children cover
 * immutability, relationship hooks and entity mapping. The hook log is static and shared by the
 * tests, so it has to be emptied before a test relies on it.
 */
#include "reflect/reflect_support.hpp"
#include "support.hpp"

#include "kelvra_ecs/hierarchy/hierarchy.hpp"
#include "kelvra_ecs/reflect/component.hpp"
#include "kelvra_ecs/reflect/hierarchy.hpp"
#include "kelvra_ecs/world/world.hpp"

#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace component_test {

using namespace kelvra_ecs;
using kelvra_ecs::reflect::ReflectComponent;
using kelvra_ecs::testing::panic_text;
using kelvra_ecs::testing::TableMapper;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::i32;

// Hooks are static functions with no access to the fixture, so they report through this static
// list. Entries stay in call order, which is what the tests compare.
struct HookLog {
  static inline std::vector<std::string> events;
};

// Both fields default to 10, a number the tests do not pass in, so a 10 found in a stored Health
// must come from the default.
struct Health {
  i32 hp = 10;
  i32 max = 10;

  static void on_insert(DeferredWorld, HookContext) { HookLog::events.emplace_back("insert"); }
  static void on_replace(DeferredWorld, HookContext) { HookLog::events.emplace_back("replace"); }
  static void on_remove(DeferredWorld, HookContext) { HookLog::events.emplace_back("remove"); }
};
KELVRA_REFLECT_STRUCT(Health, KELVRA_NAMED_PATH("component_test", "Health"), Traits::Default,
                      field("hp", &Health::hp), field("max", &Health::max))

// Stored in a sparse set.
struct Marker {
  static constexpr StorageType STORAGE_TYPE = StorageType::SparseSet;
  i32 value = 0;
};
KELVRA_REFLECT_STRUCT(Marker, KELVRA_NAMED_PATH("component_test", "Marker"), Traits::Default,
                      field("value", &Marker::value))

// Reflected and registered, but never stored in any world.
struct Unused {
  i32 value = 0;
};
KELVRA_REFLECT_STRUCT(Unused, KELVRA_NAMED_PATH("component_test", "Unused"), Traits::Default,
                      field("value", &Unused::value))

DynamicStruct hp_only(i32 hp) {
  // Leaves max out on purpose. Insertion fills the gap from the default, so hp_only(3) gives {3,
  // 10}, while applying to a stored {1, 2} keeps its max, so hp_only(5) gives {5, 2}.
  DynamicStruct value;
  value.insert("hp", hp);
  return value;
}

// Holds a registry and a world for one test. Registering a type in the registry does not make the
// world know it as a component: Unused is registered here, but the world has no id for it until
// register_component is called or one is stored.
class ReflectComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log is static and outlives the fixture, so events from an earlier test would otherwise
    // show up in this one.
    HookLog::events.clear();
    registry.register_type<Health>();
    registry.register_type<Marker>();
    registry.register_type<Unused>();
    registry.register_type_data<Health, ReflectComponent>();
    registry.register_type_data<Marker, ReflectComponent>();
    registry.register_type_data<Unused, ReflectComponent>();
    // No record is attached by hand for ChildOf and Children, yet the tests find one, so
    // registering these types brings their ReflectComponent along.
    registry.register_type<ChildOf>();
    registry.register_type<Children>();
  }

  // Finds the record by type id, the same way code without the static type would. The reference
  // points into the fixture's registry and must not outlive it.
  template <class C>
  const ReflectComponent& record() const {
    const ReflectComponent* found = registry.get_type_data<ReflectComponent>(kelvra_reflect::type_id_of<C>());
    EXPECT_NE(found, nullptr);
    return *found;
  }

  // Builds a read view that exposes component data only as far as the given access set allows. The
  // view refers to the fixture's world, so it must not be used after the world is gone.
  FilteredEntityRef filtered(Entity entity, Access access) {
    return FilteredEntityRef(world.entity(entity).as_unsafe_entity_cell(), std::move(access));
  }
  // The mutable counterpart. The view being mutable is not enough to change a component: the
  // access set must also grant the write, as the read-only case further down shows.
  FilteredEntityMut filtered_mut(Entity entity, Access access) {
    return FilteredEntityMut(world.entity_mut(entity).as_mutable().as_unsafe_entity_cell(), std::move(access));
  }

  kelvra_reflect::TypeRegistry registry;
  World world;
};

TEST_F(ReflectComponentTest, InsertBuildsFromReflectedDataAndReplacesWithHooks) {
  EntityWorldMut entity = world.spawn_empty();
  record<Health>().insert(entity, hp_only(3), registry);
  ASSERT_NE(entity.get<Health>(), nullptr);
  EXPECT_EQ(entity.get<Health>()->hp, 3);
  EXPECT_EQ(entity.get<Health>()->max, 10);  // the default's
  EXPECT_EQ(HookLog::events, std::vector<std::string>{"insert"});

  const Health full{7, 8};
  // The entity already has a Health, so this insertion replaces it as a whole. The replace hook
  // runs for the old value {3, 10} before the insert hook runs for {7, 8}, and no remove hook
  // runs.
  record<Health>().insert(entity, as_partial_reflect(full), registry);
  EXPECT_EQ(entity.get<Health>()->hp, 7);
  EXPECT_EQ(entity.get<Health>()->max, 8);
  EXPECT_EQ(HookLog::events, (std::vector<std::string>{"insert", "replace", "insert"}));

  record<Marker>().insert(entity, hp_only(1), registry);  // no field of Marker's name: its default
  ASSERT_NE(entity.get<Marker>(), nullptr);
  EXPECT_EQ(entity.get<Marker>()->value, 0);
}

TEST_F(ReflectComponentTest, DespawnedEntitiesStopEveryStructuralFunction) {
  EntityWorldMut entity = world.spawn_empty();
  const Entity id = entity.id();
  entity.despawn();
  // Takes the reference text from panic_despawned itself, so the checks below show that the
  // functions stop with this very message and not merely with some panic.
  const std::string despawned = panic_text([&] { panic_despawned(id); });
  EXPECT_THAT(despawned, ::testing::StartsWith("Entity 0v0 does not exist"));
  TableMapper mapper;
  // The handle is still in scope after despawn() but its entity is gone, so each of these calls
  // has to notice that before it touches component storage.
  EXPECT_EQ(panic_text([&] { record<Health>().insert(entity, hp_only(1), registry); }), despawned);
  EXPECT_EQ(panic_text([&] { record<Health>().remove(entity); }), despawned);
  EXPECT_EQ(panic_text([&] {
              record<Health>().apply_or_insert_mapped(entity, hp_only(1), registry, mapper, RelationshipHookMode::Run);
            }),
            despawned);
  // An immutable component goes straight to construction and fails at the insertion.
  EXPECT_EQ(panic_text([&] {
              record<ChildOf>().apply_or_insert_mapped(entity, as_partial_reflect(ChildOf(id)), registry, mapper,
                                                       RelationshipHookMode::Run);
            }),
            despawned);
}

TEST_F(ReflectComponentTest, ApplyMarksChangedFirstAndStopsOnMissingOrMismatchedValues) {
  const Entity id = world.spawn(std::tuple{Health{1, 2}, Marker{4}}).id();
  // Advancing the tick after the spawn separates the tick of the insertion from that of the apply.
  // Without it the check on the changed tick would pass even if apply marked nothing.
  world.increment_change_tick();
  const Tick now = world.change_tick();

  record<Health>().apply(world.entity_mut(id).as_mutable(), hp_only(5));
  EXPECT_EQ(world.get<Health>(id)->hp, 5);
  EXPECT_EQ(world.get<Health>(id)->max, 2);
  EXPECT_EQ(world.entity(id).get_change_ticks<Health>()->changed, now);

  DynamicStruct marker;
  marker.insert("value", i32{9});
  record<Marker>().apply(world.entity_mut(id).as_mutable(), marker);
  EXPECT_EQ(world.get<Marker>(id)->value, 9);

  // Advanced again so that the failing apply below would leave a visible mark of its own.
  world.increment_change_tick();
  const i32 scalar = 3;
  EXPECT_EQ(panic_text([&] { record<Health>().apply(world.entity_mut(id).as_mutable(), as_partial_reflect(scalar)); }),
            "unexpected failure result: MismatchedKinds { from_kind: Opaque, to_kind: Struct }");
  // The apply failed, yet the component carries the new tick: it is marked changed before the
  // value is applied, so a failure does not take the mark back.
  EXPECT_EQ(world.entity(id).get_change_ticks<Health>()->changed, world.change_tick());

  const Entity bare = world.spawn_empty().id();
  EXPECT_EQ(panic_text([&] { record<Health>().apply(world.entity_mut(bare).as_mutable(), hp_only(1)); }),
            "unexpected absent value");
  // The world has no component id for Unused at all, whereas Health is known and just missing from
  // this entity. Both cases end in the same message.
  EXPECT_EQ(panic_text([&] { record<Unused>().apply(world.entity_mut(bare).as_mutable(), hp_only(1)); }),
            "unexpected absent value");
}

TEST_F(ReflectComponentTest, ImmutableComponentsRefuseEveryInPlaceChange) {
  const Entity parent = world.spawn_empty().id();
  const Entity child = world.spawn(ChildOf(parent)).id();
  // Builds the exact panic text. Only the function name varies, because ChildOf is the one
  // immutable component tried here.
  const auto message = [](std::string_view function) {
    return "Cannot call `ReflectComponent::" + std::string(function) +
           "` on component ChildOf. It is immutable, and cannot modified through reflection";
  };
  EXPECT_EQ(panic_text([&] {
              record<ChildOf>().apply(world.entity_mut(child).as_mutable(), as_partial_reflect(ChildOf(child)));
            }),
            message("apply"));
  // Grants write access to everything, so the refusals below can come only from ChildOf being
  // immutable and not from the access set.
  Access write_all;
  write_all.write_all_components();
  FilteredEntityMut view = filtered_mut(child, write_all);
  EXPECT_EQ(panic_text([&] { (void)record<ChildOf>().reflect_mut(view); }), message("reflect_mut"));
  EXPECT_EQ(panic_text([&] { (void)record<ChildOf>().reflect_unchecked_mut(view.as_unsafe_entity_cell()); }),
            message("reflect_unchecked_mut"));
  // The refused apply carried a different parent, the child itself, so the old parent still being
  // there shows that nothing was written.
  EXPECT_EQ(world.get<ChildOf>(child)->parent(), parent);
}

TEST_F(ReflectComponentTest, ApplyOrInsertMappedAppliesThenRemapsChildrenInOrder) {
  const Entity parent = world.spawn_empty().id();
  // No Children is inserted by hand. Spawning with ChildOf makes the relationship hooks build the
  // parent's list, which ends up as first, second, third in spawn order.
  const Entity first = world.spawn(ChildOf(parent)).id();
  const Entity second = world.spawn(ChildOf(parent)).id();
  const Entity third = world.spawn(ChildOf(parent)).id();
  const Entity a = Entity::from_index(100);
  const Entity b = Entity::from_index(101);
  const Entity x = world.spawn_empty().id();
  const Entity y = world.spawn_empty().id();
  // The mapper knows a and b and nothing else. Ids it does not know come back unchanged, which is
  // how third survives the mapping below.
  TableMapper mapper{{a, x}, {b, y}};
  world.increment_change_tick();

  // Two entries applied over three: the first two are overwritten, the third kept, then all are mapped.
  EntityWorldMut target = world.entity_mut(parent);
  record<Children>().apply_or_insert_mapped(target, kelvra_ecs::testing::dynamic_entity_list({a, b}), registry,
                                            mapper, RelationshipHookMode::Run);
  const Children* children = world.get<Children>(parent);
  ASSERT_NE(children, nullptr);
  EXPECT_EQ(std::vector<Entity>(children->begin(), children->end()), (std::vector<Entity>{x, y, third}));
  // The list goes from {first, second, third} to {a, b, third} by the apply, and then to {x, y,
  // third} by the mapping. The mapper is asked about third as well, although the apply did not
  // touch it, hence 3 and not 2.
  EXPECT_EQ(mapper.asked, 3);
  EXPECT_EQ(world.entity(parent).get_change_ticks<Children>()->changed, world.change_tick());
  (void)first;
  (void)second;

  // On an entity without Children: built, mapped, then inserted with the given mode.
  EntityWorldMut fresh = world.spawn_empty();
  record<Children>().apply_or_insert_mapped(fresh, kelvra_ecs::testing::dynamic_entity_list({b, a, b}), registry,
                                            mapper, RelationshipHookMode::Skip);
  ASSERT_NE(fresh.get<Children>(), nullptr);
  // Order and duplicates both survive: {b, a, b} becomes {y, x, y}, with b mapped at each place
  // where it stands.
  EXPECT_EQ(std::vector<Entity>(fresh.get<Children>()->begin(), fresh.get<Children>()->end()),
            (std::vector<Entity>{y, x, y}));
}

TEST_F(ReflectComponentTest, ApplyOrInsertMappedOfAMutableComponentRunsNoHookWhenPresent) {
  EntityWorldMut entity = world.spawn(Health{1, 2});
  // Spawning with a Health already ran the insert hook. Dropping that event leaves only what the
  // call under test causes.
  HookLog::events.clear();
  TableMapper mapper;
  // The component is present and mutable, so it is changed in place. That is not a replacement,
  // and neither the replace nor the insert hook runs.
  record<Health>().apply_or_insert_mapped(entity, hp_only(6), registry, mapper, RelationshipHookMode::Run);
  EXPECT_EQ(entity.get<Health>()->hp, 6);
  EXPECT_TRUE(HookLog::events.empty());

  // Missing: built and inserted, so the insert hook runs.
  EntityWorldMut other = world.spawn_empty();
  record<Health>().apply_or_insert_mapped(other, hp_only(4), registry, mapper, RelationshipHookMode::Run);
  EXPECT_EQ(other.get<Health>()->hp, 4);
  EXPECT_EQ(HookLog::events, std::vector<std::string>{"insert"});
}

TEST_F(ReflectComponentTest, ApplyOrInsertMappedAlwaysReplacesChildOfWithAMappedOne) {
  const Entity old_parent = world.spawn_empty().id();
  const Entity new_parent = world.spawn_empty().id();
  const Entity child = world.spawn(ChildOf(old_parent)).id();
  // An id that means something only to the mapper, as in a saved scene whose ids must be
  // translated to those of the live world.
  const Entity scene_parent = Entity::from_index(500);
  TableMapper mapper{{scene_parent, new_parent}};

  EntityWorldMut handle = world.entity_mut(child);
  // ChildOf cannot be changed in place, so a new one is built, mapped and inserted over the old.
  // The mapping has to come before the insertion: the hooks act on the parent they find in the
  // value, and would otherwise look for entity 500.
  record<ChildOf>().apply_or_insert_mapped(handle, as_partial_reflect(ChildOf(scene_parent)), registry, mapper,
                                           RelationshipHookMode::Run);
  EXPECT_EQ(world.get<ChildOf>(child)->parent(), new_parent);
  // The insertion hooks ran: the new parent lists the child, the old one lost its list.
  ASSERT_NE(world.get<Children>(new_parent), nullptr);
  EXPECT_EQ((*world.get<Children>(new_parent))[0], child);
  // The child was the only entry, so the whole Children component is gone from the old parent and
  // no empty list stays behind.
  EXPECT_EQ(world.get<Children>(old_parent), nullptr);
}

TEST_F(ReflectComponentTest, RemoveTakesThePresentComponentOnly) {
  EntityWorldMut bare = world.spawn_empty();
  // Removing an absent component does nothing: no panic and no hook.
  record<Health>().remove(bare);
  EXPECT_TRUE(HookLog::events.empty());

  EntityWorldMut entity = world.spawn(std::tuple{Health{}, Marker{}});
  record<Health>().remove(entity);
  record<Marker>().remove(entity);
  EXPECT_EQ(entity.get<Health>(), nullptr);
  EXPECT_EQ(entity.get<Marker>(), nullptr);
  // The first event comes from the spawn. The removal then runs replace before remove, and Marker
  // adds nothing because it has no hooks.
  EXPECT_EQ(HookLog::events, (std::vector<std::string>{"insert", "replace", "remove"}));
}

TEST_F(ReflectComponentTest, ReadingFollowsTheAccessSetButPresenceDoesNot) {
  const Entity id = world.spawn(std::tuple{Health{3, 4}, Marker{5}}).id();
  const Entity bare = world.spawn_empty().id();
  // The world has an id for a component once it has been spawned with it, so these lookups must
  // come after the spawn above to have a value to dereference.
  const ComponentId health = *world.component_id<Health>();
  const ComponentId marker = *world.component_id<Marker>();

  // With an empty access set contains still answers truthfully, while reflect gives nothing for a
  // component that is there. An empty result from reflect therefore does not prove that the
  // component is absent.
  const FilteredEntityRef nothing = filtered(id, Access{});
  EXPECT_TRUE(record<Health>().contains(nothing));
  EXPECT_TRUE(record<Marker>().contains(nothing));
  EXPECT_FALSE(record<Health>().reflect(nothing));
  // The world has no id for Unused, and reading answers that with false or an empty result where
  // apply and copy panic.
  EXPECT_FALSE(record<Unused>().contains(nothing));
  EXPECT_FALSE(record<Unused>().reflect(nothing));
  EXPECT_FALSE(record<Health>().contains(filtered(bare, Access{})));

  Access reads;
  reads.add_component_read(health);
  reads.add_component_read(marker);
  const FilteredEntityRef readable = filtered(id, reads);
  ASSERT_TRUE(record<Health>().reflect(readable));
  EXPECT_EQ(record<Health>().reflect(readable)->downcast_ref<Health>()->hp, 3);
  EXPECT_EQ(record<Marker>().reflect(readable)->downcast_ref<Marker>()->value, 5);
  Access bare_reads = reads;
  // Here the access set allows the read and the component itself is missing, the other reason for
  // an empty result.
  EXPECT_FALSE(record<Health>().reflect(filtered(bare, bare_reads)));

  // The view is mutable but its access set holds only reads, so reflect_mut refuses.
  FilteredEntityMut read_only = filtered_mut(id, reads);
  EXPECT_FALSE(record<Health>().reflect_mut(read_only));
}

TEST_F(ReflectComponentTest, MutableHandlesMarkChangedOnlyWhenWritten) {
  const Entity id = world.spawn(std::tuple{Health{3, 4}, Marker{5}}).id();
  // The tick the components were spawned in. The world moves on by one right after, so an
  // untouched component can be told from a written one.
  const Tick spawned = world.change_tick();
  world.increment_change_tick();
  Access writes;
  writes.add_component_write(*world.component_id<Health>());
  writes.add_component_write(*world.component_id<Marker>());
  FilteredEntityMut view = filtered_mut(id, writes);

  std::optional<reflect::MutReflect> health = record<Health>().reflect_mut(view);
  ASSERT_TRUE(health);
  // get() only reads, so the changed tick must still be the spawn's. Reaching for get_mut() where
  // get() is enough would report a change to everyone who watches the component.
  EXPECT_EQ(health->get().downcast_ref<Health>()->hp, 3);
  EXPECT_EQ(world.entity(id).get_change_ticks<Health>()->changed, spawned);
  // get_mut() is what marks the component with the current tick. The partial value sets hp to 8
  // and leaves max alone.
  health->get_mut().as_partial().apply(hp_only(8));
  EXPECT_EQ(world.get<Health>(id)->hp, 8);
  EXPECT_EQ(world.entity(id).get_change_ticks<Health>()->changed, world.change_tick());

  std::optional<reflect::MutReflect> marker = record<Marker>().reflect_unchecked_mut(view.as_unsafe_entity_cell());
  ASSERT_TRUE(marker);
  // The handle carries the ticks of the view its cell came from, so changes are judged and stamped
  // as they would be through the view itself.
  EXPECT_EQ(marker->this_run(), view.this_run());
  EXPECT_EQ(marker->last_run(), view.last_run());
  marker->get_mut().downcast_mut<Marker>()->value = 11;
  EXPECT_EQ(world.get<Marker>(id)->value, 11);
  EXPECT_EQ(world.entity(id).get_change_ticks<Marker>()->changed, world.change_tick());

  const Entity bare = world.spawn_empty().id();
  FilteredEntityMut bare_view = filtered_mut(bare, writes);
  EXPECT_FALSE(record<Health>().reflect_mut(bare_view));
  EXPECT_FALSE(record<Health>().reflect_unchecked_mut(bare_view.as_unsafe_entity_cell()));
  // Neither a component missing from the entity nor one unknown to the world is an error here:
  // both give an empty handle, and callers must test for it.
  EXPECT_FALSE(record<Unused>().reflect_unchecked_mut(bare_view.as_unsafe_entity_cell()));
}

TEST_F(ReflectComponentTest, MapEntitiesRemapsItsOwnTypeOnly) {
  const Entity a = Entity::from_index(1);
  const Entity b = Entity::from_index(2);
  const Entity z = Entity::from_index(9);
  TableMapper mapper{{a, z}};
  Children children;
  children.add_source(a);
  children.add_source(b);
  children.add_source(a);
  record<Children>().map_entities(kelvra_reflect::as_reflect_mut(children), mapper);
  // Only a is in the table, so {a, b, a} becomes {z, b, z}: an unknown id passes through, and a
  // repeated one is mapped at both places.
  EXPECT_EQ(std::vector<Entity>(children.begin(), children.end()), (std::vector<Entity>{z, b, z}));

  ChildOf child_of(a);
  record<ChildOf>().map_entities(kelvra_reflect::as_reflect_mut(child_of), mapper);
  EXPECT_EQ(child_of.parent(), z);

  Health health{1, 1};
  // The mappings above already raised the counter. From zero, a count of 0 afterwards shows that a
  // component without entities does not consult the mapper.
  mapper.asked = 0;
  record<Health>().map_entities(kelvra_reflect::as_reflect_mut(health), mapper);
  EXPECT_EQ(mapper.asked, 0);
  // The record expects a value of its own component type. A Health handed to the Children record
  // is not skipped: it stops with a panic.
  EXPECT_EQ(panic_text([&] { record<Children>().map_entities(kelvra_reflect::as_reflect_mut(health), mapper); }),
            "unexpected absent value");
}

TEST_F(ReflectComponentTest, CopyRebuildsInTheDestinationAndKeepsEntityIds) {
  World destination;
  const Entity parent = world.spawn_empty().id();
  const Entity child = world.spawn(std::tuple{ChildOf(parent), Health{2, 3}}).id();
  // The same ids exist in the destination, so the parent link is valid there.
  const Entity target_parent = destination.spawn_empty().id();
  // Starts with {9, 9} so that the copied {2, 3} is visibly a replacement and not an insertion
  // into an empty entity.
  const Entity target = destination.spawn(Health{9, 9}).id();
  ASSERT_EQ(target_parent, parent);

  // Copying keeps the entity ids inside the value as they are, with no mapper involved. The link
  // is right only because the parent has the same id in both worlds, which is asserted above.
  record<ChildOf>().copy(world, destination, child, target, registry);
  record<Health>().copy(world, destination, child, target, registry);
  EXPECT_EQ(destination.get<ChildOf>(target)->parent(), parent);
  EXPECT_EQ(destination.get<Health>(target)->hp, 2);
  EXPECT_EQ(destination.get<Health>(target)->max, 3);
  // The insertion hooks run in the destination too: its parent now lists the target, though nobody
  // inserted a Children there.
  EXPECT_EQ((*destination.get<Children>(target_parent))[0], target);

  const Entity bare = world.spawn_empty().id();
  // The three source-side failures share one message: an entity without the component, a component
  // the source world does not know, and an entity that does not exist in the source.
  EXPECT_EQ(panic_text([&] { record<Health>().copy(world, destination, bare, target, registry); }),
            "unexpected absent value");
  EXPECT_EQ(panic_text([&] { record<Unused>().copy(world, destination, child, target, registry); }),
            "unexpected absent value");
  const Entity missing = Entity::from_index(77);
  EXPECT_EQ(panic_text([&] { record<Health>().copy(world, destination, missing, target, registry); }),
            "unexpected absent value");
  // A missing target is reported differently from a missing source, with the same text that
  // entity_mut gives in the destination world.
  const std::string no_target = panic_text([&] { (void)destination.entity_mut(missing); });
  EXPECT_THAT(no_target, ::testing::StartsWith("The entity with ID 77v0 does not exist"));
  EXPECT_EQ(panic_text([&] { record<Health>().copy(world, destination, child, missing, registry); }), no_target);
}

TEST_F(ReflectComponentTest, RegisterComponentAnswersTheWorldsIdEveryTime) {
  const ComponentId first = record<Unused>().register_component(world);
  // Asking again must not make a second id, and the id must be the one the typed lookup gives.
  EXPECT_EQ(record<Unused>().register_component(world), first);
  EXPECT_EQ(world.component_id<Unused>(), first);
  World other;
  // Ids belong to a world, so the one from the first world must not be carried over. Each result
  // is compared only within the world it came from.
  const ComponentId in_other = record<Unused>().register_component(other);
  EXPECT_EQ(other.component_id<Unused>(), in_other);
}

// The `try_` forms report a value they cannot build or apply, naming the component and the field
// at fault, where the unconditional forms stop; nothing is inserted for a value that cannot be
// built, and an apply keeps what it changed before the failing field. (A new component is built
// by its FromReflect, which keeps the default for a field that does not convert.)
TEST_F(ReflectComponentTest, TryFormsReportARefusedValueNamingTypeAndField) {
  using Kind = kelvra_ecs::reflect::ReflectValueError::Kind;
  // hp comes first and is valid, while max, added after it, holds text that does not convert to
  // i32. That order is what lets the rows with a stored Health see hp applied before max fails.
  DynamicStruct text_max = hp_only(4);
  text_max.insert("max", std::string("full"));
  const i32 scalar = 3;
  const Health stored{1, 1};
  // One refused call and what it must report. An empty field means that the value was refused as a
  // whole, because its kind did not match, and not at a named field.
  struct Row {
    const char* what;
    bool present;  // the entity has a Health before the call
    // The lambdas capture the locals above by reference, so those locals are declared before the
    // table and must outlive it.
    std::function<kelvra_ecs::reflect::ValueResult(EntityWorldMut&)> call;
    std::string field;
    std::string reason;
  };
  TableMapper mapper;
  const std::vector<Row> rows = {
      {"insert, no struct", false,
       [&](EntityWorldMut& entity) { return record<Health>().try_insert(entity, as_partial_reflect(scalar), registry); },
       "", "attempted to apply `opaque` to `struct`"},
      {"apply or insert, absent", false,
       [&](EntityWorldMut& entity) {
         return record<Health>().try_apply_or_insert_mapped(entity, as_partial_reflect(scalar), registry, mapper,
                                                            RelationshipHookMode::Run);
       },
       "", "attempted to apply `opaque` to `struct`"},
      {"apply or insert, present", true,
       [&](EntityWorldMut& entity) {
         return record<Health>().try_apply_or_insert_mapped(entity, text_max, registry, mapper,
                                                            RelationshipHookMode::Run);
       },
       "max", "`std::String` is not `i32`"},
      {"apply", true,
       [&](EntityWorldMut& entity) { return record<Health>().try_apply(entity.as_mutable(), text_max, registry); },
       "max", "`std::String` is not `i32`"},
  };
  for (const Row& row : rows) {
    // A new entity for each row, since a failed apply leaves a half-changed Health behind that
    // would disturb the next row.
    EntityWorldMut entity = world.spawn_empty();
    if (row.present) entity.insert(stored);
    const kelvra_ecs::reflect::ValueResult result = row.call(entity);
    // Must be an ASSERT: the lines below read the error, which exists only when the call failed.
    ASSERT_FALSE(result) << row.what;
    EXPECT_EQ(result.error().kind, Kind::NotApplied) << row.what;
    EXPECT_EQ(result.error().type_path, "component_test::Health") << row.what;
    EXPECT_EQ(result.error().field, row.field) << row.what;
    EXPECT_EQ(result.error().reason, row.reason) << row.what;
    if (row.present) {
      EXPECT_EQ(entity.get<Health>()->hp, 4) << row.what;  // applied before the failing field
      EXPECT_EQ(entity.get<Health>()->max, 1) << row.what;
    } else {
      EXPECT_EQ(entity.get<Health>(), nullptr) << row.what;
    }
  }
  const kelvra_ecs::reflect::ReflectValueError at_field{Kind::NotApplied, "component_test::Health", "max",
                                                        "`std::String` is not `i32`", ""};
  // The field appears in the text as the part in brackets after the type path, followed by the
  // reason.
  EXPECT_EQ(at_field.to_string(), "`component_test::Health` (at `max`): `std::String` is not `i32`");

  // The copy of a stored value always builds; the unconditional form stops where the try_ form reports.
  World destination;
  const Entity source = world.spawn(stored).id();
  const Entity target = destination.spawn_empty().id();
  EXPECT_TRUE(record<Health>().try_copy(world, destination, source, target, registry));
  EntityWorldMut entity = world.spawn(stored);
  // The same value and starting Health as in the row for a present component, but without try_ the
  // refusal becomes a panic that carries the underlying apply error and names neither component
  // nor field.
  EXPECT_EQ(panic_text([&] {
              record<Health>().apply_or_insert_mapped(entity, text_max, registry, mapper, RelationshipHookMode::Run);
            }),
            "unexpected failure result: MismatchedTypes { from_type: \"std::String\", to_type: \"i32\" }");
}

}  // namespace component_test
