/*
 * These tests pin down how the ambient occlusion settings and their quality enum behave through
 * reflection: type shape, registration, conversion, applying, hashing and comparison. Small
 * helpers build dynamic enums and field records, often incomplete or mistyped on purpose, and feed
 * them to `from_reflect` or `try_apply`. The two types differ in strictness: the component fills
 * unusable fields from its default, while the quality on its own gives nothing unless the variant
 * name and its needed fields all fit. Applying depends on the current value as well, since
 * `Custom` onto `Custom` edits in place and a change of variant builds a whole new value.
 */
#include "kelvra_pbr/reflect/ssao.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvra_pbr::ssao {
namespace {

namespace kr = kelvra_reflect;
using kr::ApplyError;
using kr::as_partial_reflect;
using kr::as_partial_reflect_mut;
using kr::DynamicEnum;
using kr::DynamicStruct;
using kr::FromReflect;
using kr::checks::error_as;
using SsaoQuality = ScreenSpaceAmbientOcclusionQualityLevel;

// The name is not checked, so this also makes unknown variants and a `Custom` that lacks its
// record.
DynamicEnum ssao_unit_quality(std::string_view name) { return DynamicEnum(name, kr::DynamicVariant()); }

// A dynamic `Custom` (or another name) holding `fields`.
DynamicEnum ssao_record_quality(std::string_view name, DynamicStruct fields) {
  return DynamicEnum(name, kr::DynamicVariant(std::move(fields)));
}

// The keys must match the field names of `Custom` exactly, and the values must be `std::uint32_t`,
// since other number types are refused.
DynamicStruct ssao_counts(std::uint32_t slices, std::uint32_t samples) {
  DynamicStruct out;
  out.insert("slice_count", slices);
  out.insert("samples_per_slice_side", samples);
  return out;
}

// Leaves out `samples_per_slice_side` on purpose. Such a record cannot create a `Custom`, but it
// can update one that already exists.
DynamicStruct ssao_slices_only(std::uint32_t slices) {
  DynamicStruct out;
  out.insert("slice_count", slices);
  return out;
}

TEST(SsaoReflect, TypeShapeRegistrationsAndSceneInsertion) {
  const kr::TypeInfo& component_info = kr::Typed<ScreenSpaceAmbientOcclusion>::type_info();
  EXPECT_EQ(component_info.type_path(), "kelvra_pbr::ssao::ScreenSpaceAmbientOcclusion");
  using ComponentPath = kr::TypePath<ScreenSpaceAmbientOcclusion>;
  EXPECT_EQ(ComponentPath::short_type_path(), "ScreenSpaceAmbientOcclusion");
  EXPECT_EQ(ComponentPath::type_ident(), kr::OptionalText("ScreenSpaceAmbientOcclusion"));
  EXPECT_EQ(ComponentPath::module_path(), kr::OptionalText("kelvra_pbr::ssao"));
  EXPECT_EQ(ComponentPath::crate_name(), kr::OptionalText("kelvra_pbr"));
  using QualityPath = kr::TypePath<SsaoQuality>;
  EXPECT_EQ(QualityPath::type_path(), "kelvra_pbr::ssao::ScreenSpaceAmbientOcclusionQualityLevel");
  EXPECT_EQ(QualityPath::short_type_path(), "ScreenSpaceAmbientOcclusionQualityLevel");
  EXPECT_EQ(QualityPath::type_ident(), kr::OptionalText("ScreenSpaceAmbientOcclusionQualityLevel"));
  EXPECT_EQ(QualityPath::module_path(), kr::OptionalText("kelvra_pbr::ssao"));
  EXPECT_EQ(QualityPath::crate_name(), kr::OptionalText("kelvra_pbr"));

  const kr::StructInfo* fields = component_info.as_struct();
  ASSERT_NE(fields, nullptr);
  // The field count is asserted before the fields are dereferenced, so a changed struct fails here
  // and not on a bad access below.
  ASSERT_EQ(fields->field_len(), 2U);
  EXPECT_EQ(fields->field_at(0)->name(), "quality_level");
  EXPECT_EQ(fields->field_at(0)->type_path(), "kelvra_pbr::ssao::ScreenSpaceAmbientOcclusionQualityLevel");
  EXPECT_EQ(fields->field_at(1)->name(), "constant_object_thickness");
  EXPECT_EQ(fields->field_at(1)->type_path(), "f32");

  const kr::EnumInfo* variants = kr::Typed<SsaoQuality>::type_info().as_enum();
  ASSERT_NE(variants, nullptr);
  ASSERT_EQ(variants->variant_len(), 5U);
  const std::string_view names[] = {"Low", "Medium", "High", "Ultra", "Custom"};
  // A variant's index is its place in this list, so reordering the enum would break this check.
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(variants->index_of(names[i]), std::optional<std::size_t>(i));
  // The C++ value's view agrees with the information: Custom is a record of two u32 fields.
  const SsaoQuality custom = SsaoQuality::custom(9, 3);
  const std::optional<kr::EnumRef> view = kr::as_enum(as_partial_reflect(custom));
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(view->variant_name(), "Custom");
  // Indices start at zero, so the last of the five variants is 4.
  EXPECT_EQ(view->variant_index(), 4U);
  EXPECT_EQ(view->variant_type(), kr::VariantShape::Struct);
  EXPECT_EQ(view->variant_path(), "kelvra_pbr::ssao::ScreenSpaceAmbientOcclusionQualityLevel::Custom");
  ASSERT_EQ(view->field_len(), 2U);
  EXPECT_EQ(view->index_of("samples_per_slice_side"), std::optional<std::size_t>(1));
  EXPECT_EQ(view->field_at(0)->type_path(), "u32");
  // Only indices 0 and 1 exist for `Custom`; the next one gives an empty optional.
  EXPECT_FALSE(view->field_at(2).has_value());
  // The view made from this value is read several times below, so the value is kept in a local
  // that outlives it.
  const SsaoQuality high_value = SsaoQuality::high();
  const std::optional<kr::EnumRef> high = kr::as_enum(as_partial_reflect(high_value));
  EXPECT_EQ(high->variant_type(), kr::VariantShape::Unit);
  EXPECT_EQ(high->field_len(), 0U);
  // `slice_count` is a field of `Custom` only; looking it up on a unit variant finds nothing.
  EXPECT_FALSE(high->field("slice_count").has_value());

  kr::TypeRegistry registry;
  registry.register_type<ScreenSpaceAmbientOcclusion>();
  const kr::TypeRegistration* component = registry.get_with_type_path("kelvra_pbr::ssao::ScreenSpaceAmbientOcclusion");
  ASSERT_NE(component, nullptr);
  EXPECT_TRUE(component->contains<kr::ReflectFromPtr>());
  EXPECT_TRUE(component->contains<kr::ReflectFromReflect>());
  EXPECT_TRUE(component->contains<kelvra_ecs::reflect::ReflectComponent>());
  EXPECT_TRUE(component->contains<kr::ReflectDefault>());
  EXPECT_EQ(component->len(), 4U);
  // The test never registers the quality type itself, yet expects to find it once the component is
  // registered.
  const kr::TypeRegistration* quality =
      registry.get_with_type_path("kelvra_pbr::ssao::ScreenSpaceAmbientOcclusionQualityLevel");
  ASSERT_NE(quality, nullptr);
  EXPECT_TRUE(quality->contains<kr::ReflectFromPtr>());
  EXPECT_TRUE(quality->contains<kr::ReflectFromReflect>());
  EXPECT_TRUE(quality->contains<kr::ReflectDefault>());
  // One fewer than the component has: the quality carries no `ReflectComponent` record, as it is
  // not inserted into entities by itself.
  EXPECT_EQ(quality->len(), 3U);
  EXPECT_NE(registry.get_with_type_path("u32"), nullptr);
  EXPECT_NE(registry.get_with_type_path("f32"), nullptr);
  // The default made through the registry must be the `High` preset, which the fallback cases in
  // the next test also depend on.
  const kr::ReflectBox made = quality->data<kr::ReflectDefault>()->create_default();
  EXPECT_EQ(made.as_partial().reflect_partial_eq(as_partial_reflect(SsaoQuality::high())), std::optional(true));

  // This registry starts empty and is given no type by name, so both types must arrive through
  // `register_derived_types`.
  kr::TypeRegistry derived = kr::TypeRegistry::empty();
  derived.register_derived_types();
  EXPECT_TRUE(derived.contains<ScreenSpaceAmbientOcclusion>());
  EXPECT_TRUE(derived.contains<SsaoQuality>());

  // As from a scene file: the component inserted from reflected data, built over the default.
  kelvra_ecs::World world;
  const kelvra_ecs::Entity camera = world.spawn_empty().id();
  DynamicStruct scene;
  // The enum is boxed so that the field holds it as a dynamic enum. Thickness is left out, to be
  // filled from the default.
  scene.insert_boxed("quality_level", kr::partial_reflect_box(ssao_unit_quality("Ultra")));
  kelvra_ecs::EntityWorldMut target = world.entity_mut(camera);
  component->data<kelvra_ecs::reflect::ReflectComponent>()->insert(target, scene.as_partial(), registry);
  const ScreenSpaceAmbientOcclusion* inserted = world.entity(camera).get<ScreenSpaceAmbientOcclusion>();
  ASSERT_NE(inserted, nullptr);
  // `Ultra` comes from the scene data and 0.25 from the component's default.
  EXPECT_EQ(*inserted, (ScreenSpaceAmbientOcclusion{SsaoQuality::ultra(), 0.25F}));
}

// Built over the default: a missing, mistyped or unknown-variant field keeps its default and never
// fails the whole; only a source that is no struct gives nothing.
TEST(SsaoReflect, ComponentFromReflectKeepsDefaultsOfFieldsThatDoNotConvert) {
  struct Case {
    std::string_view what;
    // The source is built when the loop calls the function. Some of these lambdas capture
    // `with_quality` by reference, so it must live as long as the loop runs.
    std::function<DynamicStruct()> source;
    ScreenSpaceAmbientOcclusion expected;
  };
  // An empty `thickness` leaves the field out altogether, which differs from inserting one of the
  // wrong type.
  const auto with_quality = [](DynamicEnum quality, std::optional<float> thickness) {
    DynamicStruct out;
    out.insert_boxed("quality_level", kr::partial_reflect_box(std::move(quality)));
    if (thickness) out.insert("constant_object_thickness", *thickness);
    return out;
  };
  const std::vector<Case> cases{
      {"thickness only",
       [] {
         // With no quality given, the result keeps `High` while the thickness is still taken: each
         // field is decided on its own.
         DynamicStruct out;
         out.insert("constant_object_thickness", 1.0F);
         return out;
       },
       {SsaoQuality::high(), 1.0F}},
      {"unknown variant", [&] { return with_quality(ssao_unit_quality("Extreme"), 0.5F); },
       {SsaoQuality::high(), 0.5F}},
      {"custom lacking a count",
       [&] { return with_quality(ssao_record_quality("Custom", ssao_slices_only(4)), 2.0F); },
       {SsaoQuality::high(), 2.0F}},
      {"custom", [&] { return with_quality(ssao_record_quality("Custom", ssao_counts(4, 2)), std::nullopt); },
       {SsaoQuality::custom(4, 2), 0.25F}},
      {"mistyped fields",
       [] {
         // Text is not parsed into a variant, a `double` is not narrowed to `float`, and a field
         // name the component lacks is skipped. What remains is the plain default, `High` with
         // 0.25.
         DynamicStruct out;
         out.insert("quality_level", std::string("High"));
         out.insert("constant_object_thickness", 1.0);  // f64
         out.insert("unknown", 3.0F);
         return out;
       },
       {}},
      {"thickness as text",
       [] {
         DynamicStruct out;
         out.insert("constant_object_thickness", std::string("thick"));
         return out;
       },
       {}},
      {"quality as a struct",
       [] {
         // The counts would be valid inside a `Custom`, but a bare struct names no variant, so the
         // quality keeps its default.
         DynamicStruct out;
         out.insert("quality_level", ssao_counts(9, 3));
         return out;
       },
       {}},
  };
  for (const Case& c : cases) {
    const DynamicStruct source = c.source();
    // The result is an optional compared with a plain value, so an empty one fails as well; every
    // case here must convert.
    EXPECT_EQ(FromReflect<ScreenSpaceAmbientOcclusion>::from_reflect(source.as_partial()), c.expected) << c.what;
  }

  // A list, a bare quality variant and a number are not structs, so there are no named fields to
  // build from and the result is empty.
  kr::DynamicList list;
  list.push(1.0F);
  EXPECT_EQ(FromReflect<ScreenSpaceAmbientOcclusion>::from_reflect(as_partial_reflect(list)), std::nullopt);
  EXPECT_EQ(FromReflect<ScreenSpaceAmbientOcclusion>::from_reflect(ssao_unit_quality("High").as_partial()),
            std::nullopt);
  EXPECT_EQ(FromReflect<ScreenSpaceAmbientOcclusion>::from_reflect(as_partial_reflect(0.5F)), std::nullopt);
}

TEST(SsaoReflect, QualityFromReflectNeedsAKnownNameAndBothCustomCountsAsU32) {
  // The parameter is generic so that each call stores a slice count of a different type. The
  // second count is always a valid `u32`, which leaves the first as the only cause of failure.
  const auto custom_with = [](auto slices) {
    DynamicStruct fields;
    fields.insert("slice_count", slices);
    fields.insert("samples_per_slice_side", std::uint32_t{3});
    return ssao_record_quality("Custom", std::move(fields));
  };
  DynamicStruct extra = ssao_counts(9, 3);
  extra.insert("radius", 1.0F);
  struct Case {
    std::string_view what;
    DynamicEnum source;
    // An empty optional means the whole conversion is refused; there is no fallback at this level.
    std::optional<SsaoQuality> expected;
  };
  std::vector<Case> cases;
  cases.push_back({"unit", ssao_unit_quality("Low"), SsaoQuality::low()});
  // A preset is chosen by its name alone, so the fields that come with it are not read.
  cases.push_back({"unit with fields", ssao_record_quality("Medium", ssao_counts(1, 1)), SsaoQuality::medium()});
  cases.push_back({"custom", ssao_record_quality("Custom", ssao_counts(9, 3)), SsaoQuality::custom(9, 3)});
  cases.push_back({"extra field ignored", ssao_record_quality("Custom", std::move(extra)), SsaoQuality::custom(9, 3)});
  // Counts are not checked against a range: zero passes through unchanged.
  cases.push_back({"zero counts kept", ssao_record_quality("Custom", ssao_counts(0, 0)), SsaoQuality::custom(0, 0)});
  cases.push_back({"lacks samples", ssao_record_quality("Custom", ssao_slices_only(9)), std::nullopt});
  cases.push_back({"no fields", ssao_unit_quality("Custom"), std::nullopt});
  // The literal is an `int`, so the type alone rules it out, whatever its sign.
  cases.push_back({"negative", custom_with(-1), std::nullopt});
  cases.push_back({"float", custom_with(3.0F), std::nullopt});
  // The value 3 would fit into a `u32`, but the conversion asks for the exact type and does not
  // convert between integers.
  cases.push_back({"u64", custom_with(kr::u64{3}), std::nullopt});
  cases.push_back({"text", custom_with(std::string("3")), std::nullopt});
  cases.push_back({"unknown name", ssao_unit_quality("Extreme"), std::nullopt});
  cases.push_back({"lower case", ssao_unit_quality("high"), std::nullopt});
  for (const Case& c : cases) {
    EXPECT_EQ(FromReflect<SsaoQuality>::from_reflect(c.source.as_partial()), c.expected) << c.what;
  }
  // The right fields without a variant name are not enough, and the number 2 is not read as a
  // variant index.
  EXPECT_EQ(FromReflect<SsaoQuality>::from_reflect(ssao_counts(9, 3).as_partial()), std::nullopt);
  EXPECT_EQ(FromReflect<SsaoQuality>::from_reflect(as_partial_reflect(std::uint32_t{2})), std::nullopt);
  // A dynamic copy of every value converts back to it.
  for (const SsaoQuality& q : {SsaoQuality::low(), SsaoQuality::ultra(), SsaoQuality::custom(5, 7)}) {
    // `to_dynamic` gives a value without the C++ type, so this checks that name and counts
    // together are enough to rebuild the original.
    EXPECT_EQ(FromReflect<SsaoQuality>::from_reflect(as_partial_reflect(q).to_dynamic().as_ref()), q);
  }
}

TEST(SsaoReflect, QualityApplyUpdatesCustomInPlaceAndRebuildsOtherVariantsWhole) {
  SsaoQuality quality = SsaoQuality::custom(4, 2);
  // Source and target are both `Custom`, so only the field given changes: 4 and 2 become 6 and 2.
  ASSERT_TRUE(as_partial_reflect_mut(quality).try_apply(ssao_record_quality("Custom", ssao_slices_only(6)).as_partial()));
  EXPECT_EQ(quality, SsaoQuality::custom(6, 2));
  // In place, fields before a failing one stay applied.
  DynamicStruct half_bad;
  half_bad.insert("slice_count", std::uint32_t{8});
  half_bad.insert("samples_per_slice_side", std::string("many"));
  // The slice count is written before the text is reached, so this failed call still turns 6 and 2
  // into 8 and 2. A caller that needs all or nothing has to keep its own copy.
  EXPECT_FALSE(as_partial_reflect_mut(quality).try_apply(ssao_record_quality("Custom", std::move(half_bad)).as_partial()));
  EXPECT_EQ(quality, SsaoQuality::custom(8, 2));

  // From a preset there are no counts to update, so `Custom` must be built complete before it
  // replaces the value. That is why the failures that follow leave `High` untouched.
  quality = SsaoQuality::high();
  const auto missing = error_as<ApplyError::MissingEnumField>(
      as_partial_reflect_mut(quality).try_apply(ssao_record_quality("Custom", ssao_slices_only(9)).as_partial()));
  EXPECT_EQ(missing.variant_name, "Custom");
  EXPECT_EQ(missing.field_name, "samples_per_slice_side");
  EXPECT_EQ(quality, SsaoQuality::high());

  DynamicStruct negative;
  // Stored as `i32`. The error names both types and does not concern itself with the negative
  // value.
  negative.insert("slice_count", -3);
  negative.insert("samples_per_slice_side", std::uint32_t{3});
  const auto mistyped = error_as<ApplyError::MismatchedTypes>(
      as_partial_reflect_mut(quality).try_apply(ssao_record_quality("Custom", std::move(negative)).as_partial()));
  EXPECT_EQ(mistyped.from_type, "i32");
  EXPECT_EQ(mistyped.to_type, "u32");
  EXPECT_EQ(quality, SsaoQuality::high());

  // The error carries the enum's full path and the name as it was given.
  const auto unknown =
      error_as<ApplyError::UnknownVariant>(as_partial_reflect_mut(quality).try_apply(ssao_unit_quality("Extreme").as_partial()));
  EXPECT_EQ(unknown.enum_name, "kelvra_pbr::ssao::ScreenSpaceAmbientOcclusionQualityLevel");
  EXPECT_EQ(unknown.variant_name, "Extreme");
  // A plain number is of the opaque kind, so it is turned away before any variant name is looked
  // at.
  EXPECT_EQ(error_as<ApplyError::MismatchedKinds>(as_partial_reflect_mut(quality).try_apply(as_partial_reflect(2.0F)))
                .from_kind,
            kr::ReflectKind::Opaque);
  EXPECT_EQ(quality, SsaoQuality::high());

  // With both counts present the change of variant succeeds, where the record holding only
  // `slice_count` failed.
  ASSERT_TRUE(as_partial_reflect_mut(quality).try_apply(ssao_record_quality("Custom", ssao_counts(9, 3)).as_partial()));
  EXPECT_EQ(quality, SsaoQuality::custom(9, 3));
  // The source may also be a real `SsaoQuality`; moving to a preset needs no fields.
  ASSERT_TRUE(as_partial_reflect_mut(quality).try_apply(as_partial_reflect(SsaoQuality::low())));
  EXPECT_EQ(quality, SsaoQuality::low());

  // Through the component: the failing quality is reported and leaves the settings as they were.
  ScreenSpaceAmbientOcclusion settings;
  // The settings start at `High`, so this `Custom` without fields has to be built anew. The first
  // field looked for is `slice_count`, and that is the one the error names.
  DynamicStruct patch;
  patch.insert_boxed("quality_level", kr::partial_reflect_box(ssao_unit_quality("Custom")));
  EXPECT_EQ(error_as<ApplyError::MissingEnumField>(as_partial_reflect_mut(settings).try_apply(patch.as_partial()))
                .field_name,
            "slice_count");
  EXPECT_EQ(settings, ScreenSpaceAmbientOcclusion{});
  // Even an empty list is refused: the kind is checked whether or not there is anything to apply.
  kr::DynamicList list;
  EXPECT_EQ(error_as<ApplyError::MismatchedKinds>(as_partial_reflect_mut(settings).try_apply(as_partial_reflect(list)))
                .to_kind,
            kr::ReflectKind::Struct);
}

TEST(SsaoReflect, QualityHashesAndBothCompareThroughReflection) {
  const auto hash = [](const SsaoQuality& q) { return as_partial_reflect(q).reflect_hash(); };
  // Wraps both sides, so the result is an optional: empty would mean that no comparison was
  // possible, which differs from `false`.
  const auto equal = [](const auto& a, const auto& b) {
    return as_partial_reflect(a).reflect_partial_eq(as_partial_reflect(b));
  };
  ASSERT_TRUE(hash(SsaoQuality::high()).has_value());
  EXPECT_EQ(hash(SsaoQuality::custom(3, 3)), hash(SsaoQuality::custom(3, 3)));
  // The counts take part in the hash of a `Custom`, just as they do in equality.
  EXPECT_NE(hash(SsaoQuality::custom(3, 3)), hash(SsaoQuality::custom(3, 4)));
  EXPECT_NE(hash(SsaoQuality::custom(3, 3)), hash(SsaoQuality::high()));
  EXPECT_NE(hash(SsaoQuality::low()), hash(SsaoQuality::medium()));
  // Counts a preset keeps in its unused fields are not seen.
  SsaoQuality high_with_counts = SsaoQuality::high();
  // The field can be written on any variant. Hash and equality must agree on ignoring it here, or
  // two equal values could hash differently.
  high_with_counts.slice_count = 7;
  EXPECT_EQ(hash(high_with_counts), hash(SsaoQuality::high()));
  EXPECT_EQ(equal(high_with_counts, SsaoQuality::high()), std::optional(true));
  EXPECT_EQ(equal(SsaoQuality::custom(9, 3), SsaoQuality::ultra()), std::optional(false));
  EXPECT_EQ(equal(SsaoQuality::custom(9, 3), SsaoQuality::custom(9, 4)), std::optional(false));
  // A dynamic enum with the same name and counts equals the C++ value, so the comparison goes by
  // content and not by concrete type.
  EXPECT_EQ(as_partial_reflect(SsaoQuality::custom(9, 3))
                .reflect_partial_eq(ssao_record_quality("Custom", ssao_counts(9, 3)).as_partial()),
            std::optional(true));
  // The debug text gives the variant name without the type path, followed by the fields in
  // declared order; a preset prints its name alone.
  EXPECT_EQ(kr::checks::debug_of(as_partial_reflect(SsaoQuality::custom(9, 3))),
            "Custom { slice_count: 9, samples_per_slice_side: 3 }");
  EXPECT_EQ(kr::checks::debug_of(as_partial_reflect(SsaoQuality::ultra())), "Ultra");

  const ScreenSpaceAmbientOcclusion settings{SsaoQuality::custom(2, 2), 0.5F};
  // The component has no reflected hash, unlike the quality inside it, so callers must handle the
  // empty result.
  EXPECT_FALSE(as_partial_reflect(settings).reflect_hash().has_value());
  EXPECT_EQ(equal(settings, settings), std::optional(true));
  // The qualities match here, so the difference between 0.5 and 0.75 must decide the result.
  EXPECT_EQ(equal(settings, (ScreenSpaceAmbientOcclusion{SsaoQuality::custom(2, 2), 0.75F})), std::optional(false));
  EXPECT_EQ(equal(settings, ScreenSpaceAmbientOcclusion{}), std::optional(false));
  // Cloning can fail and therefore returns a result that is checked before use. The clone is
  // compared through reflection, without casting it back.
  const auto clone = as_partial_reflect(settings).reflect_clone();
  ASSERT_TRUE(clone.has_value());
  EXPECT_EQ(clone->as_partial().reflect_partial_eq(as_partial_reflect(settings)), std::optional(true));
}

}  // namespace
}  // namespace kelvra_pbr::ssao
