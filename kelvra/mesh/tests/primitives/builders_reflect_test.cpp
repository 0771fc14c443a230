/*
 * Checks how the cuboid and rectangle mesh builders behave when they are reached through
 * reflection instead of their C++ types. Input comes mostly from dynamic structs with a
 * `half_size` field, which are converted into a builder, compared with one or applied to one. The
 * registry test takes the same conversions through type data looked up by path. Both builders
 * default to a half size of 0.5 on each axis, so an expected 0.5 usually means that a value was
 * missing or did not convert. The tests share no state, but inside a test later checks may rely on
 * what earlier steps left in a builder.
 */
#include "kelvra_mesh/primitives/reflect.hpp"

#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvra_mesh::builders_reflect_test {

using kelvra_reflect::checks::debug_of;
namespace kr = kelvra_reflect;
using kr::as_partial_reflect;
using kr::as_partial_reflect_mut;
using kr::DynamicStruct;
using kr::PartialReflectRef;
using kr::ReflectKind;
using vecmath::Vec2;
using vecmath::Vec3;

// The field takes whatever type the caller passes, so the same helper makes matching sources and
// ones of the wrong type. `as_partial()` on the returned temporary holds until the end of the full
// expression, which is why callers use it inside a single statement.
DynamicStruct with_half_size(auto half_size) {
  DynamicStruct value;
  value.insert("half_size", std::move(half_size));
  return value;
}

// What each builder's reflection is named and registered with.
struct Named {
  std::string_view name;
  // A reference, not a copy: the table relies on `type_info()` handing out an object that outlives
  // the row.
  const kr::TypeInfo& info;
  std::string_view path;
  std::string_view short_path;
  std::string_view module;
  std::string_view field_type;
  kr::TypeId id;
  kr::TypeId vector_id;
};

TEST(MeshBuilderReflect, NamesAndTypeInformation) {
  // The module path is dereferenced while the table is built, so both builders must have one
  // before the first check runs. Row 0 is the cuboid and row 1 the rectangle; the literal checks
  // below index them in that order.
  const std::vector<Named> table = {
      {"cuboid", kr::Typed<CuboidMeshBuilder>::type_info(), kr::TypePath<CuboidMeshBuilder>::type_path(),
       kr::TypePath<CuboidMeshBuilder>::short_type_path(), *kr::TypePath<CuboidMeshBuilder>::module_path(),
       "vecmath::Vec3", kr::type_id_of<CuboidMeshBuilder>(), kr::type_id_of<Vec3>()},
      {"rectangle", kr::Typed<RectangleMeshBuilder>::type_info(),
       kr::TypePath<RectangleMeshBuilder>::type_path(), kr::TypePath<RectangleMeshBuilder>::short_type_path(),
       *kr::TypePath<RectangleMeshBuilder>::module_path(), "vecmath::Vec2",
       kr::type_id_of<RectangleMeshBuilder>(), kr::type_id_of<Vec2>()},
  };
  EXPECT_EQ(table[0].path, "kelvra_mesh::primitives::dim3::cuboid::CuboidMeshBuilder");
  EXPECT_EQ(table[0].short_path, "CuboidMeshBuilder");
  EXPECT_EQ(table[0].module, "kelvra_mesh::primitives::dim3::cuboid");
  EXPECT_EQ(table[1].path, "kelvra_mesh::primitives::dim2::RectangleMeshBuilder");
  EXPECT_EQ(table[1].short_path, "RectangleMeshBuilder");
  EXPECT_EQ(table[1].module, "kelvra_mesh::primitives::dim2");
  EXPECT_EQ(*kr::TypePath<CuboidMeshBuilder>::crate_name(), "kelvra_mesh");
  EXPECT_EQ(*kr::TypePath<RectangleMeshBuilder>::type_ident(), "RectangleMeshBuilder");
  for (const Named& n : table) {
    const kr::StructInfo* info = n.info.as_struct();
    // Fatal on purpose, since the next lines read through `info`. The row name in the message
    // tells which builder failed.
    ASSERT_NE(info, nullptr) << n.name;
    EXPECT_EQ(info->field_names(), std::vector<std::string_view>{"half_size"}) << n.name;
    EXPECT_EQ(info->field_at(0)->type_path(), n.field_type) << n.name;
  }
}

TEST(MeshBuilderReflect, StartUpRegistrationGivesDefaultsThroughTheRegistry) {
  // Starting from an empty registry means that whatever is found below was put there by
  // `register_derived_types`.
  kr::TypeRegistry registry = kr::TypeRegistry::empty();
  registry.register_derived_types();
  const DynamicStruct empty;
  for (kr::TypeId id : {kr::type_id_of<CuboidMeshBuilder>(), kr::type_id_of<RectangleMeshBuilder>()}) {
    const kr::TypeRegistration* registration = registry.get(id);
    ASSERT_NE(registration, nullptr);
    // Three entries of type data: the pointer, default and from-reflect ones checked below. The
    // count together with the names fixes the set, so an added entry fails here even if the checks
    // by name still pass.
    EXPECT_EQ(registration->len(), 3U);
    EXPECT_TRUE(registration->contains<kr::ReflectFromPtr>());
    EXPECT_FALSE(registration->contains<kr::ReflectSerialize>());
    EXPECT_FALSE(registration->contains<kr::ReflectDeserialize>());
    ASSERT_NE(registration->data<kr::ReflectDefault>(), nullptr);
    ASSERT_NE(registration->data<kr::ReflectFromReflect>(), nullptr);
  }
  // The vector types come along with the builders that hold them as fields.
  EXPECT_TRUE(registry.contains<Vec3>());
  EXPECT_TRUE(registry.contains<Vec2>());

  const kr::TypeRegistration* cuboid =
      registry.get_with_type_path("kelvra_mesh::primitives::dim3::cuboid::CuboidMeshBuilder");
  ASSERT_NE(cuboid, nullptr);
  // The empty struct supplies no `half_size`, so the conversion succeeds with the default rather
  // than giving none. The same result is expected from `ReflectDefault` below, which ties the two
  // ways of getting a default together.
  auto from_empty = cuboid->data<kr::ReflectFromReflect>()->from_reflect(empty.as_partial());
  ASSERT_TRUE(from_empty);
  EXPECT_EQ(from_empty->as_ref().downcast_ref<CuboidMeshBuilder>()->half_size, Vec3(0.5F, 0.5F, 0.5F));
  EXPECT_EQ(cuboid->data<kr::ReflectDefault>()
                ->create_default()
                .as_ref()
                .downcast_ref<CuboidMeshBuilder>()
                ->half_size,
            Vec3(0.5F, 0.5F, 0.5F));

  const kr::TypeRegistration* rectangle =
      registry.get_with_type_path("kelvra_mesh::primitives::dim2::RectangleMeshBuilder");
  ASSERT_NE(rectangle, nullptr);
  auto rectangle_from_empty = rectangle->data<kr::ReflectFromReflect>()->from_reflect(empty.as_partial());
  ASSERT_TRUE(rectangle_from_empty);
  EXPECT_EQ(rectangle_from_empty->as_ref().downcast_ref<RectangleMeshBuilder>()->half_size, Vec2(0.5F, 0.5F));
  EXPECT_EQ(rectangle->data<kr::ReflectDefault>()
                ->create_default()
                .as_ref()
                .downcast_ref<RectangleMeshBuilder>()
                ->half_size,
            Vec2(0.5F, 0.5F));

  // Registering one builder alone brings in its vector type and nothing more.
  kr::TypeRegistry alone = kr::TypeRegistry::empty();
  alone.register_type<CuboidMeshBuilder>();
  EXPECT_TRUE(alone.contains<Vec3>());
  EXPECT_EQ(alone.len(), 3U);  // the builder, Vec3 and its f32
}

TEST(MeshBuilderReflect, FromReflectKeepsTheDefaultForWhatDoesNotConvert) {
  EXPECT_EQ(
      kr::FromReflect<CuboidMeshBuilder>::from_reflect(with_half_size(Vec3(1.0F, 2.0F, 3.0F)).as_partial())
          ->half_size,
      Vec3(1.0F, 2.0F, 3.0F));
  // A `u32` cannot become a `Vec3`. The mismatch costs the field and not the whole conversion: the
  // result exists and its `half_size` is still 0.5 on each axis.
  EXPECT_EQ(kr::FromReflect<CuboidMeshBuilder>::from_reflect(with_half_size(std::uint32_t{7}).as_partial())
                ->half_size,
            Vec3(0.5F, 0.5F, 0.5F));
  // Any struct converts into a vector, field by field.
  EXPECT_EQ(
      kr::FromReflect<RectangleMeshBuilder>::from_reflect(with_half_size(Vec3(1.0F, 2.0F, 3.0F)).as_partial())
          ->half_size,
      Vec2(1.0F, 2.0F));
  // Unequal components would expose x and y being swapped.
  EXPECT_EQ(kr::FromReflect<RectangleMeshBuilder>::from_reflect(with_half_size(Vec2(2.0F, 1.0F)).as_partial())
                ->half_size,
            Vec2(2.0F, 1.0F));

  const kr::DynamicEnum an_enum;
  const kr::DynamicList a_list;
  // Here the outermost value has the wrong kind (enum, list, float), so there is no struct to take
  // fields from and the result is empty instead of a default.
  EXPECT_FALSE(kr::FromReflect<CuboidMeshBuilder>::from_reflect(an_enum.as_partial()));
  EXPECT_FALSE(kr::FromReflect<RectangleMeshBuilder>::from_reflect(as_partial_reflect(a_list)));
  EXPECT_FALSE(kr::FromReflect<CuboidMeshBuilder>::from_reflect(as_partial_reflect(1.0F)));
  // A struct without the field is still a struct: the default.
  EXPECT_EQ(
      kr::FromReflect<CuboidMeshBuilder>::from_reflect(as_partial_reflect(Vec3(1.0F, 1.0F, 1.0F)))->half_size,
      Vec3(0.5F, 0.5F, 0.5F));
}

TEST(MeshBuilderReflect, EqualityGoesFieldByField) {
  const CuboidMeshBuilder cuboid{Vec3(1.0F, 2.0F, 3.0F)};
  const PartialReflectRef self = as_partial_reflect(cuboid);
  DynamicStruct extra = with_half_size(Vec3(1.0F, 2.0F, 3.0F));
  // The matching `half_size` is kept, so the field count is what makes this one unequal. `renamed`
  // has the right count and value, but under another name.
  extra.insert("extra", std::uint32_t{0});
  DynamicStruct renamed;
  renamed.insert("size", Vec3(1.0F, 2.0F, 3.0F));

  EXPECT_EQ(self.reflect_partial_eq(with_half_size(Vec3(1.0F, 2.0F, 3.0F)).as_partial()), true);
  // The z component alone differs, 4 against 3, so the comparison has to reach the last component.
  EXPECT_EQ(self.reflect_partial_eq(with_half_size(Vec3(1.0F, 2.0F, 4.0F)).as_partial()), false);
  EXPECT_EQ(self.reflect_partial_eq(extra.as_partial()), false);
  EXPECT_EQ(self.reflect_partial_eq(renamed.as_partial()), false);
  // `value_or(true)` turns a comparison without an answer into a failure, so a definite `false` is
  // required. A bare `Vec3` is a struct too, but it has no `half_size` field.
  EXPECT_EQ(self.reflect_partial_eq(as_partial_reflect(Vec3(1.0F, 2.0F, 3.0F))).value_or(true), false);
  // Equality is offered through reflection, a hash is not.
  EXPECT_EQ(self.reflect_hash(), std::nullopt);

  const RectangleMeshBuilder rectangle{Vec2(2.0F, 1.0F)};
  EXPECT_EQ(as_partial_reflect(rectangle).reflect_partial_eq(with_half_size(Vec2(2.0F, 1.0F)).as_partial()),
            true);
  // Equality is stricter than conversion: a `Vec3` source converts into the rectangle's `Vec2` by
  // dropping z, yet it does not compare equal, even with z at 0.
  EXPECT_EQ(
      as_partial_reflect(rectangle).reflect_partial_eq(with_half_size(Vec3(2.0F, 1.0F, 0.0F)).as_partial()),
      false);
}

TEST(MeshBuilderReflect, ApplyDebugCloneAndSet) {
  CuboidMeshBuilder cuboid;
  DynamicStruct partial_vector;
  partial_vector.insert("y", 4.0F);
  DynamicStruct source = with_half_size(std::move(partial_vector));
  source.insert("unknown", 1.0F);
  // Applying merges into the existing value. The nested struct names y alone, so (0.5, 0.5, 0.5)
  // becomes (0.5, 4.0, 0.5), and the field the builder does not have is passed over without an
  // error.
  ASSERT_TRUE(as_partial_reflect_mut(cuboid).try_apply(source.as_partial()));
  EXPECT_EQ(cuboid.half_size, Vec3(0.5F, 4.0F, 0.5F));

  const kr::DynamicList a_list;
  const kr::ApplyResult wrong_kind = as_partial_reflect_mut(cuboid).try_apply(as_partial_reflect(a_list));
  ASSERT_FALSE(wrong_kind);
  // `std::get_if` gives null when the error holds another alternative, so the assertion below also
  // checks which error it is.
  const auto* kinds = std::get_if<kr::ApplyError::MismatchedKinds>(&wrong_kind.error().value);
  ASSERT_NE(kinds, nullptr);
  EXPECT_EQ(kinds->from_kind, ReflectKind::List);
  EXPECT_EQ(kinds->to_kind, ReflectKind::Struct);

  // Still the value from the successful apply: the refused list has changed nothing.
  EXPECT_EQ(debug_of(as_partial_reflect(cuboid)), "CuboidMeshBuilder { half_size: Vec3(0.5, 4.0, 0.5) }");
  EXPECT_EQ(debug_of(as_partial_reflect(RectangleMeshBuilder{})),
            "RectangleMeshBuilder { half_size: Vec2(0.5, 0.5) }");

  // The dynamic copy stands for the builder and holds the vector as a dynamic struct of its own.
  const kr::PartialReflectBox dynamic = as_partial_reflect(cuboid).to_dynamic();
  // Points into `dynamic`, which must stay alive as long as `copy` and `vector` are used.
  const DynamicStruct* copy = DynamicStruct::of(dynamic.as_ref());
  ASSERT_NE(copy, nullptr);
  // Compares addresses, so `type_info()` must return the same object on each call.
  EXPECT_EQ(dynamic.as_ref().get_represented_type_info(), &kr::Typed<CuboidMeshBuilder>::type_info());
  ASSERT_EQ(copy->field_len(), 1U);
  const DynamicStruct* vector = DynamicStruct::of(*copy->field("half_size"));
  ASSERT_NE(vector, nullptr);
  // Closes the circle: the dynamic copy converts back to the half size it was made from.
  EXPECT_EQ(kr::FromReflect<CuboidMeshBuilder>::from_reflect(dynamic.as_ref())->half_size, cuboid.half_size);
  EXPECT_FALSE(as_partial_reflect(cuboid).is_dynamic());
  EXPECT_EQ(as_partial_reflect(cuboid).reflect_kind(), ReflectKind::Struct);

  // Unlike `to_dynamic`, the clone has the concrete type, so the downcast below succeeds.
  auto clone = as_partial_reflect(cuboid).reflect_clone();
  ASSERT_TRUE(clone);
  EXPECT_EQ(clone->as_ref().downcast_ref<CuboidMeshBuilder>()->half_size, cuboid.half_size);

  RectangleMeshBuilder rectangle;
  // `set` wants the exact type, where an apply would go by fields. On refusal the error carries
  // the box that was passed in, so the caller gets the value back.
  auto refused = kr::as_reflect_mut(rectangle).set(kr::reflect_box(CuboidMeshBuilder{}));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().as_ref().downcast_ref<CuboidMeshBuilder>(), nullptr);
  ASSERT_TRUE(kr::as_reflect_mut(rectangle).set(kr::reflect_box(RectangleMeshBuilder{Vec2(3.0F, 3.0F)})));
  EXPECT_EQ(rectangle.half_size, Vec2(3.0F, 3.0F));
}

}  // namespace kelvra_mesh::builders_reflect_test
