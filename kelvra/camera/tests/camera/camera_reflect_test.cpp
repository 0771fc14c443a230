/*
 * Drives the render target, viewport and sub-view types through the reflection layer: building
 * them from dynamic values, patching them in place, comparing, hashing, printing and registering
 * them. The conversion tests assemble a loosely typed value, pass it to FromReflect or try_apply,
 * and check either the typed result or the ApplyError alternative that error_as picks out. Two
 * helpers wrap a payload into an enum value under a freely chosen variant name, so a test can also
 * name variants that do not exist. Tests share no state, but inside one test the same object is
 * often patched several times, so the order of the steps matters.
 */
#include "kelvra_camera/camera/reflect.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace camera_reflect_test {

using kelvra_camera::camera::ImageRenderTarget;
using kelvra_camera::camera::ManualTextureViewHandle;
using kelvra_camera::camera::NormalizedRenderTarget;
using kelvra_camera::camera::RenderTarget;
using kelvra_camera::camera::SubCameraView;
using kelvra_camera::camera::Viewport;
using kelvra_reflect::ApplyError;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_partial_reflect_mut;
using kelvra_reflect::DynamicEnum;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::DynamicTuple;
using kelvra_reflect::DynamicTupleStruct;
using kelvra_reflect::FromReflect;
using kelvra_reflect::checks::debug_of;
using kelvra_reflect::checks::error_as;
using vecmath::UVec2;

// Without a field the variant still carries a tuple, just an empty one. The box is moved out of
// the by-value optional, so the enum ends up owning it.
DynamicEnum tuple_enum(std::string_view name, std::optional<kelvra_reflect::PartialReflectBox> field) {
  DynamicTuple tuple;
  if (field) tuple.insert_boxed(std::move(*field));
  return DynamicEnum(name, kelvra_reflect::DynamicVariant(std::move(tuple)));
}

// Takes the fields by value and moves them on; callers that pass a named struct use std::move and
// must not read it afterwards.
DynamicEnum struct_enum(std::string_view name, DynamicStruct fields) {
  return DynamicEnum(name, kelvra_reflect::DynamicVariant(std::move(fields)));
}

TEST(ViewportReflect, FromReflectTakesWhatConvertsAndDefaultsTheRest) {
  DynamicStruct partial;
  partial.insert("physical_position", UVec2{4, 5});
  partial.insert("depth", 0.5F);  // not the float range: depth stays 0 to 1
  // Viewport has no such field. The name is passed over, and the conversion still succeeds.
  partial.insert("unknown", 1U);
  const std::optional<Viewport> built = FromReflect<Viewport>::from_reflect(partial.as_partial());
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(built->physical_position, UVec2(4, 5));
  // Never inserted, so this is the default size of (1, 1), not a zero size.
  EXPECT_EQ(built->physical_size, UVec2(1, 1));
  EXPECT_EQ(built->depth, (platform::base::Range<float>{0.0F, 1.0F}));
  // Bad fields are forgiven, a wrong kind is not: a number and a tuple struct both give no value,
  // even though an empty named struct would be acceptable as a source of defaults.
  EXPECT_FALSE(FromReflect<Viewport>::from_reflect(as_partial_reflect(7U)).has_value());
  EXPECT_FALSE(FromReflect<SubCameraView>::from_reflect(DynamicTupleStruct().as_partial()).has_value());
}

TEST(ViewportReflect, TryApplyByNameStopsAtTheFirstFieldError) {
  Viewport v;
  DynamicStruct patch;
  // Insertion order is the order of application. The size has to come first for the test to show
  // that it survives the later failure.
  patch.insert("physical_size", UVec2{8, 9});
  patch.insert("skipped", 3.0F);
  patch.insert("physical_position", 2.0F);
  // The field's own error (a float onto a vector), after the fields before it applied.
  const auto field_error =
      error_as<ApplyError::MismatchedKinds>(as_partial_reflect_mut(v).try_apply(patch.as_partial()));
  // Opaque is the kind of the float, so the error was raised by the vector field and passed up
  // unchanged, not raised by Viewport.
  EXPECT_EQ(field_error.from_kind, kelvra_reflect::ReflectKind::Opaque);
  EXPECT_EQ(v.physical_size, UVec2(8, 9));
  EXPECT_EQ(v.physical_position, UVec2(0, 0));
  // Here the whole source has the wrong kind, so Viewport itself refuses it and reports Struct as
  // the expected kind.
  const auto kinds =
      error_as<ApplyError::MismatchedKinds>(as_partial_reflect_mut(v).try_apply(as_partial_reflect(1U)));
  EXPECT_EQ(kinds.to_kind, kelvra_reflect::ReflectKind::Struct);
}

// Reflected equality has three outcomes: true, false, and nullopt when a field cannot be compared
// at all.
TEST(ViewportReflect, Equality) {
  Viewport a;
  Viewport b;
  // Equal positions and sizes reach `depth`, which cannot compare.
  EXPECT_EQ(as_partial_reflect(a).reflect_partial_eq(as_partial_reflect(b)), std::nullopt);
  // A differing size settles the answer before the comparison gets to depth, so the result changes
  // from nullopt to a definite false.
  b.physical_size = {2, 2};
  EXPECT_EQ(as_partial_reflect(a).reflect_partial_eq(as_partial_reflect(b)), std::optional(false));
  EXPECT_FALSE(as_partial_reflect(a).reflect_hash().has_value());

  SubCameraView s;
  EXPECT_EQ(as_partial_reflect(s).reflect_partial_eq(as_partial_reflect(s)), std::optional(true));
  // Its own dynamic copy is another type.
  EXPECT_EQ(as_partial_reflect(s).reflect_partial_eq(as_partial_reflect(s).to_dynamic().as_ref()),
            std::optional(false));
  // NaN is unequal to itself, so the view no longer equals itself. This shows that the fields are
  // compared and that no shortcut is taken for two references to the same object.
  s.offset.x = std::nanf("");
  EXPECT_EQ(as_partial_reflect(s).reflect_partial_eq(as_partial_reflect(s)), std::optional(false));
  // Uses a fresh view because s now holds a NaN offset. The text starts with the full type path,
  // not the short name.
  EXPECT_EQ(debug_of(as_partial_reflect(SubCameraView{})),
            "kelvra_camera::camera::SubCameraView { full_size: UVec2(1, 1), offset: Vec2(0.0, 0.0), size: "
            "UVec2(1, 1) }");
}

TEST(RenderTargetReflect, FromReflectByVariant) {
  // A tuple struct without fields is the texture view number 0; a struct is no texture view.
  const DynamicEnum view = tuple_enum("TextureView", DynamicTupleStruct().into_box());
  EXPECT_EQ(FromReflect<RenderTarget>::from_reflect(view.as_partial()),
            RenderTarget(RenderTarget::TextureView{ManualTextureViewHandle{0}}));
  const DynamicEnum not_a_view = tuple_enum("TextureView", DynamicStruct().into_box());
  EXPECT_FALSE(FromReflect<RenderTarget>::from_reflect(not_a_view.as_partial()).has_value());
  DynamicStruct size;
  // The None variant has a named field, size, so its payload must be a struct with exactly that
  // name to be found.
  size.insert("size", UVec2{640, 480});
  EXPECT_EQ(FromReflect<RenderTarget>::from_reflect(struct_enum("None", std::move(size)).as_partial()),
            RenderTarget(RenderTarget::None{{640, 480}}));
  // Variant fields get no defaults, unlike the fields of Viewport: a payload without size fails
  // the conversion as a whole.
  DynamicStruct width_only;
  width_only.insert("width", 3U);
  EXPECT_FALSE(FromReflect<NormalizedRenderTarget>::from_reflect(
      struct_enum("None", std::move(width_only)).as_partial()));
  EXPECT_FALSE(FromReflect<RenderTarget>::from_reflect(as_partial_reflect(1U)).has_value());
  EXPECT_FALSE(
      FromReflect<RenderTarget>::from_reflect(tuple_enum("Screen", std::nullopt).as_partial()).has_value());
  EXPECT_FALSE(FromReflect<NormalizedRenderTarget>::from_reflect(tuple_enum("", std::nullopt).as_partial())
                   .has_value());
}

// Goes through four failing patches on one object, then a good one. The target must equal the
// default after the failures, otherwise a half-made switch of variant would have leaked into it.
TEST(RenderTargetReflect, TryApplyKeepsTheTargetOnError) {
  RenderTarget target;
  const auto missing = error_as<ApplyError::MissingEnumField>(
      as_partial_reflect_mut(target).try_apply(struct_enum("None", DynamicStruct()).as_partial()));
  EXPECT_EQ(missing.variant_name, "None");
  EXPECT_EQ(missing.field_name, "size");
  EXPECT_EQ(target, RenderTarget{});
  const auto unknown = error_as<ApplyError::UnknownVariant>(
      as_partial_reflect_mut(target).try_apply(tuple_enum("Screen", std::nullopt).as_partial()));
  EXPECT_EQ(unknown.enum_name, "kelvra_camera::camera::RenderTarget");
  EXPECT_EQ(unknown.variant_name, "Screen");
  // The variant name is valid this time, but its payload is a u32 where an ImageRenderTarget
  // belongs, so the error names the two types instead of the variant.
  const auto mismatch = error_as<ApplyError::MismatchedTypes>(as_partial_reflect_mut(target).try_apply(
      tuple_enum("Image", kelvra_reflect::partial_reflect_box(5U)).as_partial()));
  EXPECT_EQ(mismatch.from_type, "u32");
  EXPECT_EQ(mismatch.to_type, "kelvra_camera::camera::ImageRenderTarget");
  EXPECT_EQ(target, RenderTarget{});
  const auto kinds =
      error_as<ApplyError::MismatchedKinds>(as_partial_reflect_mut(target).try_apply(as_partial_reflect(1U)));
  EXPECT_EQ(kinds.to_kind, kelvra_reflect::ReflectKind::Enum);
  // A good switch replaces it.
  ASSERT_TRUE(as_partial_reflect_mut(target).try_apply(
      tuple_enum("TextureView", kelvra_reflect::partial_reflect_box(ManualTextureViewHandle{3}))
          .as_partial()));
  EXPECT_EQ(target, RenderTarget(RenderTarget::TextureView{ManualTextureViewHandle{3}}));
}

TEST(RenderTargetReflect, EqualityHashAndDebug) {
  const RenderTarget view = RenderTarget::TextureView{ManualTextureViewHandle{7}};
  // A RenderTarget accepts its dynamic copy as equal because it compares by variant and fields.
  // NormalizedRenderTarget below demands the same concrete type, so the same comparison gives
  // false there.
  EXPECT_EQ(as_partial_reflect(view).reflect_partial_eq(as_partial_reflect(view).to_dynamic().as_ref()),
            std::optional(true));
  const NormalizedRenderTarget normalized = NormalizedRenderTarget::TextureView{ManualTextureViewHandle{7}};
  EXPECT_EQ(
      as_partial_reflect(normalized).reflect_partial_eq(as_partial_reflect(normalized).to_dynamic().as_ref()),
      std::optional(false));
  EXPECT_EQ(as_partial_reflect(normalized).reflect_partial_eq(as_partial_reflect(normalized)),
            std::optional(true));
  // The normalized and image targets and the view number always hash, equal values alike.
  const ImageRenderTarget nan_scale{{}, kelvra_math::FloatOrd(std::nanf(""))};
  // The two scales are NaNs with opposite sign bits. Hashing the raw bits would tell them apart,
  // so equal hashes mean that NaNs are brought to one form first.
  EXPECT_EQ(as_partial_reflect(nan_scale).reflect_hash(),
            as_partial_reflect(ImageRenderTarget{{}, kelvra_math::FloatOrd(-std::nanf(""))}).reflect_hash());
  EXPECT_TRUE(as_partial_reflect(nan_scale).reflect_hash().has_value());
  EXPECT_TRUE(as_partial_reflect(normalized).reflect_hash().has_value());
  EXPECT_TRUE(as_partial_reflect(ManualTextureViewHandle{7}).reflect_hash().has_value());
  EXPECT_EQ(debug_of(as_partial_reflect(RenderTarget{})), "Window(Primary)");
  EXPECT_EQ(debug_of(as_partial_reflect(ManualTextureViewHandle{7})), "ManualTextureViewHandle(7)");
}

TEST(RenderTargetReflect, RecordsOfParts) {
  // ImageRenderTarget has no fallback for a missing scale: a handle alone is not enough to build
  // one.
  DynamicStruct no_scale;
  no_scale.insert("handle", kelvra_asset::Handle<kelvra_image::Image>());
  EXPECT_FALSE(FromReflect<ImageRenderTarget>::from_reflect(no_scale.as_partial()).has_value());
  EXPECT_EQ(FromReflect<ManualTextureViewHandle>::from_reflect(DynamicTupleStruct().as_partial()),
            ManualTextureViewHandle{0});
  EXPECT_FALSE(FromReflect<ManualTextureViewHandle>::from_reflect(DynamicStruct().as_partial()).has_value());
  ManualTextureViewHandle view;
  // The handle has a single field. Index 0 sets it to 9, and the surplus float at index 1 is
  // ignored rather than reported, so the patch succeeds.
  DynamicTupleStruct longer;
  longer.insert(9U);
  longer.insert(2.0F);
  ASSERT_TRUE(as_partial_reflect_mut(view).try_apply(longer.as_partial()));
  EXPECT_EQ(view, ManualTextureViewHandle{9});

  kelvra_reflect::TypeRegistry registry;
  // Registering the enum must also register the types its variants hold, which is why paths that
  // are never registered by hand are looked up below.
  registry.register_type<RenderTarget>();
  for (const std::string_view path :
       {"kelvra_camera::camera::RenderTarget", "kelvra_camera::camera::ImageRenderTarget",
        "kelvra_camera::camera::ManualTextureViewHandle", "kelvra_window::window::WindowRef"}) {
    EXPECT_NE(registry.get_with_type_path(path), nullptr) << path;
  }
  const auto* handle = registry.get_with_type_path("kelvra_camera::camera::ManualTextureViewHandle");
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(handle->contains<kelvra_reflect::ReflectDefault>());
  EXPECT_TRUE(handle->contains<kelvra_ecs::reflect::ReflectComponent>());
  // RenderTarget can be default constructed in C++, yet its registration carries no
  // ReflectDefault, so code that works through the registry cannot ask it for a default.
  EXPECT_FALSE(registry.get_with_type_path("kelvra_camera::camera::RenderTarget")
                   ->contains<kelvra_reflect::ReflectDefault>());
}

}  // namespace camera_reflect_test
