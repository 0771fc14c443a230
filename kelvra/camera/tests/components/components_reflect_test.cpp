/*
 * Checks how the camera component types behave through reflection. Dynamic values made by small
 * helpers go to from_reflect, which builds a new value or gives nothing, and to try_apply, which
 * changes a value in place or returns a typed ApplyError. The later tests work through a type
 * registry, whose records turn values into serializable ones, insert them into a World and guide
 * the reading of scene text. Each test makes its own values and registries, so their order does
 * not matter.
 */
#include "kelvra_camera/components/reflect.hpp"

#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/reflect/resource.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace components_reflect_test {

using kelvra_camera::components::Camera2d;
using kelvra_camera::components::Camera3d;
using kelvra_camera::components::Camera3dDepthLoadOp;
using kelvra_camera::components::Camera3dDepthTextureUsage;
using kelvra_camera::components::ScreenSpaceTransmissionQuality;
using kelvra_reflect::ApplyError;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_partial_reflect_mut;
using kelvra_reflect::DynamicEnum;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::DynamicTuple;
using kelvra_reflect::DynamicTupleStruct;
using kelvra_reflect::FromReflect;
using kelvra_reflect::PartialReflectBox;
using kelvra_reflect::ReflectKind;
using kelvra_reflect::type_id_of;
using kelvra_reflect::checks::debug_of;
using kelvra_reflect::checks::error_as;
using platform::testing::panic_text;

// A dynamic enum of `name` whose tuple payload holds `fields`.
DynamicEnum tuple_enum(std::string_view name, std::vector<PartialReflectBox> fields = {}) {
  // The boxes are moved out of the vector, which is why callers hand theirs over with std::move.
  // Without fields the result is an empty tuple, the form used for a Clear that lacks its depth.
  DynamicTuple tuple;
  for (PartialReflectBox& field : fields) tuple.insert_boxed(std::move(field));
  return DynamicEnum(name, kelvra_reflect::DynamicVariant(std::move(tuple)));
}
// A default DynamicVariant carries no payload, which is the shape of variants such as Load or
// High.
DynamicEnum unit_enum(std::string_view name) { return DynamicEnum(name, kelvra_reflect::DynamicVariant()); }

// The parameter type matters: it makes the stored field a u32 even when the caller passes an int
// literal, and fields convert only from their exact type.
DynamicTupleStruct bits(std::uint32_t value) {
  DynamicTupleStruct out;
  out.insert(value);
  return out;
}

// Each field differs from its default: Load for Clear(0.0), 20 for 16, 3 for 1 and Ultra for
// Medium. A field lost in a conversion therefore shows up as an inequality.
Camera3d sample_camera() {
  Camera3d camera;
  camera.depth_load_op = Camera3dDepthLoadOp::Load{};
  camera.depth_texture_usages = Camera3dDepthTextureUsage{20};
  camera.screen_space_specular_transmission_steps = 3;
  camera.screen_space_specular_transmission_quality = ScreenSpaceTransmissionQuality::Ultra;
  return camera;
}

}  // namespace components_reflect_test

using namespace components_reflect_test;

TEST(Camera3dReflect, DefaultsAndDynamicForm) {
  const Camera3d camera;
  EXPECT_EQ(camera.depth_load_op, Camera3dDepthLoadOp(Camera3dDepthLoadOp::Clear{0.0F}));
  EXPECT_EQ(camera.depth_texture_usages.field0, 16U);
  EXPECT_EQ(camera.screen_space_specular_transmission_steps, 1U);
  EXPECT_EQ(camera.screen_space_specular_transmission_quality, ScreenSpaceTransmissionQuality::Medium);
  EXPECT_EQ(ScreenSpaceTransmissionQuality{}, ScreenSpaceTransmissionQuality::Medium);

  // to_dynamic makes a copy that is a dynamic struct but still remembers which type it stands for,
  // as the type id check shows.
  const PartialReflectBox dynamic = as_partial_reflect(sample_camera()).to_dynamic();
  ASSERT_TRUE(dynamic.as_ref().is_dynamic());
  ASSERT_NE(dynamic.as_ref().get_represented_type_info(), nullptr);
  EXPECT_EQ(dynamic.as_ref().get_represented_type_info()->type_id(), type_id_of<Camera3d>());
  const auto fields = kelvra_reflect::as_struct(dynamic.as_ref());
  ASSERT_TRUE(fields.has_value());
  ASSERT_EQ(fields->field_len(), 4U);
  // Position, name and kind are all pinned, so reordering the fields of Camera3d breaks this
  // table. A plain number has no inner structure and counts as opaque.
  const std::vector<std::pair<std::string_view, ReflectKind>> expected = {
      {"depth_load_op", ReflectKind::Enum},
      {"depth_texture_usages", ReflectKind::TupleStruct},
      {"screen_space_specular_transmission_steps", ReflectKind::Opaque},
      {"screen_space_specular_transmission_quality", ReflectKind::Enum},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(fields->name_at(i), std::optional(expected[i].first));
    EXPECT_EQ(fields->field_at(i)->reflect_kind(), expected[i].second) << expected[i].first;
  }
  // The copy goes all the way down: the enum inside the struct is dynamic as well.
  EXPECT_TRUE(fields->field_at(0)->is_dynamic());
  EXPECT_EQ(FromReflect<Camera3d>::from_reflect(dynamic.as_ref()), sample_camera());
  // The quality answers only to a concrete value of its own type, so the dynamic copy is unequal.
  EXPECT_EQ(as_partial_reflect(sample_camera()).reflect_partial_eq(dynamic.as_ref()), std::optional(false));
}

TEST(Camera3dReflect, FromReflectKeepsDefaultsOfMissingAndUnconvertibleFields) {
  DynamicStruct steps_only;
  // The size_t is spelled out because 3U would be a u32, which this field does not accept; see the
  // case below where the default stays.
  steps_only.insert("screen_space_specular_transmission_steps", std::size_t{3});
  Camera3d expected;
  expected.screen_space_specular_transmission_steps = 3;
  EXPECT_EQ(FromReflect<Camera3d>::from_reflect(steps_only.as_partial()), expected);

  DynamicStruct wrong_usages;
  wrong_usages.insert("depth_texture_usages", 1.0F);
  wrong_usages.insert("depth_load_op", unit_enum("Load"));
  wrong_usages.insert("screen_space_specular_transmission_steps", 2U);  // u32, not usize
  const auto read = FromReflect<Camera3d>::from_reflect(wrong_usages.as_partial());
  ASSERT_TRUE(read.has_value());
  // Each field is judged by itself. 1.0F is no tuple struct, so the usages stay at 16; Load
  // converts; the u32 2 does not fit a usize field, so the steps stay at 1. The conversion as a
  // whole still succeeds.
  EXPECT_EQ(read->depth_texture_usages.field0, 16U);
  EXPECT_EQ(read->depth_load_op, Camera3dDepthLoadOp(Camera3dDepthLoadOp::Load{}));
  EXPECT_EQ(read->screen_space_specular_transmission_steps, 1U);

  // At the top level there is no such leniency: a source that is not a struct gives nothing, not
  // even a default camera.
  EXPECT_FALSE(FromReflect<Camera3d>::from_reflect(DynamicTupleStruct().as_partial()).has_value());
  EXPECT_FALSE(FromReflect<Camera3d>::from_reflect(as_partial_reflect(7U)).has_value());
}

TEST(Camera3dReflect, TryApplyStopsAtTheFirstFailingField) {
  Camera3d camera;
  DynamicStruct source;
  // Fields are applied in the order of the source, not of Camera3d. The steps are set to 2, the
  // struct given for the load op fails, and the quality after it is not reached.
  source.insert("screen_space_specular_transmission_steps", std::size_t{2});
  source.insert("depth_load_op", DynamicStruct());
  source.insert("screen_space_specular_transmission_quality", unit_enum("High"));
  const auto kinds =
      error_as<ApplyError::MismatchedKinds>(as_partial_reflect_mut(camera).try_apply(source.as_partial()));
  EXPECT_EQ(kinds.from_kind, ReflectKind::Struct);
  EXPECT_EQ(kinds.to_kind, ReflectKind::Enum);
  // A failed apply does not roll back. The camera keeps what was set before the failure, so a
  // caller that needs all or nothing has to work on a copy.
  EXPECT_EQ(camera.screen_space_specular_transmission_steps, 2U);
  EXPECT_EQ(camera.screen_space_specular_transmission_quality, ScreenSpaceTransmissionQuality::Medium);

  // Unknown names are skipped; a concrete camera applies whole.
  DynamicStruct partial;
  partial.insert("fov", 1.0F);
  partial.insert("depth_texture_usages", bits(4));
  ASSERT_TRUE(as_partial_reflect_mut(camera).try_apply(partial.as_partial()));
  EXPECT_EQ(camera.depth_texture_usages.field0, 4U);
  ASSERT_TRUE(as_partial_reflect_mut(camera).try_apply(as_partial_reflect(sample_camera())));
  EXPECT_EQ(camera, sample_camera());

  // An enum is offered to a struct, and the error names the kind that the target needs.
  EXPECT_EQ(error_as<ApplyError::MismatchedKinds>(
                as_partial_reflect_mut(camera).try_apply(as_partial_reflect(Camera3dDepthLoadOp{})))
                .to_kind,
            ReflectKind::Struct);
}

TEST(Camera3dReflect, EqualityByFieldNameHashAndDebug) {
  const Camera3d camera = sample_camera();
  // The fields are inserted in reverse order of declaration. Comparison looks them up by name, so
  // it is not the order that makes this one unequal.
  DynamicStruct reordered;
  reordered.insert("screen_space_specular_transmission_quality", unit_enum("Ultra"));
  reordered.insert("screen_space_specular_transmission_steps", std::size_t{3});
  reordered.insert("depth_texture_usages", bits(20));
  reordered.insert("depth_load_op", unit_enum("Load"));
  // The quality answers only to a concrete value of its own type, so a dynamic one is unequal.
  EXPECT_EQ(as_partial_reflect(camera).reflect_partial_eq(reordered.as_partial()), std::optional(false));

  // The only difference in content from the source above is that the quality is now a concrete
  // value. The load op and the usages may stay dynamic and still compare equal.
  DynamicStruct concrete_fields;
  concrete_fields.insert("screen_space_specular_transmission_quality",
                         ScreenSpaceTransmissionQuality(ScreenSpaceTransmissionQuality::Ultra));
  concrete_fields.insert("depth_load_op", unit_enum("Load"));
  concrete_fields.insert("screen_space_specular_transmission_steps", std::size_t{3});
  concrete_fields.insert("depth_texture_usages", bits(20));
  EXPECT_EQ(as_partial_reflect(camera).reflect_partial_eq(concrete_fields.as_partial()), std::optional(true));
  // Equality counts fields, so one extra makes the values unequal, whereas try_apply skips the
  // same unknown name.
  concrete_fields.insert("fov", 1.0F);
  EXPECT_EQ(as_partial_reflect(camera).reflect_partial_eq(concrete_fields.as_partial()),
            std::optional(false));

  EXPECT_EQ(as_partial_reflect(camera).reflect_partial_eq(as_partial_reflect(Camera3d{})),
            std::optional(false));
  EXPECT_EQ(as_partial_reflect(camera).reflect_partial_eq(as_partial_reflect(Camera2d{})),
            std::optional(false));
  // There is no hash for the camera, so it cannot serve as a key by reflected hash.
  EXPECT_FALSE(as_partial_reflect(camera).reflect_hash().has_value());
  // Structs print their full path while enum values print only the variant name, and fields follow
  // in order of declaration.
  EXPECT_EQ(
      debug_of(as_partial_reflect(Camera3d{})),
      "kelvra_camera::components::Camera3d { depth_load_op: Clear(0.0), depth_texture_usages: "
      "kelvra_camera::components::Camera3dDepthTextureUsage(16), screen_space_specular_transmission_steps: "
      "1, screen_space_specular_transmission_quality: Medium }");
  // reflect_clone may fail, so the result is checked before use, and then converted back to be
  // compared as a Camera3d.
  auto clone = as_partial_reflect(camera).reflect_clone();
  ASSERT_TRUE(clone.has_value());
  EXPECT_EQ(FromReflect<Camera3d>::from_reflect(clone->as_partial()), camera);
}

TEST(Camera2dReflect, AnyStructIsTheMarker) {
  Camera2d marker;
  // Camera2d has no fields, so this extra one is ignored by from_reflect and try_apply but makes
  // reflect_partial_eq false.
  DynamicStruct with_field;
  with_field.insert("scale", 1.0F);
  EXPECT_EQ(FromReflect<Camera2d>::from_reflect(with_field.as_partial()), Camera2d{});
  EXPECT_FALSE(FromReflect<Camera2d>::from_reflect(DynamicTupleStruct().as_partial()).has_value());
  EXPECT_EQ(as_partial_reflect(marker).reflect_partial_eq(DynamicStruct().as_partial()), std::optional(true));
  EXPECT_EQ(as_partial_reflect(marker).reflect_partial_eq(with_field.as_partial()), std::optional(false));
  EXPECT_EQ(as_partial_reflect(marker).reflect_partial_eq(DynamicTupleStruct().as_partial()),
            std::optional(false));
  EXPECT_TRUE(as_partial_reflect_mut(marker).try_apply(with_field.as_partial()));
  EXPECT_EQ(
      error_as<ApplyError::MismatchedKinds>(as_partial_reflect_mut(marker).try_apply(bits(1).as_partial()))
          .to_kind,
      ReflectKind::Struct);
  EXPECT_FALSE(as_partial_reflect(marker).reflect_hash().has_value());
  EXPECT_EQ(debug_of(as_partial_reflect(marker)), "kelvra_camera::components::Camera2d");
}

TEST(Camera3dDepthLoadOpReflect, SwitchingVariantsNeedsAConvertibleDepth) {
  // Starts as Load, so every Clear applied here is a change of variant and must bring its own
  // depth; there is no old depth to keep.
  Camera3dDepthLoadOp op = Camera3dDepthLoadOp::Load{};
  const auto missing = error_as<ApplyError::MissingEnumField>(
      as_partial_reflect_mut(op).try_apply(tuple_enum("Clear").as_partial()));
  EXPECT_EQ(missing.variant_name, "Clear");
  EXPECT_EQ(missing.field_name, ".0");
  std::vector<PartialReflectBox> integer;
  // 1U is a u32. No numeric conversion takes place, even for a whole number that a float could
  // hold, and the error names both types.
  integer.push_back(kelvra_reflect::partial_reflect_box(1U));
  const auto mismatch = error_as<ApplyError::MismatchedTypes>(
      as_partial_reflect_mut(op).try_apply(tuple_enum("Clear", std::move(integer)).as_partial()));
  EXPECT_EQ(mismatch.from_type, "u32");
  EXPECT_EQ(mismatch.to_type, "f32");
  const auto unknown = error_as<ApplyError::UnknownVariant>(
      as_partial_reflect_mut(op).try_apply(unit_enum("Keep").as_partial()));
  EXPECT_EQ(unknown.enum_name, "kelvra_camera::components::Camera3dDepthLoadOp");
  EXPECT_EQ(unknown.variant_name, "Keep");
  EXPECT_EQ(error_as<ApplyError::MismatchedKinds>(as_partial_reflect_mut(op).try_apply(bits(0).as_partial()))
                .to_kind,
            ReflectKind::Enum);
  // Four applies have failed by now and the value is untouched: the old variant is given up only
  // once the new one can be built.
  EXPECT_EQ(op, Camera3dDepthLoadOp(Camera3dDepthLoadOp::Load{}));

  std::vector<PartialReflectBox> half;
  half.push_back(kelvra_reflect::partial_reflect_box(0.5F));
  ASSERT_TRUE(as_partial_reflect_mut(op).try_apply(tuple_enum("Clear", std::move(half)).as_partial()));
  EXPECT_EQ(op, Camera3dDepthLoadOp(Camera3dDepthLoadOp::Clear{0.5F}));
  // The same variant applies its depth in place; a field that is no f32 is refused.
  std::vector<PartialReflectBox> wrong;
  wrong.push_back(kelvra_reflect::partial_reflect_box(2U));
  EXPECT_EQ(error_as<ApplyError::MismatchedTypes>(
                as_partial_reflect_mut(op).try_apply(tuple_enum("Clear", std::move(wrong)).as_partial()))
                .to_type,
            "f32");
  // A refused depth leaves the old one in place, here still 0.5.
  EXPECT_EQ(op, Camera3dDepthLoadOp(Camera3dDepthLoadOp::Clear{0.5F}));
  // A concrete value is applied like a dynamic one. The default is Clear(0.0), so this changes 0.5
  // to 0.0.
  ASSERT_TRUE(as_partial_reflect_mut(op).try_apply(as_partial_reflect(Camera3dDepthLoadOp{})));
  EXPECT_EQ(op, Camera3dDepthLoadOp{});
}

TEST(Camera3dDepthLoadOpReflect, FromReflectHashAndDebug) {
  std::vector<PartialReflectBox> depth;
  depth.push_back(kelvra_reflect::partial_reflect_box(0.25F));
  EXPECT_EQ(
      FromReflect<Camera3dDepthLoadOp>::from_reflect(tuple_enum("Clear", std::move(depth)).as_partial()),
      Camera3dDepthLoadOp(Camera3dDepthLoadOp::Clear{0.25F}));
  // A missing depth is not filled in with 0.0. The whole conversion gives nothing, unlike a
  // missing field of Camera3d.
  EXPECT_EQ(FromReflect<Camera3dDepthLoadOp>::from_reflect(tuple_enum("Clear").as_partial()), std::nullopt);
  EXPECT_EQ(FromReflect<Camera3dDepthLoadOp>::from_reflect(unit_enum("Load").as_partial()),
            Camera3dDepthLoadOp(Camera3dDepthLoadOp::Load{}));
  EXPECT_EQ(FromReflect<Camera3dDepthLoadOp>::from_reflect(DynamicStruct().as_partial()), std::nullopt);
  EXPECT_FALSE(FromReflect<Camera3dDepthLoadOp>::from_reflect(unit_enum("Keep").as_partial()).has_value());

  // Clear holds a float, for which there is no hash, so it has none itself whatever the depth.
  // Load holds nothing and can be hashed.
  for (float value : {0.0F, 1.0F}) {
    EXPECT_FALSE(as_partial_reflect(Camera3dDepthLoadOp(Camera3dDepthLoadOp::Clear{value})).reflect_hash());
  }
  const Camera3dDepthLoadOp load = Camera3dDepthLoadOp::Load{};
  ASSERT_TRUE(as_partial_reflect(load).reflect_hash().has_value());
  // The hash depends on the value and not on the object: a separate copy of Load gives the same
  // one.
  EXPECT_EQ(as_partial_reflect(load).reflect_hash(),
            as_partial_reflect(Camera3dDepthLoadOp(load)).reflect_hash());
  // Generic enum equality: a dynamic enum of the same shape is equal.
  EXPECT_EQ(as_partial_reflect(load).reflect_partial_eq(unit_enum("Load").as_partial()), std::optional(true));
  EXPECT_EQ(as_partial_reflect(load).reflect_partial_eq(as_partial_reflect(Camera3dDepthLoadOp{})),
            std::optional(false));
  EXPECT_EQ(debug_of(as_partial_reflect(Camera3dDepthLoadOp(Camera3dDepthLoadOp::Clear{0.5F}))),
            "Clear(0.5)");
  EXPECT_EQ(debug_of(as_partial_reflect(load)), "Load");
}

TEST(Camera3dDepthTextureUsageReflect, TupleStructOfOneU32) {
  EXPECT_EQ(FromReflect<Camera3dDepthTextureUsage>::from_reflect(bits(24).as_partial()),
            Camera3dDepthTextureUsage{24});
  // The element must be a u32. This type has no fallback, so a wrong or missing element makes the
  // whole conversion fail, whereas ClearColor, also a tuple struct of one field, takes its
  // default.
  DynamicTupleStruct float_bits;
  float_bits.insert(16.0F);
  EXPECT_FALSE(FromReflect<Camera3dDepthTextureUsage>::from_reflect(float_bits.as_partial()).has_value());
  EXPECT_FALSE(
      FromReflect<Camera3dDepthTextureUsage>::from_reflect(DynamicTupleStruct().as_partial()).has_value());
  EXPECT_FALSE(FromReflect<Camera3dDepthTextureUsage>::from_reflect(as_partial_reflect(16U)).has_value());

  Camera3dDepthTextureUsage usage{16};
  // Holds 5 followed by a string. Applying takes the first element and ignores the rest.
  DynamicTupleStruct longer = bits(5);
  longer.insert(std::string("ignored"));
  ASSERT_TRUE(as_partial_reflect_mut(usage).try_apply(longer.as_partial()));
  EXPECT_EQ(usage.field0, 5U);
  EXPECT_EQ(
      error_as<ApplyError::MismatchedTypes>(as_partial_reflect_mut(usage).try_apply(float_bits.as_partial()))
          .to_type,
      "u32");
  EXPECT_EQ(
      error_as<ApplyError::MismatchedKinds>(as_partial_reflect_mut(usage).try_apply(as_partial_reflect(16U)))
          .to_kind,
      ReflectKind::TupleStruct);
  // Both refused applies leave the value at the 5 set earlier.
  EXPECT_EQ(usage.field0, 5U);

  EXPECT_EQ(as_partial_reflect(usage).reflect_partial_eq(bits(5).as_partial()), std::optional(true));
  // The first element is equal, but equality also counts the elements, so the longer one differs
  // even though it could be applied.
  EXPECT_EQ(as_partial_reflect(usage).reflect_partial_eq(longer.as_partial()), std::optional(false));
  EXPECT_EQ(as_partial_reflect(usage).reflect_partial_eq(bits(6).as_partial()), std::optional(false));
  EXPECT_FALSE(as_partial_reflect(usage).reflect_hash().has_value());
  EXPECT_EQ(debug_of(as_partial_reflect(usage)), "kelvra_camera::components::Camera3dDepthTextureUsage(5)");
}

TEST(ScreenSpaceTransmissionQualityReflect, OwnEqualityGenericHash) {
  ScreenSpaceTransmissionQuality quality;
  EXPECT_EQ(as_partial_reflect(quality).reflect_partial_eq(as_partial_reflect(quality)), std::optional(true));
  // The quality compares equal only to another concrete quality. The load op is different: there a
  // dynamic enum with the same variant is equal.
  EXPECT_EQ(as_partial_reflect(quality).reflect_partial_eq(unit_enum("Medium").as_partial()),
            std::optional(false));
  EXPECT_EQ(as_partial_reflect(quality).reflect_partial_eq(as_partial_reflect(1U)), std::optional(false));
  std::vector<std::optional<std::uint64_t>> hashes;
  // Each variant must have a hash, and a second object with the same variant must give the same
  // one. The hashes of Low and Medium are then compared with each other, so the variant itself has
  // to enter into the hash.
  for (auto v : {ScreenSpaceTransmissionQuality::Low, ScreenSpaceTransmissionQuality::Medium,
                 ScreenSpaceTransmissionQuality::High, ScreenSpaceTransmissionQuality::Ultra}) {
    const ScreenSpaceTransmissionQuality value = v;
    hashes.push_back(as_partial_reflect(value).reflect_hash());
    ASSERT_TRUE(hashes.back().has_value());
    EXPECT_EQ(hashes.back(), as_partial_reflect(ScreenSpaceTransmissionQuality(v)).reflect_hash());
    EXPECT_EQ(debug_of(as_partial_reflect(value)), value.variant_name());
  }
  EXPECT_NE(hashes[0], hashes[1]);

  // Applying accepts a dynamic enum although equality does not. A value can thus take over Ultra
  // from a source that it still does not count as equal to.
  ASSERT_TRUE(as_partial_reflect_mut(quality).try_apply(unit_enum("Ultra").as_partial()));
  EXPECT_EQ(quality, ScreenSpaceTransmissionQuality::Ultra);
  const auto unknown = error_as<ApplyError::UnknownVariant>(
      as_partial_reflect_mut(quality).try_apply(unit_enum("Best").as_partial()));
  EXPECT_EQ(unknown.enum_name, "kelvra_camera::components::ScreenSpaceTransmissionQuality");
  EXPECT_EQ(error_as<ApplyError::MismatchedKinds>(
                as_partial_reflect_mut(quality).try_apply(DynamicStruct().as_partial()))
                .to_kind,
            ReflectKind::Enum);
  // Neither the unknown name nor the struct changed the value.
  EXPECT_EQ(quality, ScreenSpaceTransmissionQuality::Ultra);

  EXPECT_EQ(FromReflect<ScreenSpaceTransmissionQuality>::from_reflect(unit_enum("Low").as_partial()),
            ScreenSpaceTransmissionQuality(ScreenSpaceTransmissionQuality::Low));
  // A source of the wrong kind gives nothing; the default Medium is not used in its place.
  EXPECT_EQ(FromReflect<ScreenSpaceTransmissionQuality>::from_reflect(DynamicStruct().as_partial()),
            std::nullopt);
  EXPECT_FALSE(
      FromReflect<ScreenSpaceTransmissionQuality>::from_reflect(unit_enum("Best").as_partial()).has_value());
}

// Expected registration of one type. records is the full number of type data entries, and the
// flags say which ones. Every type has the two for pointers and for from_reflect; text stands for
// two more, the other flags for one each. Camera3dDepthLoadOp has 2 + 2 + 1 = 5.
struct RegistrationRow {
  kelvra_reflect::TypeId id;
  std::string_view ident;
  std::size_t records;
  bool component;
  bool resource;
  bool text;
  bool has_default;
};

TEST(CameraComponentsReflect, StartUpRegistersEachTypeWithItsRecords) {
  // The registry comes filled with the derived types: the test registers nothing itself, so a type
  // that is not picked up automatically fails the null check below.
  const kelvra_ecs::reflect::AppTypeRegistry types =
      kelvra_ecs::reflect::AppTypeRegistry::new_with_derived_types();
  auto registry = types.write();
  for (const RegistrationRow& row : std::vector<RegistrationRow>{
           {type_id_of<Camera3d>(), "Camera3d", 4, true, false, false, true},
           {type_id_of<Camera2d>(), "Camera2d", 4, true, false, false, true},
           {type_id_of<Camera3dDepthLoadOp>(), "Camera3dDepthLoadOp", 5, false, false, true, true},
           {type_id_of<Camera3dDepthTextureUsage>(), "Camera3dDepthTextureUsage", 4, false, false, true,
            false},
           {type_id_of<ScreenSpaceTransmissionQuality>(), "ScreenSpaceTransmissionQuality", 4, false, true,
            false, true},
       }) {
    const kelvra_reflect::TypeRegistration* registration = registry->get(row.id);
    ASSERT_NE(registration, nullptr) << row.ident;
    EXPECT_EQ(registration->type_path(), "kelvra_camera::components::" + std::string(row.ident));
    EXPECT_EQ(registration->short_type_path(), row.ident);
    // The count catches an extra record that none of the flags would notice. Adding a record to a
    // type therefore means changing its row.
    EXPECT_EQ(registration->len(), row.records) << row.ident;
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromPtr>()) << row.ident;
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromReflect>()) << row.ident;
    EXPECT_EQ(registration->contains<kelvra_ecs::reflect::ReflectComponent>(), row.component) << row.ident;
    EXPECT_EQ(registration->contains<kelvra_ecs::reflect::ReflectResource>(), row.resource) << row.ident;
    EXPECT_EQ(registration->contains<kelvra_reflect::ReflectSerialize>(), row.text) << row.ident;
    EXPECT_EQ(registration->contains<kelvra_reflect::ReflectDeserialize>(), row.text) << row.ident;
    EXPECT_EQ(registration->contains<kelvra_reflect::ReflectDefault>(), row.has_default) << row.ident;
  }
  // The record creates the default without naming the type, so it is converted back before the
  // comparison.
  const auto& quality_default =
      *registry->get(type_id_of<ScreenSpaceTransmissionQuality>())->data<kelvra_reflect::ReflectDefault>();
  EXPECT_EQ(FromReflect<ScreenSpaceTransmissionQuality>::from_reflect(
                quality_default.create_default().as_partial()),
            ScreenSpaceTransmissionQuality(ScreenSpaceTransmissionQuality::Medium));

  const kelvra_reflect::TypeInfo& info = registry->get(type_id_of<Camera3d>())->type_info();
  ASSERT_NE(info.as_struct(), nullptr);
  // The type information lists the names in order of declaration, the same order in which the
  // field positions were checked above.
  EXPECT_EQ(info.as_struct()->field_names(),
            (std::vector<std::string_view>{"depth_load_op", "depth_texture_usages",
                                           "screen_space_specular_transmission_steps",
                                           "screen_space_specular_transmission_quality"}));
  ASSERT_NE(registry->get(type_id_of<Camera3dDepthLoadOp>())->type_info().as_enum(), nullptr);
  EXPECT_EQ(registry->get(type_id_of<Camera3dDepthLoadOp>())->type_info().as_enum()->variant_names(),
            (std::vector<std::string_view>{"Clear", "Load"}));
  EXPECT_EQ(as_partial_reflect(Camera3d{}).module_path(),
            std::optional<std::string_view>("kelvra_camera::components"));
  // The crate name is the first part of the module path.
  EXPECT_EQ(as_partial_reflect(Camera3d{}).crate_name(), std::optional<std::string_view>("kelvra_camera"));
}

TEST(CameraComponentsReflect, RegisteringCamera3dBringsItsFieldTypes) {
  // This registry is filled by hand and not from the derived types, so whatever is found besides
  // Camera3d came along with it. f32 lies two levels down: it is the depth inside
  // Camera3dDepthLoadOp.
  kelvra_reflect::TypeRegistry registry;
  registry.register_type<Camera3d>();
  for (std::string_view path :
       {"kelvra_camera::components::Camera3dDepthLoadOp",
        "kelvra_camera::components::Camera3dDepthTextureUsage",
        "kelvra_camera::components::ScreenSpaceTransmissionQuality", "usize", "u32", "f32"}) {
    EXPECT_NE(registry.get_with_type_path(path), nullptr) << path;
  }
  // Registering a type again, or one that came in as a field, must not add entries.
  const std::size_t before = registry.len();
  registry.register_type<Camera3d>();
  registry.register_type<Camera3dDepthLoadOp>();
  EXPECT_EQ(registry.len(), before);
}

// Written through the type data, a dynamic value is converted first; one that does not convert stops.
TEST(CameraComponentsReflect, SerializeDataConvertsDynamicValues) {
  kelvra_reflect::TypeRegistry registry;
  registry.register_type<Camera3dDepthLoadOp>();
  registry.register_type<Camera3dDepthTextureUsage>();
  const auto& load_op = *registry.get<Camera3dDepthLoadOp>()->data<kelvra_reflect::ReflectSerialize>();
  const auto& usage = *registry.get<Camera3dDepthTextureUsage>()->data<kelvra_reflect::ReflectSerialize>();
  const kelvra_reflect::Serializable converted = load_op.make_serializable(unit_enum("Load"));
  // The source is a dynamic enum and the conversion makes a new value, so the result has to own
  // it.
  ASSERT_TRUE(converted.is_owned());
  // value() is an untyped pointer. The cast is valid because the record was taken from the
  // registration of this very type.
  EXPECT_EQ(*static_cast<const Camera3dDepthLoadOp*>(converted.value()),
            Camera3dDepthLoadOp(Camera3dDepthLoadOp::Load{}));
  EXPECT_EQ(panic_text([&] { (void)usage.make_serializable(DynamicTupleStruct()); }),
            "FromReflect::from_reflect failed when called on type "
            "`kelvra_camera::components::Camera3dDepthTextureUsage` with this value: " +
                kelvra_reflect::debug_string(DynamicTupleStruct()));
  EXPECT_EQ(panic_text([&] { (void)load_op.make_serializable(tuple_enum("Clear")); }),
            "FromReflect::from_reflect failed when called on type "
            "`kelvra_camera::components::Camera3dDepthLoadOp` with this value: " +
                kelvra_reflect::debug_string(tuple_enum("Clear")));
}

TEST(CameraComponentsReflect, RecordsInsertComponentsAndTheResource) {
  kelvra_reflect::TypeRegistry registry;
  // Only Camera3d is registered. The record for the quality used further down is there because the
  // quality is a field of it.
  registry.register_type<Camera3d>();
  kelvra_ecs::World world;
  kelvra_ecs::EntityWorldMut entity = world.spawn_empty();
  DynamicStruct steps;
  steps.insert("screen_space_specular_transmission_steps", std::size_t{4});
  // The record inserts from a dynamic struct that names one field. The others take their defaults,
  // which is why the usages are 16 afterwards.
  registry.get<Camera3d>()->data<kelvra_ecs::reflect::ReflectComponent>()->insert(entity, steps.as_partial(),
                                                                                  registry);
  ASSERT_NE(entity.get<Camera3d>(), nullptr);
  EXPECT_EQ(entity.get<Camera3d>()->screen_space_specular_transmission_steps, 4U);
  EXPECT_EQ(entity.get<Camera3d>()->depth_texture_usages.field0, 16U);

  // The quality is a resource and not a component, so its record writes to the world and needs no
  // entity.
  registry.get<ScreenSpaceTransmissionQuality>()->data<kelvra_ecs::reflect::ReflectResource>()->insert(
      world, unit_enum("High").as_partial(), registry);
  ASSERT_NE(world.get_resource<ScreenSpaceTransmissionQuality>(), nullptr);
  EXPECT_EQ(*world.get_resource<ScreenSpaceTransmissionQuality>(), ScreenSpaceTransmissionQuality::High);
}

TEST(CameraComponentsReflect, SceneTextReadsOrFailsWithAnError) {
  const kelvra_ecs::reflect::AppTypeRegistry types =
      kelvra_ecs::reflect::AppTypeRegistry::new_with_derived_types();
  const auto registry = types.read();
  const auto& camera3d = *registry->get(type_id_of<Camera3d>());
  // The registration tells the reader which type the text describes, and the registry supplies the
  // types of the fields. The result is a reflected value, which from_reflect then turns into a
  // Camera3d.
  auto read = kelvra_reflect::read_reflect_text(
      "(depth_load_op: Load, depth_texture_usages: (20), screen_space_specular_transmission_steps: 3, "
      "screen_space_specular_transmission_quality: Ultra)",
      camera3d, *registry);
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  EXPECT_EQ(FromReflect<Camera3d>::from_reflect(read->as_ref()), sample_camera());

  struct SceneText {
    kelvra_reflect::TypeId type;
    std::string text;
  };
  // 5000 nested brackets. The reader has to return an error for such depth; following every level
  // by recursion could exhaust the stack.
  const std::string deep = std::string(5000, '(') + std::string(5000, ')');
  // The texts fail at different depths: an unknown variant, a payload of the wrong type, a number
  // out of range, a missing value, an unclosed bracket. "ultra" differs from Ultra only in case,
  // and Camera2d refuses a bare number although it has no fields.
  for (const SceneText& c : std::vector<SceneText>{
           {type_id_of<Camera3d>(), "(depth_load_op: Keep)"},
           {type_id_of<Camera3d>(), "(depth_load_op: Clear(\"far\"))"},
           {type_id_of<Camera3d>(), "(depth_texture_usages: (-1))"},
           {type_id_of<Camera3d>(), "(depth_texture_usages: " + deep + ")"},
           {type_id_of<Camera3d>(), "(screen_space_specular_transmission_steps: -1)"},
           {type_id_of<Camera3d>(), "(screen_space_specular_transmission_quality: Best)"},
           {type_id_of<Camera3d>(), "(depth_load_op: Load"},
           {type_id_of<Camera2d>(), "(scale: )"},
           {type_id_of<Camera2d>(), "5"},
           {type_id_of<Camera3dDepthLoadOp>(), "Clear"},
           {type_id_of<Camera3dDepthLoadOp>(), "Clear(1.0"},
           {type_id_of<Camera3dDepthTextureUsage>(), "(4294967296)"},
           {type_id_of<Camera3dDepthTextureUsage>(), "()"},
           {type_id_of<ScreenSpaceTransmissionQuality>(), "ultra"},
           {type_id_of<ScreenSpaceTransmissionQuality>(), deep},
       }) {
    auto hostile = kelvra_reflect::read_reflect_text(c.text, *registry->get(c.type), *registry);
    // The text is cut to 80 characters in the message, because two of the cases hold ten thousand
    // brackets.
    ASSERT_FALSE(hostile.has_value()) << c.text.substr(0, 80);
    EXPECT_FALSE(hostile.error().message().empty()) << c.text.substr(0, 80);
  }
  // Missing fields of the camera are read as absent and take their defaults on conversion.
  auto sparse =
      kelvra_reflect::read_reflect_text("(screen_space_specular_transmission_steps: 2)", camera3d, *registry);
  ASSERT_TRUE(sparse.has_value()) << sparse.error().to_string();
  // Reading and converting are separate steps: the text gives only the steps, and the usages
  // become 16 here.
  auto sparse_camera = FromReflect<Camera3d>::from_reflect(sparse->as_ref());
  ASSERT_TRUE(sparse_camera.has_value());
  EXPECT_EQ(sparse_camera->screen_space_specular_transmission_steps, 2U);
  EXPECT_EQ(sparse_camera->depth_texture_usages.field0, 16U);
}
