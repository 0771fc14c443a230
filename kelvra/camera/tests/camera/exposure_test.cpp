/*
 * Checks the camera's exposure, texture-usage and resolution-override components as plain values,
 * as ECS components and through reflection. Two of them reflect as opaque values that are copied
 * or refused whole, while the override reflects as a tuple struct whose field 0 can be patched
 * piecemeal. The later tests build on this: a type registry supplies the data for inserting
 * components from reflected values and for reading them from text. Each test makes its own
 * registry and world, and types must be registered before they are looked up. Failed applies are
 * followed by a read of the target, which must still hold its old value.
 */
#include "kelvra_camera/camera/exposure.hpp"
#include "kelvra_camera/camera/exposure_reflect.hpp"
#include "kelvra_camera/camera/viewport.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/ron/reader.hpp>
#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace exposure_test {

using kelvra_camera::camera::CameraMainTextureUsages;
using kelvra_camera::camera::Exposure;
using kelvra_camera::camera::MainPassResolutionOverride;
using kelvra_camera::camera::Viewport;
using kelvra_reflect::ApplyError;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_partial_reflect_mut;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::DynamicTupleStruct;
using kelvra_reflect::FromReflect;
using kelvra_reflect::ReflectKind;
using kelvra_reflect::checks::debug_of;
using kelvra_reflect::checks::error_as;
using platform::gpu::TextureUsages;
using vecmath::UVec2;

// Wraps a struct patch as field 0 of a tuple struct, the shape an override patch needs. The
// argument is taken by value and moved into a box, so a named struct must be passed with std::move
// and not used afterwards.
DynamicTupleStruct tuple_of(DynamicStruct field) {
  DynamicTupleStruct tuple;
  tuple.insert_boxed(std::move(field).into_box());
  return tuple;
}

TEST(CameraExposure, DefaultsAndTheLinearFactor) {
  EXPECT_EQ(Exposure{}.exposure_value, 9.7F);
  // The factor is 2^-value / 1.2. For 9.7 that is about 0.0012023 / 1.2 = 0.0010019, hence the
  // tight absolute tolerance.
  EXPECT_NEAR(Exposure{}.exposure(), 0.0010019080, 1e-9);
  // Value 0 leaves 1 / 1.2, and each step down doubles the result, so -1 gives 2 / 1.2. Negative
  // values are legal input.
  EXPECT_FLOAT_EQ(Exposure{0.0F}.exposure(), 1.0F / 1.2F);
  EXPECT_FLOAT_EQ(Exposure{-1.0F}.exposure(), 2.0F / 1.2F);

  // Drawn into, sampled and copied from: 1 + 4 + 16.
  EXPECT_EQ(static_cast<std::uint32_t>(CameraMainTextureUsages{}.field0), 21U);
  // The same default is checked by flag name, which ties the number 21 to the three flags it is
  // made of.
  EXPECT_EQ(CameraMainTextureUsages{}.field0,
            TextureUsages::COPY_SRC | TextureUsages::TEXTURE_BINDING | TextureUsages::RENDER_ATTACHMENT);
}

TEST(CameraExposure, ResolutionOverrideReplacesTheViewportSize) {
  Viewport viewport;
  viewport.physical_position = {3, 4};
  viewport.physical_size = {100, 50};
  const MainPassResolutionOverride half{{50, 25}};

  // The override replaces the size alone: position (3, 4) and the depth range come from the
  // viewport, and 100 x 50 becomes 50 x 25.
  const std::optional<Viewport> overridden = Viewport::from_viewport_and_override(&viewport, &half);
  ASSERT_TRUE(overridden.has_value());
  EXPECT_EQ(overridden->physical_position, UVec2(3, 4));
  EXPECT_EQ(overridden->physical_size, UVec2(50, 25));
  EXPECT_EQ(overridden->depth, viewport.depth);

  // With no viewport the override is still enough to make one, and its position is the default (0,
  // 0).
  const std::optional<Viewport> only_override = Viewport::from_viewport_and_override(nullptr, &half);
  ASSERT_TRUE(only_override.has_value());
  EXPECT_EQ(only_override->physical_position, UVec2(0, 0));
  EXPECT_EQ(only_override->physical_size, UVec2(50, 25));

  // The null pointer is typed because a bare nullptr would not say which kind of override is
  // meant.
  const MainPassResolutionOverride* none = nullptr;
  EXPECT_EQ(Viewport::from_viewport_and_override(&viewport, none), viewport);
  // With neither input there is nothing to build, so the result is empty rather than a default
  // viewport.
  EXPECT_FALSE(Viewport::from_viewport_and_override(nullptr, none).has_value());
}

TEST(CameraExposure, ComponentFacts) {
  kelvra_ecs::World world;
  // One expectation row per component. The id comes from registering the type in this world, so it
  // must be looked up in the same world.
  struct Row {
    std::string_view name;
    kelvra_ecs::ComponentId id;
    // True when the component info reports a custom clone behavior; the override is the one row
    // that does not.
    bool cloned_by_value;
  };
  const Row rows[] = {
      {"Exposure", world.register_component<Exposure>(), true},
      {"CameraMainTextureUsages", world.register_component<CameraMainTextureUsages>(), true},
      {"MainPassResolutionOverride", world.register_component<MainPassResolutionOverride>(), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The info pointer is dereferenced unchecked, which relies on every id in the rows having just
    // been registered above.
    const kelvra_ecs::ComponentInfo& info = *world.components().get_info(row.id);
    EXPECT_EQ(info.storage_type(), kelvra_ecs::StorageType::Table);
    EXPECT_TRUE(info.is_mutable());
    EXPECT_TRUE(info.hooks().empty());
    EXPECT_TRUE(info.required_components().empty());
    EXPECT_EQ(info.clone_behavior().is_custom(), row.cloned_by_value);
  }
}

// The two opaque components answer alike; only their paths differ.
TEST(CameraExposureReflect, OpaqueValuesAreHandledWhole) {
  Exposure exposure{3.5F};
  CameraMainTextureUsages usages{TextureUsages::STORAGE_BINDING};

  // The debug text names the type and leaves the value out, so 9.7 and -2 print the same.
  for (const float value : {9.7F, -2.0F}) {
    EXPECT_EQ(debug_of(as_partial_reflect(Exposure{value})), "Reflect(kelvra_camera::camera::Exposure)");
  }
  EXPECT_EQ(debug_of(as_partial_reflect(usages)), "Reflect(kelvra_camera::camera::CameraMainTextureUsages)");
  EXPECT_EQ(as_partial_reflect(exposure).reflect_kind(), ReflectKind::Opaque);
  // An empty optional means the comparison has no answer, which is different from false. Equal
  // opaque values get it too, even a value compared with itself.
  EXPECT_EQ(as_partial_reflect(exposure).reflect_partial_eq(as_partial_reflect(Exposure{3.5F})),
            std::nullopt);
  EXPECT_EQ(as_partial_reflect(usages).reflect_partial_eq(as_partial_reflect(usages)), std::nullopt);
  EXPECT_FALSE(as_partial_reflect(exposure).reflect_hash().has_value());

  // The dynamic copy is the value itself, so it converts back; a dynamic struct does not.
  const kelvra_reflect::PartialReflectBox copy = as_partial_reflect(exposure).to_dynamic();
  EXPECT_EQ(FromReflect<Exposure>::from_reflect(copy.as_ref()), exposure);
  // This struct uses the real member name and a float, and is still no substitute for an Exposure.
  // It is kept for the failed apply further down.
  DynamicStruct fields;
  fields.insert("exposure_value", 1.0F);
  EXPECT_FALSE(FromReflect<Exposure>::from_reflect(fields.as_partial()).has_value());
  // 21 is the numeric value of the default usages, but a bare integer is not converted to the
  // component.
  EXPECT_FALSE(FromReflect<CameraMainTextureUsages>::from_reflect(as_partial_reflect(21U)).has_value());
  EXPECT_EQ(FromReflect<CameraMainTextureUsages>::from_reflect(as_partial_reflect(usages)), usages);

  // A foreign value is refused and nothing changes; the same type is copied in.
  const auto mismatch = error_as<ApplyError::MismatchedTypes>(
      as_partial_reflect_mut(usages).try_apply(as_partial_reflect(exposure)));
  EXPECT_EQ(mismatch.from_type, "kelvra_camera::camera::Exposure");
  EXPECT_EQ(mismatch.to_type, "kelvra_camera::camera::CameraMainTextureUsages");
  EXPECT_EQ(usages.field0, TextureUsages::STORAGE_BINDING);
  ASSERT_TRUE(as_partial_reflect_mut(exposure).try_apply(as_partial_reflect(Exposure{1.0F})));
  EXPECT_EQ(exposure.exposure_value, 1.0F);
  // Matching field names do not help here either: the value stays at the 1.0 set by the apply
  // before, not at the 3.5 it started with.
  EXPECT_FALSE(as_partial_reflect_mut(exposure).try_apply(fields.as_partial()));
  EXPECT_EQ(exposure.exposure_value, 1.0F);

  // The clone arrives as a type-erased box, so it is downcast to the concrete type before
  // comparing.
  const auto clone = as_partial_reflect(exposure).reflect_clone();
  ASSERT_TRUE(clone.has_value());
  EXPECT_EQ(*clone->as_ref().downcast_ref<Exposure>(), exposure);
}

TEST(CameraExposureReflect, ResolutionOverrideFromReflect) {
  using Built = std::optional<MainPassResolutionOverride>;
  // An empty tuple has no field 0. Conversion then yields nothing instead of falling back to some
  // default size.
  EXPECT_EQ(FromReflect<MainPassResolutionOverride>::from_reflect(DynamicTupleStruct().as_partial()),
            Built());

  DynamicTupleStruct sized;
  sized.insert(UVec2{640, 480});
  sized.insert(7U);  // further fields are ignored
  EXPECT_EQ(FromReflect<MainPassResolutionOverride>::from_reflect(sized.as_partial()),
            Built(MainPassResolutionOverride{{640, 480}}));

  // Field 0 must convert to the size.
  DynamicTupleStruct scalar_field;
  scalar_field.insert(5U);
  EXPECT_EQ(FromReflect<MainPassResolutionOverride>::from_reflect(scalar_field.as_partial()), Built());
  // A struct is a different kind from a tuple struct, so it is refused whatever fields it holds.
  DynamicStruct not_a_tuple;
  not_a_tuple.insert("x", 3U);
  EXPECT_EQ(FromReflect<MainPassResolutionOverride>::from_reflect(not_a_tuple.as_partial()), Built());
  // The bare size is refused as well: it must sit inside a tuple struct as field 0.
  EXPECT_EQ(FromReflect<MainPassResolutionOverride>::from_reflect(as_partial_reflect(UVec2{1, 2})), Built());
}

TEST(CameraExposureReflect, ResolutionOverrideApplyCompareAndDebug) {
  MainPassResolutionOverride size{{800, 600}};
  // Apply works field by field, down into the size. With only y given, 800 x 600 becomes 800 x
  // 300, and the unknown field z is passed over without an error.
  DynamicStruct y_only;
  y_only.insert("y", 300U);
  y_only.insert("z", 1U);  // skipped
  ASSERT_TRUE(as_partial_reflect_mut(size).try_apply(tuple_of(std::move(y_only)).as_partial()));
  EXPECT_EQ(size.field0, UVec2(800, 300));

  // The kind is checked at the outer level first, so a list is reported against TupleStruct.
  const auto list = error_as<ApplyError::MismatchedKinds>(as_partial_reflect_mut(size).try_apply(
      kelvra_reflect::partial_reflect_box(kelvra_reflect::DynamicList()).as_ref()));
  EXPECT_EQ(list.from_kind, ReflectKind::List);
  EXPECT_EQ(list.to_kind, ReflectKind::TupleStruct);

  DynamicTupleStruct scalar_field;
  scalar_field.insert(5U);
  const auto field = error_as<ApplyError::MismatchedKinds>(
      as_partial_reflect_mut(size).try_apply(scalar_field.as_partial()));
  // Here the outer kind matches and the failure comes from field 0, so the target kind reported is
  // that of the size, Struct, and not TupleStruct.
  EXPECT_EQ(field.to_kind, ReflectKind::Struct);

  // A float does not go into the unsigned x, and the failed apply leaves 800 x 300 in place.
  DynamicStruct wrong_type;
  wrong_type.insert("x", 1.5F);
  EXPECT_FALSE(as_partial_reflect_mut(size).try_apply(tuple_of(std::move(wrong_type)).as_partial()));
  EXPECT_EQ(size.field0, UVec2(800, 300));
  // An empty patch succeeds and changes nothing, although the same value cannot be converted into
  // a new override.
  ASSERT_TRUE(as_partial_reflect_mut(size).try_apply(DynamicTupleStruct().as_partial()));
  EXPECT_EQ(size.field0, UVec2(800, 300));

  // Captures size by reference, so it compares against the current 800 x 300 and not the initial
  // 800 x 600.
  const auto eq = [&](const kelvra_reflect::PartialReflectRef other) {
    return as_partial_reflect(size).reflect_partial_eq(other);
  };
  EXPECT_EQ(eq(as_partial_reflect(MainPassResolutionOverride{{800, 300}})), std::optional(true));
  EXPECT_EQ(eq(as_partial_reflect(MainPassResolutionOverride{{800, 301}})), std::optional(false));
  // Field counts must match for equality, even though converting from a value with extra fields
  // ignores the surplus.
  DynamicTupleStruct two_fields;
  two_fields.insert(UVec2{800, 300});
  two_fields.insert(UVec2{800, 300});
  EXPECT_EQ(eq(two_fields.as_partial()), std::optional(false));
  // Another kind compares as false here, where the opaque components give no answer at all.
  EXPECT_EQ(eq(as_partial_reflect(UVec2{800, 300})), std::optional(false));
  EXPECT_FALSE(as_partial_reflect(size).reflect_hash().has_value());

  EXPECT_EQ(debug_of(as_partial_reflect(size)),
            "kelvra_camera::camera::MainPassResolutionOverride(UVec2(800, 300))");
  // The dynamic form keeps the tuple-struct kind and holds enough to rebuild an equal override.
  const kelvra_reflect::PartialReflectBox dynamic = as_partial_reflect(size).to_dynamic();
  EXPECT_EQ(dynamic.as_ref().reflect_kind(), ReflectKind::TupleStruct);
  EXPECT_EQ(FromReflect<MainPassResolutionOverride>::from_reflect(dynamic.as_ref()), size);
}

TEST(CameraExposureReflect, RegistrationsAndReflectedInsertion) {
  kelvra_reflect::TypeRegistry registry;
  registry.register_type<Exposure>();
  registry.register_type<CameraMainTextureUsages>();
  registry.register_type<MainPassResolutionOverride>();
  for (const std::string_view name : {"Exposure", "CameraMainTextureUsages", "MainPassResolutionOverride"}) {
    SCOPED_TRACE(name);
    // The full path is the lookup key, while the short path checked below is just its last
    // segment.
    const auto* registration = registry.get_with_type_path("kelvra_camera::camera::" + std::string(name));
    ASSERT_NE(registration, nullptr);
    EXPECT_EQ(registration->type_info().ty().short_path(), name);
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromPtr>());
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromReflect>());
    EXPECT_TRUE(registration->contains<kelvra_ecs::reflect::ReflectComponent>());
    // The override has no default to register, which decides what a failed reflected insertion can
    // do further down.
    EXPECT_EQ(registration->contains<kelvra_reflect::ReflectDefault>(), name != "MainPassResolutionOverride");
    // None of the three types carries serialization data in either direction.
    EXPECT_FALSE(registration->contains<kelvra_reflect::ReflectDeserialize>());
    EXPECT_FALSE(registration->contains<kelvra_reflect::ReflectSerialize>());
  }
  // UVec2 is not registered by hand in this test, yet its registration must be found.
  EXPECT_NE(registry.get<UVec2>(), nullptr);

  kelvra_ecs::World world;
  kelvra_ecs::EntityWorldMut entity = world.spawn_empty();
  // The component data is held by reference into the registry, so the registry has to outlive its
  // use.
  const auto& component =
      *registry.get<MainPassResolutionOverride>()->data<kelvra_ecs::reflect::ReflectComponent>();
  DynamicTupleStruct sized;
  sized.insert(UVec2{320, 200});
  // The dynamic tuple is converted to a real override before it lands on the entity, as the typed
  // get below confirms.
  component.insert(entity, sized.as_partial(), registry);
  ASSERT_NE(entity.get<MainPassResolutionOverride>(), nullptr);
  EXPECT_EQ(entity.get<MainPassResolutionOverride>()->field0, UVec2(320, 200));
  // Nothing to fall back on when the value does not convert.
  EXPECT_FALSE(platform::testing::panic_text([&] {
                 component.insert(entity, DynamicTupleStruct().as_partial(), registry);
               }).empty());

  // A reflected insertion of an opaque component from a foreign value starts from the default and
  // stops at the apply.
  const auto& exposure = *registry.get<Exposure>()->data<kelvra_ecs::reflect::ReflectComponent>();
  // A value of the component's own type goes straight in; the integer 7 further down ends in a
  // panic instead.
  exposure.insert(entity, as_partial_reflect(Exposure{2.0F}), registry);
  EXPECT_EQ(entity.get<Exposure>()->exposure_value, 2.0F);
  EXPECT_FALSE(platform::testing::panic_text([&] {
                 exposure.insert(entity, as_partial_reflect(7U), registry);
               }).empty());
}

// Scene text: the opaque components have no reader; the override reads in its tuple-struct form,
// and broken or hostile text is a clear error.
TEST(CameraExposureReflect, SceneText) {
  kelvra_reflect::TypeRegistry registry;
  registry.register_type<Exposure>();
  registry.register_type<MainPassResolutionOverride>();
  // Returns the error text and the converted value. Empty text stands for success, and the seed's
  // value is touched only after a successful read.
  const auto read = [&](const kelvra_reflect::TypeRegistration& registration, std::string_view text) {
    kelvra_reflect::TypedReflectDeserializer seed(registration, registry);
    platform::ron::TextReader reader(text);
    auto result = seed.read(reader);
    std::optional<MainPassResolutionOverride> value;
    if (result) {
      value = FromReflect<MainPassResolutionOverride>::from_reflect(seed.value()->as_ref());
    }
    return std::make_pair(result ? std::string() : result.error().message(), value);
  };

  // The text would be a plausible tuple struct, but reading stops at the missing deserialize
  // registration, and the message must name the type.
  EXPECT_NE(
      read(*registry.get<Exposure>(), "(9.7)")
          .first.find("type `kelvra_camera::camera::Exposure` did not register the `ReflectDeserialize`"),
      std::string::npos);
  const auto& resolution = *registry.get<MainPassResolutionOverride>();
  // The outer parentheses are the override and the inner ones its size.
  const auto good = read(resolution, "((640, 480))");
  EXPECT_EQ(good.first, "");
  EXPECT_EQ(good.second, std::optional(MainPassResolutionOverride{{640, 480}}));
  // Covers cut-off text, a negative number, 4294967296 (one above the 32-bit maximum), the wrong
  // bracket, a string, a missing component, a named field and very deep unclosed nesting.
  for (const std::string_view bad :
       {"", "(", "((640,", "((-1, 2))", "((4294967296, 2))", "[1, 2]", "((\"a\", 2))", "((1))", "(x: 1)",
        "((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((("}) {
    SCOPED_TRACE(bad);
    const auto outcome = read(resolution, bad);
    // The wording of the error is left open; it just has to be non-empty.
    EXPECT_NE(outcome.first, "");
  }
}

}  // namespace exposure_test
