/*
 * Checks the camera's small render components, first as plain values and then through the
 * reflection layer. The early tests use the types directly: the projection shift, the defaults,
 * the interned graph label and the facts a World records on registration. The reflection tests
 * then take the same types through type info, conversion from dynamic values, patching,
 * comparison, the type registry and scene text. One contrast runs through them: TemporalJitter and
 * MipBias have fields and fall back on defaults, while CameraRenderGraph is opaque and converts
 * from nothing but another CameraRenderGraph.
 */
#include "kelvra_render/camera/camera.hpp"
#include "kelvra_render/camera/camera_reflect.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/automatic.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/ron/reader.hpp>
#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kelvra_render::camera::camera_test {

using kelvra_reflect::ApplyError;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_partial_reflect_mut;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::DynamicTupleStruct;
using kelvra_reflect::FromReflect;
using kelvra_reflect::ReflectKind;
using kelvra_reflect::checks::debug_of;
using kelvra_reflect::checks::error_as;
using vecmath::Mat4;
using vecmath::Vec2;
using vecmath::Vec4;

// Two label types are needed because both equal and different labels are tested. NAME is also the
// text expected between the brackets of the graph's debug string.
struct Main3d : kelvra_ecs::RenderSubGraphBase<Main3d> {
  static constexpr std::string_view NAME = "Main3d";
};
struct Overlay : kelvra_ecs::RenderSubGraphBase<Overlay> {
  static constexpr std::string_view NAME = "Overlay";
};

// Every element of `a` but the z axis's x and y equals `b`'s.
void expect_only_z_xy_moved(const Mat4& a, const Mat4& b) {
  // These comparisons are exact, with no tolerance, because an element the jitter does not touch
  // must keep the very value it had.
  EXPECT_EQ(a.x_axis, b.x_axis);
  EXPECT_EQ(a.y_axis, b.y_axis);
  EXPECT_EQ(a.w_axis, b.w_axis);
  EXPECT_EQ(a.z_axis.z, b.z_axis.z);
  EXPECT_EQ(a.z_axis.w, b.z_axis.w);
}

TEST(RenderCameraJitter, ShiftsTheProjectionByPartsOfAPixel) {
  const Mat4 perspective = Mat4::perspective_rh(1.0F, 2.0F, 0.1F, 100.0F);
  Mat4 orthographic = Mat4::orthographic_rh(-50.0F, 50.0F, -25.0F, 25.0F, 0.0F, 100.0F);
  // The corner element tells the two projections apart: 0 for perspective, 1 for orthographic. The
  // expected shifts differ by kind, so the test stops here if either matrix is not what its name
  // says.
  ASSERT_EQ(perspective.w_axis.w, 0.0F);
  ASSERT_EQ(orthographic.w_axis.w, 1.0F);
  // Pins the two scales to the literals the expected orthographic shifts are worked out from. The
  // bounds give the same numbers, 2 / 100 = 0.02 and 2 / 50 = 0.04, but possibly with rounding.
  orthographic.x_axis.x = 0.02F;
  orthographic.y_axis.y = 0.04F;

  struct Case {
    std::string_view name;
    Mat4 matrix;
    Vec2 offset;
    Vec2 moved;
  };
  // The perspective shift is offset * (2, -2) / view size: 0.5 * 2 / 1000 = 0.001 and 0.5 * -2 /
  // 500 = -0.002. The orthographic one is that again times half the axis scale: 0.001 * 0.02 / 2 =
  // 0.00001 and -0.002 * 0.04 / 2 = -0.00004.
  const Case cases[] = {
      {"perspective, no offset", perspective, {0.0F, 0.0F}, {0.0F, 0.0F}},
      {"orthographic, no offset", orthographic, {0.0F, 0.0F}, {0.0F, 0.0F}},
      {"perspective", perspective, {0.5F, 0.5F}, {0.001F, -0.002F}},
      {"orthographic", orthographic, {0.5F, 0.5F}, {0.00001F, -0.00004F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The call changes its matrix in place, so it gets a copy and the original stays as the base
    // for the differences.
    Mat4 m = c.matrix;
    TemporalJitter{c.offset}.apply_jitter_to_projection(m, Vec2{1000.0F, 500.0F});
    EXPECT_NEAR(m.z_axis.x - c.matrix.z_axis.x, c.moved.x, 1e-9);
    EXPECT_NEAR(m.z_axis.y - c.matrix.z_axis.y, c.moved.y, 1e-9);
    expect_only_z_xy_moved(m, c.matrix);
    // With no offset the whole matrix must stay exactly equal, which the 1e-9 tolerance above
    // would not prove.
    if (c.offset == Vec2{0.0F, 0.0F}) {
      EXPECT_EQ(m, c.matrix);
    }
  }
}

TEST(RenderCamera, DefaultsAndTheRenderGraphLabel) {
  EXPECT_EQ(MipBias{}.field0, -1.0F);
  EXPECT_EQ(TemporalJitter{}.offset, Vec2(0.0F, 0.0F));

  // Equal labels intern to the same handle; the label reads back.
  const CameraRenderGraph a(Main3d{});
  const CameraRenderGraph b(Main3d{});
  const CameraRenderGraph c(Overlay{});
  EXPECT_EQ(a, b);
  EXPECT_TRUE(a.label().ref_eq(b.label()));
  // Equal graphs must hash alike, or a hashed lookup by graph would miss. No hash is compared for
  // the unequal pair, since two different labels may collide.
  EXPECT_EQ(a.fixed_hash(), b.fixed_hash());
  EXPECT_NE(a, c);
  EXPECT_EQ(a.label(), Main3d{}.intern());
  EXPECT_EQ(a.debug_string(), "CameraRenderGraph(Main3d)");

  // A freshly extracted camera: index 0 until sorting, the exposure of EV100 9.7.
  const ExtractedCamera extracted{.render_graph = a.label()};
  EXPECT_EQ(extracted.target_camera_index, 0U);
  // The first check follows the formula and the second pins the result: 2^-9.7 is about 0.0012023,
  // and divided by 1.2 that is about 0.0010019.
  EXPECT_NEAR(extracted.exposure, std::exp2(-9.7F) / 1.2F, 1e-9);
  EXPECT_NEAR(extracted.exposure, 0.0010019F, 1e-7);
  EXPECT_FALSE(extracted.hdr);
  EXPECT_TRUE(SortedCameras{}.field0.empty());
}

TEST(RenderCamera, ComponentFacts) {
  kelvra_ecs::World world;
  struct Row {
    std::string_view name;
    kelvra_ecs::ComponentId id;
    bool cloned_by_copy;
  };
  // Registration hands back the id under which the World files the type's facts. All four types
  // are registered while the table is built, so no info reference is held across a later
  // registration.
  const Row rows[] = {
      {"ExtractedCamera", world.register_component<ExtractedCamera>(), false},
      {"CameraRenderGraph", world.register_component<CameraRenderGraph>(), true},
      {"TemporalJitter", world.register_component<TemporalJitter>(), true},
      {"MipBias", world.register_component<MipBias>(), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const kelvra_ecs::ComponentInfo& info = *world.components().get_info(row.id);
    EXPECT_EQ(info.storage_type(), kelvra_ecs::StorageType::Table);
    EXPECT_TRUE(info.is_mutable());
    EXPECT_TRUE(info.hooks().empty());
    EXPECT_TRUE(info.required_components().empty());
    // ExtractedCamera is the odd one out: its clone behaviour is not a custom one, while the other
    // three carry their own.
    EXPECT_EQ(info.clone_behavior().is_custom(), row.cloned_by_copy);
  }
}

TEST(RenderCameraReflect, TypePathsKindsAndTypeInfo) {
  // The reflected values refer to the locals below, which therefore have to outlive the table. The
  // info is held by reference, not copied, because its address is compared at the end of the loop.
  struct Row {
    kelvra_reflect::PartialReflectRef value;
    const kelvra_reflect::TypeInfo& info;
    std::string_view ident;
    ReflectKind kind;
  };
  const CameraRenderGraph graph(Main3d{});
  const TemporalJitter jitter;
  const MipBias bias;
  const Row rows[] = {
      {as_partial_reflect(graph), kelvra_reflect::Typed<CameraRenderGraph>::type_info(), "CameraRenderGraph",
       ReflectKind::Opaque},
      {as_partial_reflect(jitter), kelvra_reflect::Typed<TemporalJitter>::type_info(), "TemporalJitter",
       ReflectKind::Struct},
      {as_partial_reflect(bias), kelvra_reflect::Typed<MipBias>::type_info(), "MipBias",
       ReflectKind::TupleStruct},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ident);
    EXPECT_EQ(row.value.type_path(), "kelvra_render::camera::" + std::string(row.ident));
    EXPECT_EQ(row.value.reflect_kind(), row.kind);
    EXPECT_FALSE(row.value.is_dynamic());
    // None of the three offers a hash through reflection, although CameraRenderGraph has a
    // fixed_hash of its own.
    EXPECT_FALSE(row.value.reflect_hash().has_value());
    const kelvra_reflect::Type& ty = row.info.ty();
    EXPECT_EQ(ty.path(), row.value.type_path());
    EXPECT_EQ(ty.short_path(), row.ident);
    EXPECT_EQ(ty.ident(), kelvra_reflect::OptionalText(row.ident));
    EXPECT_EQ(ty.module_path(), kelvra_reflect::OptionalText("kelvra_render::camera"));
    EXPECT_EQ(ty.crate_name(), kelvra_reflect::OptionalText("kelvra_render"));
    // Built once and shared.
    EXPECT_EQ(&row.info, row.value.get_represented_type_info());
  }

  const kelvra_reflect::StructInfo* jitter_info =
      kelvra_reflect::Typed<TemporalJitter>::type_info().as_struct();
  // A null result means the type did not describe itself as a struct. The test must stop then,
  // because the following lines dereference the pointer and ask for field 0.
  ASSERT_NE(jitter_info, nullptr);
  ASSERT_EQ(jitter_info->field_len(), 1U);
  EXPECT_EQ(jitter_info->field_at(0)->name(), "offset");
  EXPECT_EQ(jitter_info->index_of("offset"), std::optional<std::size_t>(0));
  EXPECT_EQ(jitter_info->field_at(0)->type_path(), kelvra_reflect::TypePath<Vec2>::type_path());
  const kelvra_reflect::TupleStructInfo* bias_info =
      kelvra_reflect::Typed<MipBias>::type_info().as_tuple_struct();
  ASSERT_NE(bias_info, nullptr);
  ASSERT_EQ(bias_info->field_len(), 1U);
  // The C++ float is reported under the path "f32". A tuple struct's field is found by position,
  // so there is no name to check as there was for "offset".
  EXPECT_EQ(bias_info->field_at(0)->type_path(), "f32");

  EXPECT_EQ(debug_of(as_partial_reflect(graph)), "CameraRenderGraph(Main3d)");
  // The dynamic copy keeps the kind of its source. Conversion back depends on that, since
  // from_reflect refuses a value of the wrong kind.
  EXPECT_EQ(as_partial_reflect(jitter).to_dynamic().as_ref().reflect_kind(), ReflectKind::Struct);
  EXPECT_EQ(as_partial_reflect(bias).to_dynamic().as_ref().reflect_kind(), ReflectKind::TupleStruct);
}

// Conversion has two levels of failure. A value of the wrong kind gives nullopt, while in a value
// of the right kind a field that is missing or does not convert keeps its default and the result
// is still a value.
TEST(RenderCameraReflect, FromReflect) {
  // Empty dynamic values fall back on the defaults.
  EXPECT_EQ(FromReflect<TemporalJitter>::from_reflect(DynamicStruct().as_partial()), TemporalJitter{});
  EXPECT_EQ(FromReflect<MipBias>::from_reflect(DynamicTupleStruct().as_partial()), MipBias{-1.0F});

  DynamicStruct jitter;
  jitter.insert("offset", Vec2{0.25F, -0.5F});
  // TemporalJitter has no such field; a surplus name is skipped and does not spoil the conversion.
  jitter.insert("other", 1U);
  EXPECT_EQ(FromReflect<TemporalJitter>::from_reflect(jitter.as_partial()), (TemporalJitter{{0.25F, -0.5F}}));
  DynamicStruct bad_offset;
  bad_offset.insert("offset", 3U);  // does not convert: the default stays
  EXPECT_EQ(FromReflect<TemporalJitter>::from_reflect(bad_offset.as_partial()), TemporalJitter{});
  // The kind counts even when the value is empty and holds no field that could clash.
  EXPECT_FALSE(FromReflect<TemporalJitter>::from_reflect(DynamicTupleStruct().as_partial()).has_value());

  DynamicTupleStruct bias;
  bias.insert(0.75F);
  bias.insert(2.0F);  // further fields are ignored
  EXPECT_EQ(FromReflect<MipBias>::from_reflect(bias.as_partial()), MipBias{0.75F});
  DynamicTupleStruct bad_bias;
  bad_bias.insert(3U);
  EXPECT_EQ(FromReflect<MipBias>::from_reflect(bad_bias.as_partial()), MipBias{-1.0F});
  EXPECT_FALSE(FromReflect<MipBias>::from_reflect(DynamicStruct().as_partial()).has_value());
  // A bare float is not accepted as a MipBias, even though a float is all that MipBias contains.
  EXPECT_FALSE(FromReflect<MipBias>::from_reflect(as_partial_reflect(0.5F)).has_value());

  const CameraRenderGraph graph(Overlay{});
  EXPECT_EQ(FromReflect<CameraRenderGraph>::from_reflect(as_partial_reflect(graph)), std::optional(graph));
  EXPECT_FALSE(FromReflect<CameraRenderGraph>::from_reflect(DynamicStruct().as_partial()).has_value());
  EXPECT_FALSE(FromReflect<CameraRenderGraph>::from_reflect(as_partial_reflect(MipBias{})).has_value());
  // Its dynamic form is a copy of itself, so it converts back.
  EXPECT_EQ(FromReflect<CameraRenderGraph>::from_reflect(as_partial_reflect(graph).to_dynamic().as_ref()),
            std::optional(graph));
}

// try_apply patches a value in place and reports an error as a result; apply turns the same error
// into a panic. Patching is lenient about surplus fields, but comparison is not.
TEST(RenderCameraReflect, ApplyAndCompare) {
  TemporalJitter jitter{{1.0F, 2.0F}};
  DynamicStruct other_name;
  other_name.insert("shift", Vec2{5.0F, 5.0F});
  // No field matches the name, so the patch succeeds and changes nothing. The starting value
  // differs from the default, which shows that the field was not reset either.
  ASSERT_TRUE(as_partial_reflect_mut(jitter).try_apply(other_name.as_partial()));
  EXPECT_EQ(jitter.offset, Vec2(1.0F, 2.0F));
  const auto kinds = error_as<ApplyError::MismatchedKinds>(
      as_partial_reflect_mut(jitter).try_apply(DynamicTupleStruct().as_partial()));
  EXPECT_EQ(kinds.to_kind, ReflectKind::Struct);
  EXPECT_EQ(jitter.offset, Vec2(1.0F, 2.0F));
  DynamicStruct offset;
  offset.insert("offset", Vec2{-1.0F, 0.5F});
  ASSERT_TRUE(as_partial_reflect_mut(jitter).try_apply(offset.as_partial()));
  EXPECT_EQ(jitter.offset, Vec2(-1.0F, 0.5F));
  EXPECT_EQ(as_partial_reflect(jitter).reflect_partial_eq(offset.as_partial()), std::optional(true));
  // The offset still matches, but the surplus field alone makes the two unequal. In a patch, the
  // same surplus would simply be passed over.
  offset.insert("extra", 1U);
  EXPECT_EQ(as_partial_reflect(jitter).reflect_partial_eq(offset.as_partial()), std::optional(false));

  MipBias bias{0.0F};
  EXPECT_FALSE(as_partial_reflect_mut(bias).try_apply(DynamicStruct().as_partial()));
  DynamicTupleStruct two;
  two.insert(2.0F);
  two.insert(9.0F);
  // Elements are matched by position: 2.0 lands in field 0 and 9.0 has no field to land in. The
  // comparison with the same value is then false, as it has two elements against one.
  ASSERT_TRUE(as_partial_reflect_mut(bias).try_apply(two.as_partial()));
  EXPECT_EQ(bias.field0, 2.0F);
  EXPECT_EQ(as_partial_reflect(bias).reflect_partial_eq(two.as_partial()), std::optional(false));
  EXPECT_EQ(as_partial_reflect(bias).reflect_partial_eq(as_partial_reflect(MipBias{2.0F})),
            std::optional(true));
  // panic_text returns the message of the panic raised by the callable, so text that is not empty
  // shows that apply did panic.
  EXPECT_FALSE(platform::testing::panic_text([&] {
                 as_partial_reflect_mut(bias).apply(DynamicStruct().as_partial());
               }).empty());

  CameraRenderGraph graph(Main3d{});
  const CameraRenderGraph overlay(Overlay{});
  // The source is a tuple struct and the target is opaque, yet the error speaks of types, not
  // kinds: an opaque value can be replaced only by one of its own concrete type.
  const auto types = error_as<ApplyError::MismatchedTypes>(
      as_partial_reflect_mut(graph).try_apply(as_partial_reflect(bias)));
  EXPECT_EQ(types.from_type, "kelvra_render::camera::MipBias");
  EXPECT_EQ(types.to_type, "kelvra_render::camera::CameraRenderGraph");
  EXPECT_EQ(graph, CameraRenderGraph(Main3d{}));
  ASSERT_TRUE(as_partial_reflect_mut(graph).try_apply(as_partial_reflect(overlay)));
  EXPECT_EQ(graph, overlay);
  // The two graphs are equal under ==, but reflection gives no answer for this opaque type. A
  // caller must not read nullopt as "different".
  EXPECT_EQ(as_partial_reflect(graph).reflect_partial_eq(as_partial_reflect(overlay)), std::nullopt);
  // Unlike a dynamic copy of a struct, the clone has the concrete type, so the downcast finds it.
  const auto clone = as_partial_reflect(graph).reflect_clone();
  ASSERT_TRUE(clone.has_value());
  EXPECT_EQ(*clone->as_ref().downcast_ref<CameraRenderGraph>(), overlay);
}

TEST(RenderCameraReflect, RegistrationAndReflectedInsertion) {
  kelvra_reflect::TypeRegistry automatic = kelvra_reflect::TypeRegistry::empty();
  automatic.register_derived_types();
  struct Row {
    std::string_view name;
    bool has_default;
  };
  for (const Row row : {Row{"CameraRenderGraph", false}, Row{"TemporalJitter", true}, Row{"MipBias", true}}) {
    SCOPED_TRACE(row.name);
    const auto* registration =
        automatic.get_with_type_path("kelvra_render::camera::" + std::string(row.name));
    ASSERT_NE(registration, nullptr);
    EXPECT_NE(automatic.get_with_short_type_path(row.name), nullptr);
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromPtr>());
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromReflect>());
    EXPECT_TRUE(registration->contains<kelvra_ecs::reflect::ReflectComponent>());
    // The graph has no registered default, which agrees with its refusal to convert from an empty
    // dynamic value.
    EXPECT_EQ(registration->contains<kelvra_reflect::ReflectDefault>(), row.has_default);
  }
  EXPECT_NE(automatic.get<Vec2>(), nullptr);
  EXPECT_NE(automatic.get<float>(), nullptr);

  kelvra_ecs::World world;
  kelvra_ecs::EntityWorldMut entity = world.spawn_empty();
  const auto& bias = *automatic.get<MipBias>()->data<kelvra_ecs::reflect::ReflectComponent>();
  // Insertion builds the component by conversion, so an empty tuple struct gives the default bias
  // of -1.0.
  bias.insert(entity, DynamicTupleStruct().as_partial(), automatic);
  ASSERT_NE(entity.get<MipBias>(), nullptr);
  EXPECT_EQ(entity.get<MipBias>()->field0, -1.0F);
  const auto& jitter = *automatic.get<TemporalJitter>()->data<kelvra_ecs::reflect::ReflectComponent>();
  DynamicStruct offset;
  offset.insert("offset", Vec2{0.5F, 0.5F});
  jitter.insert(entity, offset.as_partial(), automatic);
  EXPECT_EQ(entity.get<TemporalJitter>()->offset, Vec2(0.5F, 0.5F));
  // Applying to an entity without the component stops the program.
  kelvra_ecs::EntityWorldMut bare = world.spawn_empty();
  EXPECT_FALSE(platform::testing::panic_text([&] {
                 bias.apply(bare.as_mutable(), DynamicTupleStruct().as_partial());
               }).empty());
  // A render graph inserted by reflection is only ever taken from one.
  const auto& graph = *automatic.get<CameraRenderGraph>()->data<kelvra_ecs::reflect::ReflectComponent>();
  graph.insert(entity, as_partial_reflect(CameraRenderGraph(Main3d{})), automatic);
  EXPECT_EQ(*entity.get<CameraRenderGraph>(), CameraRenderGraph(Main3d{}));
  // An empty struct does not convert to a graph and there is no default to use, so insertion has
  // nothing to store and panics.
  EXPECT_FALSE(platform::testing::panic_text([&] {
                 graph.insert(entity, DynamicStruct().as_partial(), automatic);
               }).empty());
}

// Scene text: the two components with fields read in their struct and tuple forms; broken, out of
// range and hostile text is a clear error, and odd floats are kept as given.
TEST(RenderCameraReflect, SceneText) {
  kelvra_reflect::TypeRegistry registry;
  registry.register_type<TemporalJitter>();
  registry.register_type<MipBias>();
  registry.register_type<CameraRenderGraph>();
  // Reads text in two steps: the deserializer builds a reflected value, then from_reflect turns it
  // into T. The result pairs the error message with the value. Failed reading gives a message and
  // no value; failed conversion would give an empty message and no value, so the good cases
  // compare both halves. The type_identity argument exists to let T be deduced.
  const auto read = [&]<class T>(std::type_identity<T>, std::string_view text) {
    kelvra_reflect::TypedReflectDeserializer seed(*registry.get<T>(), registry);
    platform::ron::TextReader reader(text);
    auto result = seed.read(reader);
    std::optional<T> value;
    if (result) value = FromReflect<T>::from_reflect(seed.value()->as_ref());
    return std::make_pair(result ? std::string() : result.error().message(), value);
  };
  constexpr std::type_identity<TemporalJitter> jitter;
  constexpr std::type_identity<MipBias> bias;

  EXPECT_EQ(read(jitter, "(offset: (0.5, -0.25))"),
            std::make_pair(std::string(), std::optional(TemporalJitter{{0.5F, -0.25F}})));
  EXPECT_EQ(read(jitter, "()"), std::make_pair(std::string(), std::optional(TemporalJitter{})));
  EXPECT_EQ(read(bias, "(0.5)"), std::make_pair(std::string(), std::optional(MipBias{0.5F})));
  // Odd values are kept as given: a float past the range reads as infinity, NaN as NaN.
  const auto huge = read(bias, "(1e39)");
  ASSERT_TRUE(huge.second.has_value()) << huge.first;
  EXPECT_TRUE(std::isinf(huge.second->field0));
  const auto nan = read(jitter, "(offset: (NaN, 0.0))");
  ASSERT_TRUE(nan.second.has_value()) << nan.first;
  EXPECT_TRUE(std::isnan(nan.second->offset.x));
  // Being registered is not enough to be readable: the graph has no text form, so reading it ends
  // in an error.
  EXPECT_NE(read(std::type_identity<CameraRenderGraph>{}, "(Core3d)").first, "");

  // Covers text cut off at several depths, a number or string where something else belongs, the
  // wrong bracket, one component too many, and a long run of brackets that never close. Each must
  // fail while reading, with a message.
  for (const std::string_view bad :
       {"", "(", "(offset:", "(offset: (x: 1.0, y:", "(offset: 1.0)", "(offset: (x: \"a\", y: 0.0))", "[1.0]",
        "(offset: (1.0, 2.0, 3.0))",
        "((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((("}) {
    SCOPED_TRACE(bad);
    EXPECT_NE(read(jitter, bad).first, "");
  }
  // The last cases are well-formed text of the wrong shape: one bracket level too many, a named
  // field in a tuple struct, and a list.
  for (const std::string_view bad : {"", "(", "(0.5", "(\"x\")", "((0.5))", "(x: 0.5)", "[0.5]"}) {
    SCOPED_TRACE(bad);
    EXPECT_NE(read(bias, bad).first, "");
  }
}

}  // namespace kelvra_render::camera::camera_test
