/*
 * Checks how a camera's visible entities, listed by class, become lists of pairs that join each
 * main world entity to its render world twin, and how reflection treats the result. `build` runs
 * the real conversion over a query of the main world, while `sample` writes a map by hand so that
 * the reflection tests do not depend on the conversion. The placeholder entity stands in for a
 * missing twin, so a failed lookup does not shorten a list. Reflection carries the map through
 * clones and debug text but does not offer it as a field.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kelvra_ecs/entity/entity_mapper.hpp>
#include <kelvra_ecs/query/query_state.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/struct_trait.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include "kelvra_render/sync_world.hpp"
#include "kelvra_render/sync_world_reflect.hpp"
#include "kelvra_render/view/visibility/render_visible_entities.hpp"
#include "kelvra_render/view/visibility/render_visible_entities_reflect.hpp"
#include "platform/testing/panic_text.hpp"

namespace kelvra_render::view::visibility::render_visible_entities_test {

using kelvra_camera::visibility::VisibleEntities;
using kelvra_ecs::Entity;
using kelvra_ecs::PLACEHOLDER;
using kelvra_ecs::TypeId;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_partial_reflect_mut;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::DynamicTupleStruct;
using kelvra_reflect::FromReflect;
using kelvra_reflect::type_id_of;
using kelvra_reflect::checks::debug_of;
using sync_world::MainEntity;
using sync_world::RenderEntity;

// Builds a view's lists against the main world's twins, as camera extraction does.
RenderVisibleEntities build(kelvra_ecs::World& main, const VisibleEntities& visible) {
  // The query matches entities that have a `RenderEntity`, so one without it is not found by the
  // mapper and is paired with the placeholder. The state is declared before the mapper and so
  // outlives it.
  kelvra_ecs::QueryState<std::tuple<kelvra_ecs::Entity, const RenderEntity&>> state(main);
  const RenderEntityMapper mapper = state.query(main);
  return render_visible_entities_from(visible, mapper);
}

// A map of one class 3 with the pairs (5v0, 7v0) and (PLACEHOLDER, 8v0), and an empty class 4.
RenderVisibleEntities sample() {
  RenderVisibleEntities visible;
  visible.entities[TypeId{3}] = {{Entity::from_index(5), MainEntity{Entity::from_index(7)}},
                                 {PLACEHOLDER, MainEntity{Entity::from_index(8)}}};
  // The assignment creates the key even though the list is empty, which is why the debug text
  // further down shows `TypeId(4): []`.
  visible.entities[TypeId{4}] = {};
  return visible;
}

// Entities without a twin (never paired, or despawned since culling) keep their place in the list
// with the placeholder; classes are exactly the main world's, an empty list included.
TEST(RenderVisibleEntities, PairsEveryEntityInListOrderWithItsTwinOrThePlaceholder) {
  kelvra_ecs::World main;
  kelvra_ecs::World render;
  // The twins live in a world of their own; the only link to them is the `RenderEntity` component
  // on the main world's side.
  const Entity twin_a = render.spawn_empty().id();
  const Entity twin_c = render.spawn_empty().id();
  const Entity a = main.spawn(RenderEntity{twin_a}).id();
  const Entity b = main.spawn_empty().id();
  const Entity c = main.spawn(RenderEntity{twin_c}).id();
  // The twin of this one stays alive in the render world. Only the main entity is despawned, which
  // is enough for the lookup to fail.
  const Entity gone = main.spawn(RenderEntity{render.spawn_empty().id()}).id();
  main.despawn(gone);

  VisibleEntities visible;
  // This order differs from the spawn order, so a conversion that sorted its entities or walked
  // the query instead of the list would fail.
  visible.get_mut(TypeId{10}) = {c, b, gone, a};
  // A repeated entity is paired at each place.
  visible.get_mut(TypeId{11}) = {c, b, c};
  (void)visible.get_mut(TypeId{12});
  const RenderVisibleEntities built = build(main, visible);

  EXPECT_EQ(built.entities.size(), 3U);
  const std::vector<VisibleEntityPair> meshes(built.get(TypeId{10}).begin(), built.get(TypeId{10}).end());
  EXPECT_EQ(meshes, (std::vector<VisibleEntityPair>{{twin_c, MainEntity{c}},
                                                    {PLACEHOLDER, MainEntity{b}},
                                                    {PLACEHOLDER, MainEntity{gone}},
                                                    {twin_a, MainEntity{a}}}));
  const std::vector<VisibleEntityPair> repeated(built.get(TypeId{11}).begin(), built.get(TypeId{11}).end());
  EXPECT_EQ(repeated, (std::vector<VisibleEntityPair>{
                          {twin_c, MainEntity{c}}, {PLACEHOLDER, MainEntity{b}}, {twin_c, MainEntity{c}}}));
  ASSERT_TRUE(built.entities.contains(TypeId{12}));
  EXPECT_TRUE(built.entities.at(TypeId{12}).empty());
  EXPECT_FALSE(built.entities.contains(TypeId{13})) << "a class the camera does not list stays absent";
  // Looking up an absent class gives an empty list, so a caller can loop over the result without
  // testing for the class first.
  EXPECT_TRUE(built.get(TypeId{13}).empty());
  // The length counts pairs over all classes, placeholders and repeats included: 4 + 3 + 0 = 7.
  EXPECT_EQ(built.len(), 7U);

  const RenderVisibleEntities none = build(main, VisibleEntities{});
  EXPECT_TRUE(none.entities.empty());
  EXPECT_TRUE(none.get(TypeId{10}).empty());
}

// Reflection sees a struct without fields; the clone and the debug text still carry the map.
TEST(RenderVisibleEntitiesReflect, IsAnEmptyStructThatClonesItsMap) {
  const RenderVisibleEntities held = sample();
  const auto ref = as_partial_reflect(held);
  const auto fields = kelvra_reflect::as_struct(ref);
  ASSERT_TRUE(fields.has_value());
  EXPECT_EQ(fields->field_len(), 0U);
  EXPECT_FALSE(fields->field("entities").has_value());
  EXPECT_EQ(kelvra_reflect::Typed<RenderVisibleEntities>::type_info().type_path(),
            "kelvra_render::view::visibility::RenderVisibleEntities");

  // The field has the name of the real member but a plain number as its value, so the checks below
  // show that the name is not matched to the map.
  DynamicStruct with_field;
  with_field.insert("entities", 1U);
  // Equal whatever the maps; not to a struct with a field nor to another kind.
  EXPECT_EQ(ref.reflect_partial_eq(as_partial_reflect(RenderVisibleEntities{})), std::optional(true));
  EXPECT_EQ(ref.reflect_partial_eq(DynamicStruct().as_partial()), std::optional(true));
  EXPECT_EQ(ref.reflect_partial_eq(with_field.as_partial()), std::optional(false));
  // A different kind compares as false; it does not give the empty optional that would mean
  // "cannot be compared".
  EXPECT_EQ(ref.reflect_partial_eq(DynamicTupleStruct().as_partial()), std::optional(false));
  EXPECT_FALSE(ref.reflect_hash().has_value());

  auto clone = ref.reflect_clone();
  ASSERT_TRUE(clone.has_value());
  EXPECT_EQ(*kelvra_reflect::take<RenderVisibleEntities>(std::move(*clone)), held);
  // Unlike the clone, the dynamic form has no field in which the map could travel.
  EXPECT_EQ(kelvra_reflect::as_struct(ref.to_dynamic().as_ref())->field_len(), 0U);

  // The unknown field is ignored and the value starts with an empty map. Only the kind has to fit:
  // the tuple struct below gives nothing.
  EXPECT_EQ(FromReflect<RenderVisibleEntities>::from_reflect(with_field.as_partial()),
            std::optional(RenderVisibleEntities{}));
  EXPECT_EQ(FromReflect<RenderVisibleEntities>::from_reflect(DynamicTupleStruct().as_partial()),
            std::nullopt);

  RenderVisibleEntities target = sample();
  // Applying a struct succeeds and changes nothing, because there is no field to write to; the map
  // already held is kept.
  ASSERT_TRUE(as_partial_reflect_mut(target).try_apply(with_field.as_partial()));
  EXPECT_EQ(target, sample());
  // A value of the wrong kind is refused with an error that names both kinds, and the target keeps
  // its map.
  const auto kinds = kelvra_reflect::checks::error_as<kelvra_reflect::ApplyError::MismatchedKinds>(
      as_partial_reflect_mut(target).try_apply(DynamicTupleStruct().as_partial()));
  EXPECT_EQ(kinds.from_kind, kelvra_reflect::ReflectKind::TupleStruct);
  EXPECT_EQ(kinds.to_kind, kelvra_reflect::ReflectKind::Struct);
  EXPECT_EQ(target, sample());

  EXPECT_EQ(
      debug_of(ref),
      "RenderVisibleEntities { entities: {TypeId(3): [(5v0, kelvra_render::sync_world::MainEntity(7v0)), "
      "(PLACEHOLDER, kelvra_render::sync_world::MainEntity(8v0))], TypeId(4): []} }");
  EXPECT_EQ(debug_of(as_partial_reflect(RenderVisibleEntities{})), "RenderVisibleEntities { entities: {} }");
}

TEST(RenderVisibleEntitiesReflect, StartUpRegistersTheComponentWithItsDefault) {
  const kelvra_ecs::reflect::AppTypeRegistry types =
      kelvra_ecs::reflect::AppTypeRegistry::new_with_derived_types();
  auto registry = types.write();
  const kelvra_reflect::TypeRegistration* registration = registry->get(type_id_of<RenderVisibleEntities>());
  // An assertion rather than an expectation, since the pointer is used on the following lines.
  ASSERT_NE(registration, nullptr);
  EXPECT_EQ(registration->short_type_path(), "RenderVisibleEntities");
  // The four are the three entries tested below and the `ReflectDefault` used to create a value.
  EXPECT_EQ(registration->len(), 4U);
  EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromPtr>());
  EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromReflect>());
  EXPECT_TRUE(registration->contains<kelvra_ecs::reflect::ReflectComponent>());
  const auto made = registration->data<kelvra_reflect::ReflectDefault>()->create_default();
  EXPECT_EQ(FromReflect<RenderVisibleEntities>::from_reflect(made.as_partial()),
            std::optional(RenderVisibleEntities{}));

  // Entity mapping finds no entities to map in the value, and refuses a value of another type.
  struct NoMapper final : kelvra_ecs::EntityMapper {
    // Throws if it is ever asked, so `map_entities` returning normally proves that the entities
    // inside the map are not visited, although `sample` holds several.
    Entity get_mapped(Entity) override { throw std::logic_error("nothing is mapped"); }
    void set_mapped(Entity, Entity) override {}
  } mapper;
  const auto& component = *registration->data<kelvra_ecs::reflect::ReflectComponent>();
  RenderVisibleEntities held = sample();
  component.map_entities(kelvra_reflect::as_reflect_mut(held), mapper);
  EXPECT_EQ(held, sample());
  MainEntity other{Entity::from_index(1)};
  // The component data belongs to `RenderVisibleEntities`. Given a `MainEntity` it panics with the
  // fixed message instead of treating the value as the wrong type.
  EXPECT_EQ(platform::testing::panic_text(
                [&] { component.map_entities(kelvra_reflect::as_reflect_mut(other), mapper); }),
            kelvra_reflect::UNEXPECTED_ABSENT_MESSAGE);
}

}  // namespace kelvra_render::view::visibility::render_visible_entities_test
