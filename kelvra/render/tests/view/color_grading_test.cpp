/*
 * Pins down how the grading types behave as plain values, through reflection and as a component on
 * an entity. A grading has one global part and three sections, and the tests feed it with
 * hand-built dynamic structs, dynamic copies of real values, or scene text. The routes treat bad
 * input differently: `from_reflect` falls back to defaults, `try_apply` stops with an error but
 * keeps what it has written, and the text reader refuses the whole text. Odd numbers such as NaN,
 * negative values or reversed ranges pass through unclamped.
 */
#include "kelvra_render/view/color_grading.hpp"
#include "kelvra_render/view/color_grading_reflect.hpp"

#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace kelvra_render::view::color_grading_test {

using kelvra_ecs::Entity;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_partial_reflect_mut;
using kelvra_reflect::DynamicEnum;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::FromReflect;
using kelvra_reflect::TypeRegistry;
using kelvra_reflect::checks::debug_of;
using kelvra_reflect::checks::error_as;
using FloatRange = platform::base::Range<float>;

// Expected text of an untouched section. The four factors are neutral at 1 and lift, an offset, at
// 0; the defaults test puts this text in three times, once per section.
constexpr std::string_view NEUTRAL_SECTION =
    "ColorGradingSection { saturation: 1.0, contrast: 1.0, gamma: 1.0, gain: 1.0, lift: 0.0 }";

// Builds a section field by field. Passing no `lift` gives a struct that is one field short, the
// case `from_reflect` has to turn down.
DynamicStruct section_struct(float saturation, float contrast, float gamma, float gain,
                             std::optional<float> lift) {
  DynamicStruct out;
  out.insert("saturation", saturation);
  out.insert("contrast", contrast);
  out.insert("gamma", gamma);
  out.insert("gain", gain);
  if (lift) out.insert("lift", *lift);
  return out;
}

TEST(ColorGrading, DefaultsAreNeutralAndPrintAsTheirFields) {
  const ColorGrading grading;
  EXPECT_EQ(grading.global.exposure, 0.0F);
  EXPECT_EQ(grading.global.temperature, 0.0F);
  EXPECT_EQ(grading.global.tint, 0.0F);
  EXPECT_EQ(grading.global.hue, 0.0F);
  EXPECT_EQ(grading.global.post_saturation, 1.0F);
  EXPECT_EQ(grading.global.midtones_range, (FloatRange{0.2F, 0.7F}));
  for (const ColorGradingSection& section : {grading.shadows, grading.midtones, grading.highlights}) {
    EXPECT_EQ(section, (ColorGradingSection{1.0F, 1.0F, 1.0F, 1.0F, 0.0F}));
  }

  const std::string global =
      "ColorGradingGlobal { exposure: 0.0, temperature: 0.0, tint: 0.0, hue: 0.0, post_saturation: 1.0, "
      "midtones_range: 0.2..0.7 }";
  EXPECT_EQ(grading.global.debug_text(), global);
  const std::string whole =
      "ColorGrading { global: " + global + ", shadows: " + std::string(NEUTRAL_SECTION) +
      ", midtones: " + std::string(NEUTRAL_SECTION) + ", highlights: " + std::string(NEUTRAL_SECTION) + " }";
  EXPECT_EQ(grading.debug_text(), whole);
  // The reflected text of the whole grading matches `debug_text()` exactly, short type names
  // included, unlike that of its parts below.
  EXPECT_EQ(debug_of(as_partial_reflect(grading)), whole);

  // The parts' reflected texts are headed by the full path; the range prints as a placeholder.
  EXPECT_EQ(debug_of(as_partial_reflect(grading.global)),
            "kelvra_render::view::ColorGradingGlobal { exposure: 0.0, temperature: 0.0, tint: 0.0, hue: 0.0, "
            "post_saturation: 1.0, midtones_range: Reflect(core::ops::Range<f32>) }");
  // Values chosen for the number format: 0.0 keeps its fraction, 1e-7 switches to exponent form,
  // and -0.1 prints in its short form instead of the longer decimal value the float really holds.
  ColorGradingSection odd{0.5F, 1.25F, 0.0F, 1e-7F, -0.1F};
  EXPECT_EQ(
      debug_of(as_partial_reflect(odd)),
      "kelvra_render::view::ColorGradingSection { saturation: 0.5, contrast: 1.25, gamma: 0.0, gain: 1e-7, "
      "lift: -0.1 }");
}

TEST(ColorGrading, RegistrationsFieldsAndDependencies) {
  TypeRegistry registry = TypeRegistry::empty();
  // Registering the outer type alone has to bring in the types of its fields, down to the range
  // and `f32`, which are looked up next without having been registered here.
  registry.register_type<ColorGrading>();
  EXPECT_NE(registry.get_with_type_path("core::ops::Range<f32>"), nullptr);
  EXPECT_NE(registry.get_with_type_path("f32"), nullptr);
  struct Row {
    std::string_view path;
    std::size_t fields;
    bool component;
    bool has_default;
  };
  // Only the whole grading is a component. The section offers no reflected default, which goes
  // with `from_reflect` giving up on a section that lacks a field instead of filling it in.
  const Row rows[] = {{"kelvra_render::view::ColorGrading", 4, true, true},
                      {"kelvra_render::view::ColorGradingGlobal", 6, false, true},
                      {"kelvra_render::view::ColorGradingSection", 5, false, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.path));
    const kelvra_reflect::TypeRegistration* registration = registry.get_with_type_path(row.path);
    ASSERT_NE(registration, nullptr);
    EXPECT_EQ(registration->type_info().ty().crate_name(), "kelvra_render");
    EXPECT_EQ(registration->type_info().ty().module_path(), "kelvra_render::view");
    EXPECT_EQ(registration->type_info().as_struct()->field_len(), row.fields);
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromPtr>());
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromReflect>());
    EXPECT_EQ(registration->contains<kelvra_ecs::reflect::ReflectComponent>(), row.component);
    EXPECT_EQ(registration->contains<kelvra_reflect::ReflectDefault>(), row.has_default);
  }
  // Three grading types, the range and `f32`. A field of a new type would raise this count.
  EXPECT_EQ(registry.len(), 5U);
  const kelvra_reflect::StructInfo* global = registry.get<ColorGradingGlobal>()->type_info().as_struct();
  EXPECT_EQ(global->field_at(5)->name(), "midtones_range");
  EXPECT_EQ(global->field_at(5)->ty().path(), "core::ops::Range<f32>");
  EXPECT_EQ(global->field("post_saturation")->ty().path(), "f32");

  // No type is named for this registry: `register_derived_types` alone has to supply the section
  // and the global part.
  TypeRegistry derived = TypeRegistry::empty();
  derived.register_derived_types();
  EXPECT_NE(derived.get<ColorGradingSection>(), nullptr);
  EXPECT_NE(derived.get<ColorGradingGlobal>(), nullptr);
}

TEST(ColorGrading, FromReflectFillsWhatIsMissingPartByPart) {
  DynamicStruct global;
  global.insert("exposure", 1.5);  // a 64-bit float: not taken
  global.insert("temperature", 0.25F);
  DynamicStruct range;
  range.insert("start", 0.1F);
  range.insert("end", 0.9F);
  global.insert("midtones_range", std::move(range));  // not a concrete range: not taken
  global.insert("bogus", 3.0F);

  DynamicStruct only_global;
  only_global.insert("global", std::move(global));
  const std::optional<ColorGrading> from_global =
      FromReflect<ColorGrading>::from_reflect(only_global.as_partial());
  ASSERT_TRUE(from_global.has_value());
  EXPECT_EQ(from_global->global.exposure, 0.0F);
  EXPECT_EQ(from_global->global.temperature, 0.25F);
  EXPECT_EQ(from_global->global.midtones_range, (FloatRange{0.2F, 0.7F}));
  // Parts that the input does not mention at all come out as defaults.
  EXPECT_EQ(from_global->shadows, ColorGradingSection{});
  EXPECT_EQ(from_global->highlights, ColorGradingSection{});

  // A section missing one field is dropped whole; the others are taken.
  DynamicStruct sections;
  sections.insert("shadows", section_struct(2.0F, 2.0F, 2.0F, 2.0F, std::nullopt));
  sections.insert("midtones", section_struct(0.5F, 0.0F, 0.0F, 3.0F, -1.0F));
  sections.insert("highlights", section_struct(4.0F, 4.0F, 4.0F, 4.0F, 4.0F));
  const std::optional<ColorGrading> from_sections =
      FromReflect<ColorGrading>::from_reflect(sections.as_partial());
  ASSERT_TRUE(from_sections.has_value());
  // None of the four values of 2.0 survives, because a section is taken whole or not at all,
  // whereas the global part keeps each field that fits. The neighbouring sections are not
  // affected.
  EXPECT_EQ(from_sections->shadows, ColorGradingSection{});
  EXPECT_EQ(from_sections->midtones, (ColorGradingSection{0.5F, 0.0F, 0.0F, 3.0F, -1.0F}));
  EXPECT_EQ(from_sections->highlights, (ColorGradingSection{4.0F, 4.0F, 4.0F, 4.0F, 4.0F}));

  // A concrete range is taken as given, bounds in either order.
  ColorGradingGlobal reversed;
  reversed.midtones_range = FloatRange{0.9F, 0.1F};
  // `to_dynamic_struct` carries the range as a concrete value, so it is accepted here, unlike the
  // struct with start and end above.
  const DynamicStruct reversed_copy =
      kelvra_reflect::as_struct(as_partial_reflect(reversed))->to_dynamic_struct();
  EXPECT_EQ(FromReflect<ColorGradingGlobal>::from_reflect(reversed_copy.as_partial())->midtones_range,
            (FloatRange{0.9F, 0.1F}));

  // The kind of the input decides whether there is a result at all. An enum gives none, whatever
  // its name, while an empty struct converts to a complete default grading.
  const DynamicEnum not_a_struct("global", kelvra_reflect::DynamicVariant());
  EXPECT_FALSE(FromReflect<ColorGrading>::from_reflect(not_a_struct.as_partial()).has_value());
  EXPECT_FALSE(FromReflect<ColorGradingGlobal>::from_reflect(not_a_struct.as_partial()).has_value());
  EXPECT_FALSE(FromReflect<ColorGradingSection>::from_reflect(not_a_struct.as_partial()).has_value());
  EXPECT_TRUE(FromReflect<ColorGrading>::from_reflect(DynamicStruct().as_partial()).has_value());
}

// The dynamic copy keeps the nesting and the represented types, and converts back to the same
// grading, band included (it travels as a concrete range).
TEST(ColorGrading, DynamicCopyRoundTrips) {
  // One plain global value, the range and one section value are moved off their defaults, so that
  // a part lost on the way would come back as a default and break the final comparison.
  ColorGrading grading;
  grading.global.hue = 3.5F;
  grading.global.midtones_range = FloatRange{0.6F, 0.4F};
  grading.highlights.lift = 0.125F;
  const DynamicStruct copy = kelvra_reflect::as_struct(as_partial_reflect(grading))->to_dynamic_struct();
  // Type infos are compared by address, so the copy has to refer to the very same static object
  // and not to an equal one.
  EXPECT_EQ(copy.represented_type(), &kelvra_reflect::Typed<ColorGrading>::type_info());
  const kelvra_reflect::PartialReflectRef global =
      *kelvra_reflect::as_struct(copy.as_partial())->field("global");
  EXPECT_EQ(global.get_represented_type_info(), &kelvra_reflect::Typed<ColorGradingGlobal>::type_info());
  const kelvra_reflect::PartialReflectRef band = *kelvra_reflect::as_struct(global)->field("midtones_range");
  EXPECT_EQ(band.type_path(), "core::ops::Range<f32>");
  // Opaque means the range shows no fields of its own to reflection, which is why a struct with
  // start and end cannot stand in for it.
  EXPECT_EQ(band.reflect_kind(), kelvra_reflect::ReflectKind::Opaque);

  const std::optional<ColorGrading> back = FromReflect<ColorGrading>::from_reflect(copy.as_partial());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, grading);
}

// The reflected comparison has three answers: true, false, and no value when it cannot tell. The
// range cannot be compared through reflection, so two equal gradings give no value. A difference
// in exposure, which comes before the range, is enough for false. Code that needs a plain yes or
// no should use `==` on the concrete types.
TEST(ColorGrading, ReflectedEqualityIsNeverTrueForTheWholeGrading) {
  const ColorGrading a;
  ColorGrading b;
  EXPECT_EQ(as_partial_reflect(a).reflect_partial_eq(as_partial_reflect(b)), std::nullopt);
  b.global.exposure = 1.0F;
  EXPECT_EQ(as_partial_reflect(a).reflect_partial_eq(as_partial_reflect(b)), false);
  EXPECT_EQ(as_partial_reflect(a.global).reflect_partial_eq(as_partial_reflect(b.global)), false);
  // Comparing the global part with itself gives no value either; being the same object is no
  // shortcut.
  EXPECT_EQ(as_partial_reflect(a.global).reflect_partial_eq(as_partial_reflect(a.global)), std::nullopt);

  const ColorGradingSection section;
  EXPECT_EQ(as_partial_reflect(section).reflect_partial_eq(as_partial_reflect(ColorGradingSection{})), true);
  // A section is compared as a concrete `ColorGradingSection`, so a dynamic copy gives false even
  // though its five values are the same.
  EXPECT_EQ(as_partial_reflect(section).reflect_partial_eq(
                kelvra_reflect::as_struct(as_partial_reflect(section))->to_dynamic_struct().as_partial()),
            false);
  // Sections follow the float rules: with a NaN in it a section differs even from itself, and a
  // lift of -0.0 equals one of 0.0.
  ColorGradingSection nan;
  nan.gamma = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(as_partial_reflect(nan).reflect_partial_eq(as_partial_reflect(nan)), false);
  ColorGradingSection negative_zero;
  negative_zero.lift = -0.0F;
  EXPECT_EQ(as_partial_reflect(section).reflect_partial_eq(as_partial_reflect(negative_zero)), true);
  EXPECT_FALSE(as_partial_reflect(a).reflect_hash().has_value());
  EXPECT_FALSE(as_partial_reflect(section).reflect_hash().has_value());
}

// Fields are written in the order of the patch and nothing is rolled back. Exposure and
// temperature have landed when the 64-bit tint stops the run, so hue stays 0.0 although its value
// was fine. A caller who wants all or nothing has to apply the patch to a copy first.
TEST(ColorGrading, TryApplyStopsAtTheFirstBadFieldKeepingEarlierOnes) {
  ColorGradingGlobal global;
  DynamicStruct patch;
  patch.insert("exposure", 2.0F);
  patch.insert("temperature", 0.5F);
  patch.insert("tint", 1.0);  // f64
  patch.insert("hue", 3.0F);
  const auto types =
      error_as<kelvra_reflect::ApplyError::MismatchedTypes>(as_partial_reflect_mut(global).try_apply(patch));
  EXPECT_EQ(types.to_type, "f32");
  EXPECT_EQ(global.exposure, 2.0F);
  EXPECT_EQ(global.temperature, 0.5F);
  EXPECT_EQ(global.tint, 0.0F);
  EXPECT_EQ(global.hue, 0.0F);

  // A nested struct patches the section in place: gamma becomes 0.0 and gain keeps its 1.0. This
  // differs from `from_reflect`, which would drop a section with so few fields. The unknown name
  // is skipped without an error.
  ColorGrading grading;
  DynamicStruct nested;
  DynamicStruct shadows;
  shadows.insert("gamma", 0.0F);
  nested.insert("shadows", std::move(shadows));
  nested.insert("unknown", 1.0F);
  ASSERT_TRUE(as_partial_reflect_mut(grading).try_apply(nested));
  EXPECT_EQ(grading.shadows.gamma, 0.0F);
  EXPECT_EQ(grading.shadows.gain, 1.0F);
  // Input of another kind is refused as a whole, with a different error than a single field of the
  // wrong type.
  error_as<kelvra_reflect::ApplyError::MismatchedKinds>(as_partial_reflect_mut(grading).try_apply(
      DynamicEnum("x", kelvra_reflect::DynamicVariant()).as_partial()));
}

// What a scene hands over is stored as given, however odd; malformed text is an error.
TEST(ColorGrading, SceneDataIsStoredAsGivenAndBadTextRefused) {
  TypeRegistry registry = TypeRegistry::empty();
  registry.register_derived_types();
  // `grading` and `component` both point into the registry, which therefore has to outlive them.
  const kelvra_reflect::TypeRegistration& grading = *registry.get<ColorGrading>();
  const auto* component = registry.get_type_data<kelvra_ecs::reflect::ReflectComponent>(
      kelvra_reflect::type_id_of<ColorGrading>());
  ASSERT_NE(component, nullptr);

  struct Row {
    std::string text;
    bool reads;
  };
  // Fields and parts may be left out, even all of them, but what is there has to fit. The range is
  // refused as text, where `from_reflect` merely passes over such a struct. The last row nests
  // 10000 parentheses: the reader has to return an error instead of recursing until the stack runs
  // out. The first row is read again below by its index, so it has to stay first.
  const Row rows[] = {
      {"(global: (exposure: -40.0, hue: 100.0), shadows: (saturation: -1.0, contrast: 0.0, gamma: 0.0, gain: "
       "1e30, lift: -5.0))",
       true},
      {"()", true},
      {"(global: (exposure: \"bright\"))", false},
      {"(global: (midtones_range: (start: 0.1, end: 0.9)))", false},
      {"(shadows: (saturation: 1.0, contrast: ", false},
      {"(colour: 1.0)", false},
      {"Sample4", false},
      {"(global: " + std::string(10000, '('), false},
  };
  for (const Row& row : rows) {
    // The trace is cut to 40 characters to keep the row with 10000 parentheses from flooding the
    // output.
    SCOPED_TRACE(row.text.substr(0, 40));
    auto read = kelvra_reflect::read_reflect_text(row.text, grading, registry);
    EXPECT_EQ(read.has_value(), row.reads);
    if (!read) {
      EXPECT_FALSE(read.error().to_string().empty());
    }
  }

  kelvra_ecs::World world;
  const Entity camera = world.spawn_empty().id();
  auto read = kelvra_reflect::read_reflect_text(rows[0].text, grading, registry);
  ASSERT_TRUE(read.has_value());
  kelvra_ecs::EntityWorldMut entity = world.entity_mut(camera);
  // The insert goes through the reflected component data, so this call needs neither the concrete
  // type nor a complete value: midtones, absent from the text, are stored as defaults.
  component->insert(entity, read->as_ref(), registry);
  const ColorGrading& stored = *world.get<ColorGrading>(camera);
  EXPECT_EQ(stored.global.exposure, -40.0F);
  EXPECT_EQ(stored.global.hue, 100.0F);
  // Nothing is clamped on the way in. Code that reads the component has to cope with a negative
  // saturation, a gamma of 0 or a gain of 1e30.
  EXPECT_EQ(stored.shadows, (ColorGradingSection{-1.0F, 0.0F, 0.0F, 1e30F, -5.0F}));
  EXPECT_EQ(stored.midtones, ColorGradingSection{});

  // NaN and reversed bounds from a concrete value go through the component insert unchanged.
  ColorGrading odd;
  odd.global.post_saturation = std::numeric_limits<float>::quiet_NaN();
  odd.global.midtones_range = FloatRange{0.8F, 0.3F};
  kelvra_ecs::EntityWorldMut again = world.entity_mut(camera);
  component->insert(again, as_partial_reflect(odd), registry);
  // `isnan` is needed because a NaN is unequal to itself, so an equality check would fail on the
  // right value. The component is fetched again since the second insert replaced its content.
  EXPECT_TRUE(std::isnan(world.get<ColorGrading>(camera)->global.post_saturation));
  EXPECT_EQ(world.get<ColorGrading>(camera)->global.midtones_range, (FloatRange{0.8F, 0.3F}));
}

TEST(ColorGrading, Camera3dRequiresTheDefaultGrading) {
  kelvra_ecs::World world;
  // The requirement is registered before any camera is spawned, so that both spawns below fall
  // under it. The lambda supplies the grading for a camera that comes without one.
  ASSERT_TRUE((world.try_register_required_components_with<kelvra_camera::components::Camera3d, ColorGrading>(
      [] { return ColorGrading{}; })));
  const Entity plain = world.spawn(kelvra_camera::components::Camera3d{}).id();
  ColorGrading graded;
  graded.midtones.gamma = 2.2F;
  const Entity explicit_grading = world.spawn(std::tuple{kelvra_camera::components::Camera3d{}, graded}).id();
  ASSERT_NE(world.get<ColorGrading>(plain), nullptr);
  EXPECT_EQ(*world.get<ColorGrading>(plain), ColorGrading{});
  // A grading given at spawn wins over the one from the lambda: gamma stays 2.2 instead of going
  // back to 1.0.
  EXPECT_EQ(world.get<ColorGrading>(explicit_grading)->midtones.gamma, 2.2F);
}

}  // namespace kelvra_render::view::color_grading_test
