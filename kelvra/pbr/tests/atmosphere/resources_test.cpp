// The atmosphere's render-world objects on the null device: the layouts, samplers and table
// pipelines made from the render world, every view's four tables and every 3D view's five bind
// groups.

#include "kelvra_pbr/atmosphere/resources.hpp"

#include "kelvra_pbr/atmosphere.hpp"
#include "kelvra_pbr/atmosphere/shaders.hpp"

#include "atmosphere_resources_support.hpp"

#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/texture/texture_cache.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_render/view/view_target.hpp>
#include <platform/gpu/null.hpp>
#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace kelvra_pbr::atmosphere::resources_test {
namespace {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
using kelvra_ecs::Entity;
using kelvra_render::view::Msaa;
using resources_support::AtmosphereRenderWorld;

// (binding, minimum size) of every uniform entry with a dynamic offset, in entry order.
std::vector<std::pair<std::uint32_t, std::uint64_t>> dynamic_uniforms(
    const gpu::BindGroupLayoutDescriptor& layout) {
  // Entries are taken in layout order and never sorted. A dynamic entry without a minimum size is
  // recorded with 0, a size none of the expected lists holds, so a lost minimum shows up as a
  // mismatch.
  std::vector<std::pair<std::uint32_t, std::uint64_t>> out;
  for (const auto& entry : layout.entries) {
    if (entry.ty.has_dynamic_offset) out.emplace_back(entry.binding, entry.ty.min_binding_size.value_or(0));
  }
  return out;
}

std::vector<std::uint32_t> bindings_of(const std::vector<gpu::BindGroupLayoutEntry>& entries) {
  // Order and duplicates are kept, so comparing with a literal list also pins the entry order: {0,
  // 1, 13} fails if 13 is listed first.
  std::vector<std::uint32_t> out;
  for (const auto& entry : entries) out.push_back(entry.binding);
  return out;
}

const gpu::BindingResource& resource_at(const gpu::BindGroupDescriptor& group, std::uint32_t binding) {
  // The lookup goes by binding number because an index is not a binding: in the nine-entry aerial
  // view layout, binding 13 stands at index 8.
  const auto it = std::find_if(group.entries.begin(), group.entries.end(),
                               [&](const gpu::BindGroupEntry& e) { return e.binding == binding; });
  // The function returns a reference and has none to give here, so it throws; gtest reports the
  // exception as a failure of the running test.
  if (it == group.entries.end()) throw std::runtime_error("no entry " + std::to_string(binding));
  return it->resource;
}

// Where the module's sources embed the atmosphere's shaders: "kelvra_pbr/atmosphere/<file>".
kelvra_asset::AssetPath embedded_shader(std::string_view file) {
  // The tests compare shader handles, which works only if this path equals the one the module
  // loads. The last argument therefore has to follow the embedding source file if that file is
  // moved or renamed.
  return kelvra_asset::io::embedded::embedded_asset_path(SHADER_NAMESPACE, file,
                                                         "kelvra/pbr/src/atmosphere/shader_sources.cpp");
}

TEST(AtmosphereResources, FromWorldMakesTheLayoutsSamplersAndTablePipelinesInOrder) {
  AtmosphereRenderWorld env;
  // Tracing starts after the environment is built, so device calls made by its construction do not
  // end up in the list.
  gpu::null::start_trace(env.gpu.device.gpu_device());
  env.init_resources();
  const std::vector<std::string> trace = gpu::null::take_trace(env.gpu.device.gpu_device());
  std::vector<std::string> made;
  for (const std::string& line : trace) {
    // Only layouts and samplers are kept, in call order. The pipelines are queued, so they are
    // checked further down through their ids and descriptors instead of the trace.
    if (line.starts_with("create_bind_group_layout ") || line.starts_with("create_sampler "))
      made.push_back(line);
  }
  // The order is part of the check: the four table layouts, the two sky layouts, then the
  // samplers. The entry counts agree with the binding lists in LayoutEntriesByPass, for example 10
  // for the sky view with bindings 0 to 8 and 13.
  EXPECT_EQ(made, (std::vector<std::string>{
                      "create_bind_group_layout 'transmittance_lut_bind_group_layout' entries 3",
                      "create_bind_group_layout 'multiscattering_lut_bind_group_layout' entries 5",
                      "create_bind_group_layout 'sky_view_lut_bind_group_layout' entries 10",
                      "create_bind_group_layout 'aerial_view_lut_bind_group_layout' entries 9",
                      "create_bind_group_layout 'render_sky_bind_group_layout' entries 14",
                      "create_bind_group_layout 'render_sky_msaa_bind_group_layout' entries 14",
                      "create_sampler 'transmittance_lut_sampler'",
                      "create_sampler 'multiscattering_lut_sampler'",
                      "create_sampler 'sky_view_lut_sampler'",
                      "create_sampler 'aerial_view_lut_sampler'",
                  }));

  // The sky pass keeps the render world's fullscreen shader and loads its own from the embedded
  // source.
  const auto& asset_server = env.world.resource<kelvra_asset::AssetServer>();
  const auto& sky = env.world.resource<RenderSkyBindGroupLayouts>();
  EXPECT_EQ(sky.fullscreen_shader.shader,
            env.world.resource<kelvra_core_pipeline::FullscreenShader>().shader);
  // Loading the same path again is expected to give an equal handle, so the handle alone shows
  // which file the sky pass uses; the shader's content is not needed.
  EXPECT_EQ(sky.fragment_shader,
            asset_server.load<kelvra_shader::Shader>(embedded_shader(RENDER_SKY_SHADER_FILE)));
  // The two layouts are expected to differ only in the depth texture at binding 13, so storing one
  // of them twice would be easy to miss; the ids must differ.
  EXPECT_NE(sky.render_sky.id, sky.render_sky_msaa.id);

  // Four queued pipelines, each over its own table's layout and shader.
  const auto& pipelines = env.world.resource<AtmosphereLutPipelines>();
  const std::array ids{pipelines.transmittance_lut, pipelines.multiscattering_lut, pipelines.sky_view_lut,
                       pipelines.aerial_view_lut};
  // Starting b behind a compares each pair once: 3 + 2 + 1 = 6 comparisons for the four ids.
  for (std::size_t a = 0; a < ids.size(); ++a)
    for (std::size_t b = a + 1; b < ids.size(); ++b) EXPECT_NE(ids[a], ids[b]);

  const auto& layouts = env.world.resource<AtmosphereBindGroupLayouts>();
  // The resource is compared by id only, so labels, layouts and shaders are checked on descriptors
  // built again from the same layouts and asset server.
  const auto descriptors = atmosphere_lut_pipeline_descriptors(layouts, asset_server);
  struct Expected {
    const char* label;
    rr::BindGroupLayoutId layout;
    std::string_view file;
  };
  // The rows must stand in the order of the descriptor array, as the loop pairs them by index. The
  // labels are compared literally: the second has an underscore in "multi_scattering" that the
  // layout and sampler labels do not have.
  const std::array<Expected, 4> expected{{
      {"transmittance_lut_pipeline", layouts.transmittance_lut.id, TRANSMITTANCE_LUT_SHADER_FILE},
      {"multi_scattering_lut_pipeline", layouts.multiscattering_lut.id, MULTISCATTERING_LUT_SHADER_FILE},
      {"sky_view_lut_pipeline", layouts.sky_view_lut.id, SKY_VIEW_LUT_SHADER_FILE},
      {"aerial_view_lut_pipeline", layouts.aerial_view_lut.id, AERIAL_VIEW_LUT_SHADER_FILE},
  }};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(expected[i].label);
    const rr::ComputePipelineDescriptor& d = descriptors[i];
    EXPECT_EQ(d.label, std::optional<std::string>(expected[i].label));
    // This has to be an ASSERT, since the next line reads element 0 and would run past the end of
    // an empty list.
    ASSERT_EQ(d.layout.size(), 1U);
    EXPECT_EQ(d.layout[0].id, expected[i].layout);
    EXPECT_TRUE(d.push_constant_ranges.empty());
    EXPECT_TRUE(d.shader_defs.empty());
    EXPECT_EQ(d.entry_point, std::nullopt);
    EXPECT_FALSE(d.zero_initialize_workgroup_memory);
    EXPECT_EQ(d.shader, asset_server.load<kelvra_shader::Shader>(embedded_shader(expected[i].file)));
  }
}

TEST(AtmosphereResources, TablePipelinesWithoutTheLayoutsStopWithTheMissingResourceReport) {
  AtmosphereRenderWorld env;
  // init_resources has not been called on this environment, so from_world finds no bind group
  // layouts to build its descriptors from.
  const std::string text =
      platform::testing::panic_text([&] { (void)AtmosphereLutPipelines::from_world(env.world); });
  // Only this part of the message is matched, which leaves the rest of the wording free; the full
  // text is printed when the search fails.
  EXPECT_NE(text.find("does not exist in the `World`"), std::string::npos) << text;
}

// The six layouts: which uniforms take dynamic offsets, the stage, the bindings and binding 13.
TEST(AtmosphereResources, LayoutEntriesByPass) {
  using Uniforms = std::vector<std::pair<std::uint32_t, std::uint64_t>>;
  // One row per layout. `binding_13` is what tells the passes apart: a storage texture the table
  // passes write, or the depth texture the sky pass reads.
  struct Case {
    const char* name;
    gpu::BindGroupLayoutDescriptor layout;
    gpu::ShaderStages stage;
    Uniforms uniforms;
    std::vector<std::uint32_t> bindings;
    gpu::BindingType binding_13;
  };
  const auto tables = atmosphere_bind_group_layout_descriptors();
  // The format has to agree with the one the tables are created with, which
  // EveryAtmosphereViewGetsFourTablesOfItsSettings checks on the textures themselves.
  const auto output = [](gpu::TextureViewDimension dimension) {
    return gpu::BindingType::storage_texture(gpu::StorageTextureAccess::WriteOnly,
                                             gpu::TextureFormat::Rgba16Float, dimension);
  };
  const auto depth = [](bool multisampled) {
    return gpu::BindingType::texture(gpu::TextureSampleType::Depth, gpu::TextureViewDimension::D2,
                                     multisampled);
  };
  // Pairs of binding and record size. By the sizes in `descriptors_of`, 0 is the planet, 1 the
  // settings, 2 the transforms, 3 the view and 4 the lights.
  const Uniforms all{{0, 96}, {1, 80}, {2, 64}, {3, 768}, {4, 4064}};
  const std::vector<std::uint32_t> sky_bindings{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  const gpu::ShaderStages compute = gpu::ShaderStages::COMPUTE;
  const gpu::ShaderStages fragment = gpu::ShaderStages::FRAGMENT;
  // A uniform keeps its binding number in every layout, so a pass that does not use one leaves a
  // gap: the aerial view skips 2, the transforms, and transmittance goes from 1 straight to 13.
  const std::vector<Case> cases{
      {"transmittance",
       tables[0],
       compute,
       {{0, 96}, {1, 80}},
       {0, 1, 13},
       output(gpu::TextureViewDimension::D2)},
      {"multiscattering",
       tables[1],
       compute,
       {{0, 96}, {1, 80}},
       {0, 1, 5, 6, 13},
       output(gpu::TextureViewDimension::D2)},
      {"sky view",
       tables[2],
       compute,
       all,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 13},
       output(gpu::TextureViewDimension::D2)},
      {"aerial view",
       tables[3],
       compute,
       {{0, 96}, {1, 80}, {3, 768}, {4, 4064}},
       {0, 1, 3, 4, 5, 6, 7, 8, 13},
       output(gpu::TextureViewDimension::D3)},
      {"render sky", render_sky_bind_group_layout_descriptor(false), fragment, all, sky_bindings,
       depth(false)},
      {"render sky msaa", render_sky_bind_group_layout_descriptor(true), fragment, all, sky_bindings,
       depth(true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A uniform that lost its dynamic offset drops out of the left side and fails here, even
    // though its binding is still present in the next check.
    EXPECT_EQ(dynamic_uniforms(c.layout), c.uniforms);
    EXPECT_EQ(bindings_of(c.layout.entries), c.bindings);
    for (const auto& entry : c.layout.entries) {
      EXPECT_EQ(entry.visibility, c.stage) << entry.binding;
      // No count means a single resource at each binding, not a binding array.
      EXPECT_EQ(entry.count, std::nullopt) << entry.binding;
      if (entry.ty.kind == gpu::BindingKind::Sampler) {
        EXPECT_EQ(entry.ty.sampler, gpu::SamplerBindingType::Filtering);
      }
    }
    // Taking the last entry is enough because each expected binding list ends in 13, and the list
    // was compared above.
    EXPECT_EQ(c.layout.entries.back().ty, c.binding_13);
  }
  // The sky pass reads the aerial view as a volume, the other tables flat.
  const auto& sky = cases[4].layout.entries;
  EXPECT_EQ(sky[11].ty,
            gpu::BindingType::texture(gpu::TextureSampleType::Float, gpu::TextureViewDimension::D3, false));
  EXPECT_EQ(sky[9].ty,
            gpu::BindingType::texture(gpu::TextureSampleType::Float, gpu::TextureViewDimension::D2, false));
}

TEST(AtmosphereResources, SamplersFilterLinearlyAndClampExceptTheSkyViewsAzimuth) {
  const auto samplers = atmosphere_sampler_descriptors();
  const std::array<const char*, 4> labels{"transmittance_lut_sampler", "multiscattering_lut_sampler",
                                          "sky_view_lut_sampler", "aerial_view_lut_sampler"};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(labels[i]);
    // The whole descriptor is compared, so a field that is not set below must have its default
    // value in the real sampler as well.
    gpu::SamplerDescriptor expected;
    expected.label = labels[i];
    // Index 2 is the sky view, whose u axis is the azimuth. Repeat lets linear filtering blend the
    // last column with the first; clamping would leave a seam where the circle closes.
    expected.address_mode_u = i == 2 ? gpu::AddressMode::Repeat : gpu::AddressMode::ClampToEdge;
    expected.address_mode_v = gpu::AddressMode::ClampToEdge;
    expected.address_mode_w = gpu::AddressMode::ClampToEdge;
    expected.mag_filter = gpu::FilterMode::Linear;
    expected.min_filter = gpu::FilterMode::Linear;
    expected.mipmap_filter = gpu::FilterMode::Nearest;
    expected.lod_min_clamp = 0.0F;
    expected.lod_max_clamp = 32.0F;
    expected.anisotropy_clamp = 1;
    EXPECT_EQ(samplers[i], expected);
  }
}

// A render world with the plugin's resources and the two per-view systems.
struct ViewFrame {
  ViewFrame() {
    // The resources go in before the systems are initialized, and both systems are initialized
    // before the first run.
    env.init_resources();
    (void)textures.initialize(env.world);
    (void)bind_groups.initialize(env.world);
  }

  kelvra_render::view::ViewDepthTexture depth_texture(std::uint32_t samples) {
    gpu::TextureDescriptor descriptor;
    descriptor.label = "depth";
    descriptor.size = gpu::Extent3d{16, 8, 1};
    // The count has to match the view's Msaa: the layout is chosen from Msaa, while the bound
    // texture brings its own count. Sample4 therefore needs a texture with 4 samples.
    descriptor.sample_count = samples;
    descriptor.format = gpu::TextureFormat::Depth32Float;
    // TEXTURE_BINDING is needed because the sky pass binds this texture at 13.
    descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::RENDER_ATTACHMENT;
    const rr::Texture texture = or_panic(env.gpu.device.create_texture(descriptor));
    return kelvra_render::view::ViewDepthTexture({texture, or_panic(texture.create_view({}))}, 0.0F);
  }

  // An atmosphere view; a 3D one carries `Camera3d` and a depth texture of its sample count.
  Entity view(Msaa msaa, bool camera_3d = true, GpuAtmosphereSettings settings = {}) {
    // The settings are given in their GPU form, the one the texture system takes the table sizes
    // from.
    auto entity = env.world.spawn(std::tuple{Atmosphere{}, settings, msaa});
    if (camera_3d) {
      // `Camera3d` is what makes the bind group system pick a view up. Without it a view still
      // gets its four tables but no bind groups.
      entity.insert(kelvra_camera::components::Camera3d{});
      entity.insert(depth_texture(msaa.samples()));
    }
    return entity.id();
  }

  // Runs both systems (commands applied) under a validation scope; keeps the bind groups' trace.
  void frame() {
    // The trace is restarted on each call, so `trace` describes the latest frame only.
    gpu::null::start_trace(env.gpu.device.gpu_device());
    // Validation errors raised by either system are collected in this scope and turned into a test
    // failure with their message, below.
    env.gpu.device.gpu_device().push_error_scope(gpu::ErrorFilter::Validation);
    // The textures come first: the bind group system reads the AtmosphereTextures this run puts on
    // the views. A failing ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(textures.run(env.world));
    ASSERT_TRUE(bind_groups.run(env.world));
    const auto error = env.gpu.device.gpu_device().pop_error_scope();
    EXPECT_FALSE(error.has_value()) << (error ? error->message : "");
    trace = env.trace_lines("create_bind_group ");
    // This closes the cache's frame, so that textures handed out now can be handed out again in
    // the next one. The check that a table keeps its id over two frames relies on it.
    env.world.resource_mut<kelvra_render::texture::TextureCache>().update();
  }

  // The descriptors the bind-group system gave `entity`, rebuilt from the world.
  std::array<gpu::BindGroupDescriptor, 5> descriptors_of(Entity entity) {
    auto& w = env.world;
    // The buffers are dereferenced without a check, so all five uniforms must have been written
    // first. The order here is planet, transforms, settings, view, lights, which is not the
    // binding order: transforms sit at binding 2 and settings at 1.
    const AtmosphereUniformBindings uniforms{
        {w.resource<kelvra_render::extract_component::ComponentUniforms<Atmosphere>>()
             .uniforms.buffer()
             ->value(),
         0, 96},
        {w.resource<AtmosphereTransforms>().uniforms.buffer()->value(), 0, 64},
        {w.resource<kelvra_render::extract_component::ComponentUniforms<GpuAtmosphereSettings>>()
             .uniforms.buffer()
             ->value(),
         0, 80},
        {w.resource<kelvra_render::view::ViewUniforms>().uniforms.buffer()->value(), 0, 768},
        {w.resource<kelvra_pbr::render::light::LightMeta>().gpu_lights_buffer.buffer()->value(), 0, 4064},
    };
    // The entity must be a 3D view that has been through a frame, as its tables, depth texture and
    // Msaa are dereferenced directly.
    const auto ref = w.entity(entity);
    return atmosphere_bind_group_descriptors(
        w.resource<AtmosphereBindGroupLayouts>(), w.resource<RenderSkyBindGroupLayouts>(),
        w.resource<AtmosphereSamplers>(), uniforms, *ref.get<AtmosphereTextures>(),
        ref.get<kelvra_render::view::ViewDepthTexture>()->view(), *ref.get<Msaa>());
  }

  // Declared first, so the world is built before the systems and the stored trace and destroyed
  // after them.
  AtmosphereRenderWorld env;
  decltype(kelvra_ecs::into_system<&prepare_atmosphere_textures>()) textures =
      kelvra_ecs::into_system<&prepare_atmosphere_textures>();
  decltype(kelvra_ecs::into_system<&prepare_atmosphere_bind_groups>()) bind_groups =
      kelvra_ecs::into_system<&prepare_atmosphere_bind_groups>();
  std::vector<std::string> trace;
};

TEST(AtmosphereTextures, EveryAtmosphereViewGetsFourTablesOfItsSettings) {
  ViewFrame frame;
  // None of these views has `Camera3d`, which is why the test can run whole frames without writing
  // a single uniform buffer.
  const Entity plain = frame.view(Msaa::Off, false);
  const Entity twin = frame.view(Msaa::Off, false);
  GpuAtmosphereSettings small;
  small.sky_view_lut_size = {64, 48};
  small.aerial_view_lut_size = {16, 8, 4};
  const Entity resized = frame.view(Msaa::Off, false, small);
  // This entity has settings but no Atmosphere. It must come out without tables, so settings alone
  // do not select a view.
  const Entity other = frame.env.world.spawn(std::tuple{GpuAtmosphereSettings{}, Msaa::Off}).id();
  frame.frame();

  struct Table {
    const char* label;
    gpu::Extent3d size;
    gpu::TextureDimension dimension;
  };
  // The ASSERT inside returns from the lambda only, so a view without tables fails by itself and
  // the remaining views are still checked.
  const auto check = [&](Entity entity, const std::array<Table, 4>& expected) {
    const AtmosphereTextures* textures = frame.env.world.entity(entity).get<AtmosphereTextures>();
    ASSERT_NE(textures, nullptr);
    // The same order as the rows of `expected`, since both are walked with one index.
    const std::array got{&textures->transmittance_lut, &textures->multiscattering_lut,
                         &textures->sky_view_lut, &textures->aerial_view_lut};
    for (std::size_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(expected[i].label);
      const gpu::TextureDescriptor& d = got[i]->texture.value().descriptor();
      EXPECT_EQ(d.label, std::optional<std::string>(expected[i].label));
      EXPECT_EQ(d.size, expected[i].size);
      EXPECT_EQ(d.dimension, expected[i].dimension);
      EXPECT_EQ(d.format, gpu::TextureFormat::Rgba16Float);
      EXPECT_EQ(d.mip_level_count, 1U);
      EXPECT_EQ(d.sample_count, 1U);
      // The tables need both usages: a compute pass writes each one as a storage texture and later
      // passes read it as a sampled one.
      EXPECT_EQ(d.usage, gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::STORAGE_BINDING);
      EXPECT_TRUE(d.view_formats.empty());
    }
  };
  // Two-dimensional sizes are given a depth of 1: the setting {256, 128} becomes the extent {256,
  // 128, 1}. The aerial view uses all three of its components.
  const std::array<Table, 4> defaults{{{"transmittance_lut", {256, 128, 1}, gpu::TextureDimension::D2},
                                       {"multiscattering_lut", {32, 32, 1}, gpu::TextureDimension::D2},
                                       {"sky_view_lut", {400, 200, 1}, gpu::TextureDimension::D2},
                                       {"aerial_view_lut", {32, 32, 32}, gpu::TextureDimension::D3}}};
  check(plain, defaults);
  check(twin, defaults);
  // Only the sky view and aerial view sizes were changed in `small`, so the first two rows must
  // stay at their defaults.
  std::array<Table, 4> sized = defaults;
  sized[2].size = {64, 48, 1};
  sized[3].size = {16, 8, 4};
  check(resized, sized);
  EXPECT_EQ(frame.env.world.entity(other).get<AtmosphereTextures>(), nullptr);

  // Equal settings, distinct textures.
  const auto& a = *frame.env.world.entity(plain).get<AtmosphereTextures>();
  const auto& b = *frame.env.world.entity(twin).get<AtmosphereTextures>();
  // Both views ask for identical textures in the same frame. Sharing one would let the second
  // view's compute pass overwrite the first view's table.
  EXPECT_NE(a.transmittance_lut.texture.id(), b.transmittance_lut.texture.id());
  EXPECT_NE(a.aerial_view_lut.texture.id(), b.aerial_view_lut.texture.id());

  // Views without `Camera3d`: no bind groups, and none is looked for.
  EXPECT_TRUE(frame.trace.empty());
  EXPECT_EQ(frame.env.world.entity(plain).get<AtmosphereBindGroups>(), nullptr);

  // A new size in the settings is a new table in the next frame; the cache reuses the rest.
  const rr::TextureId kept = a.transmittance_lut.texture.id();
  GpuAtmosphereSettings grown;
  grown.sky_view_lut_size = {800, 400};
  frame.env.world.entity_mut(plain).insert(grown);
  frame.frame();
  const auto& next = *frame.env.world.entity(plain).get<AtmosphereTextures>();
  EXPECT_EQ(next.sky_view_lut.texture.value().descriptor().size, (gpu::Extent3d{800, 400, 1}));
  EXPECT_EQ(next.transmittance_lut.texture.id(), kept);
}

TEST(AtmosphereBindGroups, ThreeDViewsGetFiveBindGroupsWithTheLayoutOfTheirSampleCount) {
  ViewFrame frame;
  // All five uniform buffers are written, as a 3D view with tables makes the bind group system
  // stop at the first missing one.
  frame.env.write_uniforms(5);
  const Entity single = frame.view(Msaa::Off);
  const Entity multi = frame.view(Msaa::Sample4);
  const Entity flat = frame.view(Msaa::Off, false);
  frame.frame();

  const std::vector<std::string> per_view{
      "create_bind_group 'transmittance_lut_bind_group' entries 3",
      "create_bind_group 'multiscattering_lut_bind_group' entries 5",
      "create_bind_group 'sky_view_lut_bind_group' entries 10",
      "create_bind_group 'aerial_view_lut_bind_group' entries 9",
      "create_bind_group 'render_sky_bind_group' entries 14",
  };
  // Two 3D views give 2 x 5 = 10 lines and the flat view adds none. The sky group has the same
  // label for both sample counts, so the trace cannot show which layout was used; the layout
  // comparison below does that.
  std::vector<std::string> twice = per_view;
  twice.insert(twice.end(), per_view.begin(), per_view.end());
  EXPECT_EQ(frame.trace, twice);
  EXPECT_NE(frame.env.world.entity(single).get<AtmosphereBindGroups>(), nullptr);
  EXPECT_NE(frame.env.world.entity(multi).get<AtmosphereBindGroups>(), nullptr);
  EXPECT_NE(frame.env.world.entity(flat).get<AtmosphereTextures>(), nullptr);
  EXPECT_EQ(frame.env.world.entity(flat).get<AtmosphereBindGroups>(), nullptr);

  const auto& sky_layouts = frame.env.world.resource<RenderSkyBindGroupLayouts>();
  const auto single_groups = frame.descriptors_of(single);
  const auto multi_groups = frame.descriptors_of(multi);
  // Index 4 is the sky group; 0 to 3 are the tables in their usual order.
  EXPECT_EQ(single_groups[4].layout, sky_layouts.render_sky.value);
  EXPECT_EQ(multi_groups[4].layout, sky_layouts.render_sky_msaa.value);
  const auto* multi_depth = frame.env.world.entity(multi).get<kelvra_render::view::ViewDepthTexture>();
  EXPECT_EQ(std::get<gpu::TextureView>(resource_at(multi_groups[4], 13)), multi_depth->view().value());
  EXPECT_EQ(multi_depth->texture.value().descriptor().sample_count, 4U);

  // Every uniform from offset 0 over one record; the tables through their default views.
  const std::vector<std::pair<std::uint32_t, std::uint64_t>> sizes{
      {0, 96}, {1, 80}, {2, 64}, {3, 768}, {4, 4064}};
  // The sky group is used because it is the one group expected to hold all of these uniforms along
  // with the depth texture.
  for (const auto& [binding, size] : sizes) {
    const auto& buffer = std::get<gpu::BufferBinding>(resource_at(single_groups[4], binding));
    // The offset stays 0 and the size covers one record, since a view's own record is selected by
    // the dynamic offset given when the group is set.
    EXPECT_EQ(buffer.offset, 0U) << binding;
    EXPECT_EQ(buffer.size, std::optional<std::uint64_t>(size)) << binding;
  }
  const auto& textures = *frame.env.world.entity(single).get<AtmosphereTextures>();
  const auto& samplers = frame.env.world.resource<AtmosphereSamplers>();
  // In a table's own group binding 13 is the output that pass writes. The sky group then reads the
  // same views at 9 and 11, which ties the passes together.
  EXPECT_EQ(std::get<gpu::TextureView>(resource_at(single_groups[0], 13)),
            textures.transmittance_lut.default_view.value());
  EXPECT_EQ(std::get<gpu::TextureView>(resource_at(single_groups[3], 13)),
            textures.aerial_view_lut.default_view.value());
  EXPECT_EQ(std::get<gpu::TextureView>(resource_at(single_groups[4], 9)),
            textures.sky_view_lut.default_view.value());
  EXPECT_EQ(std::get<gpu::Sampler>(resource_at(single_groups[4], 10)), samplers.sky_view_lut.value());
  EXPECT_EQ(std::get<gpu::TextureView>(resource_at(single_groups[4], 11)),
            textures.aerial_view_lut.default_view.value());
  EXPECT_EQ(std::get<gpu::Sampler>(resource_at(single_groups[4], 12)), samplers.aerial_view_lut.value());
}

TEST(AtmosphereBindGroups, AMissingUniformBufferStopsWithItsMessageInOrder) {
  // Listed in the order in which the buffers are looked for; the index into this array is the
  // number of buffers already written.
  const std::array<const char*, 5> messages{
      "Failed to prepare atmosphere bind groups. Atmosphere uniform buffer missing",
      "Failed to prepare atmosphere bind groups. Atmosphere transforms buffer missing",
      "Failed to prepare atmosphere bind groups. AtmosphereSettings uniform buffer missing",
      "Failed to prepare atmosphere bind groups. View uniform buffer missing",
      "Failed to prepare atmosphere bind groups. Lights uniform buffer missing",
  };
  // With `written` buffers present, the first missing one has index `written`. For 2, the planet
  // and the transforms exist and the AtmosphereSettings message is due. Each round has its own
  // ViewFrame, so no buffer carries over.
  for (int written = 0; written < 5; ++written) {
    SCOPED_TRACE(written);
    ViewFrame frame;
    frame.env.write_uniforms(written);
    const Entity view = frame.view(Msaa::Off);
    // The texture system is run directly, as `frame` would run the bind group system outside the
    // panic capture. The tables must exist, because a view without them is passed over before any
    // buffer is needed.
    ASSERT_TRUE(frame.textures.run(frame.env.world));
    EXPECT_EQ(platform::testing::panic_text([&] { (void)frame.bind_groups.run(frame.env.world); }),
              messages[written]);
    // The stop comes before any bind group reaches the view.
    EXPECT_EQ(frame.env.world.entity(view).get<AtmosphereBindGroups>(), nullptr);
  }
}

TEST(AtmosphereBindGroups, NoViewNeedsNoBuffer) {
  ViewFrame frame;
  // A 3D view without `Atmosphere` and one with it but no tables yet.
  frame.env.world.spawn(std::tuple{kelvra_camera::components::Camera3d{}, Msaa::Off, frame.depth_texture(1)});
  // This view matches except for its tables: the texture system is never run in this test, so
  // AtmosphereTextures is missing and the view is passed over.
  frame.env.world.spawn(
      std::tuple{Atmosphere{}, kelvra_camera::components::Camera3d{}, Msaa::Off, frame.depth_texture(1)});
  // The trace starts after the depth textures were made, so their creation does not count against
  // the system.
  gpu::null::start_trace(frame.env.gpu.device.gpu_device());
  // No uniform was written here, so a system that fetched its buffers before looking for views
  // would stop with a message.
  EXPECT_EQ(platform::testing::panic_text([&] { (void)frame.bind_groups.run(frame.env.world); }),
            "<no panic>");
  EXPECT_TRUE(frame.env.trace_lines("").empty());
}

}  // namespace
}  // namespace kelvra_pbr::atmosphere::resources_test
