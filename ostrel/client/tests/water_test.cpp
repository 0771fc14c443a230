/*
 * Checks the water material from its reflection data to its shader, using a null GPU device where
 * one is needed. The reflection tests find `VedevEdedu` in a registry and build it from dynamic
 * values; the bind group tests go through `GridScene`, which feeds prepared images to
 * `WaterMaterial::unprepared_bind_group`. `animate` runs `animate_water` once in a small world,
 * and the last test composes the asset set's shader and reads back its resource slots. Bindings
 * 100 for the phase and 101 for the grid appear in the layout, the bindings and the shader, so
 * they have to change together.
 */
#include "ostrel_client/environment/water.hpp"
#include "ostrel_client/environment/terrain.hpp"
#include "ostrel_client/environment/water_material.hpp"
#include "ostrel_client/environment/water_reflect.hpp"

#include <kelvra_asset/assets.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_pbr/material/material.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>
#include <kelvra_render/texture/fallback_image.hpp>
#include <kelvra_time/time.hpp>
#include <platform/base/uuid.hpp>
#include <platform/gpu/null.hpp>
#include <platform/log/log.hpp>

// The standard material's shader libraries and the composition checks of their own tests.
#include "../../../kelvra/pbr/tests/render/mesh_shader_support.hpp"
#include "../../../kelvra/pbr/tests/render/render_device_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace water_test {
namespace {

using namespace ostrel_client::environment;
namespace kr = kelvra_reflect;
namespace rr = kelvra_render::render_resource;
namespace gpu = platform::gpu;
using ImageHandle = kelvra_asset::Handle<kelvra_image::Image>;
using kelvra_pbr::pbr_material::StandardMaterial;
using kelvra_pbr::pbr_material::StandardMaterialBindGroupParam;
using Images = WaterBindGroupParam::Images;

// ---- Reflection ---------------------------------------------------------------------------------

TEST(WaterReflect, TheStartUpListRegistersTheStructWithItsFieldTypes) {
  // The registry starts empty and nothing is registered by hand, so the struct is found only if it
  // is on the list that `register_derived_types` works through.
  kr::TypeRegistry registry = kr::TypeRegistry::empty();
  registry.register_derived_types();
  const kr::TypeRegistration* registration =
      registry.get_with_type_path("ostrel_client::environment::VedevEdedu");
  ASSERT_NE(registration, nullptr);
  // Pointers are compared: the short and the full path must lead to the same registration, not to
  // two alike.
  EXPECT_EQ(registry.get_with_short_type_path("VedevEdedu"), registration);
  const kr::Type& ty = registration->type_info().ty();
  EXPECT_EQ(ty.ident(), "VedevEdedu");
  EXPECT_EQ(ty.crate_name(), "ostrel_client");
  const kr::StructInfo* info = registration->type_info().as_struct();
  ASSERT_NE(info, nullptr);
  // Guards `field_at` below and pins the order too, since names and paths are compared by index.
  ASSERT_EQ(info->field_len(), 2U);
  const std::string_view names[] = {"phase", "height_validity"};
  const std::string_view paths[] = {kr::TypePath<vecmath::Vec4>::type_path(),
                                    "kelvra_asset::handle::Handle<kelvra_image::image::Image>"};
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(info->field_at(i)->name(), names[i]);
    EXPECT_EQ(info->field_at(i)->type_path(), paths[i]);
    // The field types must be registered as well, or code that walks from the struct to its fields
    // by type id would find nothing.
    EXPECT_NE(registry.get(info->field_at(i)->type_id()), nullptr) << names[i];
  }
  EXPECT_TRUE(registration->contains<kr::ReflectFromPtr>());
  EXPECT_TRUE(registration->contains<kr::ReflectFromReflect>());
  // With the two checks above, this shows that no further type data is attached.
  EXPECT_EQ(registration->len(), 2U);

  VedevEdedu value;
  value.phase = vecmath::Vec4(2.5F, 0.0F, 0.0F, 0.0F);
  const std::string text = kr::debug_string(kr::as_partial_reflect(value));
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test. The printed values of the fields are left out of the comparison.
  EXPECT_EQ(text.rfind("ostrel_client::environment::VedevEdedu { phase: ", 0), 0U) << text;
  EXPECT_NE(text.find(", height_validity: "), std::string::npos) << text;
}

// Scene data is outside input: a value is built only from a struct holding both fields in their
// types, and a grid handle of a variant the handle does not declare is refused, not fatal.
TEST(WaterReflect, FromReflectNeedsBothFieldsInTheirTypes) {
  const vecmath::Vec4 phase(3.0F, 0.0F, 0.0F, 0.0F);
  // A handle made from a UUID needs no asset collection behind it, so reflection can be tested
  // alone.
  const ImageHandle grid(platform::base::Uuid::from_u128(7));
  kr::DynamicStruct whole;
  whole.insert("phase", phase);
  whole.insert("height_validity", grid);
  // A field the struct does not have; the build below must succeed regardless.
  whole.insert("colour", 1.0F);
  const std::optional<VedevEdedu> built = kr::FromReflect<VedevEdedu>::from_reflect(whole.as_partial());
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(built->phase, phase);
  EXPECT_EQ(built->height_validity, grid);

  // Each entry keeps one field valid and drops or mistypes the other, so the refusal can be traced
  // to one cause. `back()` refers to the entry just added and must be used before the next is
  // appended.
  std::vector<std::pair<const char*, kr::DynamicStruct>> refused;
  refused.emplace_back("no phase", kr::DynamicStruct{});
  refused.back().second.insert("height_validity", grid);
  refused.emplace_back("no grid", kr::DynamicStruct{});
  refused.back().second.insert("phase", phase);
  refused.emplace_back("phase as text", kr::DynamicStruct{});
  refused.back().second.insert("phase", std::string("ten"));
  refused.back().second.insert("height_validity", grid);
  refused.emplace_back("grid as a number", kr::DynamicStruct{});
  refused.back().second.insert("phase", phase);
  refused.back().second.insert("height_validity", 4.0F);
  // The variant name doubles as the case's label. The phase stays valid, so the enum in place of
  // the grid is what causes the refusal.
  for (const char* variant : {"Weak", "Strong", "Uuid", ""}) {
    refused.emplace_back(variant, kr::DynamicStruct{});
    refused.back().second.insert("phase", phase);
    refused.back().second.insert("height_validity", kr::DynamicEnum(variant, kr::DynamicVariant()));
  }
  for (const auto& [name, source] : refused) {
    EXPECT_EQ(kr::FromReflect<VedevEdedu>::from_reflect(source.as_partial()), std::nullopt) << name;
  }
  const kr::DynamicList list;
  // A value of another kind altogether must also give an empty result.
  EXPECT_EQ(kr::FromReflect<VedevEdedu>::from_reflect(kr::as_partial_reflect(list)), std::nullopt);
}

// ---- Bind group ---------------------------------------------------------------------------------

kelvra_pbr::render::device_support::TestRenderDevice full_device() {
  // Features and limits both come from the Full preset. The layout test depends on this, as it
  // first asserts that the device supports bindless materials.
  return kelvra_pbr::render::device_support::null_render_device(
      gpu::null::Preset::Full, gpu::null::preset_features(gpu::null::Preset::Full),
      gpu::null::preset_limits(gpu::null::Preset::Full));
}

// Rg32Float cannot be filtered without an extra device feature, so the sample type is unfilterable
// and the shader has to load texels rather than sample them with a filtering sampler. The `false`
// stands for not multisampled.
const gpu::BindGroupLayoutEntry GRID_ENTRY{
    101, gpu::ShaderStages::VERTEX_FRAGMENT,
    gpu::BindingType::texture(gpu::TextureSampleType::UnfilterableFloat, gpu::TextureViewDimension::D2,
                              false),
    std::nullopt};
// 16 bytes are one vec4<f32>, four floats of 4 bytes each. The `false` means no dynamic offset.
const gpu::BindGroupLayoutEntry PHASE_ENTRY{100,
                                            gpu::ShaderStages::VERTEX_FRAGMENT | gpu::ShaderStages::COMPUTE,
                                            gpu::BindingType::uniform_buffer(false, 16), std::nullopt};

TEST(WaterMaterial, TheGridThenThePhaseFollowTheNonBindlessStandardEntries) {
  const auto device = full_device();
  // Without bindless support the standard material would give its plain entries anyway, and the
  // comparison below would prove nothing.
  ASSERT_TRUE(StandardMaterial::bindless_supported(device.device));
  // The flag asks for the non-bindless form; the water's own entries must be the same either way.
  for (const bool force : {false, true}) {
    EXPECT_EQ(VedevEdedu::layout_entries(device.device, force),
              (std::vector<gpu::BindGroupLayoutEntry>{GRID_ENTRY, PHASE_ENTRY}));
  }
  // Here `true` forces the standard material out of bindless mode, while the water material is
  // asked with `false` below. Equal lists show that the water material is non-bindless even when
  // nobody forces it.
  std::vector<gpu::BindGroupLayoutEntry> expected = StandardMaterial::layout_entries(device.device, true);
  // The grid, 101, goes before the phase, 100. The vectors are compared in order, so sorting by
  // binding number would fail.
  expected.push_back(GRID_ENTRY);
  expected.push_back(PHASE_ENTRY);
  EXPECT_EQ(WaterMaterial::layout_entries(device.device, false), expected);
  EXPECT_FALSE(rr::bindless_descriptor<WaterMaterial>().has_value());

  // Only the forward fragment shader is the water's, by its asset path.
  namespace mat = kelvra_pbr::material;
  EXPECT_EQ(mat::fragment_shader<WaterMaterial>(),
            kelvra_shader::ShaderRef::from_static("shaders/did12-water.wgsl"));
  // A shader reference of kind Default leaves the stage to the pipeline's own shader.
  EXPECT_EQ(mat::vertex_shader<WaterMaterial>().kind(), kelvra_shader::ShaderRef::Kind::Default);
  EXPECT_EQ(mat::prepass_vertex_shader<WaterMaterial>().kind(), kelvra_shader::ShaderRef::Kind::Default);
  EXPECT_EQ(mat::prepass_fragment_shader<WaterMaterial>(), StandardMaterial::prepass_fragment_shader());
  EXPECT_EQ(mat::deferred_vertex_shader<WaterMaterial>().kind(), kelvra_shader::ShaderRef::Kind::Default);
  EXPECT_EQ(mat::deferred_fragment_shader<WaterMaterial>(), StandardMaterial::deferred_fragment_shader());
}

// A device, the render world's prepared images and fallbacks, and the water material's parameters.
struct GridScene {
  // Members are initialised in the order they are declared, and `fallback` is made with `gpu`, so
  // `gpu` has to stay first.
  kelvra_pbr::render::device_support::TestRenderDevice gpu = full_device();
  Images images;
  kelvra_render::texture::FallbackImage fallback = fallback_images(gpu);
  kelvra_ecs::Tick tick{};

  // The stand-ins of absent standard-material textures.
  static kelvra_render::texture::FallbackImage fallback_images(
      const kelvra_pbr::render::device_support::TestRenderDevice& gpu) {
    const kelvra_render::texture::DefaultImageSampler sampler{or_panic(gpu.device.create_sampler({}))};
    const auto image = [&](gpu::TextureViewDimension dimension) {
      return kelvra_render::texture::fallback_image_new(
          gpu.device, gpu.queue, sampler, gpu::TextureFormat::Rgba8UnormSrgb, dimension, 1, 255);
    };
    // Filled by position: the order of dimensions must match the order of the fields.
    return kelvra_render::texture::FallbackImage{
        image(gpu::TextureViewDimension::D1),        image(gpu::TextureViewDimension::D2),
        image(gpu::TextureViewDimension::D2Array),   image(gpu::TextureViewDimension::Cube),
        image(gpu::TextureViewDimension::CubeArray), image(gpu::TextureViewDimension::D3)};
  }

  // The grid image's GPU form, as the image preparation makes it from the rg32float grid.
  const kelvra_render::texture::GpuImage& prepare(const ImageHandle& handle) {
    // Size and format are given twice, here and in the `GpuImage` below, and have to agree. No
    // texel data is written, since the tests look only at what is bound.
    gpu::TextureDescriptor descriptor;
    descriptor.size = {1537, 1025, 1};
    descriptor.format = gpu::TextureFormat::Rg32Float;
    descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING;
    const auto texture = or_panic(gpu.device.create_texture(descriptor));
    images.insert(handle.id(), kelvra_render::texture::GpuImage{texture,
                                                                or_panic(texture.create_view({})),
                                                                gpu::TextureFormat::Rg32Float,
                                                                or_panic(gpu.device.create_sampler({})),
                                                                {1537, 1025, 1},
                                                                1});
    // The reference points into `images`, so do not hold on to it across another `prepare`.
    return *images.get(handle.id());
  }

  template <class T>
  kelvra_ecs::Res<T> res(T& value) {
    // Wraps a member of the scene in the form a system would receive from a world. All ticks are
    // default values, so change detection through it means nothing.
    return kelvra_ecs::Res<T>(value, tick, tick, kelvra_ecs::Tick{}, kelvra_ecs::Tick{});
  }

  platform::base::Expected<rr::UnpreparedBindGroup, rr::AsBindGroupError> bind(
      const WaterMaterial& material) {
    const rr::BindGroupLayout layout = rr::bind_group_layout<WaterMaterial>(gpu.device);
    // The parameters nest like the material: the standard material's part first, then the water's.
    // Both read the same `images`, so one `prepare` is enough to make a grid visible here.
    WaterMaterial::Param param(
        std::tuple{StandardMaterialBindGroupParam(
                       StandardMaterialBindGroupParam::Params(std::tuple{res(images), res(fallback)})),
                   WaterBindGroupParam(res(images))});
    return material.unprepared_bind_group(layout, gpu.device, param, false);
  }
};

// The standard material is left at its defaults; the scene's fallback images take the place of
// textures it does not set.
WaterMaterial water(vecmath::Vec4 phase, ImageHandle grid) {
  return WaterMaterial{StandardMaterial{}, VedevEdedu{phase, std::move(grid)}};
}

TEST(WaterMaterial, BindsTheGridViewThenANewPhaseUniformAfterTheStandardBindings) {
  GridScene scene;
  const ImageHandle grid(platform::base::Uuid::from_u128(11));
  const kelvra_render::texture::GpuImage& prepared = scene.prepare(grid);
  // Started after the grid is prepared, so the trace covers just what the binding creates.
  gpu::null::start_trace(scene.gpu.device.gpu_device());
  const auto group = scene.bind(water(vecmath::Vec4(10.0F, 0.0F, 0.0F, 0.0F), grid));
  ASSERT_TRUE(group.has_value());
  // Keeps the unsigned subtraction below from wrapping round when there are fewer than two
  // bindings.
  ASSERT_GE(group->bindings.size(), 2U);
  const auto& bindings = group->bindings;
  const std::size_t grid_at = bindings.size() - 2;
  EXPECT_EQ(bindings[grid_at].index, 101U);
  const auto* view = std::get_if<rr::TextureView>(&bindings[grid_at].resource.value());
  ASSERT_NE(view, nullptr);
  // Equal ids show that the prepared view itself is bound, not a fallback.
  EXPECT_EQ(view->id(), prepared.texture_view.id());
  EXPECT_EQ(bindings[grid_at + 1].index, 100U);
  const auto* buffer = std::get_if<rr::Buffer>(&bindings[grid_at + 1].resource.value());
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->value().size(), 16U);
  // UNIFORM alone, without COPY_DST, means queue writes cannot update the buffer later; a new
  // phase therefore needs a new buffer.
  EXPECT_EQ(buffer->value().usage(), gpu::BufferUsages::UNIFORM);
  // The standard material's bindings come first, none of them at the water's numbers.
  for (std::size_t i = 0; i < grid_at; ++i) EXPECT_LT(bindings[i].index, 100U) << i;
  const auto trace = gpu::null::take_trace(scene.gpu.device.gpu_device());
  // Matches on label and size together, so a buffer of another size made for the standard material
  // does not count.
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "create_buffer (unlabelled) size 16"), 1)
      << ::testing::PrintToString(trace);
}

// The grid image reaches the GPU a few frames after start-up: until then the material is refused
// as not ready (which its preparation retries next frame), makes no phase buffer and logs nothing.
TEST(WaterMaterial, AGridNotYetOnTheGpuIsRefusedAsNotReadyWithoutAMessage) {
  GridScene scene;
  const ImageHandle grid(platform::base::Uuid::from_u128(12));
  // Lives to the end of the test, so both the refused and the later successful bind must stay
  // silent.
  const platform::log::CaptureLogs logs;
  gpu::null::start_trace(scene.gpu.device.gpu_device());
  const auto group = scene.bind(water(vecmath::Vec4(), grid));
  ASSERT_FALSE(group.has_value());
  EXPECT_TRUE(std::holds_alternative<rr::AsBindGroupError::NotGenerated>(group.error().value));
  const auto trace = gpu::null::take_trace(scene.gpu.device.gpu_device());
  // Zero is possible only if the grid is looked up before the phase buffer is made; the other
  // order would create a buffer on each failed attempt.
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "create_buffer (unlabelled) size 16"), 0)
      << ::testing::PrintToString(trace);

  // Once it is prepared, the same material binds.
  scene.prepare(grid);
  // Nothing but the `prepare` call has changed since the refusal, so the grid was the sole
  // obstacle.
  EXPECT_TRUE(scene.bind(water(vecmath::Vec4(), grid)).has_value());
  EXPECT_TRUE(logs.records().empty());
}

// ---- animate_water --------------------------------------------------------------------------------

// Runs `animate_water` once on a world whose clock has run `seconds`, holding `terrain` and
// `materials`; answers the materials and whether the run modified one.
struct Animated {
  // Handed back by value because the world that held the materials ends with `animate`.
  kelvra_asset::Assets<WaterMaterial> materials;
  bool modified = false;
};

Animated animate(std::uint64_t seconds, Terrain terrain, kelvra_asset::Assets<WaterMaterial> materials) {
  kelvra_ecs::World world;
  kelvra_time::Time<> time;
  time.advance_clock(platform::base::Duration::from_secs(seconds));
  world.insert_resource(std::move(time));
  world.insert_resource(std::move(terrain));
  (void)materials.take_pending_events();
  // Adding and removing assets queues events of its own. They are dropped before this point, so
  // what is pending after the run comes from `animate_water`.
  world.insert_resource(std::move(materials));
  auto system = kelvra_ecs::into_system<&animate_water>();
  system.initialize(world);
  EXPECT_TRUE(system.run(world));
  // The materials are moved out of the world with their pending events, which the loop then reads;
  // the world's copy must not be used afterwards.
  Animated out{std::move(world.resource_mut<kelvra_asset::Assets<WaterMaterial>>()), false};
  for (const auto& event : out.materials.take_pending_events()) {
    // One modification is enough, and other kinds of event are ignored.
    out.modified = out.modified || event.kind == kelvra_asset::AssetEventKind::Modified;
  }
  return out;
}

TEST(AnimateWater, WritesTheElapsedSecondsIntoThePhaseEveryFrame) {
  kelvra_asset::Assets<WaterMaterial> materials;
  const ImageHandle grid(platform::base::Uuid::from_u128(13));
  Terrain terrain;
  terrain.water_material = materials.add(water(vecmath::Vec4(), grid));
  // Copied now, because `terrain` and the handle in it are moved away in the next call.
  const auto id = terrain.water_material->id();
  Animated ten = animate(10, std::move(terrain), std::move(materials));
  // The change must be announced as an event as well as written, or code that follows asset events
  // would miss the new phase.
  EXPECT_TRUE(ten.modified);
  const WaterMaterial* material = ten.materials.get(id);
  ASSERT_NE(material, nullptr);
  // Ten seconds on the clock give x = 10; the other three components stay zero.
  EXPECT_EQ(material->extension.phase, vecmath::Vec4(10.0F, 0.0F, 0.0F, 0.0F));
  EXPECT_EQ(material->extension.height_validity, grid);
}

TEST(AnimateWater, WithoutAWaterMaterialNothingHappens) {
  const platform::log::CaptureLogs logs;
  // The start-up failed: no material at all.
  EXPECT_FALSE(animate(10, Terrain{}, {}).modified);
  // A handle whose asset is gone.
  kelvra_asset::Assets<WaterMaterial> materials;
  Terrain terrain;
  // The handle stays set in `terrain` after its asset is removed, so testing whether a handle is
  // present is not enough; the lookup must cope with finding nothing.
  terrain.water_material = materials.add(water(vecmath::Vec4(), ImageHandle()));
  (void)materials.remove(terrain.water_material->id());
  EXPECT_FALSE(animate(10, std::move(terrain), std::move(materials)).modified);
  // The capture spans both runs. A missing material is an ordinary state here, and a message would
  // repeat every frame.
  EXPECT_TRUE(logs.records().empty());
}

// ---- The asset set's water shader -----------------------------------------------------------------

std::string read_text(const std::filesystem::path& path) {
  // Like an empty file, one that cannot be opened gives an empty string, which is why the caller
  // asserts on the text first.
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(WaterShader, TheAssetSetsShaderComposesWithTheStandardLibrariesAndValidates) {
  using namespace kelvra_pbr::render::shader_testing;
  const std::string source = read_text(std::filesystem::path(OSTREL_SMALL_ASSETS) / WATER_SHADER_PATH);
  ASSERT_FALSE(source.empty());
  const std::vector<Library> libraries = pbr_libraries();
  // The composer must know the libraries before the water shader is composed, as the shader's
  // imports are resolved against them.
  auto composer = composer_of(libraries, library_defs());
  ASSERT_TRUE(composer.has_value());
  // What the mesh pipeline sets for a water plane (positions, normals, UVs) in a perspective view
  // with the prepass textures the main pass reads.
  shadeloom::compose::ShaderDefs defs = defs_of(
      {"MESH_PIPELINE", "VERTEX_OUTPUT_INSTANCE_INDEX", "VERTEX_POSITIONS", "VERTEX_NORMALS", "VERTEX_UVS",
       "VERTEX_UVS_A", "VIEW_PROJECTION_PERSPECTIVE", "DEPTH_PREPASS", "NORMAL_PREPASS"},
      8);
  // Sets the group number of the material's resources, which is why both slots below start with 3.
  // It replaces the value if the definitions already hold one.
  defs.insert_or_assign("MATERIAL_BIND_GROUP", shadeloom::compose::ShaderDefValue::UInt(3));
  const auto module = compose_checked(*composer, source, defs, "did12_water");
  ASSERT_TRUE(module.has_value());
  const auto resources = resource_variables(*module);
  // Slots are pairs of group and binding, so this is binding 100 in group 3.
  const std::pair<std::uint32_t, std::uint32_t> phase_slot{3, 100};
  const std::pair<std::uint32_t, std::uint32_t> grid_slot{3, 101};
  ASSERT_TRUE(resources.contains(phase_slot)) << ::testing::PrintToString(resources);
  ASSERT_TRUE(resources.contains(grid_slot)) << ::testing::PrintToString(resources);
  // The types must agree with the layout as well as the slots: vec4<f32> fills the 16 bytes of
  // `PHASE_ENTRY`, and texture_2d<f32> fits the two-dimensional float texture of `GRID_ENTRY`.
  EXPECT_EQ(resources.at(phase_slot), "phase: uniform vec4<f32>");
  EXPECT_EQ(resources.at(grid_slot), "height_validity: texture_2d<f32>");
}

}  // namespace
}  // namespace water_test
