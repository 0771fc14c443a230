/*
 * Checks that adding the autofocus marker to an entity writes that entity into InputFocus, and
 * when it does not. The fixture stamps the resource at tick 1 and then moves the world to 10, so a
 * test can tell a write by the hook from the initial insertion by the ticks as well as by the
 * entity. Further tests do without the fixture: they use worlds that lack the resource, or look at
 * the descriptors of the marker and the tab components, registered through a type registry.
 */
#include "kelvra_input_focus/autofocus.hpp"
#include "kelvra_input_focus/reflect/autofocus.hpp"
#include "kelvra_input_focus/reflect/input_focus.hpp"
#include "kelvra_input_focus/reflect/tab_navigation.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/reflect/resource.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>

#include <gtest/gtest.h>

namespace kelvra_input_focus::autofocus_test {

using kelvra_ecs::Entity;
using kelvra_ecs::Tick;
using kelvra_ecs::World;

// A world holding `InputFocus` (inserted at tick 1) whose change tick has moved on to 10, so that a
// write by the hook shows as a changed tick of 10.
class AutoFocusHook : public ::testing::Test {
 protected:
  void SetUp() override {
    // The insertion stamps both the added and the changed tick with the world's current tick, so 1
    // must be set before it and 10 only afterwards.
    world.set_change_tick(Tick{1});
    world.insert_resource(InputFocus{});
    world.set_change_tick(Tick{10});
  }

  // Dereferences without a check, so the resource must be present; SetUp inserts it.
  [[nodiscard]] std::optional<Entity> focus() const { return world.get_resource<InputFocus>()->entity; }
  [[nodiscard]] std::uint32_t changed_tick() const {
    return world.get_resource_change_ticks<InputFocus>()->changed.tick;
  }

  World world;
};

TEST_F(AutoFocusHook, SpawningWithTheMarkerFocusesTheEntityAndMarksTheResourceChanged) {
  world.insert_resource(InputFocusVisible{true});
  const Entity entity = world.spawn(AutoFocus{}).id();
  EXPECT_EQ(focus(), entity);
  EXPECT_EQ(changed_tick(), 10U);
  // The added tick stays at 1, which shows that the hook wrote into the present resource and did
  // not insert a new one.
  EXPECT_EQ(world.get_resource_change_ticks<InputFocus>()->added.tick, 1U);
  EXPECT_EQ(world.get_resource<InputFocusVisible>()->visible, true);
}

TEST_F(AutoFocusHook, TheFocusAlreadyNamingTheEntityIsStillMarkedChanged) {
  const Entity entity = world.spawn_empty().id();
  world.resource_mut<InputFocus>().entity = entity;
  // The direct write above has already stamped tick 10, so the world moves to 20 to make the
  // hook's own write visible.
  world.set_change_tick(Tick{20});
  world.entity_mut(entity).insert(AutoFocus{});
  EXPECT_EQ(focus(), entity);
  EXPECT_EQ(changed_tick(), 20U);
}

TEST_F(AutoFocusHook, TheLastEntityAddedHoldsTheFocusAndReinsertingDoesNotMoveIt) {
  const Entity first = world.spawn(AutoFocus{}).id();
  const Entity second = world.spawn(AutoFocus{}).id();
  EXPECT_EQ(focus(), second);
  world.set_change_tick(Tick{30});
  // The first entity already has the marker, so this replaces it and on_add does not run: the
  // focus stays with the second entity and the changed tick stays at 10, not 30.
  world.entity_mut(first).insert(AutoFocus{});
  EXPECT_EQ(focus(), second);
  EXPECT_EQ(changed_tick(), 10U);
}

TEST_F(AutoFocusHook, RemovingTheMarkerOrDespawningKeepsTheFocusNamed) {
  const Entity marked = world.spawn(AutoFocus{}).id();
  world.entity_mut(marked).remove<AutoFocus>();
  EXPECT_EQ(focus(), marked);
  // Nothing clears the focus on despawn, so it can name an entity that no longer exists.
  EXPECT_TRUE(world.despawn(marked));
  EXPECT_EQ(focus(), marked);
}

TEST_F(AutoFocusHook, InsertingByReflectionRunsTheHook) {
  kelvra_reflect::TypeRegistry registry;
  registry.register_type<AutoFocus>();
  const auto* component =
      registry.get_type_data<kelvra_ecs::reflect::ReflectComponent>(kelvra_reflect::type_id_of<AutoFocus>());
  ASSERT_NE(component, nullptr);
  kelvra_ecs::EntityWorldMut entity = world.spawn_empty();
  // An empty dynamic struct is enough, as the marker has no field to fill.
  component->insert(entity, kelvra_reflect::DynamicStruct{}, registry);
  EXPECT_EQ(focus(), entity.id());
}

TEST(AutoFocusWithoutResource, NothingHappensAndNoResourceIsCreated) {
  World world;
  // The hook still runs here, but its lookup gives null and it returns before writing.
  const Entity never_registered = world.spawn(AutoFocus{}).id();
  EXPECT_TRUE(world.entity(never_registered).contains<AutoFocus>());
  EXPECT_FALSE(world.contains_resource<InputFocus>());

  // Registered but never inserted, and inserted then removed.
  world.register_resource<InputFocus>();
  world.spawn(AutoFocus{});
  EXPECT_FALSE(world.contains_resource<InputFocus>());
  world.insert_resource(InputFocus{});
  (void)world.remove_resource<InputFocus>();
  world.spawn(AutoFocus{});
  EXPECT_FALSE(world.contains_resource<InputFocus>());
}

// Registered through its component record, each focus component is a mutable, sendable table
// component that an entity clone copies with the type's own copy; only the marker has a hook.
template <class C>
kelvra_ecs::ComponentId register_by_reflection(World& world) {
  kelvra_reflect::TypeRegistry registry;
  registry.register_type<C>();
  const auto* component =
      registry.get_type_data<kelvra_ecs::reflect::ReflectComponent>(kelvra_reflect::type_id_of<C>());
  EXPECT_NE(component, nullptr);
  // Only the id leaves this function; the component pointer refers to data of the local registry,
  // which ends with the call.
  return component->register_component(world);
}

TEST(FocusComponents, DescriptorsCloneByCopyAndOnlyTheMarkerHasAHook) {
  World world;
  // The positions matter: the infos below are read by index, with the marker at 0, the tab index
  // at 1 and the tab group at 2.
  const kelvra_ecs::ComponentId ids[] = {register_by_reflection<AutoFocus>(world),
                                         register_by_reflection<TabIndex>(world),
                                         register_by_reflection<TabGroup>(world)};
  const kelvra_ecs::ComponentInfo& marker = *world.components().get_info(ids[0]);
  const kelvra_ecs::ComponentInfo& index = *world.components().get_info(ids[1]);
  const kelvra_ecs::ComponentInfo& group = *world.components().get_info(ids[2]);
  EXPECT_EQ(marker.clone_behavior().custom, &kelvra_ecs::component_clone_via_clone<AutoFocus>);
  EXPECT_EQ(index.clone_behavior().custom, &kelvra_ecs::component_clone_via_clone<TabIndex>);
  EXPECT_EQ(group.clone_behavior().custom, &kelvra_ecs::component_clone_via_clone<TabGroup>);
  EXPECT_EQ(marker.hooks().on_add(), &AutoFocus::on_add);
  EXPECT_EQ(marker.hooks().on_insert(), nullptr);
  EXPECT_EQ(marker.hooks().on_remove(), nullptr);
  for (const kelvra_ecs::ComponentInfo* info : {&marker, &index, &group}) {
    EXPECT_EQ(info->storage_type(), kelvra_ecs::StorageType::Table);
    EXPECT_TRUE(info->is_mutable());
    EXPECT_TRUE(info->is_send());
  }
  EXPECT_TRUE(index.hooks().empty());
  EXPECT_TRUE(group.hooks().empty());
}

TEST(FocusComponents, InsertingTheTabComponentsMovesNoFocus) {
  World world;
  world.insert_resource(InputFocus{});
  // Neither tab type has an on-add hook, so the focus keeps its default of no entity.
  world.spawn(TabIndex{1});
  world.spawn(TabGroup{2, true});
  EXPECT_EQ(world.get_resource<InputFocus>()->entity, std::nullopt);
}

}  // namespace kelvra_input_focus::autofocus_test
