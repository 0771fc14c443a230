/*
 * Drives picking components and resources through their type-erased ReflectComponent and
 * ReflectResource tables against a live World. The fixture fills a type registry and looks up the
 * table for a C++ type; a test then inserts, copies, applies or reads through that table and
 * checks the outcome with the typed getters of the World. Mutable components are expected to
 * change in place, while immutable ones are replaced as a whole or refuse the call. Refusals show
 * up as panic text, as an empty result or as an error value.
 */
#include <kelvra_picking/kelvra_picking.hpp>
#include <kelvra_picking/reflect/hover.hpp>
#include <kelvra_picking/reflect/input.hpp>
#include <kelvra_picking/reflect/picking.hpp>
#include <kelvra_picking/reflect/pointer.hpp>

#include <kelvra_ecs/entity/entity_mapper.hpp>
#include <kelvra_ecs/entity/filtered_entity.hpp>
#include <kelvra_ecs/observer/observer_component.hpp>
#include <kelvra_ecs/query/access.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/reflect/resource.hpp>
#include <kelvra_ecs/world/filtered_resources.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/testing/panic_text.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kelvra_picking::world_reflect_test {
namespace {

namespace kr = kelvra_reflect;
using hover::DirectlyHovered;
using hover::Hovered;
using kelvra_ecs::Access;
using kelvra_ecs::Entity;
using kelvra_ecs::RelationshipHookMode;
using kelvra_ecs::World;
using kelvra_ecs::reflect::ReflectComponent;
using kelvra_ecs::reflect::ReflectResource;
using platform::testing::panic_text;
using pointer::PointerLocation;
using pointer::PointerPress;
using ::testing::ElementsAre;

// Maps every entity to itself, so a mapped apply leaves entity ids as they are. With nothing to
// translate, set_mapped has nothing to remember.
class SameEntity final : public kelvra_ecs::EntityMapper {
 public:
  Entity get_mapped(Entity source) override { return source; }
  void set_mapped(Entity, Entity) override {}
};

// A world and a registry filled by the start-up nodes.
class PickingWorldReflect : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each TEST_F, so the registry is filled again and no world
  // state carries over. The lookups below depend on this fill having happened.
  PickingWorldReflect() : registry(kr::TypeRegistry::empty()) { registry.register_derived_types(); }

  template <class C>
  const ReflectComponent& component() const {
    const ReflectComponent* found = registry.get_type_data<ReflectComponent>(kr::type_id_of<C>());
    EXPECT_NE(found, nullptr);
    return *found;
  }
  template <class R>
  const ReflectResource& resource() const {
    const ReflectResource* found = registry.get_type_data<ReflectResource>(kr::type_id_of<R>());
    EXPECT_NE(found, nullptr);
    return *found;
  }
  // The view shows only what the given access grants, so the same entity can look readable or not
  // depending on the second argument.
  kelvra_ecs::FilteredEntityRef filtered(Entity entity, Access access) {
    return kelvra_ecs::FilteredEntityRef(world.entity(entity).as_unsafe_entity_cell(), std::move(access));
  }

  kr::TypeRegistry registry;
  World world;
  SameEntity mapper;
};

TEST_F(PickingWorldReflect, InsertBuildsFromReflectedValuesOrStops) {
  kr::DynamicStruct disabled;
  // Names one field of four. The insert has to build a complete PickingSettings from it, and the
  // other three flags are expected to come out true, as in a default-built value.
  disabled.insert("is_enabled", false);
  resource<PickingSettings>().insert(world, disabled, registry);
  const PickingSettings* settings = world.get_resource<PickingSettings>();
  ASSERT_NE(settings, nullptr);
  EXPECT_FALSE(settings->is_enabled);
  EXPECT_TRUE(settings->is_input_enabled && settings->is_hover_enabled &&
              settings->is_window_picking_enabled);

  kelvra_ecs::EntityWorldMut entity = world.spawn_empty();
  // PointerPress reflects as a struct, so a tuple struct is the wrong kind even when it is empty.
  // The panic comes before the component reaches the entity, which the check after it confirms.
  EXPECT_EQ(panic_text([&] { component<PointerPress>().insert(entity, kr::DynamicTupleStruct{}, registry); }),
            "unexpected failure result: MismatchedKinds { from_kind: TupleStruct, to_kind: Struct }");
  EXPECT_FALSE(entity.contains<PointerPress>());
}

TEST_F(PickingWorldReflect, CopyDropsTheUnreflectedLocation) {
  const Entity source = world.spawn(PointerLocation{pointer::Location{{}, vecmath::Vec2(1, 2)}}).id();
  World destination;
  const Entity target = destination.spawn_empty().id();
  // Each id belongs to its own world, source to world and target to destination. The value travels
  // through reflection, which sees no fields in a PointerLocation, so the position (1, 2) stays
  // behind and the target gets a default one.
  component<PointerLocation>().copy(world, destination, source, target, registry);
  ASSERT_NE(destination.get<PointerLocation>(target), nullptr);
  EXPECT_EQ(*destination.get<PointerLocation>(target), PointerLocation{});
}

TEST_F(PickingWorldReflect, ApplyOrInsertAppliesInPlaceExceptForImmutableComponents) {
  std::vector<std::string> log;
  world.add_observer(
      [&](kelvra_ecs::On<kelvra_ecs::Replace, PointerPress>) { log.emplace_back("Replace press"); });
  world.add_observer(
      [&](kelvra_ecs::On<kelvra_ecs::Replace, Hovered>) { log.emplace_back("Replace hovered"); });
  world.add_observer(
      [&](kelvra_ecs::On<kelvra_ecs::Insert, Hovered>) { log.emplace_back("Insert hovered"); });

  kr::DynamicStruct secondary;
  // Only this field is supplied. Applied over (true, false, false) it gives (true, true, false),
  // as primary is left alone; inserted into an empty entity it gives (false, true, false), as the
  // rest starts from the defaults.
  secondary.insert("secondary", true);
  kelvra_ecs::EntityWorldMut pressed = world.spawn(PointerPress{true, false, false});
  const kelvra_ecs::Tick added = pressed.get_change_ticks<PointerPress>()->added;
  // Moves the clock on after the spawn. Without this step the added and changed ticks would hold
  // the same number, and the checks below couldn't tell a change in place from a new insert.
  world.increment_change_tick();
  component<PointerPress>().apply_or_insert_mapped(pressed, secondary, registry, mapper,
                                                   RelationshipHookMode::Run);
  EXPECT_EQ(*pressed.get<PointerPress>(), (PointerPress{true, true, false}));
  EXPECT_EQ(pressed.get_change_ticks<PointerPress>()->added, added);
  EXPECT_EQ(pressed.get_change_ticks<PointerPress>()->changed, world.change_tick());
  kelvra_ecs::EntityWorldMut fresh = world.spawn_empty();
  component<PointerPress>().apply_or_insert_mapped(fresh, secondary, registry, mapper,
                                                   RelationshipHookMode::Run);
  EXPECT_EQ(*fresh.get<PointerPress>(), (PointerPress{false, true, false}));
  // For PointerPress only Replace is observed, so the insert into the fresh entity leaves no
  // entry. The empty log thus says that the existing component was never swapped out.
  EXPECT_TRUE(log.empty());

  kelvra_ecs::EntityWorldMut hovered = world.spawn(Hovered{true});
  // Spawning Hovered already fires the Insert observer, so its entry has to go before the call
  // under test.
  log.clear();
  // Carries no value on purpose. Applied in place it would change nothing and leave Hovered true;
  // the expected false shows that a whole new component was built from defaults and put in place
  // of the old one.
  kr::DynamicTupleStruct empty;
  component<Hovered>().apply_or_insert_mapped(hovered, empty, registry, mapper, RelationshipHookMode::Run);
  EXPECT_THAT(log, ElementsAre("Replace hovered", "Insert hovered"));
  EXPECT_EQ(*hovered.get<Hovered>(), Hovered{false});
}

TEST_F(PickingWorldReflect, ImmutableHoverComponentsRefuseInPlaceChanges) {
  const Entity entity = world.spawn(kelvra_ecs::bundle(Hovered{true}, DirectlyHovered{true})).id();
  const auto message = [](std::string_view function, std::string_view type) {
    return "Cannot call `ReflectComponent::" + std::string(function) + "` on component " + std::string(type) +
           ". It is immutable, and cannot modified through reflection";
  };
  // Differs from the spawned true, so a write that slipped through would be visible in the final
  // check.
  const Hovered value{false};
  EXPECT_EQ(panic_text([&] {
              component<Hovered>().apply(world.entity_mut(entity).as_mutable(),
                                         kr::as_partial_reflect(value));
            }),
            message("apply", "Hovered"));
  // Grants every write, so the refusals that follow come from the components being immutable and
  // not from missing access.
  Access write_all;
  write_all.write_all_components();
  kelvra_ecs::FilteredEntityMut view(world.entity_mut(entity).as_mutable().as_unsafe_entity_cell(),
                                     write_all);
  EXPECT_EQ(panic_text([&] { (void)component<DirectlyHovered>().reflect_mut(view); }),
            message("reflect_mut", "DirectlyHovered"));
  EXPECT_EQ(
      panic_text([&] { (void)component<Hovered>().reflect_unchecked_mut(view.as_unsafe_entity_cell()); }),
      message("reflect_unchecked_mut", "Hovered"));
  // All three attempts have panicked by now, and the stored value has to be untouched.
  EXPECT_EQ(*world.get<Hovered>(entity), Hovered{true});

  // Reading needs the access set; presence does not.
  const kelvra_ecs::FilteredEntityRef blind = filtered(entity, Access{});
  EXPECT_FALSE(component<Hovered>().reflect(blind).has_value());
  EXPECT_TRUE(component<Hovered>().contains(blind));
  Access reads;
  reads.read_all_components();
  ASSERT_TRUE(component<Hovered>().reflect(filtered(entity, reads)).has_value());
  EXPECT_EQ(*component<Hovered>().reflect(filtered(entity, reads))->downcast_ref<Hovered>(), Hovered{true});
}

TEST_F(PickingWorldReflect, ResourceErrorsComeInOrder) {
  using Kind = kelvra_ecs::ResourceViewError::Kind;
  Access read_all;
  read_all.read_all_resources();
  // Builds a new view on each call, because the steps below change the world and the ticks are
  // read at the moment of the call.
  const auto view = [&] {
    return kelvra_ecs::FilteredResources(world.as_unsafe_world_cell(), read_all, world.last_change_tick(),
                                         world.change_tick());
  };
  const ReflectResource& input = resource<input::PointerInputSettings>();
  // Compared character for character, so the line breaks and the leading spaces belong to the
  // expected text.
  const std::string missing =
      "Requested resource kelvra_picking::input::PointerInputSettings does not exist in the `World`.\n"
      "                Did you forget to add it using `app.insert_resource` / `app.init_resource`?\n"
      "                Resources are also implicitly added via `app.add_message`,\n"
      "                and can be added by plugins.";
  // The type is in the type registry, but the world has not given it an id yet. These are separate
  // steps, and the error reports the second.
  EXPECT_EQ(input.reflect(view()).error().kind, Kind::Unregistered);
  EXPECT_FALSE(input.reflect_unchecked_mut(world.as_unsafe_world_cell()).has_value());
  EXPECT_EQ(panic_text([&] { input.apply(world, kr::DynamicStruct{}); }), missing);
  const kelvra_ecs::ComponentId id = input.register_resource(world);
  // Registration hands out an id without creating a value, so the error moves from Unregistered to
  // Missing and now names that id. The unchecked read and apply don't tell the two states apart
  // and answer as before.
  EXPECT_EQ(input.reflect(view()).error(), (kelvra_ecs::ResourceViewError{Kind::Missing, id}));
  EXPECT_FALSE(input.reflect_unchecked_mut(world.as_unsafe_world_cell()).has_value());
  EXPECT_EQ(panic_text([&] { input.apply(world, kr::DynamicStruct{}); }), missing);
  // The resource is still absent, so this also checks that removing nothing is accepted. The call
  // after it then has to create the value from an empty struct, where plain apply panicked.
  input.remove(world);
  input.apply_or_insert(world, kr::DynamicStruct{}, registry);
  ASSERT_TRUE(input.reflect(view()).has_value());
}

}  // namespace
}  // namespace kelvra_picking::world_reflect_test
