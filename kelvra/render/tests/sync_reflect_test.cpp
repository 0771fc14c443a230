/*
 * Checks how the four sync components and the float range behave when they are handled through
 * reflection, without pairing any worlds. The tests register types and inspect the registrations,
 * then compare, clone, print and convert values through reflected views, and at last insert
 * components into an entity by way of their type data. Dynamic structs and tuple structs serve as
 * input that has a shape but no concrete type. The outcomes follow from structure: a marker acts
 * as a struct without fields, a link as a tuple struct with one entity, and the range as an opaque
 * value.
 */
#include "kelvra_render/sync_world.hpp"
#include "kelvra_render/sync_world_reflect.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/reflect/entity.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>
#include <platform/base/panic.hpp>
#include <platform/base/range.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sync_reflect_test {

using kelvra_ecs::Entity;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_partial_reflect_mut;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::DynamicTupleStruct;
using kelvra_reflect::FromReflect;
using kelvra_reflect::ReflectKind;
using kelvra_reflect::TypeRegistration;
using kelvra_reflect::TypeRegistry;
using kelvra_reflect::checks::debug_of;
using kelvra_render::sync_world::MainEntity;
using kelvra_render::sync_world::RenderEntity;
using kelvra_render::sync_world::SyncToRenderWorld;
using kelvra_render::sync_world::TemporaryRenderEntity;
using FloatRange = platform::base::Range<kelvra_reflect::f32>;

// Hands back the message so that a test can compare it in full or by its beginning. `<no panic>`
// matches none of the expected texts, so a call that unexpectedly returns fails the comparison.
std::string panic_text(const std::function<void()>& f) {
  try {
    f();
  } catch (const platform::base::Panic& panic) {
    return panic.message();
  }
  return "<no panic>";
}

// Builds the shape of a link without naming either link type: a tuple struct whose single field is
// an `Entity`.
DynamicTupleStruct tuple_of_entity(Entity entity) {
  DynamicTupleStruct tuple;
  tuple.insert(entity);
  return tuple;
}

// The generation differs from 0, so losing it on the way would show: this entity prints as `5v1`.
const Entity FIVE = Entity::from_index(5, kelvra_ecs::EntityGeneration{1});

// Every registry built with the start-up list holds the four components and the float range.
TEST(SyncReflect, PathsKindsAndTypeDataOfTheDerivedRegistrations) {
  TypeRegistry registry = TypeRegistry::empty();
  registry.register_derived_types();
  struct Row {
    std::string_view path;
    std::string_view short_path;
    // Differs from `short_path` where a type has parameters: `Range` as against `Range<f32>`.
    std::string_view ident;
    std::string_view crate;
    std::string_view module;
    ReflectKind kind;
    // This flag and the next also enter the expected number of type data entries at the end of the
    // loop.
    bool component;
    bool has_default;
  };
  // The path in the first column is the lookup key. For the range it is `core::ops::Range<f32>`,
  // which has nothing to do with the C++ namespace the type lives in.
  const Row rows[] = {
      {"kelvra_render::sync_world::SyncToRenderWorld", "SyncToRenderWorld", "SyncToRenderWorld",
       "kelvra_render", "kelvra_render::sync_world", ReflectKind::Struct, true, true},
      {"kelvra_render::sync_world::TemporaryRenderEntity", "TemporaryRenderEntity", "TemporaryRenderEntity",
       "kelvra_render", "kelvra_render::sync_world", ReflectKind::Struct, true, true},
      {"kelvra_render::sync_world::MainEntity", "MainEntity", "MainEntity", "kelvra_render",
       "kelvra_render::sync_world", ReflectKind::TupleStruct, true, false},
      {"kelvra_render::sync_world::RenderEntity", "RenderEntity", "RenderEntity", "kelvra_render",
       "kelvra_render::sync_world", ReflectKind::TupleStruct, true, false},
      {"core::ops::Range<f32>", "Range<f32>", "Range", "core", "core::ops", ReflectKind::Opaque, false,
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.path));
    const TypeRegistration* registration = registry.get_with_type_path(row.path);
    ASSERT_NE(registration, nullptr);
    const kelvra_reflect::Type& ty = registration->type_info().ty();
    EXPECT_EQ(ty.short_path(), row.short_path);
    EXPECT_EQ(ty.ident(), row.ident);
    EXPECT_EQ(ty.crate_name(), row.crate);
    EXPECT_EQ(ty.module_path(), row.module);
    EXPECT_EQ(registration->type_info().kind(), row.kind);
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromPtr>());
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromReflect>());
    EXPECT_EQ(registration->contains<kelvra_ecs::reflect::ReflectComponent>(), row.component);
    EXPECT_EQ(registration->contains<kelvra_reflect::ReflectDefault>(), row.has_default);
    // Two entries are common to all rows, the pointer and the conversion data checked above. A
    // marker has 2 + 1 + 1 = 4, a link 2 + 1 = 3 and the range just 2, so an additional entry
    // would be noticed without being named here.
    EXPECT_EQ(registration->len(), 2u + (row.component ? 1u : 0u) + (row.has_default ? 1u : 0u));
  }

  const kelvra_reflect::TupleStructInfo* link = registry.get<MainEntity>()->type_info().as_tuple_struct();
  ASSERT_NE(link, nullptr);
  ASSERT_EQ(link->field_len(), 1u);
  // The field reports the path of `Entity` itself, so code that walks the link by reflection meets
  // an entity and not a bare number.
  EXPECT_EQ(link->field_at(0)->ty().path(), "kelvra_ecs::entity::Entity");
  EXPECT_EQ(registry.get<SyncToRenderWorld>()->type_info().as_struct()->field_len(), 0u);
  // Comparing addresses and not contents: repeated calls must return the same type info object.
  EXPECT_EQ(&kelvra_reflect::Typed<RenderEntity>::type_info(),
            &kelvra_reflect::Typed<RenderEntity>::type_info());
}

TEST(SyncReflect, RegisteringALinkRegistersTheEntity) {
  // Each link gets an empty registry of its own. In a shared one the second link would find
  // `Entity` already present, and the test could not tell who registered it.
  for (const bool main : {true, false}) {
    TypeRegistry registry = TypeRegistry::empty();
    if (main) {
      registry.register_type<MainEntity>();
    } else {
      registry.register_type<RenderEntity>();
    }
    EXPECT_NE(registry.get<Entity>(), nullptr);
    // The link and its field type make 2; nothing else may be pulled in.
    EXPECT_EQ(registry.len(), 2u);
  }
}

TEST(SyncReflect, ValuesCloneCompareAndPrintStructurally) {
  const RenderEntity render{FIVE};
  // The result is an optional of the concrete type, so it is checked for a value before it is
  // read.
  const auto clone = kelvra_reflect::reflect_clone_and_take<RenderEntity>(as_partial_reflect(render));
  ASSERT_TRUE(clone.has_value());
  EXPECT_EQ(*clone, render);

  // A marker has no fields to show and prints as its bare path, while a link adds its entity in
  // parentheses.
  EXPECT_EQ(debug_of(as_partial_reflect(SyncToRenderWorld{})),
            "kelvra_render::sync_world::SyncToRenderWorld");
  EXPECT_EQ(debug_of(as_partial_reflect(TemporaryRenderEntity{})),
            "kelvra_render::sync_world::TemporaryRenderEntity");
  EXPECT_EQ(debug_of(as_partial_reflect(MainEntity{FIVE})), "kelvra_render::sync_world::MainEntity(5v1)");
  EXPECT_EQ(debug_of(as_partial_reflect(render)), "kelvra_render::sync_world::RenderEntity(5v1)");

  // Has one field like a link, and its number even equals the index of `FIVE`, but the field is a
  // `u32` and no entity. Comparison and conversion must both turn it down.
  DynamicTupleStruct with_u32;
  with_u32.insert(kelvra_reflect::u32{5});
  struct Case {
    std::string_view name;
    kelvra_reflect::PartialReflectRef self;
    kelvra_reflect::PartialReflectRef other;
    bool equal;
  };
  const DynamicStruct no_fields;
  DynamicStruct one_field;
  one_field.insert("x", 1.0F);
  const DynamicTupleStruct five = tuple_of_entity(FIVE);
  const DynamicTupleStruct six = tuple_of_entity(Entity::from_index(6));
  const MainEntity main{FIVE};
  const SyncToRenderWorld marker;
  // Equality goes by shape and fields, not by type name. Two different markers are therefore
  // equal, and so are a render link and a main link that name the same entity. A different kind,
  // an extra field, another field type or another entity makes the pair unequal.
  const Case cases[] = {
      {"marker, struct without fields", as_partial_reflect(marker), no_fields.as_partial(), true},
      {"marker, the other marker", as_partial_reflect(marker), as_partial_reflect(TemporaryRenderEntity{}),
       true},
      {"marker, struct with a field", as_partial_reflect(marker), one_field.as_partial(), false},
      {"marker, tuple struct", as_partial_reflect(marker), DynamicTupleStruct().as_partial(), false},
      {"link, same entity", as_partial_reflect(render), five.as_partial(), true},
      {"link, other link kind", as_partial_reflect(render), as_partial_reflect(main), true},
      {"link, another entity", as_partial_reflect(render), six.as_partial(), false},
      {"link, a number", as_partial_reflect(render), with_u32.as_partial(), false},
      {"link, a struct", as_partial_reflect(render), no_fields.as_partial(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    // A definite answer is required for each row, including the mismatches: an empty optional
    // would fail here. Hashing, in contrast, gives no answer even for values that can be compared.
    EXPECT_EQ(c.self.reflect_partial_eq(c.other), std::optional<bool>(c.equal));
    EXPECT_FALSE(c.self.reflect_hash().has_value());
  }
}

TEST(SyncReflect, ConversionsFromReflectedValues) {
  DynamicTupleStruct with_u32;
  with_u32.insert(kelvra_reflect::u32{5});
  const DynamicStruct no_fields;
  // Any value of the struct kind without fields is enough for a marker, and the next check goes
  // from one marker type to the other in the same way.
  EXPECT_EQ(FromReflect<SyncToRenderWorld>::from_reflect(no_fields.as_partial()), SyncToRenderWorld{});
  EXPECT_EQ(FromReflect<TemporaryRenderEntity>::from_reflect(as_partial_reflect(SyncToRenderWorld{})),
            TemporaryRenderEntity{});
  // An empty tuple struct has as few fields as the marker but is still refused, because the kind
  // has to match first.
  EXPECT_FALSE(FromReflect<SyncToRenderWorld>::from_reflect(DynamicTupleStruct().as_partial()).has_value());
  EXPECT_FALSE(FromReflect<SyncToRenderWorld>::from_reflect(as_partial_reflect(FIVE)).has_value());

  EXPECT_EQ(FromReflect<MainEntity>::from_reflect(tuple_of_entity(FIVE).as_partial()), MainEntity{FIVE});
  // The source is the other link type; its one entity field is all that the conversion needs.
  EXPECT_EQ(FromReflect<RenderEntity>::from_reflect(as_partial_reflect(MainEntity{FIVE})),
            RenderEntity{FIVE});
  // Four ways to miss the shape of a link: no field, a field of another type, a struct in place of
  // a tuple struct, and a bare entity that isn't wrapped in a field. Each gives an empty result
  // and no half-filled link.
  EXPECT_FALSE(FromReflect<MainEntity>::from_reflect(DynamicTupleStruct().as_partial()).has_value());
  EXPECT_FALSE(FromReflect<MainEntity>::from_reflect(with_u32.as_partial()).has_value());
  EXPECT_FALSE(FromReflect<MainEntity>::from_reflect(no_fields.as_partial()).has_value());
  EXPECT_FALSE(FromReflect<MainEntity>::from_reflect(as_partial_reflect(FIVE)).has_value());

  // An opaque value can't be rebuilt field by field, so the source has to be the range type
  // itself. The integer range below is refused although 1 and 2 could be expressed as floats.
  EXPECT_EQ(FromReflect<FloatRange>::from_reflect(as_partial_reflect(FloatRange{1.0F, 2.0F})),
            (FloatRange{1.0F, 2.0F}));
  EXPECT_FALSE(FromReflect<FloatRange>::from_reflect(
                   as_partial_reflect(platform::base::Range<kelvra_reflect::u32>{1, 2}))
                   .has_value());
  EXPECT_FALSE(FromReflect<FloatRange>::from_reflect(no_fields.as_partial()).has_value());
}

TEST(SyncReflect, FloatRangeIsAnOpaqueValue) {
  FloatRange range{0.0F, 1.0F};
  const FloatRange same{0.0F, 1.0F};
  // This is a view of `range`, not a snapshot. The clone taken through it at the end of the test
  // therefore yields 2.5 and 4, the values applied in between.
  const auto value = as_partial_reflect(range);
  EXPECT_EQ(value.reflect_kind(), ReflectKind::Opaque);
  EXPECT_FALSE(value.is_dynamic());
  // Both ranges hold 0 and 1, and still the result is empty and not `true`: the opaque range
  // offers no comparison through reflection.
  EXPECT_EQ(value.reflect_partial_eq(as_partial_reflect(same)), std::nullopt);
  EXPECT_FALSE(value.reflect_hash().has_value());
  EXPECT_EQ(debug_of(value), "Reflect(core::ops::Range<f32>)");

  ASSERT_TRUE(as_partial_reflect_mut(range).try_apply(as_partial_reflect(FloatRange{2.5F, 4.0F})));
  EXPECT_EQ(range, (FloatRange{2.5F, 4.0F}));
  // A single `f32` is no range, even though the range is made of them. The error carries both type
  // paths, the offered one first.
  const auto mismatch = kelvra_reflect::checks::error_as<kelvra_reflect::ApplyError::MismatchedTypes>(
      as_partial_reflect_mut(range).try_apply(as_partial_reflect(kelvra_reflect::f32{1.0F})));
  EXPECT_EQ(mismatch.from_type, "f32");
  EXPECT_EQ(mismatch.to_type, "core::ops::Range<f32>");
  // The refused value must leave the target as the last successful call set it, with nothing
  // partly written.
  EXPECT_EQ(range, (FloatRange{2.5F, 4.0F}));
  // `apply` panics where `try_apply` returns the error. Searching with `rfind` from position 0 can
  // match only at the very start, so a result of 0 means that the message has this prefix.
  EXPECT_EQ(panic_text([&] {
              as_partial_reflect_mut(range).apply(DynamicStruct().as_partial());
            }).rfind("unexpected failure result: MismatchedTypes", 0),
            0u);

  const auto copy = kelvra_reflect::reflect_clone_and_take<FloatRange>(value);
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(*copy, range);
}

// Component access by reflection: the markers fall back on their default, the links have none.
TEST(SyncReflect, ComponentsInsertByReflection) {
  TypeRegistry registry = TypeRegistry::empty();
  registry.register_type<SyncToRenderWorld>();
  registry.register_type<RenderEntity>();
  // The lookup goes by type id and gives null for a type without this data, hence the assertions
  // ahead of the first use.
  const auto* marker = registry.get_type_data<kelvra_ecs::reflect::ReflectComponent>(
      kelvra_reflect::type_id_of<SyncToRenderWorld>());
  const auto* link = registry.get_type_data<kelvra_ecs::reflect::ReflectComponent>(
      kelvra_reflect::type_id_of<RenderEntity>());
  ASSERT_NE(marker, nullptr);
  ASSERT_NE(link, nullptr);

  kelvra_ecs::World world;
  kelvra_ecs::EntityWorldMut entity = world.spawn_empty();
  // The tuple has the shape of a link, so the component takes its entity straight from the
  // reflected value.
  link->insert(entity, tuple_of_entity(FIVE).as_partial(), registry);
  DynamicStruct one_field;
  one_field.insert("x", 1.0F);
  // The value carries a field `x` that the marker doesn't have; the entity must end up with the
  // marker all the same.
  marker->insert(entity, one_field.as_partial(), registry);
  ASSERT_NE(world.get<RenderEntity>(entity.id()), nullptr);
  EXPECT_EQ(*world.get<RenderEntity>(entity.id()), RenderEntity{FIVE});
  EXPECT_NE(world.get<SyncToRenderWorld>(entity.id()), nullptr);

  // A struct can't be turned into a link, and a link has no default to start from, so no route to
  // an instance is left and the insertion panics.
  EXPECT_EQ(
      panic_text([&] { link->insert(entity, DynamicStruct().as_partial(), registry); }),
      "Couldn't create an instance of `kelvra_render::sync_world::RenderEntity` using the reflected "
      "`FromReflect`, `Default` or `FromWorld` traits. Are you perhaps missing a `#[reflect(Default)]` or "
      "`#[reflect(FromWorld)]`?");
  // Neither a value nor the registry is needed here, because the type data already stands for one
  // component type.
  link->remove(entity);
  EXPECT_EQ(world.get<RenderEntity>(entity.id()), nullptr);
}

}  // namespace sync_reflect_test
