#include "kelvra_camera/camera/sub_camera_view.hpp"
#include "kelvra_camera/primitives/frustum.hpp"
#include "kelvra_camera/projection/reflect.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_transform/global_transform.hpp>

#include <gtest/gtest.h>
#include <platform/testing/panic_text.hpp>

#include <set>
#include <string>

namespace projection_component_test {

using namespace kelvra_reflect;
using kelvra_camera::projection::CustomProjection;
using kelvra_camera::projection::OrthographicProjection;
using kelvra_camera::projection::PerspectiveProjection;
using kelvra_camera::projection::Projection;
using kelvra_camera::projection::ScalingMode;
using kelvra_reflect::checks::debug_of;
using kelvra_reflect::checks::error_as;

DynamicEnum tuple_variant_of(std::string name, std::optional<PartialReflectBox> field) {
  DynamicTuple fields;
  if (field) fields.insert_boxed(std::move(*field));
  return DynamicEnum(std::move(name), DynamicVariant(std::move(fields)));
}

}  // namespace projection_component_test

using namespace projection_component_test;

TEST(ProjectionComponent, DispatchesToTheHeldProjection) {
  OrthographicProjection ortho;
  ortho.scaling_mode = ScalingMode::Fixed{4, 2};
  ortho.far = 50.0F;
  Projection projection = ortho;
  projection.update(100.0F, 100.0F);
  ortho.update(100.0F, 100.0F);
  EXPECT_EQ(std::get<Projection::Orthographic>(projection).field0, ortho);
  EXPECT_EQ(projection.get_clip_from_view(), ortho.get_clip_from_view());
  const kelvra_camera::camera::SubCameraView sub{{200, 100}, {10, 20}, {50, 50}};
  EXPECT_EQ(projection.get_clip_from_view_for_sub(sub), ortho.get_clip_from_view_for_sub(sub));
  EXPECT_EQ(projection.far(), 50.0F);
  EXPECT_EQ(projection.get_frustum_corners(-1, -2), ortho.get_frustum_corners(-1, -2));
  EXPECT_EQ(projection.compute_frustum(kelvra_transform::GlobalTransform{}).half_spaces,
            compute_frustum(ortho, kelvra_transform::GlobalTransform{}).half_spaces);

  Projection perspective;
  perspective.update(1920.0F, 1080.0F);
  EXPECT_FLOAT_EQ(std::get<Projection::Perspective>(perspective).field0.aspect_ratio, 1.7777778F);
  Projection custom = CustomProjection{};
  custom.update(200.0F, 100.0F);
  EXPECT_FLOAT_EQ(std::get<Projection::Custom>(custom)
                      .field0.dyn_projection->downcast<PerspectiveProjection>()
                      ->aspect_ratio,
                  2.0F);
  EXPECT_EQ(custom.far(), 1000.0F);
  PerspectiveProjection wide;
  wide.aspect_ratio = 2.0F;
  EXPECT_EQ(custom.get_clip_from_view(), wide.get_clip_from_view());

  EXPECT_EQ(
      kelvra_camera::projection::debug_text(Projection{}),
      "Perspective(PerspectiveProjection { fov: 0.7853982, aspect_ratio: 1.0, near: 0.1, far: 1000.0 })");
}

TEST(ProjectionComponent, CustomClonesAreIndependentAndEqual) {
  const Projection source = CustomProjection{};
  Projection clone = source;
  clone.update(300.0F, 100.0F);
  EXPECT_FLOAT_EQ(std::get<Projection::Custom>(source)
                      .field0.dyn_projection->downcast<PerspectiveProjection>()
                      ->aspect_ratio,
                  1.0F);
  EXPECT_EQ(source, clone);
  EXPECT_EQ(as_partial_reflect(source).reflect_partial_eq(as_partial_reflect(clone)), true);

  PerspectiveProjection narrow;
  narrow.fov = 0.5F;
  EXPECT_EQ(as_partial_reflect(Projection{}).reflect_partial_eq(as_partial_reflect(Projection(narrow))),
            false);
  EXPECT_EQ(as_partial_reflect(Projection{})
                .reflect_partial_eq(as_partial_reflect(Projection(OrthographicProjection{}))),
            false);
  for (const Projection& p :
       {Projection{}, Projection(OrthographicProjection{}), Projection(CustomProjection{})}) {
    EXPECT_EQ(as_partial_reflect(p).reflect_hash(), std::nullopt) << p.variant_name();
  }
  EXPECT_EQ(as_enum(as_partial_reflect(Projection{}))->variant_path(),
            "kelvra_camera::projection::Projection::Perspective");
  EXPECT_EQ(debug_of(as_partial_reflect(Projection{})), kelvra_camera::projection::debug_text(Projection{}));
}

TEST(ProjectionComponent, ReflectedConversionAndApply) {
  // Switching to Custom by reflection always gives a boxed default perspective.
  Projection projection = OrthographicProjection{};
  DynamicStruct anything;
  anything.insert("fov", 0.25F);
  ASSERT_TRUE(as_partial_reflect_mut(projection)
                  .try_apply(tuple_variant_of("Custom", std::move(anything).into_box())));
  const auto* boxed =
      std::get<Projection::Custom>(projection).field0.dyn_projection->downcast<PerspectiveProjection>();
  ASSERT_NE(boxed, nullptr);
  EXPECT_EQ(*boxed, PerspectiveProjection{});

  const auto missing = error_as<ApplyError::MissingEnumField>(
      as_partial_reflect_mut(projection).try_apply(tuple_variant_of("Perspective", std::nullopt)));
  EXPECT_EQ(missing.variant_name, "Perspective");
  EXPECT_EQ(missing.field_name, ".0");
  // A payload of the wrong kind is refused and the variant stays.
  EXPECT_FALSE(as_partial_reflect_mut(projection)
                   .try_apply(tuple_variant_of("Orthographic", partial_reflect_box(1.0F))));
  const auto unknown = error_as<ApplyError::UnknownVariant>(
      as_partial_reflect_mut(projection).try_apply(tuple_variant_of("Fisheye", std::nullopt)));
  EXPECT_EQ(unknown.enum_name, "kelvra_camera::projection::Projection");
  EXPECT_FALSE(as_partial_reflect_mut(projection).try_apply(as_partial_reflect(1.0F)));
  EXPECT_TRUE(std::holds_alternative<Projection::Custom>(projection));

  // Same variant: field 0 applied onto the payload.
  Projection perspective;
  DynamicStruct near_only;
  near_only.insert("near", 0.5F);
  ASSERT_TRUE(as_partial_reflect_mut(perspective)
                  .try_apply(tuple_variant_of("Perspective", std::move(near_only).into_box())));
  EXPECT_EQ(std::get<Projection::Perspective>(perspective).field0.near, 0.5F);

  EXPECT_EQ(FromReflect<Projection>::from_reflect(as_partial_reflect(perspective).to_dynamic().as_ref()),
            perspective);
  EXPECT_EQ(FromReflect<Projection>::from_reflect(tuple_variant_of("Orthographic", std::nullopt)),
            std::nullopt);
  EXPECT_EQ(FromReflect<Projection>::from_reflect(DynamicStruct()), std::nullopt);
  EXPECT_FALSE(FromReflect<Projection>::from_reflect(tuple_variant_of("Fisheye", std::nullopt)).has_value());
}

TEST(ProjectionComponent, RegistrationBringsThePayloadTypes) {
  TypeRegistry registry = TypeRegistry::empty();
  registry.register_type<Projection>();
  std::set<std::string> paths;
  for (const TypeRegistration& registration : registry) paths.emplace(registration.type_path());
  EXPECT_EQ(paths,
            (std::set<std::string>{
                "kelvra_camera::projection::Projection", "kelvra_camera::projection::PerspectiveProjection",
                "kelvra_camera::projection::OrthographicProjection",
                "kelvra_camera::projection::CustomProjection", "kelvra_camera::projection::ScalingMode",
                "f32", "vecmath::Vec2", "kelvra_math::rects::rect::Rect"}));
  const TypeRegistration& r = *registry.get(type_id_of<Projection>());
  EXPECT_EQ(r.len(), 4u);
  EXPECT_TRUE(r.contains<kelvra_ecs::reflect::ReflectComponent>());
  EXPECT_TRUE(r.contains<ReflectDefault>());
}
