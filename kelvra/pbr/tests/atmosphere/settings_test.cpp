// The atmosphere's camera components: their defaults, the uniform records the shaders read, the
// components they bring along, and their reflection.

#include "kelvra_pbr/atmosphere.hpp"
#include "kelvra_pbr/atmosphere/atmosphere_reflect.hpp"
#include "kelvra_pbr/atmosphere/transforms.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <platform/buffer_layout/shader_type.hpp>
#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvra_pbr::atmosphere::settings_test {
namespace {

namespace bl = platform::buffer_layout;
namespace kr = kelvra_reflect;
using kr::ApplyError;
using kr::as_partial_reflect;
using kr::as_partial_reflect_mut;
using kr::DynamicEnum;
using kr::DynamicStruct;
using kr::FromReflect;
using kr::checks::error_as;

// T must be trivially copyable, as it is filled byte by byte; the tests use it with float and
// std::uint32_t.
template <class T>
T read(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  T out{};
  // The range is checked before the copy. ADD_FAILURE is used because an ASSERT cannot return from
  // a function with a result; the caller gets a zero value and the test counts as failed.
  if (bytes.size() < offset + sizeof(T)) {
    ADD_FAILURE() << "the bytes end before " << offset + sizeof(T);
    return out;
  }
  // The vector holds plain bytes, so the value is copied out; reading through a cast pointer would
  // break the aliasing rules.
  std::memcpy(&out, bytes.data() + offset, sizeof(T));
  return out;
}

// The record as the uniform writer lays it out, over bytes that start as 0xAB.
template <class T>
std::vector<std::uint8_t> uniform_bytes(const T& value) {
  // The buffer is exactly one record long, which is what the writer needs behind the raw pointer
  // it is given. The 0xAB fill keeps bytes the writer does not touch from looking like a written
  // zero.
  std::vector<std::uint8_t> bytes(bl::min_size<bl::AddressSpace::Uniform, T>(), 0xAB);
  bl::write<bl::AddressSpace::Uniform>(value, bytes.data());
  return bytes;
}

// A default DynamicVariant carries no data, so this is a variant by name alone. The name is not
// checked here, which lets the tests build unknown modes such as "Sky".
DynamicEnum unit_mode(std::string_view name) { return DynamicEnum(name, kr::DynamicVariant()); }

// Every field of `settings`, each a clone of its value, in a dynamic struct, less the field
// `skipped`.
DynamicStruct dynamic_settings(const AtmosphereSettings& settings, std::string_view skipped = "") {
  // With `skipped` naming a field, 12 of the 13 fields are copied; EqualityHashAndDebugText uses
  // that to compare against a struct that is one field short.
  DynamicStruct out;
  const std::optional<kr::StructRef> fields = kr::as_struct(as_partial_reflect(settings));
  for (std::size_t i = 0; i < fields->field_len(); ++i) {
    const std::string_view name = *fields->name_at(i);
    if (name == skipped) continue;
    // A field that does not clone is reported and left out, so the test fails but the other fields
    // are still collected.
    auto clone = fields->field_at(i)->reflect_clone();
    if (!clone) {
      ADD_FAILURE() << name << " does not clone";
      continue;
    }
    out.insert_boxed(name, std::move(*clone).into_partial_reflect());
  }
  return out;
}

TEST(AtmosphereSettings, DefaultsDescribeAnEarthLikePlanetAndTheTables) {
  const Atmosphere atmosphere;
  // The radii leave a shell of 6'460'000 - 6'360'000 = 100'000 between the ground and the top of
  // the atmosphere.
  EXPECT_EQ(atmosphere.bottom_radius, 6'360'000.0F);
  EXPECT_EQ(atmosphere.top_radius, 6'460'000.0F);
  EXPECT_EQ(atmosphere.ground_albedo, (vecmath::Vec3{0.3F, 0.3F, 0.3F}));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(atmosphere.rayleigh_density_exp_scale), 0x3903126FU);
  EXPECT_EQ(atmosphere.rayleigh_scattering, (vecmath::Vec3{5.802e-6F, 1.3558e-5F, 3.31e-5F}));
  // The bit pattern pins the exact float, so a default that is off in the last bit fails. The
  // decimal on the next line must round to the same value.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(atmosphere.mie_density_exp_scale), 0x3A5A740EU);
  EXPECT_EQ(atmosphere.mie_density_exp_scale, 0.00083333335F);
  EXPECT_EQ(atmosphere.mie_scattering, 3.996e-6F);
  EXPECT_EQ(atmosphere.mie_absorption, 4.44e-7F);
  EXPECT_EQ(atmosphere.mie_asymmetry, 0.8F);
  EXPECT_EQ(atmosphere.ozone_layer_altitude, 25'000.0F);
  EXPECT_EQ(atmosphere.ozone_layer_width, 30'000.0F);
  EXPECT_EQ(atmosphere.ozone_absorption, (vecmath::Vec3{6.5e-7F, 1.881e-6F, 8.5e-8F}));

  const AtmosphereSettings settings;
  // These are the sizes resources_test.cpp expects of the textures made for a view with default
  // settings, so changing one here means changing it there.
  EXPECT_EQ(settings.transmittance_lut_size, (vecmath::UVec2{256, 128}));
  EXPECT_EQ(settings.multiscattering_lut_size, (vecmath::UVec2{32, 32}));
  EXPECT_EQ(settings.sky_view_lut_size, (vecmath::UVec2{400, 200}));
  EXPECT_EQ(settings.aerial_view_lut_size, (vecmath::UVec3{32, 32, 32}));
  EXPECT_EQ(settings.transmittance_lut_samples, 40U);
  EXPECT_EQ(settings.multiscattering_lut_dirs, 64U);
  EXPECT_EQ(settings.multiscattering_lut_samples, 20U);
  EXPECT_EQ(settings.sky_view_lut_samples, 16U);
  EXPECT_EQ(settings.aerial_view_lut_samples, 10U);
  EXPECT_EQ(settings.aerial_view_lut_max_distance, 32'000.0F);
  EXPECT_EQ(settings.scene_units_to_m, 1.0F);
  EXPECT_EQ(settings.sky_max_samples, 16U);
  EXPECT_EQ(settings.rendering_method, AtmosphereMode::LookupTexture);

  // The GPU form's default is the default settings converted; the mode becomes its index and
  // nothing else changes on the way.
  EXPECT_EQ(GpuAtmosphereSettings{}, GpuAtmosphereSettings::from(settings));
  EXPECT_EQ(GpuAtmosphereSettings{}.rendering_method, 0U);
  // A zero width, a negative distance and a zero scale come through unclamped. Code that reads the
  // GPU form can therefore not count on usable sizes or distances from the conversion.
  AtmosphereSettings odd;
  odd.transmittance_lut_size = {0, 7};
  odd.aerial_view_lut_size = {1, 2, 3};
  odd.multiscattering_lut_dirs = 3;
  odd.aerial_view_lut_max_distance = -5.0F;
  odd.scene_units_to_m = 0.0F;
  odd.sky_max_samples = 0;
  odd.rendering_method = AtmosphereMode::Raymarched;
  const GpuAtmosphereSettings gpu = GpuAtmosphereSettings::from(odd);
  EXPECT_EQ(gpu.transmittance_lut_size, (vecmath::UVec2{0, 7}));
  EXPECT_EQ(gpu.aerial_view_lut_size, (vecmath::UVec3{1, 2, 3}));
  EXPECT_EQ(gpu.multiscattering_lut_dirs, 3U);
  EXPECT_EQ(gpu.aerial_view_lut_max_distance, -5.0F);
  EXPECT_EQ(gpu.scene_units_to_m, 0.0F);
  EXPECT_EQ(gpu.sky_max_samples, 0U);
  // Raymarched is the second mode, hence index 1; the shader sees this number and not the enum.
  EXPECT_EQ(gpu.rendering_method, 1U);
}

TEST(AtmosphereSettings, UniformRecordsLieAtTheShadersOffsets) {
  // The sizes come first because the offsets below rely on them. The planet's last float sits at
  // 88 and ends at 92, which rounds up to the next multiple of 16, 96.
  ASSERT_EQ((bl::min_size<bl::AddressSpace::Uniform, Atmosphere>()), ATMOSPHERE_UNIFORM_SIZE);
  ASSERT_EQ((bl::min_size<bl::AddressSpace::Uniform, GpuAtmosphereSettings>()),
            ATMOSPHERE_SETTINGS_UNIFORM_SIZE);
  ASSERT_EQ((bl::min_size<bl::AddressSpace::Uniform, AtmosphereTransform>()),
            ATMOSPHERE_TRANSFORM_UNIFORM_SIZE);

  // Every float of the planet a value of its own, read back where the shader reads it.
  Atmosphere atmosphere{1, 2, {3, 4, 5}, 6, {7, 8, 9}, 10, 11, 12, 13, 14, 15, {16, 17, 18}};
  // The initializer follows the declaration order, so the values 1 to 18 number the floats as they
  // are declared and a swapped pair shows up at once.
  const std::vector<std::uint8_t> planet = uniform_bytes(atmosphere);
  struct Field {
    std::size_t offset;
    float value;
  };
  // A Vec3 starts at a multiple of 16, and a float behind it uses its fourth slot. The first two
  // floats end at 8, so the albedo starts at 16; it ends at 28, where value 6 follows directly.
  // The layer width at 64 is followed by a Vec3, which moves on to 80.
  for (const Field& f :
       {Field{0, 1}, Field{4, 2}, Field{16, 3}, Field{20, 4}, Field{24, 5}, Field{28, 6}, Field{32, 7},
        Field{36, 8}, Field{40, 9}, Field{44, 10}, Field{48, 11}, Field{52, 12}, Field{56, 13}, Field{60, 14},
        Field{64, 15}, Field{80, 16}, Field{84, 17}, Field{88, 18}})
    EXPECT_EQ(read<float>(planet, f.offset), f.value) << "offset " << f.offset;
  // The default's ozone at 80 to 91; 68 to 79 hold none of its values.
  const std::vector<std::uint8_t> earth = uniform_bytes(Atmosphere{});
  EXPECT_EQ(read<float>(earth, 80), 6.5e-7F);
  EXPECT_EQ(read<float>(earth, 84), 1.881e-6F);
  EXPECT_EQ(read<float>(earth, 88), 8.5e-8F);
  // The gap is only compared with the field in front of it, so what the padding holds is left
  // open.
  for (std::size_t offset = 68; offset < 80; offset += 4)
    EXPECT_NE(read<float>(earth, offset), Atmosphere{}.ozone_layer_width) << offset;

  std::vector<std::uint8_t> tables = uniform_bytes(GpuAtmosphereSettings{});
  // Three UVec2 sizes stand back to back from 0 to 23. The aerial view's UVec3 needs a multiple of
  // 16 and so starts at 32.
  const std::uint32_t expected[] = {256, 128, 32, 32, 400, 200};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(read<std::uint32_t>(tables, 4 * i), expected[i]) << i;
  for (std::size_t offset : {32, 36, 40}) EXPECT_EQ(read<std::uint32_t>(tables, offset), 32U) << offset;
  const std::uint32_t counts[] = {40, 64, 20, 16, 10};
  // The counts begin in the fourth slot behind the UVec3, at 32 + 12 = 44, and the fifth is at 44
  // + 16 = 60. The distance follows at 64.
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(read<std::uint32_t>(tables, 44 + 4 * i), counts[i]) << i;
  EXPECT_EQ(read<float>(tables, 64), 32'000.0F);
  EXPECT_EQ(read<float>(tables, 68), 1.0F);
  EXPECT_EQ(read<std::uint32_t>(tables, 72), 16U);
  // The mode is the last word: 76 + 4 = 80 is the record's size, with no padding at the end.
  EXPECT_EQ(read<std::uint32_t>(tables, 76), 0U);
  AtmosphereSettings raymarched;
  raymarched.rendering_method = AtmosphereMode::Raymarched;
  // The record is written again with the other mode, because the default's 0 alone could also come
  // from a writer that stores a constant.
  tables = uniform_bytes(GpuAtmosphereSettings::from(raymarched));
  EXPECT_EQ(read<std::uint32_t>(tables, 76), 1U);
}

TEST(AtmosphereSettings, AnAtmosphereBringsDefaultSettingsAndHdrButKeepsGivenOnes) {
  kelvra_ecs::World world;
  // Only Atmosphere is given; the settings and Hdr must arrive as components it requires.
  const kelvra_ecs::Entity alone = world.spawn(Atmosphere{}).id();
  // An ASSERT, because the next line dereferences the pointer.
  ASSERT_NE(world.get<AtmosphereSettings>(alone), nullptr);
  EXPECT_EQ(*world.get<AtmosphereSettings>(alone), AtmosphereSettings{});
  EXPECT_NE(world.get<kelvra_render::view::Hdr>(alone), nullptr);

  AtmosphereSettings raymarched;
  raymarched.rendering_method = AtmosphereMode::Raymarched;
  // Both components arrive in one bundle. The given settings must win over the default that
  // Atmosphere would otherwise bring.
  const kelvra_ecs::Entity given = world.spawn(std::tuple{raymarched, Atmosphere{}}).id();
  EXPECT_EQ(world.get<AtmosphereSettings>(given)->rendering_method, AtmosphereMode::Raymarched);
  // Here the settings are on the entity before Atmosphere is inserted. The insert must not reset
  // them to the default, yet still has to add the missing Hdr.
  const kelvra_ecs::Entity later = world.spawn(raymarched).id();
  world.entity_mut(later).insert(Atmosphere{});
  EXPECT_EQ(world.get<AtmosphereSettings>(later)->rendering_method, AtmosphereMode::Raymarched);
  EXPECT_NE(world.get<kelvra_render::view::Hdr>(later), nullptr);
}

TEST(AtmosphereReflect, TypeShapesAndRegistrations) {
  struct Shape {
    const kr::TypeInfo& info;
    std::string_view path;
    std::string_view short_path;
    std::size_t fields;
  };
  // The field counts catch a member that was added to a struct but not to its reflection, or the
  // other way round, as long as this table is updated with it.
  for (const Shape& s :
       {Shape{kr::Typed<Atmosphere>::type_info(), "kelvra_pbr::atmosphere::Atmosphere", "Atmosphere", 12},
        Shape{kr::Typed<AtmosphereSettings>::type_info(), "kelvra_pbr::atmosphere::AtmosphereSettings",
              "AtmosphereSettings", 13},
        Shape{kr::Typed<GpuAtmosphereSettings>::type_info(), "kelvra_pbr::atmosphere::GpuAtmosphereSettings",
              "GpuAtmosphereSettings", 13}}) {
    SCOPED_TRACE(s.path);
    EXPECT_EQ(s.info.type_path(), s.path);
    ASSERT_NE(s.info.as_struct(), nullptr);
    EXPECT_EQ(s.info.as_struct()->field_len(), s.fields);
  }
  EXPECT_EQ(kr::TypePath<Atmosphere>::short_type_path(), "Atmosphere");
  EXPECT_EQ(kr::TypePath<AtmosphereMode>::type_path(), "kelvra_pbr::atmosphere::AtmosphereMode");
  EXPECT_EQ(kr::TypePath<AtmosphereMode>::short_type_path(), "AtmosphereMode");
  // The module path is the type path without its last segment, and the crate name is its first
  // segment.
  EXPECT_EQ(kr::TypePath<AtmosphereMode>::module_path(), kr::OptionalText("kelvra_pbr::atmosphere"));
  EXPECT_EQ(kr::TypePath<AtmosphereSettings>::crate_name(), kr::OptionalText("kelvra_pbr"));
  const kr::StructInfo* planet = kr::Typed<Atmosphere>::type_info().as_struct();
  // Fields are addressed by position, so these checks also fix the declaration order: 2 is the
  // third field and 11 the last of 12.
  EXPECT_EQ(planet->field_at(2)->name(), "ground_albedo");
  EXPECT_EQ(planet->field_at(2)->type_path(), "vecmath::Vec3");
  EXPECT_EQ(planet->field_at(11)->name(), "ozone_absorption");
  const kr::StructInfo* settings = kr::Typed<AtmosphereSettings>::type_info().as_struct();
  EXPECT_EQ(settings->field_at(12)->name(), "rendering_method");
  EXPECT_EQ(settings->field_at(12)->type_path(), "kelvra_pbr::atmosphere::AtmosphereMode");
  // The GPU form holds the mode as a plain number, so its reflection shows "u32" where the
  // settings show the enum.
  EXPECT_EQ(kr::Typed<GpuAtmosphereSettings>::type_info().as_struct()->field_at(12)->type_path(), "u32");
  const kr::EnumInfo* modes = kr::Typed<AtmosphereMode>::type_info().as_enum();
  ASSERT_NE(modes, nullptr);
  ASSERT_EQ(modes->variant_len(), 2U);
  // The indices equal the numbers GpuAtmosphereSettings::from writes, 0 and 1. Reordering the
  // variants would change what the shader reads.
  EXPECT_EQ(modes->index_of("LookupTexture"), std::optional<std::size_t>(0));
  EXPECT_EQ(modes->index_of("Raymarched"), std::optional<std::size_t>(1));

  // Starting from an empty registry means that whatever is found below was brought in by these
  // three calls.
  kr::TypeRegistry registry = kr::TypeRegistry::empty();
  registry.register_type<Atmosphere>();
  registry.register_type<AtmosphereSettings>();
  registry.register_type<GpuAtmosphereSettings>();
  for (std::string_view path :
       {"kelvra_pbr::atmosphere::Atmosphere", "kelvra_pbr::atmosphere::AtmosphereSettings",
        "kelvra_pbr::atmosphere::GpuAtmosphereSettings"}) {
    const kr::TypeRegistration* registration = registry.get_with_type_path(path);
    ASSERT_NE(registration, nullptr) << path;
    EXPECT_TRUE(registration->contains<kr::ReflectFromPtr>()) << path;
    EXPECT_TRUE(registration->contains<kr::ReflectFromReflect>()) << path;
    EXPECT_TRUE(registration->contains<kr::ReflectDefault>()) << path;
    // The types are used as components, but their registration has no ReflectComponent. With the
    // length check below it, the list of type data is fixed at exactly three.
    EXPECT_FALSE(registration->contains<kelvra_ecs::reflect::ReflectComponent>()) << path;
    EXPECT_EQ(registration->len(), 3U) << path;
  }
  // The mode was not registered by itself; it comes in as a field type of AtmosphereSettings.
  const kr::TypeRegistration* mode = registry.get_with_type_path("kelvra_pbr::atmosphere::AtmosphereMode");
  ASSERT_NE(mode, nullptr);
  EXPECT_TRUE(mode->contains<kr::ReflectFromReflect>());
  // Unlike the structs, the mode has no ReflectDefault, which leaves two pieces of type data.
  EXPECT_FALSE(mode->contains<kr::ReflectDefault>());
  EXPECT_EQ(mode->len(), 2U);
  for (std::string_view dependency : {"f32", "u32", "vecmath::Vec3", "vecmath::UVec2", "vecmath::UVec3"})
    EXPECT_NE(registry.get_with_type_path(dependency), nullptr) << dependency;
  // This goes the way a caller with nothing but a type path would: find the registration, take its
  // ReflectDefault and create the value.
  const kr::ReflectBox made = registry.get_with_type_path("kelvra_pbr::atmosphere::Atmosphere")
                                  ->data<kr::ReflectDefault>()
                                  ->create_default();
  EXPECT_EQ(made.as_partial().reflect_partial_eq(as_partial_reflect(Atmosphere{})), std::optional(true));

  // Every type is on the start-up list.
  kr::TypeRegistry derived = kr::TypeRegistry::empty();
  derived.register_derived_types();
  EXPECT_TRUE(derived.contains<Atmosphere>());
  EXPECT_TRUE(derived.contains<AtmosphereSettings>());
  EXPECT_TRUE(derived.contains<GpuAtmosphereSettings>());
  EXPECT_TRUE(derived.contains<AtmosphereMode>());
}

// Built over the default: a missing or mistyped field keeps its default, a vector converts as a
// whole, and only a source that is no struct gives nothing.
TEST(AtmosphereReflect, FromReflectStartsFromTheDefaultFieldByField) {
  // `source` is a function, so each case builds its struct when it runs. `expect` edits a default
  // Atmosphere, so a case names only the fields that should differ from it.
  struct Case {
    std::string_view what;
    std::function<DynamicStruct()> source;
    std::function<void(Atmosphere&)> expect;
  };
  const std::vector<Case> cases{
      {"empty", [] { return DynamicStruct(); }, [](Atmosphere&) {}},
      {"bottom radius only",
       [] {
         DynamicStruct out;
         out.insert("bottom_radius", 1000.0F);
         return out;
       },
       [](Atmosphere& a) { a.bottom_radius = 1000.0F; }},
      {"mistyped top radius beside a good field",
       [] {
         // 7.0 is a double and is not narrowed to the float field, so top_radius keeps 6'460'000.
         // The bad field and the unknown one do not stop the good one from being taken.
         DynamicStruct out;
         out.insert("top_radius", 7.0);  // f64
         out.insert("mie_asymmetry", 0.5F);
         out.insert("no_such_field", 3.0F);
         return out;
       },
       [](Atmosphere& a) { a.mie_asymmetry = 0.5F; }},
      {"albedo of x alone",
       [] {
         // The albedo is converted as a value of its own, starting from a zero vector. Its missing
         // y and z therefore become 0, not the 0.3 of the default atmosphere.
         DynamicStruct albedo;
         albedo.insert("x", 0.5F);
         DynamicStruct out;
         out.insert("ground_albedo", std::move(albedo));
         return out;
       },
       [](Atmosphere& a) {
         a.ground_albedo = {0.5F, 0.0F, 0.0F};
       }},
  };
  for (const Case& c : cases) {
    Atmosphere expected;
    c.expect(expected);
    const DynamicStruct source = c.source();
    EXPECT_EQ(FromReflect<Atmosphere>::from_reflect(source.as_partial()), std::optional(expected)) << c.what;
  }
  // A list and, below, an enum are not structs. They give nullopt, whereas an empty struct gives a
  // full default.
  kr::DynamicList list;
  list.push(1.0F);
  EXPECT_EQ(FromReflect<Atmosphere>::from_reflect(as_partial_reflect(list)), std::nullopt);
  EXPECT_EQ(FromReflect<AtmosphereSettings>::from_reflect(unit_mode("Raymarched").as_partial()),
            std::nullopt);

  DynamicStruct mode_only;
  // The mode is passed by name as a boxed dynamic enum and must be converted to the real enum on
  // the way into the field.
  mode_only.insert_boxed("rendering_method", kr::partial_reflect_box(unit_mode("Raymarched")));
  mode_only.insert("sky_max_samples", 4U);
  AtmosphereSettings expected;
  expected.rendering_method = AtmosphereMode::Raymarched;
  expected.sky_max_samples = 4;
  EXPECT_EQ(FromReflect<AtmosphereSettings>::from_reflect(mode_only.as_partial()), std::optional(expected));

  EXPECT_EQ(FromReflect<AtmosphereMode>::from_reflect(unit_mode("LookupTexture").as_partial()),
            std::optional(AtmosphereMode::LookupTexture));
  // A number is not accepted for the mode, even though the GPU form stores Raymarched as 1.
  EXPECT_EQ(FromReflect<AtmosphereMode>::from_reflect(as_partial_reflect(1U)), std::nullopt);
  // A name of neither method converts to nothing, so the settings keep their default method for it,
  // as a distance fog keeps its default falloff for an unknown one.
  EXPECT_EQ(FromReflect<AtmosphereMode>::from_reflect(unit_mode("Sky").as_partial()), std::nullopt);
  DynamicStruct unknown_mode;
  unknown_mode.insert_boxed("rendering_method", kr::partial_reflect_box(unit_mode("Sky")));
  // The second, valid field shows that the unknown mode is dropped alone and the rest of the
  // struct is still read.
  unknown_mode.insert("sky_max_samples", 4U);
  AtmosphereSettings kept;
  kept.sky_max_samples = 4;
  EXPECT_EQ(FromReflect<AtmosphereSettings>::from_reflect(unknown_mode.as_partial()), std::optional(kept));
}

TEST(AtmosphereReflect, ApplyChangesOnlyTheNamedFieldsAndKnownVariants) {
  Atmosphere atmosphere;
  DynamicStruct patch;
  patch.insert("no_such_field", 9.0F);
  patch.insert("mie_asymmetry", 0.5F);
  // Unlike a field of the wrong type, a field the target does not have is ignored and the apply
  // still succeeds.
  ASSERT_TRUE(as_partial_reflect_mut(atmosphere).try_apply(patch.as_partial()));
  Atmosphere expected;
  expected.mie_asymmetry = 0.5F;
  EXPECT_EQ(atmosphere, expected);
  // A bare float cannot be applied to a struct. `to_kind` names the kind of the target, not of the
  // value given.
  EXPECT_EQ(error_as<ApplyError::MismatchedKinds>(
                as_partial_reflect_mut(atmosphere).try_apply(as_partial_reflect(2.0F)))
                .to_kind,
            kr::ReflectKind::Struct);
  // A field that fails stops the apply; the ones before it stay applied.
  DynamicStruct bad;
  // Apply is not all or nothing: bottom_radius has already changed to 5 when top_radius fails on
  // the string. A caller that needs the old value after an error has to keep a copy.
  bad.insert("bottom_radius", 5.0F);
  bad.insert("top_radius", std::string("high"));
  EXPECT_FALSE(as_partial_reflect_mut(atmosphere).try_apply(bad.as_partial()));
  EXPECT_EQ(atmosphere.bottom_radius, 5.0F);
  EXPECT_EQ(atmosphere.top_radius, Atmosphere{}.top_radius);

  AtmosphereMode mode = AtmosphereMode::LookupTexture;
  ASSERT_TRUE(as_partial_reflect_mut(mode).try_apply(unit_mode("Raymarched").as_partial()));
  EXPECT_EQ(mode, AtmosphereMode::Raymarched);
  // Applying the variant the value already has must succeed too and leave it unchanged.
  ASSERT_TRUE(as_partial_reflect_mut(mode).try_apply(unit_mode("Raymarched").as_partial()));
  EXPECT_EQ(mode, AtmosphereMode::Raymarched);
  // The error carries the enum's full type path and the name that was not found, and the mode
  // keeps its earlier value.
  const auto unknown = error_as<ApplyError::UnknownVariant>(
      as_partial_reflect_mut(mode).try_apply(unit_mode("Sky").as_partial()));
  EXPECT_EQ(unknown.enum_name, "kelvra_pbr::atmosphere::AtmosphereMode");
  EXPECT_EQ(unknown.variant_name, "Sky");
  EXPECT_EQ(mode, AtmosphereMode::Raymarched);
  // The counterpart of the struct check above: `from_kind` names the kind of the value given, here
  // a struct offered to an enum.
  EXPECT_EQ(error_as<ApplyError::MismatchedKinds>(
                as_partial_reflect_mut(mode).try_apply(DynamicStruct().as_partial()))
                .from_kind,
            kr::ReflectKind::Struct);
  EXPECT_EQ(mode, AtmosphereMode::Raymarched);

  // Through the settings, by the mode's name.
  AtmosphereSettings settings;
  DynamicStruct by_name;
  by_name.insert_boxed("rendering_method", kr::partial_reflect_box(unit_mode("Raymarched")));
  ASSERT_TRUE(as_partial_reflect_mut(settings).try_apply(by_name.as_partial()));
  EXPECT_EQ(settings.rendering_method, AtmosphereMode::Raymarched);
}

TEST(AtmosphereReflect, EqualityHashAndDebugText) {
  const AtmosphereSettings settings;
  // The comparison goes across types: a dynamic struct with the same 13 names and values counts as
  // equal to the real one.
  const DynamicStruct all = dynamic_settings(settings);
  EXPECT_EQ(as_partial_reflect(settings).reflect_partial_eq(all.as_partial()), std::optional(true));
  // With one field missing the result is false, so the comparison does not settle for the fields
  // both sides have.
  const DynamicStruct twelve = dynamic_settings(settings, "sky_max_samples");
  EXPECT_EQ(as_partial_reflect(settings).reflect_partial_eq(twelve.as_partial()), std::optional(false));
  AtmosphereSettings raymarched;
  raymarched.rendering_method = AtmosphereMode::Raymarched;
  EXPECT_EQ(as_partial_reflect(settings).reflect_partial_eq(as_partial_reflect(raymarched)),
            std::optional(false));
  // Values of different kinds compare as a definite false, not as an empty answer.
  EXPECT_EQ(as_partial_reflect(Atmosphere{}).reflect_partial_eq(as_partial_reflect(1.0F)),
            std::optional(false));

  // The three structs give no reflected hash, so code that keys values by it cannot use them; only
  // the mode has one.
  EXPECT_FALSE(as_partial_reflect(Atmosphere{}).reflect_hash().has_value());
  EXPECT_FALSE(as_partial_reflect(settings).reflect_hash().has_value());
  EXPECT_FALSE(as_partial_reflect(GpuAtmosphereSettings{}).reflect_hash().has_value());
  const auto hash = [](AtmosphereMode m) { return as_partial_reflect(m).reflect_hash(); };
  // Two empty results would compare as equal, so the hash has to be shown to exist before the
  // comparison below means anything.
  ASSERT_TRUE(hash(AtmosphereMode::Raymarched).has_value());
  EXPECT_EQ(hash(AtmosphereMode::Raymarched), hash(AtmosphereMode::Raymarched));
  EXPECT_NE(hash(AtmosphereMode::Raymarched), hash(AtmosphereMode::LookupTexture));
  EXPECT_EQ(
      as_partial_reflect(AtmosphereMode::Raymarched).reflect_partial_eq(unit_mode("Raymarched").as_partial()),
      std::optional(true));
  EXPECT_EQ(as_partial_reflect(AtmosphereMode::Raymarched)
                .reflect_partial_eq(unit_mode("LookupTexture").as_partial()),
            std::optional(false));

  const std::string text = kr::checks::debug_of(as_partial_reflect(settings));
  // Searching backwards from position 0 can only match at the start, so this checks that the text
  // begins with the full type path.
  EXPECT_EQ(text.rfind("kelvra_pbr::atmosphere::AtmosphereSettings", 0), 0U) << text;
  EXPECT_NE(text.find("rendering_method: LookupTexture"), std::string::npos) << text;
  // On its own the mode prints as the bare variant name, the same form it has inside the settings'
  // text.
  EXPECT_EQ(kr::checks::debug_of(as_partial_reflect(AtmosphereMode::Raymarched)), "Raymarched");
  // The view refers to the field of `raymarched`, which lives to the end of the test, so it can be
  // read in the lines below.
  const std::optional<kr::EnumRef> view = kr::as_enum(as_partial_reflect(raymarched.rendering_method));
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(view->variant_path(), "kelvra_pbr::atmosphere::AtmosphereMode::Raymarched");
  EXPECT_EQ(view->variant_index(), 1U);

  // The value being cloned is a temporary that is gone after this statement, so the clone must own
  // its data. It is then compared with a freshly converted value.
  const auto clone = as_partial_reflect(GpuAtmosphereSettings::from(raymarched)).reflect_clone();
  ASSERT_TRUE(clone.has_value());
  EXPECT_EQ(
      clone->as_partial().reflect_partial_eq(as_partial_reflect(GpuAtmosphereSettings::from(raymarched))),
      std::optional(true));
}

}  // namespace
}  // namespace kelvra_pbr::atmosphere::settings_test
