/*
 * Checks how Transform, GlobalTransform and TransformTreeChanged behave when reached only through
 * reflection: their names and shapes, building from dynamic values, patching in place, equality,
 * debug text and registration. Most tests build a dynamic value by field name, pass it to
 * from_reflect or try_apply, and compare the typed result with one made directly. Failures are
 * compared as debug text. The last test takes the same route through the type registry and an ECS
 * world, where the component's type data does the building and patching.
 */
#include "kelvra_transform/transform_reflect.hpp"

#include "kelvra_ecs/world/world.hpp"

#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace transform_reflect_test {

using namespace kelvra_reflect;
using kelvra_transform::GlobalTransform;
using kelvra_transform::Transform;
using kelvra_transform::TransformTreeChanged;

// Turns success into "ok" and a failure into its debug text, so one EXPECT_EQ covers both the
// outcome and which error it was, and a failing test prints the error.
std::string result_text(const ApplyResult& result) {
  return result ? std::string("ok") : debug_string(result.error());
}

// Holds just the components that are listed, each stored as f32. Leaving one out is how the tests
// make partial vectors, so nothing is filled in here.
DynamicStruct vec(std::initializer_list<std::pair<std::string_view, f32>> components) {
  DynamicStruct out;
  for (const auto& [name, value] : components) out.insert(name, value);
  return out;
}

// Every field differs from its default, so a conversion that drops one shows up in a comparison.
// The rotation is a unit quaternion about z: 0.6 * 0.6 + 0.8 * 0.8 = 1.
Transform sample_transform() {
  Transform t = Transform::from_xyz(1.0f, 2.0f, 3.0f);
  t.rotation = vecmath::Quat::from_xyzw(0.0f, 0.0f, 0.6f, 0.8f);
  t.scale = vecmath::Vec3{2.0f, 2.0f, 2.0f};
  return t;
}

TEST(TransformReflection, PathsAndShapes) {
  const Transform transform;
  const GlobalTransform global;
  const TransformTreeChanged marker;
  struct Row {
    PartialReflectRef value;
    std::string_view path, ident, module;
    ReflectKind kind;
  };
  const Row rows[] = {
      {as_partial_reflect(transform), "kelvra_transform::components::transform::Transform", "Transform",
       "kelvra_transform::components::transform", ReflectKind::Struct},
      {as_partial_reflect(marker), "kelvra_transform::components::transform::TransformTreeChanged",
       "TransformTreeChanged", "kelvra_transform::components::transform", ReflectKind::Struct},
      {as_partial_reflect(global), "kelvra_transform::components::global_transform::GlobalTransform",
       "GlobalTransform", "kelvra_transform::components::global_transform", ReflectKind::TupleStruct},
  };
  for (const Row& row : rows) {
    // Names the row's type in any failure message, since the checks below are shared by all three
    // types.
    SCOPED_TRACE(row.path);
    EXPECT_EQ(row.value.type_path(), row.path);
    EXPECT_EQ(row.value.short_type_path(), row.ident);
    EXPECT_EQ(row.value.type_ident(), OptionalText(row.ident));
    EXPECT_EQ(row.value.crate_name(), OptionalText("kelvra_transform"));
    EXPECT_EQ(row.value.module_path(), OptionalText(row.module));
    EXPECT_EQ(row.value.reflect_kind(), row.kind);
    // No reflected hash is offered, not even by the marker, which has no fields.
    EXPECT_FALSE(row.value.reflect_hash().has_value());
    EXPECT_FALSE(row.value.is_dynamic());
    EXPECT_EQ(row.value.get_represented_type_info()->type_path(), row.path);
  }

  const StructRef t = *as_struct(as_partial_reflect(transform));
  EXPECT_EQ(t.field_len(), 3u);
  // Index 2 is the last of three fields, and index 3, one past the end, gives an empty result.
  // Lookup by name is case-sensitive, so "Scale" finds nothing.
  EXPECT_EQ(t.name_at(2), OptionalText("scale"));
  EXPECT_EQ(t.name_at(3), std::nullopt);
  EXPECT_FALSE(t.field("Scale").has_value());
  EXPECT_EQ(t.field("rotation")->type_path(), "vecmath::Quat");
  EXPECT_EQ(as_struct(as_partial_reflect(marker))->field_len(), 0u);
  EXPECT_EQ(type_info<TransformTreeChanged>().as_struct()->field_len(), 0u);
  const TupleStructRef g = *as_tuple_struct(as_partial_reflect(global));
  EXPECT_EQ(g.field_len(), 1u);
  EXPECT_EQ(g.field(0)->type_path(), "vecmath::Affine3A");
  EXPECT_FALSE(g.field(1).has_value());
  const TupleStructInfo* info = type_info<GlobalTransform>().as_tuple_struct();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->field_len(), 1u);
}

TEST(TransformReflection, FromReflectStartsFromTheDefault) {
  DynamicStruct translation_only;
  translation_only.insert("translation", vec({{"x", 1.0f}, {"y", 2.0f}, {"z", 3.0f}}));
  // from_reflect returns an optional, and an empty one never equals a value, so this also checks
  // that the conversion succeeded. Rotation and scale are absent from the source and stay at their
  // defaults.
  EXPECT_EQ(FromReflect<Transform>::from_reflect(translation_only), Transform::from_xyz(1.0f, 2.0f, 3.0f));

  // A vector missing a component takes zero for it, not the default scale.
  DynamicStruct flat;
  flat.insert("scale", vec({{"x", 2.0f}, {"y", 2.0f}}));
  flat.insert("rotation", f32{1.0f});  // no struct: keeps the identity
  // Transform has no such field; the extra entry is ignored and does not fail the conversion.
  flat.insert("skew", vec({{"x", 1.0f}}));
  EXPECT_EQ(FromReflect<Transform>::from_reflect(flat),
            Transform::from_scale(vecmath::Vec3{2.0f, 2.0f, 0.0f}));
  // A source of the wrong kind yields nothing at all, whereas a field of the wrong kind, as with
  // the rotation above, only leaves that field at its default.
  EXPECT_FALSE(FromReflect<Transform>::from_reflect(DynamicTupleStruct()).has_value());
  const Transform sample = sample_transform();
  EXPECT_EQ(FromReflect<Transform>::from_reflect(as_partial_reflect(sample).to_dynamic().as_ref()), sample);

  // An empty tuple struct has the right kind, so the missing field 0 falls back to the default; an
  // empty struct has the wrong kind and is refused.
  EXPECT_EQ(FromReflect<GlobalTransform>::from_reflect(DynamicTupleStruct()), GlobalTransform());
  EXPECT_FALSE(FromReflect<GlobalTransform>::from_reflect(DynamicStruct()).has_value());
  const GlobalTransform moved = GlobalTransform::from(sample);
  EXPECT_EQ(FromReflect<GlobalTransform>::from_reflect(as_partial_reflect(moved).to_dynamic().as_ref()),
            moved);

  DynamicStruct anything;
  anything.insert("dirty", true);
  // With no fields to read, just the kind matters: any struct builds the marker, whatever it
  // contains.
  EXPECT_TRUE(FromReflect<TransformTreeChanged>::from_reflect(anything).has_value());
  EXPECT_FALSE(FromReflect<TransformTreeChanged>::from_reflect(DynamicTupleStruct()).has_value());
}

TEST(TransformReflection, Apply) {
  Transform transform;
  DynamicStruct source;
  // Applying patches the target: x and z are absent and keep their current values, where
  // from_reflect would set them to zero. The unknown "velocity" is skipped without an error.
  source.insert("translation", vec({{"y", 5.0f}}));
  source.insert("velocity", vec({{"x", 1.0f}}));
  EXPECT_EQ(result_text(as_partial_reflect_mut(transform).try_apply(source)), "ok");
  EXPECT_EQ(transform, Transform::from_xyz(0.0f, 5.0f, 0.0f));

  // The first field error ends it; the fields before it stay applied.
  DynamicStruct bad;
  // The entries are inserted in Transform's own field order, so translation and rotation come
  // before the failing scale whichever of the two orders the apply follows.
  bad.insert("translation", vec({{"x", 4.0f}}));
  bad.insert("rotation", vec({{"w", 0.5f}}));
  DynamicStruct f64_scale;
  f64_scale.insert("x", f64{1.0});
  bad.insert("scale", std::move(f64_scale));
  // The error names the source's type first, then the target's; an f64 is not narrowed to f32. In
  // the translation, x is the new 4 while y is still the 5 from the first apply.
  EXPECT_EQ(result_text(as_partial_reflect_mut(transform).try_apply(bad)),
            debug_string(ApplyError::mismatched_types("f64", "f32")));
  EXPECT_EQ(transform.translation, (vecmath::Vec3{4.0f, 5.0f, 0.0f}));
  EXPECT_EQ(transform.rotation.w, 0.5f);
  EXPECT_EQ(transform.scale, (vecmath::Vec3{1.0f, 1.0f, 1.0f}));
  EXPECT_EQ(result_text(as_partial_reflect_mut(transform).try_apply(DynamicTupleStruct())),
            debug_string(ApplyError::mismatched_kinds(ReflectKind::TupleStruct, ReflectKind::Struct)));

  // Field 0 alone applies to a GlobalTransform.
  GlobalTransform global;
  const GlobalTransform target = GlobalTransform::from(sample_transform());
  DynamicTupleStruct two;
  two.insert_boxed(as_partial_reflect(target.affine()).to_dynamic());
  // GlobalTransform has one field, so this second entry has no counterpart and is passed over,
  // although a u32 would not fit the type.
  two.insert(u32{7});
  EXPECT_EQ(result_text(as_partial_reflect_mut(global).try_apply(two)), "ok");
  EXPECT_EQ(global, target);
  // An empty source of the right kind succeeds and changes nothing, so the target keeps the value
  // applied above.
  EXPECT_EQ(result_text(as_partial_reflect_mut(global).try_apply(DynamicTupleStruct())), "ok");
  EXPECT_EQ(global, target);
  EXPECT_EQ(result_text(as_partial_reflect_mut(global).try_apply(DynamicStruct())),
            debug_string(ApplyError::mismatched_kinds(ReflectKind::Struct, ReflectKind::TupleStruct)));

  TransformTreeChanged marker;
  EXPECT_EQ(result_text(as_partial_reflect_mut(marker).try_apply(source)), "ok");
  EXPECT_EQ(result_text(as_partial_reflect_mut(marker).try_apply(as_partial_reflect(DynamicList()))),
            debug_string(ApplyError::mismatched_kinds(ReflectKind::List, ReflectKind::Struct)));

  // set takes only the same type.
  auto refused = as_reflect_mut(transform).set(reflect_box(GlobalTransform()));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().as_ref().type_path(),
            "kelvra_transform::components::global_transform::GlobalTransform");
  ASSERT_TRUE(as_reflect_mut(transform).set(reflect_box(sample_transform())));
  EXPECT_EQ(transform, sample_transform());
}

TEST(TransformReflection, EqualityAndDebug) {
  const Transform transform = sample_transform();
  const PartialReflectRef value = as_partial_reflect(transform);
  // A dynamic copy holds the same field values but is not a Transform, so it compares unequal. The
  // clone below keeps the concrete type and compares equal.
  EXPECT_EQ(value.reflect_partial_eq(value.to_dynamic().as_ref()), false);
  auto clone = value.reflect_clone();
  ASSERT_TRUE(clone);
  EXPECT_EQ(value.reflect_partial_eq(clone->as_ref()), true);
  Transform nan = transform;
  // Comparison follows IEEE rules: one NaN component makes a value unequal even to its exact copy.
  nan.translation.y = std::numeric_limits<f32>::quiet_NaN();
  const Transform nan_copy = nan;
  EXPECT_EQ(as_partial_reflect(nan).reflect_partial_eq(as_partial_reflect(nan_copy)), false);
  const GlobalTransform global = GlobalTransform::from(transform);
  EXPECT_EQ(
      as_partial_reflect(global).reflect_partial_eq(as_partial_reflect(GlobalTransform::from(transform))),
      true);
  EXPECT_EQ(as_partial_reflect(global).reflect_partial_eq(as_partial_reflect(global).to_dynamic().as_ref()),
            false);
  EXPECT_EQ(as_partial_reflect(TransformTreeChanged())
                .reflect_partial_eq(as_partial_reflect(TransformTreeChanged())),
            true);
  // Neither side has fields, yet they differ, because the other side is not the marker type.
  EXPECT_EQ(as_partial_reflect(TransformTreeChanged()).reflect_partial_eq(DynamicStruct()), false);

  EXPECT_EQ(debug_string(as_partial_reflect(TransformTreeChanged())), "TransformTreeChanged");
  EXPECT_EQ(
      debug_string(as_partial_reflect(Transform())),
      "Transform { translation: Vec3(0.0, 0.0, 0.0), rotation: Quat(0.0, 0.0, 0.0, 1.0), scale: Vec3(1.0, "
      "1.0, 1.0) }");
  // The matrix prints as three axis vectors, here the identity, since from_xyz sets just the
  // translation.
  EXPECT_EQ(
      debug_string(as_partial_reflect(GlobalTransform::from_xyz(1.0f, 2.0f, 3.0f))),
      "GlobalTransform(Affine3A { matrix3: Mat3A { x_axis: Vec3A(1.0, 0.0, 0.0), y_axis: Vec3A(0.0, 1.0, "
      "0.0), z_axis: Vec3A(0.0, 0.0, 1.0) }, translation: Vec3A(1.0, 2.0, 3.0) })");
}

TEST(TransformReflection, RegistrationsAndStartUpNodes) {
  TypeRegistry registry;
  // Later counts are relative to this one, so the test does not depend on what a new registry
  // already holds.
  const usize base = registry.len();
  registry.register_type<Transform>();
  EXPECT_EQ(registry.len(), base + 3);  // Transform, Vec3, Quat
  EXPECT_TRUE(registry.contains<vecmath::Vec3>());
  EXPECT_TRUE(registry.contains<vecmath::Quat>());
  registry.register_type<GlobalTransform>();
  registry.register_type<TransformTreeChanged>();
  EXPECT_TRUE(registry.contains<vecmath::Affine3A>());
  const usize full = registry.len();
  // Registering a type again adds no entry, neither for it nor for its field types.
  registry.register_type<Transform>();
  registry.register_type<GlobalTransform>();
  EXPECT_EQ(registry.len(), full);
  for (const TypeRegistration* r :
       {registry.get<Transform>(), registry.get<GlobalTransform>(), registry.get<TransformTreeChanged>()}) {
    ASSERT_NE(r, nullptr);
    // Together with the four contains checks below, this count rules out any further type data.
    EXPECT_EQ(r->len(), 4u) << r->type_path();
    EXPECT_TRUE(r->contains<ReflectFromPtr>());
    EXPECT_TRUE(r->contains<ReflectFromReflect>());
    EXPECT_TRUE(r->contains<kelvra_ecs::reflect::ReflectComponent>());
    EXPECT_TRUE(r->contains<ReflectDefault>());
  }
  const ReflectBox made = registry.get_type_data<ReflectDefault>(type_id_of<Transform>())->create_default();
  EXPECT_EQ(*made.as_ref().downcast_ref<Transform>(), Transform());

  // A separate registry, so the registrations made above cannot satisfy these checks; all three
  // types have to arrive through register_derived_types.
  TypeRegistry derived;
  derived.register_derived_types();
  EXPECT_TRUE(derived.contains<Transform>());
  EXPECT_TRUE(derived.contains<GlobalTransform>());
  EXPECT_TRUE(derived.contains<TransformTreeChanged>());
}

}  // namespace transform_reflect_test

namespace transform_reflect_test {

// The component table builds the transform from reflected data and inserts it, and applies onto it.
TEST(TransformReflection, ComponentTableInsertsAndAppliesOnAWorld) {
  TypeRegistry registry;
  registry.register_type<Transform>();
  const auto* component = registry.get_type_data<kelvra_ecs::reflect::ReflectComponent>(type_id_of<Transform>());
  ASSERT_NE(component, nullptr);
  kelvra_ecs::World world;
  kelvra_ecs::EntityWorldMut entity = world.spawn_empty();
  DynamicStruct flat;
  // The scale lacks z, so inserting follows the from_reflect rule and gives (2, 2, 0), with
  // translation and rotation at their defaults.
  flat.insert("scale", vec({{"x", 2.0f}, {"y", 2.0f}}));
  component->insert(entity, flat, registry);
  ASSERT_NE(entity.get<Transform>(), nullptr);
  EXPECT_EQ(*entity.get<Transform>(), Transform::from_scale(vecmath::Vec3{2.0f, 2.0f, 0.0f}));
  DynamicStruct moved;
  moved.insert("translation", vec({{"x", 1.0f}, {"y", 2.0f}, {"z", 3.0f}}));
  // Names just the translation. The scale checked below is still (2, 2, 0), which shows the
  // existing component was patched; a rebuilt one would have scale (1, 1, 1).
  component->apply(entity.as_mutable(), moved);
  EXPECT_EQ(entity.get<Transform>()->translation, (vecmath::Vec3{1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(entity.get<Transform>()->scale, (vecmath::Vec3{2.0f, 2.0f, 0.0f}));
}

}  // namespace transform_reflect_test
