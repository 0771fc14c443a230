#include "kelvra_ecs/reflect/lifecycle.hpp"

#include "kelvra_ecs/reflect/component.hpp"
#include "kelvra_ecs/reflect/hierarchy.hpp"

#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/serial/serialize.hpp>

#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lifecycle_reflect_test {

using kelvra_ecs::Add;
using kelvra_ecs::ChildOf;
using kelvra_ecs::Despawn;
using kelvra_ecs::Entity;
using kelvra_ecs::Insert;
using kelvra_ecs::Remove;
using kelvra_ecs::RemovedComponentEntity;
using kelvra_ecs::Replace;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_reflect_mut;
using kelvra_reflect::debug_string;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::DynamicTupleStruct;
using kelvra_reflect::FromReflect;
using kelvra_reflect::PartialReflectRef;
using kelvra_reflect::TypeRegistry;
using kelvra_reflect::u32;
using kelvra_reflect::u64;

Entity e(std::uint32_t index, std::uint32_t generation = 0) {
  return Entity::from_index(index, kelvra_ecs::EntityGeneration{generation});
}

DynamicStruct entity_field(Entity entity) {
  DynamicStruct value;
  value.insert("entity", entity);
  return value;
}

template <class T>
std::string apply_error(T& target, PartialReflectRef source) {
  auto result = as_reflect_mut(target).as_partial().try_apply(source);
  return result ? "ok" : debug_string(result.error());
}

TEST(EcsLifecycleReflect, PathsKindsAndFields) {
  const Add add{e(1)};
  const Insert insert{e(1)};
  const Replace replace{e(1)};
  const Remove remove{e(1)};
  const Despawn despawn{e(1)};
  const RemovedComponentEntity removed{e(1)};
  const std::vector<std::pair<PartialReflectRef, std::string_view>> cases = {
      {as_partial_reflect(add), "Add"},         {as_partial_reflect(insert), "Insert"},
      {as_partial_reflect(replace), "Replace"}, {as_partial_reflect(remove), "Remove"},
      {as_partial_reflect(despawn), "Despawn"}, {as_partial_reflect(removed), "RemovedComponentEntity"},
  };
  for (const auto& [value, ident] : cases) {
    EXPECT_EQ(value.type_path(), "kelvra_ecs::lifecycle::" + std::string(ident));
    EXPECT_EQ(value.short_type_path(), ident);
    EXPECT_EQ(value.type_ident(), ident);
    EXPECT_EQ(value.module_path(), "kelvra_ecs::lifecycle");
    EXPECT_EQ(value.crate_name(), "kelvra_ecs");
    EXPECT_FALSE(value.reflect_hash()) << ident;
    if (ident == "RemovedComponentEntity") {
      EXPECT_EQ(value.reflect_kind(), kelvra_reflect::ReflectKind::TupleStruct);
      const auto fields = kelvra_reflect::as_tuple_struct(value);
      EXPECT_EQ(fields->field_len(), 1u);
      EXPECT_FALSE(fields->field(1));
    } else {
      EXPECT_EQ(value.reflect_kind(), kelvra_reflect::ReflectKind::Struct);
      const auto fields = kelvra_reflect::as_struct(value);
      EXPECT_EQ(fields->field_len(), 1u);
      EXPECT_EQ(fields->name_at(0), "entity");
      EXPECT_FALSE(fields->name_at(1));
      EXPECT_TRUE(fields->field("entity"));
      EXPECT_FALSE(fields->field("Entity"));
      EXPECT_EQ(fields->get_represented_struct_info()->field_at(0)->type_id(),
                kelvra_reflect::type_id_of<Entity>());
    }
  }
}

TEST(EcsLifecycleReflect, DebugForms) {
  EXPECT_EQ(debug_string(as_partial_reflect(Add{e(5, 1)})), "Add { entity: 5v1 }");
  EXPECT_EQ(debug_string(as_partial_reflect(Despawn{kelvra_ecs::PLACEHOLDER})),
            "Despawn { entity: PLACEHOLDER }");
  EXPECT_EQ(debug_string(as_partial_reflect(Replace{e(0)})), "Replace { entity: 0v0 }");
  EXPECT_EQ(debug_string(as_partial_reflect(RemovedComponentEntity{e(5, 1)})), "RemovedComponentEntity(5v1)");
}

TEST(EcsLifecycleReflect, EqualityLooksAtTheShapeAndTheEntityNotTheType) {
  const Add add{e(5, 1)};
  const PartialReflectRef value = as_partial_reflect(add);
  EXPECT_EQ(value.reflect_partial_eq(as_partial_reflect(Insert{e(5, 1)})), true);
  EXPECT_EQ(value.reflect_partial_eq(entity_field(e(5, 1)).as_partial()), true);
  EXPECT_EQ(value.reflect_partial_eq(as_partial_reflect(Add{e(5, 2)})), false);
  DynamicStruct extra = entity_field(e(5, 1));
  extra.insert("component", u32{0});
  EXPECT_EQ(value.reflect_partial_eq(extra.as_partial()), false);
  DynamicStruct capital;
  capital.insert("Entity", e(5, 1));
  EXPECT_EQ(value.reflect_partial_eq(capital.as_partial()), false);
  DynamicStruct number;
  number.insert("entity", e(5, 1).to_u64());
  EXPECT_EQ(value.reflect_partial_eq(number.as_partial()), false);
  EXPECT_EQ(value.reflect_partial_eq(as_partial_reflect(RemovedComponentEntity{e(5, 1)})), false);

  const RemovedComponentEntity removed{e(5, 1)};
  const ChildOf child_of(e(5, 1));
  EXPECT_EQ(as_partial_reflect(removed).reflect_partial_eq(as_partial_reflect(child_of)), true);
  EXPECT_EQ(as_partial_reflect(child_of).reflect_partial_eq(as_partial_reflect(removed)), false);
  EXPECT_EQ(as_partial_reflect(removed).reflect_partial_eq(as_partial_reflect(removed).to_dynamic().as_ref()),
            true);
  DynamicTupleStruct two;
  two.insert(e(5, 1));
  two.insert(e(5, 1));
  EXPECT_EQ(as_partial_reflect(removed).reflect_partial_eq(two.as_partial()), false);
  EXPECT_EQ(as_partial_reflect(removed).reflect_partial_eq(as_partial_reflect(add)), false);
}

TEST(EcsLifecycleReflect, BuildingTakesAnEntityFromAnyValueOfTheShape) {
  EXPECT_EQ(FromReflect<Remove>::from_reflect(as_partial_reflect(Replace{e(3, 2)}))->entity, e(3, 2));
  DynamicStruct extra = entity_field(e(4));
  extra.insert("component", u32{0});
  EXPECT_EQ(FromReflect<Insert>::from_reflect(extra.as_partial())->entity, e(4));
  DynamicStruct number;
  number.insert("entity", u64{4294967295});
  EXPECT_FALSE(FromReflect<Add>::from_reflect(number.as_partial()));
  EXPECT_FALSE(FromReflect<Add>::from_reflect(DynamicStruct().as_partial()));
  DynamicTupleStruct tuple;
  tuple.insert(e(4));
  EXPECT_FALSE(FromReflect<Add>::from_reflect(tuple.as_partial()));

  EXPECT_EQ(FromReflect<RemovedComponentEntity>::from_reflect(as_partial_reflect(ChildOf(e(6))))->entity,
            e(6));
  EXPECT_FALSE(FromReflect<RemovedComponentEntity>::from_reflect(entity_field(e(6)).as_partial()));
  EXPECT_FALSE(FromReflect<RemovedComponentEntity>::from_reflect(DynamicTupleStruct().as_partial()));
}

TEST(EcsLifecycleReflect, ApplyingSetsTheEntity) {
  Insert insert{e(1)};
  DynamicStruct source = entity_field(e(7));
  source.insert("component", u32{0});
  EXPECT_EQ(apply_error(insert, source.as_partial()), "ok");
  EXPECT_EQ(insert.entity, e(7));
  DynamicTupleStruct tuple;
  tuple.insert(e(8));
  EXPECT_EQ(apply_error(insert, tuple.as_partial()),
            "MismatchedKinds { from_kind: TupleStruct, to_kind: Struct }");
  DynamicStruct number;
  number.insert("entity", u64{1});
  EXPECT_EQ(apply_error(insert, number.as_partial()),
            "MismatchedTypes { from_type: \"u64\", to_type: \"kelvra_ecs::entity::Entity\" }");
  EXPECT_EQ(insert.entity, e(7));
  EXPECT_EQ(
      platform::testing::panic_text([&] { as_reflect_mut(insert).as_partial().apply(tuple.as_partial()); }),
      "unexpected failure result: MismatchedKinds { from_kind: TupleStruct, to_kind: Struct }");

  RemovedComponentEntity removed{e(1)};
  EXPECT_EQ(apply_error(removed, tuple.as_partial()), "ok");
  EXPECT_EQ(removed.entity, e(8));
  EXPECT_EQ(apply_error(removed, source.as_partial()),
            "MismatchedKinds { from_kind: Struct, to_kind: TupleStruct }");
}

TEST(EcsLifecycleReflect, ClonesDynamicCopiesAndSet) {
  const Despawn despawn{e(2, 3)};
  EXPECT_EQ(as_partial_reflect(despawn).reflect_clone()->as_ref().downcast_ref<Despawn>()->entity, e(2, 3));
  auto dynamic = as_partial_reflect(despawn).to_dynamic();
  EXPECT_EQ(debug_string(dynamic.as_ref()), "DynamicStruct(kelvra_ecs::lifecycle::Despawn { entity: " +
                                                debug_string(as_partial_reflect(e(2, 3))) + " })");
  EXPECT_EQ(dynamic.as_ref().get_represented_type_info(), &kelvra_reflect::Typed<Despawn>::type_info());

  Add add{e(1)};
  auto refused = as_reflect_mut(add).set(kelvra_reflect::reflect_box(Insert{e(2)}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().as_ref().type_path(), "kelvra_ecs::lifecycle::Insert");
  ASSERT_TRUE(as_reflect_mut(add).set(kelvra_reflect::reflect_box(Add{e(3)})));
  EXPECT_EQ(add.entity, e(3));
  EXPECT_EQ(as_partial_reflect(RemovedComponentEntity{e(4)})
                .reflect_clone()
                ->as_ref()
                .downcast_ref<RemovedComponentEntity>()
                ->entity,
            e(4));
}

template <class T>
void expect_lifecycle_registration() {
  TypeRegistry registry = TypeRegistry::empty();
  registry.register_type<T>();
  EXPECT_EQ(registry.len(), 2u);
  EXPECT_TRUE(registry.contains<Entity>());
  const kelvra_reflect::TypeRegistration& registration = *registry.get<T>();
  EXPECT_TRUE(registration.contains<kelvra_reflect::ReflectFromPtr>());
  EXPECT_TRUE(registration.contains<kelvra_reflect::ReflectFromReflect>());
  EXPECT_FALSE(registration.contains<kelvra_reflect::ReflectDefault>());
  EXPECT_FALSE(registration.contains<kelvra_reflect::ReflectSerialize>());
  EXPECT_FALSE(registration.contains<kelvra_ecs::reflect::ReflectComponent>());
  // The conversion record builds the value from reflected data.
  const auto made = registration.data<kelvra_reflect::ReflectFromReflect>()->from_reflect(
      as_partial_reflect(RemovedComponentEntity{e(9)}));
  if constexpr (std::is_same_v<T, RemovedComponentEntity>) {
    ASSERT_TRUE(made);
    EXPECT_EQ(made->as_ref().template downcast_ref<T>()->entity, e(9));
  } else {
    EXPECT_FALSE(made);
  }
}

TEST(EcsLifecycleRegistration, EachHoldsThePointerViewsAndTheConversionAndRegistersTheEntity) {
  expect_lifecycle_registration<Add>();
  expect_lifecycle_registration<Insert>();
  expect_lifecycle_registration<Replace>();
  expect_lifecycle_registration<Remove>();
  expect_lifecycle_registration<Despawn>();
  expect_lifecycle_registration<RemovedComponentEntity>();
}

}  // namespace lifecycle_reflect_test
