/*
 * Drives the reflection layer of the camera projection types through hand-built dynamic values,
 * registries and text, and compares what comes back with native values or with one particular
 * error. Dynamic structs and enums go either into `from_reflect`, which builds a new value or
 * yields nothing, or into `try_apply`, which patches an existing value in place and reports why it
 * stopped. The registration checks begin from an empty registry so that they can compare exact
 * sets, while the text checks feed well-formed and broken input to `read_reflect_text`. The tests
 * share no state, so their order does not matter.
 */
#include "kelvra_camera/projection/reflect.hpp"

#include <kelvra_ecs/reflect/from_world.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <gtest/gtest.h>
#include <platform/testing/panic_text.hpp>

#include <set>
#include <string>
#include <vector>

namespace projection_reflect_test {

using namespace kelvra_reflect;
using kelvra_camera::projection::CustomProjection;
using kelvra_camera::projection::OrthographicProjection;
using kelvra_camera::projection::PerspectiveProjection;
using kelvra_camera::projection::ScalingMode;
using kelvra_reflect::checks::debug_of;
using kelvra_reflect::checks::error_as;
using platform::testing::panic_text;

// Names come out in index order, so comparing the result also fixes the order of the fields.
// `value` must be a struct, because the result of `as_struct` is dereferenced without a test. An
// index without a name yields "?" instead of being skipped, which keeps the list as long as
// `field_len`.
std::vector<std::string> field_names(PartialReflectRef value) {
  std::vector<std::string> out;
  const StructRef s = *as_struct(value);
  for (usize i = 0; i < s.field_len(); ++i) out.emplace_back(s.name_at(i).value_or("?"));
  return out;
}

// Collecting into a set makes the comparison independent of the order in which the registry is
// walked.
std::set<std::string> registered_paths(const TypeRegistry& registry) {
  std::set<std::string> paths;
  for (const TypeRegistration& registration : registry) paths.emplace(registration.type_path());
  return paths;
}

// Nothing here checks the name or the fields against `ScalingMode`, so callers can build a `Fixed`
// that lacks its height or a `FixedHorizontal` that holds a double.
DynamicEnum struct_variant(std::string name, DynamicStruct fields) {
  return DynamicEnum(std::move(name), DynamicVariant(std::move(fields)));
}

// The fields of a `Fixed` value: the width, and the height when given.
DynamicStruct fixed_fields(std::optional<float> height) {
  DynamicStruct out;
  // The width is 4 in each value built here, so `fixed_fields(3.0F)` stands for `Fixed{4, 3}`. The
  // `F` suffix matters: a double would be seen as `f64` and refused where `f32` is wanted.
  out.insert("width", 4.0F);
  // Without a height the key is absent altogether, not present with a zero; the missing-field
  // checks need that difference.
  if (height) out.insert("height", *height);
  return out;
}

}  // namespace projection_reflect_test

using namespace projection_reflect_test;

TEST(ProjectionReflection, PathsKindsAndFields) {
  const PerspectiveProjection perspective;
  const CustomProjection custom;
  const OrthographicProjection orthographic;
  const ScalingMode mode = ScalingMode::Fixed{1, 2};
  EXPECT_EQ(as_partial_reflect(perspective).type_path(), "kelvra_camera::projection::PerspectiveProjection");
  EXPECT_EQ(as_partial_reflect(custom).type_path(), "kelvra_camera::projection::CustomProjection");
  EXPECT_EQ(as_partial_reflect(orthographic).type_path(),
            "kelvra_camera::projection::OrthographicProjection");
  EXPECT_EQ(as_partial_reflect(mode).type_path(), "kelvra_camera::projection::ScalingMode");
  EXPECT_EQ(field_names(as_partial_reflect(perspective)),
            (std::vector<std::string>{"fov", "aspect_ratio", "near", "far"}));
  // The boxed projection is a member of `CustomProjection` but not a reflected field, so the list
  // is empty.
  EXPECT_EQ(field_names(as_partial_reflect(custom)), std::vector<std::string>{});
  EXPECT_EQ(field_names(as_partial_reflect(orthographic)),
            (std::vector<std::string>{"near", "far", "viewport_origin", "scaling_mode", "scale", "area"}));
  const EnumRef e = *as_enum(as_partial_reflect(mode));
  EXPECT_EQ(e.variant_name(), "Fixed");
  EXPECT_EQ(e.variant_index(), 1u);
  EXPECT_EQ(e.variant_path(), "kelvra_camera::projection::ScalingMode::Fixed");
}

TEST(ProjectionReflection, PerspectiveEqualityConversionAndApply) {
  const PerspectiveProjection p;
  auto dynamic = as_partial_reflect(p).to_dynamic();
  // The dynamic copy has another concrete type, so this equality has to go by the fields and their
  // values.
  EXPECT_EQ(as_partial_reflect(p).reflect_partial_eq(dynamic.as_ref()), true);
  DynamicStruct wider = as_struct(as_partial_reflect(p))->to_dynamic_struct();
  // The fields of `p` still match; one surplus field is enough to make the two unequal, so
  // equality is no subset test.
  wider.insert("extra", 1.0F);
  EXPECT_EQ(as_partial_reflect(p).reflect_partial_eq(wider), false);
  EXPECT_EQ(as_partial_reflect(p).reflect_hash(), std::nullopt);
  EXPECT_EQ(debug_of(as_partial_reflect(p)), kelvra_camera::projection::debug_text(p));

  // Missing and unconvertible fields keep their defaults.
  DynamicStruct partial;
  partial.insert("near", 0.5F);
  // The literal is a double, which does not convert to the float field: `far` stays at its default
  // while `near` becomes 0.5. A double in the same field makes `try_apply` fail further down.
  partial.insert("far", 2.0);
  PerspectiveProjection expected;
  expected.near = 0.5F;
  EXPECT_EQ(FromReflect<PerspectiveProjection>::from_reflect(partial), expected);
  // A missing field is tolerated, but a source that is no struct is not: the result is empty
  // rather than a default projection.
  EXPECT_EQ(FromReflect<PerspectiveProjection>::from_reflect(as_partial_reflect(1.0F)), std::nullopt);

  PerspectiveProjection q;
  DynamicStruct patch;
  // The order of these inserts carries the test. `fov` goes in before the failing `far`, so it has
  // already been written when the patch stops. `unknown` matches no field and is passed over,
  // since the error reported is the type mismatch of `far`.
  patch.insert("fov", 1.0F);
  patch.insert("unknown", 3);
  patch.insert("far", 1.0);
  const ApplyResult applied = as_partial_reflect_mut(q).try_apply(patch);
  EXPECT_EQ(error_as<ApplyError::MismatchedTypes>(applied).to_type, "f32");
  EXPECT_EQ(q.fov, 1.0F) << "fields before the failure stay applied";
  EXPECT_EQ(
      error_as<ApplyError::MismatchedKinds>(as_partial_reflect_mut(q).try_apply(as_partial_reflect(1.0F)))
          .to_kind,
      ReflectKind::Struct);
}

TEST(ProjectionReflection, CustomIsAStructWithoutFields) {
  // The box holds an orthographic projection because a default `CustomProjection` holds a
  // perspective one, so the downcasts below can tell a kept or cloned box from a fresh default.
  CustomProjection custom(kelvra_camera::projection::box_projection(OrthographicProjection{}));
  // An empty struct is equal whatever the box contains; the boxed projection takes no part in the
  // comparison.
  EXPECT_EQ(as_partial_reflect(custom).reflect_partial_eq(DynamicStruct()), true);
  DynamicStruct with_field;
  with_field.insert("fov", 1.0F);
  EXPECT_EQ(as_partial_reflect(custom).reflect_partial_eq(with_field), false);
  EXPECT_EQ(as_partial_reflect(custom).reflect_partial_eq(as_partial_reflect(1.0F)), false);
  EXPECT_EQ(as_partial_reflect(custom).reflect_hash(), std::nullopt);
  EXPECT_EQ(debug_of(as_partial_reflect(custom)), "kelvra_camera::projection::CustomProjection");

  // Built from any struct as the default; applying a struct keeps the box.
  auto built = FromReflect<CustomProjection>::from_reflect(with_field);
  ASSERT_TRUE(built.has_value());
  EXPECT_NE(built->dyn_projection->downcast<PerspectiveProjection>(), nullptr);
  EXPECT_EQ(FromReflect<CustomProjection>::from_reflect(as_partial_reflect(1.0F)), std::nullopt);
  ASSERT_TRUE(as_partial_reflect_mut(custom).try_apply(with_field));
  EXPECT_NE(custom.dyn_projection->downcast<OrthographicProjection>(), nullptr);
  EXPECT_FALSE(as_partial_reflect_mut(custom).try_apply(as_partial_reflect(1.0F)));

  // The reflected clone holds its own box.
  auto cloned = as_partial_reflect(custom).reflect_clone();
  ASSERT_TRUE(cloned);
  const auto* copy = cloned->as_ref().downcast_ref<CustomProjection>();
  ASSERT_NE(copy, nullptr);
  // Different pointers show that the clone does not share its projection with the source, and the
  // downcast below shows that the boxed type survived the copy.
  EXPECT_NE(copy->dyn_projection.get(), custom.dyn_projection.get());
  EXPECT_NE(copy->dyn_projection->downcast<OrthographicProjection>(), nullptr);
}

TEST(ProjectionReflection, OrthographicNeedsEveryField) {
  OrthographicProjection p = OrthographicProjection::default_for_2d();
  p.scaling_mode = ScalingMode::AutoMax{3, 4};
  auto dynamic = as_partial_reflect(p).to_dynamic();
  EXPECT_EQ(FromReflect<OrthographicProjection>::from_reflect(dynamic.as_ref()), p);
  const OrthographicProjection same = p;
  EXPECT_EQ(as_partial_reflect(p).reflect_partial_eq(as_partial_reflect(same)), true);
  OrthographicProjection other = p;
  // The two differ in one number inside the nested enum, 4 against 5, so equality has to descend
  // into the fields of the variant.
  other.scaling_mode = ScalingMode::AutoMax{3, 5};
  EXPECT_EQ(as_partial_reflect(p).reflect_partial_eq(as_partial_reflect(other)), false);
  EXPECT_EQ(as_partial_reflect(p).reflect_hash(), std::nullopt);
  EXPECT_EQ(debug_of(as_partial_reflect(p)), kelvra_camera::projection::debug_text(p));

  // Five of the six fields are given, so the absent `area` is the reason for the refusal.
  // `PerspectiveProjection` would fill such a gap from its default; this type does not.
  DynamicStruct missing_area;
  missing_area.insert("near", 0.0F);
  missing_area.insert("far", 1.0F);
  missing_area.insert("viewport_origin", vecmath::Vec2{0, 0});
  missing_area.insert("scaling_mode", ScalingMode{});
  missing_area.insert("scale", 1.0F);
  EXPECT_EQ(FromReflect<OrthographicProjection>::from_reflect(missing_area), std::nullopt);

  OrthographicProjection q;
  DynamicStruct patch;
  // Unlike a conversion, a patch may leave fields out. The mode is patched by a nested dynamic
  // enum, whose fields come from a lambda called on the spot.
  patch.insert("scale", 2.0F);
  patch.insert("scaling_mode", struct_variant("FixedVertical", [] {
                 DynamicStruct f;
                 f.insert("viewport_height", 5.0F);
                 return f;
               }()));
  ASSERT_TRUE(as_partial_reflect_mut(q).try_apply(patch));
  EXPECT_EQ(q.scale, 2.0F);
  EXPECT_EQ(q.scaling_mode, ScalingMode(ScalingMode::FixedVertical{5}));
  EXPECT_EQ(
      error_as<ApplyError::MismatchedKinds>(as_partial_reflect_mut(q).try_apply(as_partial_reflect(1.0F)))
          .to_kind,
      ReflectKind::Struct);
}

TEST(ProjectionReflection, ScalingModeHashConversionAndApply) {
  // Hashing depends on the variant: `WindowSize` carries no data and has a hash, while `Fixed`
  // carries floats and has none.
  EXPECT_TRUE(as_partial_reflect(ScalingMode{}).reflect_hash().has_value());
  EXPECT_EQ(as_partial_reflect(ScalingMode(ScalingMode::Fixed{1, 2})).reflect_hash(), std::nullopt);
  EXPECT_EQ(debug_of(as_partial_reflect(ScalingMode(ScalingMode::Fixed{1, 2}))),
            "Fixed { width: 1.0, height: 2.0 }");

  EXPECT_EQ(FromReflect<ScalingMode>::from_reflect(struct_variant("Fixed", fixed_fields(std::nullopt))),
            std::nullopt);
  EXPECT_EQ(FromReflect<ScalingMode>::from_reflect(struct_variant("Fixed", fixed_fields(3.0F))),
            ScalingMode(ScalingMode::Fixed{4, 3}));
  EXPECT_EQ(FromReflect<ScalingMode>::from_reflect(DynamicEnum("WindowSize", DynamicVariant())),
            ScalingMode{});
  EXPECT_EQ(FromReflect<ScalingMode>::from_reflect(DynamicStruct()), std::nullopt);
  EXPECT_FALSE(FromReflect<ScalingMode>::from_reflect(DynamicEnum("Stretch", DynamicVariant())).has_value());

  // A switch that lacks a field fails and leaves the variant as it was.
  ScalingMode mode;
  const ApplyResult missing =
      as_partial_reflect_mut(mode).try_apply(struct_variant("Fixed", fixed_fields(std::nullopt)));
  const auto field = error_as<ApplyError::MissingEnumField>(missing);
  EXPECT_EQ(field.variant_name, "Fixed");
  EXPECT_EQ(field.field_name, "height");
  EXPECT_EQ(mode, ScalingMode{});
  DynamicStruct wrong;
  // A double where a float is needed. The switch is refused as a whole, so `mode` is still
  // `WindowSize` afterwards.
  wrong.insert("viewport_width", 2.0);
  const auto mismatched = error_as<ApplyError::MismatchedTypes>(
      as_partial_reflect_mut(mode).try_apply(struct_variant("FixedHorizontal", std::move(wrong))));
  EXPECT_EQ(mismatched.from_type, "f64");
  EXPECT_EQ(mismatched.to_type, "f32");
  EXPECT_EQ(mode, ScalingMode{});
  const auto unknown = error_as<ApplyError::UnknownVariant>(
      as_partial_reflect_mut(mode).try_apply(DynamicEnum("Stretch", DynamicVariant())));
  EXPECT_EQ(unknown.enum_name, "kelvra_camera::projection::ScalingMode");
  EXPECT_EQ(unknown.variant_name, "Stretch");
  ASSERT_TRUE(as_partial_reflect_mut(mode).try_apply(struct_variant("Fixed", fixed_fields(3.0F))));
  EXPECT_EQ(mode, ScalingMode(ScalingMode::Fixed{4, 3}));
  // Same variant: fields by name, the others ignored.
  DynamicStruct height_only;
  // The width may be absent here because the variant stays the same: `Fixed{4, 3}` from the step
  // above becomes `Fixed{4, 9}`. On a switch such a gap was an error.
  height_only.insert("height", 9.0F);
  height_only.insert("depth", 1.0F);
  ASSERT_TRUE(as_partial_reflect_mut(mode).try_apply(struct_variant("Fixed", std::move(height_only))));
  EXPECT_EQ(mode, ScalingMode(ScalingMode::Fixed{4, 9}));
}

TEST(ProjectionReflection, RegistrationsAndDependencies) {
  struct Case {
    void (*register_one)(TypeRegistry&);
    std::set<std::string> reached;
  };
  // The sets are compared whole, so an extra dependency fails as surely as a lacking one. A
  // perspective projection reaches just itself, whereas `ScalingMode` brings in `f32` and the
  // orthographic type brings in the types of its fields.
  const Case cases[] = {
      {[](TypeRegistry& r) { r.register_type<PerspectiveProjection>(); },
       {"kelvra_camera::projection::PerspectiveProjection"}},
      {[](TypeRegistry& r) { r.register_type<CustomProjection>(); },
       {"kelvra_camera::projection::CustomProjection"}},
      {[](TypeRegistry& r) { r.register_type<ScalingMode>(); },
       {"kelvra_camera::projection::ScalingMode", "f32"}},
      {[](TypeRegistry& r) { r.register_type<OrthographicProjection>(); },
       {"kelvra_camera::projection::OrthographicProjection", "f32", "vecmath::Vec2",
        "kelvra_camera::projection::ScalingMode", "kelvra_math::rects::rect::Rect"}},
  };
  for (const Case& c : cases) {
    TypeRegistry registry = TypeRegistry::empty();
    c.register_one(registry);
    EXPECT_EQ(registered_paths(registry), c.reached);
  }

  TypeRegistry registry = TypeRegistry::empty();
  registry.register_type<OrthographicProjection>();
  registry.register_type<PerspectiveProjection>();
  registry.register_type<CustomProjection>();
  // `ScalingMode` was not registered by name; it is present because `OrthographicProjection`
  // pulled it in. The lookup is dereferenced directly, so this line depends on that.
  const TypeRegistration& mode = *registry.get(type_id_of<ScalingMode>());
  EXPECT_EQ(mode.len(), 5u);
  EXPECT_TRUE(mode.contains<ReflectSerialize>());
  EXPECT_TRUE(mode.contains<ReflectDeserialize>());
  EXPECT_TRUE(mode.contains<ReflectDefault>());
  const TypeRegistration& ortho = *registry.get(type_id_of<OrthographicProjection>());
  EXPECT_EQ(ortho.len(), 3u);
  EXPECT_FALSE(ortho.contains<ReflectDefault>());
  ASSERT_TRUE(ortho.contains<kelvra_ecs::reflect::ReflectFromWorld>());
  for (TypeId id : {type_id_of<PerspectiveProjection>(), type_id_of<CustomProjection>()}) {
    const TypeRegistration& r = *registry.get(id);
    // Three entries and three named kinds of type data: together the two checks rule out anything
    // beyond those kinds.
    EXPECT_EQ(r.len(), 3u) << r.type_path();
    EXPECT_TRUE(r.contains<ReflectFromReflect>() && r.contains<ReflectDefault>() &&
                r.contains<ReflectFromPtr>());
  }
}

TEST(ProjectionReflection, ReflectedTextReadsValuesAndRefusesHostileInput) {
  TypeRegistry registry;
  registry.register_type<OrthographicProjection>();
  registry.register_type<PerspectiveProjection>();
  registry.register_type<CustomProjection>();
  const TypeRegistration& ortho = *registry.get(type_id_of<OrthographicProjection>());
  const TypeRegistration& perspective = *registry.get(type_id_of<PerspectiveProjection>());
  const TypeRegistration& custom = *registry.get(type_id_of<CustomProjection>());
  const TypeRegistration& mode = *registry.get(type_id_of<ScalingMode>());

  auto read = kelvra_reflect::read_reflect_text(
      "(near: -1.0, far: 10.0, viewport_origin: (0.0, 0.0), scaling_mode: Fixed(width: 4.0, height: 3.0), "
      "scale: "
      "2.0, area: (min: (-1.0, -1.0), max: (1.0, 1.0)))",
      ortho, registry);
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  auto ortho_value = FromReflect<OrthographicProjection>::from_reflect(read->as_ref());
  ASSERT_TRUE(ortho_value.has_value());
  EXPECT_EQ(ortho_value->scaling_mode, ScalingMode(ScalingMode::Fixed{4, 3}));
  EXPECT_EQ(ortho_value->near, -1.0F);

  struct Hostile {
    const TypeRegistration* type;
    std::string text;
  };
  // Ten thousand nested parentheses: a reader that recurses once per level without a limit could
  // run out of stack on this text.
  const std::string deep = std::string(10000, '(') + std::string(10000, ')');
  // The cases cover an unknown variant, missing, repeated and ill-typed fields, text cut off
  // midway, and deep nesting both at the top and inside a field. Each text is read against the
  // registration beside it.
  const std::vector<Hostile> cases = {
      {&mode, "Stretch"},
      {&mode, "Fixed(width: 1.0)"},
      {&mode, "Fixed(width: 1.0, width: 2.0, height: 1.0)"},
      {&mode, "FixedVertical(viewport_height: \"tall\")"},
      {&mode, "AutoMin(min_width: 1.0, min_height: "},
      {&mode, deep},
      {&ortho, "(near: 0.0, far: 1.0)"},
      {&ortho,
       "(near: 0.0, far: 1.0, viewport_origin: (0.5, 0.5), scaling_mode: Stretch, scale: 1.0, area: "
       "(min: (0.0, 0.0), max: (1.0, 1.0)))"},
      {&ortho, "(scaling_mode: " + deep + ")"},
      {&perspective, "(fov: [1.0, 2.0])"},
      {&perspective, "(fov: 1.0"},
      {&custom, "(dyn_projection: (fov: 1.0))"},
      {&custom, "5"},
  };
  for (const Hostile& c : cases) {
    auto hostile = kelvra_reflect::read_reflect_text(c.text, *c.type, registry);
    if (hostile) continue;  // a value is fine as long as nothing stops; errors must say something
    // The text is cut to 80 characters because the deeply nested cases run to 20,000 characters or
    // more.
    EXPECT_FALSE(hostile.error().message().empty()) << c.text.substr(0, 80);
  }
  // Missing fields are refused before any value exists.
  EXPECT_FALSE(kelvra_reflect::read_reflect_text("Fixed(width: 1.0)", mode, registry).has_value());
  EXPECT_FALSE(kelvra_reflect::read_reflect_text("Stretch", mode, registry).has_value());
}
