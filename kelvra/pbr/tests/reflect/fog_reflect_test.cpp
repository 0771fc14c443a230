/*
 * Checks how the fog component and its falloff enum behave when they are handled through
 * reflection instead of their C++ types. The tests build dynamic structs and enums by hand,
 * convert or apply them to the concrete types, and compare the outcome with ordinary values. Two
 * policies are set against each other: building a DistanceFog forgives bad fields by keeping
 * defaults, while building or switching a FogFalloff fails unless the variant's fields are
 * complete. The last test goes through a type registry and inserts the component into a world, as
 * data-driven loading would.
 */
#include "kelvra_pbr/reflect/fog.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>
#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kelvra_pbr::fog {
namespace {

namespace kr = kelvra_reflect;
using kr::ApplyError;
using kr::as_partial_reflect;
using kr::as_partial_reflect_mut;
using kr::DynamicEnum;
using kr::DynamicStruct;
using kr::FromReflect;
using kr::checks::error_as;

// A dynamic record variant of `FogFalloff` holding `fields`.
DynamicEnum fog_variant(std::string_view name, DynamicStruct fields) {
  return DynamicEnum(name, kr::DynamicVariant(std::move(fields)));
}

// Takes floats only; variants with vector fields, such as Atmospheric, are assembled by hand in
// the tests that need them.
DynamicStruct fog_fields(std::initializer_list<std::pair<std::string_view, float>> fields) {
  DynamicStruct out;
  for (const auto& [name, value] : fields) out.insert(name, value);
  return out;
}

const vecmath::Vec3 FOG_EXTINCTION{0.1F, 0.2F, 0.3F};

// Pins the defaults that the later tests fall back on, along with the names, paths and field order
// that reflected data relies on.
TEST(FogReflect, DefaultAndTypeShape) {
  const DistanceFog fog;
  EXPECT_EQ(fog.color, kelvra_color::Color(kelvra_color::LinearRgba{1.0F, 1.0F, 1.0F, 1.0F}));
  EXPECT_EQ(fog.directional_light_color,
            kelvra_color::Color(kelvra_color::LinearRgba{0.0F, 0.0F, 0.0F, 0.0F}));
  EXPECT_EQ(fog.directional_light_exponent, 8.0F);
  EXPECT_EQ(fog.falloff, FogFalloff(FogFalloff::Linear{0.0F, 100.0F}));

  const kr::StructInfo* info = kr::Typed<DistanceFog>::type_info().as_struct();
  // A fatal check, because the pointer is dereferenced right after; the same pattern guards the
  // other lookups.
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(kr::Typed<DistanceFog>::type_info().type_path(), "kelvra_pbr::fog::DistanceFog");
  ASSERT_EQ(info->field_len(), 4U);
  const std::string_view names[] = {"color", "directional_light_color", "directional_light_exponent",
                                    "falloff"};
  const std::string_view paths[] = {"kelvra_color::color::Color", "kelvra_color::color::Color", "f32",
                                    "kelvra_pbr::fog::FogFalloff"};
  // Compares by position, so reordering the fields fails here even if the names stay the same.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(info->field_at(i)->name(), names[i]);
    EXPECT_EQ(info->field_at(i)->type_path(), paths[i]);
  }
  const kr::EnumInfo* falloff = kr::Typed<FogFalloff>::type_info().as_enum();
  ASSERT_NE(falloff, nullptr);
  ASSERT_EQ(falloff->variant_len(), 4U);
  // Variant indices count from zero, so the last of the four variants has index 3.
  EXPECT_EQ(falloff->index_of("Atmospheric"), std::optional<std::size_t>(3));

  // The enum view exposes the fields of the active variant alone: Linear answers for "end" at
  // index 1, but "density" belongs to other variants and gives nothing.
  const std::optional<kr::EnumRef> linear = kr::as_enum(as_partial_reflect(fog.falloff));
  ASSERT_TRUE(linear.has_value());
  EXPECT_EQ(linear->variant_path(), "kelvra_pbr::fog::FogFalloff::Linear");
  EXPECT_EQ(linear->field_len(), 2U);
  EXPECT_EQ(linear->index_of("end"), std::optional<std::size_t>(1));
  EXPECT_EQ(linear->index_of("density"), std::nullopt);
  EXPECT_EQ(kr::checks::debug_of(as_partial_reflect(DistanceFog{}.falloff)),
            "Linear { start: 0.0, end: 100.0 }");
  const std::string debug = kr::checks::debug_of(as_partial_reflect(fog));
  // A result of 0 from rfind means the text starts with this prefix. Together with the find below
  // it pins both ends of the output and leaves the text of the colors open.
  EXPECT_EQ(debug.rfind("DistanceFog { color: ", 0), 0U) << debug;
  EXPECT_NE(debug.find("directional_light_exponent: 8.0, falloff: Linear { start: 0.0, end: 100.0 } }"),
            std::string::npos)
      << debug;
}

// Built over the default: missing, mistyped or unknown-variant fields keep theirs.
TEST(FogReflect, DistanceFogFromReflectKeepsDefaultsOfMissingOrMistypedFields) {
  DynamicStruct falloff_only;
  falloff_only.insert_boxed("falloff", kr::partial_reflect_box(FogFalloff(FogFalloff::Exponential{0.05F})));
  DistanceFog exponential;
  exponential.falloff = FogFalloff::Exponential{0.05F};
  EXPECT_EQ(FromReflect<DistanceFog>::from_reflect(falloff_only.as_partial()), exponential);

  // A string cannot become the f32 exponent, and "density" is a field of the falloff, not of the
  // struct. Both are passed over without an error, so the result equals the default.
  DynamicStruct text_exponent;
  text_exponent.insert("directional_light_exponent", std::string("sharp"));
  text_exponent.insert("density", 3.0F);
  EXPECT_EQ(FromReflect<DistanceFog>::from_reflect(text_exponent.as_partial()), DistanceFog{});

  // A falloff that is incomplete, of another kind, or of a variant the enum does not have.
  DynamicStruct broken;
  // Linear lacks its "end" here, so the whole falloff is dropped: the result keeps Linear from 0
  // to 100 and does not take over the start of 1.
  broken.insert_boxed("falloff",
                      kr::partial_reflect_box(fog_variant("Linear", fog_fields({{"start", 1.0F}}))));
  EXPECT_EQ(FromReflect<DistanceFog>::from_reflect(broken.as_partial()), DistanceFog{});
  DynamicStruct number;
  number.insert("falloff", 2.0F);
  EXPECT_EQ(FromReflect<DistanceFog>::from_reflect(number.as_partial()), DistanceFog{});
  DynamicStruct hostile;
  hostile.insert_boxed("falloff",
                       kr::partial_reflect_box(fog_variant("Cubic", fog_fields({{"density", 1.0F}}))));
  EXPECT_EQ(FromReflect<DistanceFog>::from_reflect(hostile.as_partial()), DistanceFog{});

  // Leniency ends at the top level: a source that is not a struct, be it an enum or a list, yields
  // no value at all.
  EXPECT_EQ(FromReflect<DistanceFog>::from_reflect(fog_variant("Linear", DynamicStruct{}).as_partial()),
            std::nullopt);
  EXPECT_EQ(FromReflect<DistanceFog>::from_reflect(as_partial_reflect(kr::DynamicList{})), std::nullopt);
}

// Unlike DistanceFog, the enum has no fallback for a missing field, and the conversion as a whole
// returns nothing.
TEST(FogReflect, FogFalloffFromReflectNeedsEveryFieldOfTheVariant) {
  EXPECT_EQ(FromReflect<FogFalloff>::from_reflect(
                fog_variant("Linear", fog_fields({{"start", 1.0F}})).as_partial()),
            std::nullopt);
  // A surplus field does no harm: "density" is ignored and the two fields of Linear are read.
  EXPECT_EQ(FromReflect<FogFalloff>::from_reflect(
                fog_variant("Linear", fog_fields({{"start", 1.0F}, {"end", 2.0F}, {"density", 3.0F}}))
                    .as_partial()),
            FogFalloff(FogFalloff::Linear{1.0F, 2.0F}));
  DynamicStruct atmospheric;
  atmospheric.insert("extinction", FOG_EXTINCTION);
  // Present but of the wrong type: a single float does not convert to the vector that inscattering
  // needs, so the valid extinction is not enough.
  atmospheric.insert("inscattering", 0.5F);
  EXPECT_EQ(
      FromReflect<FogFalloff>::from_reflect(fog_variant("Atmospheric", std::move(atmospheric)).as_partial()),
      std::nullopt);
  // The right field name does not help when the source is a struct, because a struct carries no
  // variant name to select.
  EXPECT_EQ(FromReflect<FogFalloff>::from_reflect(fog_fields({{"density", 1.0F}}).as_partial()),
            std::nullopt);
  // Typed readers check variant names first; a name that gets here is a broken invariant.
  EXPECT_FALSE(
      FromReflect<FogFalloff>::from_reflect(fog_variant("Cubic", DynamicStruct{}).as_partial()).has_value());
}

// Applying has two paths. The same variant is patched field by field and may be partial; a
// different variant has to be built completely before it replaces the current one.
TEST(FogReflect, FogFalloffApplySwitchesOnlyWhenEveryFieldConverts) {
  FogFalloff falloff = FogFalloff::Linear{0.0F, 100.0F};
  // Same variant, so this is a patch: start is not named and stays 0, end goes from 100 to 50, and
  // the unknown "density" is skipped.
  ASSERT_TRUE(as_partial_reflect_mut(falloff).try_apply(
      fog_variant("Linear", fog_fields({{"end", 50.0F}, {"density", 9.0F}})).as_partial()));
  EXPECT_EQ(falloff, FogFalloff(FogFalloff::Linear{0.0F, 50.0F}));

  DynamicStruct no_inscattering;
  no_inscattering.insert("extinction", FOG_EXTINCTION);
  // Switching from Linear to Atmospheric without inscattering reports the variant and the field
  // that is absent, and the old value survives untouched.
  const auto missing = error_as<ApplyError::MissingEnumField>(as_partial_reflect_mut(falloff).try_apply(
      fog_variant("Atmospheric", std::move(no_inscattering)).as_partial()));
  EXPECT_EQ(missing.variant_name, "Atmospheric");
  EXPECT_EQ(missing.field_name, "inscattering");
  EXPECT_EQ(falloff, FogFalloff(FogFalloff::Linear{0.0F, 50.0F}));

  DynamicStruct scalar_extinction;
  // The fields are now both present but extinction is a float, so the error names the source type
  // and the type it should have converted to.
  scalar_extinction.insert("extinction", 0.5F);
  scalar_extinction.insert("inscattering", FOG_EXTINCTION);
  const auto mismatch = error_as<ApplyError::MismatchedTypes>(as_partial_reflect_mut(falloff).try_apply(
      fog_variant("Atmospheric", std::move(scalar_extinction)).as_partial()));
  EXPECT_EQ(mismatch.from_type, "f32");
  EXPECT_EQ(mismatch.to_type, "vecmath::Vec3");

  const auto unknown = error_as<ApplyError::UnknownVariant>(
      as_partial_reflect_mut(falloff).try_apply(fog_variant("Cubic", DynamicStruct{}).as_partial()));
  EXPECT_EQ(unknown.enum_name, "kelvra_pbr::fog::FogFalloff");
  EXPECT_EQ(unknown.variant_name, "Cubic");
  EXPECT_EQ(falloff, FogFalloff(FogFalloff::Linear{0.0F, 50.0F}));

  // Exponential needs nothing beyond density, so this switch is complete and the Linear value is
  // replaced.
  ASSERT_TRUE(as_partial_reflect_mut(falloff).try_apply(
      fog_variant("Exponential", fog_fields({{"density", 0.5F}})).as_partial()));
  EXPECT_EQ(falloff, FogFalloff(FogFalloff::Exponential{0.5F}));
  // to_kind names the kind of the target, here an enum, and not that of the float that was
  // offered.
  EXPECT_EQ(error_as<ApplyError::MismatchedKinds>(
                as_partial_reflect_mut(falloff).try_apply(as_partial_reflect(1.0F)))
                .to_kind,
            kr::ReflectKind::Enum);
}

// In contrast to the enum, applying to the struct is not all or nothing: fields handled before an
// error keep their new values.
TEST(FogReflect, DistanceFogApplyEqualityAndHash) {
  DistanceFog fog;
  DynamicStruct patch;
  patch.insert("directional_light_exponent", 2.0F);
  // A name the struct does not have raises no error; the error below comes from the falloff.
  patch.insert("unknown", 1.0F);
  // The current falloff is Linear, so this empty Exponential counts as a switch and fails for want
  // of density.
  patch.insert_boxed("falloff", kr::partial_reflect_box(fog_variant("Exponential", DynamicStruct{})));
  // The exponent is applied before the falloff fails, and stays.
  EXPECT_EQ(error_as<ApplyError::MissingEnumField>(as_partial_reflect_mut(fog).try_apply(patch.as_partial()))
                .field_name,
            "density");
  EXPECT_EQ(fog.directional_light_exponent, 2.0F);
  EXPECT_EQ(fog.falloff, DistanceFog{}.falloff);
  EXPECT_EQ(
      error_as<ApplyError::MismatchedKinds>(as_partial_reflect_mut(fog).try_apply(as_partial_reflect(1.0F)))
          .to_kind,
      kr::ReflectKind::Struct);

  const DistanceFog plain;
  EXPECT_EQ(as_partial_reflect(plain).reflect_partial_eq(as_partial_reflect(DistanceFog{})),
            std::optional(true));
  // The same four fields as concrete values compare equal; a fifth makes the struct unequal.
  DynamicStruct five;
  five.insert("color", plain.color);
  five.insert("directional_light_color", plain.directional_light_color);
  five.insert("directional_light_exponent", plain.directional_light_exponent);
  five.insert_boxed("falloff", kr::partial_reflect_box(plain.falloff));
  EXPECT_EQ(as_partial_reflect(plain).reflect_partial_eq(five.as_partial()), std::optional(true));
  five.insert("extra", 1.0F);
  EXPECT_EQ(as_partial_reflect(plain).reflect_partial_eq(five.as_partial()), std::optional(false));
  // These types offer no reflected hash, so generic code must be ready for an empty result and
  // cannot use them as hashed keys.
  EXPECT_FALSE(as_partial_reflect(plain).reflect_hash().has_value());
  for (const FogFalloff& falloff :
       {FogFalloff(FogFalloff::Linear{}), FogFalloff(FogFalloff::Exponential{}),
        FogFalloff(FogFalloff::ExponentialSquared{}), FogFalloff(FogFalloff::Atmospheric{})}) {
    EXPECT_FALSE(as_partial_reflect(falloff).reflect_hash().has_value());
  }
}

// Covers explicit registration, start-up registration, and the use of the registered data to
// insert a component.
TEST(FogReflect, RegistrationsAndComponentInsertion) {
  kr::TypeRegistry registry;
  registry.register_type<DistanceFog>();
  const kr::TypeRegistration* fog = registry.get_with_type_path("kelvra_pbr::fog::DistanceFog");
  ASSERT_NE(fog, nullptr);
  EXPECT_TRUE(fog->contains<kr::ReflectFromPtr>());
  EXPECT_TRUE(fog->contains<kr::ReflectFromReflect>());
  EXPECT_TRUE(fog->contains<kelvra_ecs::reflect::ReflectComponent>());
  EXPECT_TRUE(fog->contains<kr::ReflectDefault>());
  // The count equals the number of entries checked above, so registering further type data for the
  // fog means updating it.
  EXPECT_EQ(fog->len(), 4U);
  const kr::TypeRegistration* falloff = registry.get_with_type_path("kelvra_pbr::fog::FogFalloff");
  ASSERT_NE(falloff, nullptr);
  EXPECT_TRUE(falloff->contains<kr::ReflectFromReflect>());
  EXPECT_EQ(falloff->len(), 2U);
  // These were not registered by hand. Registering DistanceFog pulls in its field types, and Vec3
  // is reached one level deeper, through the fields of the Atmospheric variant.
  for (const char* path : {"kelvra_color::color::Color", "f32", "vecmath::Vec3"}) {
    EXPECT_NE(registry.get_with_type_path(path), nullptr) << path;
  }
  // Starting from an empty registry shows that register_derived_types is what adds both types.
  kr::TypeRegistry derived = kr::TypeRegistry::empty();
  derived.register_derived_types();
  EXPECT_TRUE(derived.contains<DistanceFog>());
  EXPECT_TRUE(derived.contains<FogFalloff>());

  // As from a scene file: the component inserted from reflected data, built over the default.
  kelvra_ecs::World world;
  const kelvra_ecs::Entity camera = world.spawn_empty().id();
  DynamicStruct scene;
  scene.insert("directional_light_exponent", 3.0F);
  // The insertion goes through type-erased data found under the type path, so the caller does not
  // name DistanceFog to insert it.
  const auto* component = fog->data<kelvra_ecs::reflect::ReflectComponent>();
  kelvra_ecs::EntityWorldMut target = world.entity_mut(camera);
  component->insert(target, scene.as_partial(), registry);
  // Read back through the typed API: the exponent comes from the scene data and the unnamed
  // falloff is the default.
  const DistanceFog* inserted = world.entity(camera).get<DistanceFog>();
  ASSERT_NE(inserted, nullptr);
  EXPECT_EQ(inserted->directional_light_exponent, 3.0F);
  EXPECT_EQ(inserted->falloff, DistanceFog{}.falloff);
}

}  // namespace
}  // namespace kelvra_pbr::fog
