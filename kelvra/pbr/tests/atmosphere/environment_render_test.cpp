// The atmosphere probes in the render world on the null device: the layout and pipeline made at
// start-up (the pipeline composed from the embedded shader), each probe's textures taken from the
// first atmosphere view, its bind group over the five uniform buffers, and the node's passes.

#include "kelvra_pbr/atmosphere/environment.hpp"

#include "atmosphere_shader_support.hpp"

#include "kelvra_pbr/atmosphere.hpp"
#include "kelvra_pbr/atmosphere/resources.hpp"
#include "kelvra_pbr/atmosphere/transforms.hpp"
#include "kelvra_pbr/render/light.hpp"
#include "kelvra_pbr/render/light/gpu_lights.hpp"
#include "kelvra_pbr/render/mesh_view_types.hpp"
#include "kelvra_pbr/render/shader_sources.hpp"

#include "../render/shader_library_sources.hpp"
#include "../render/view_node_support.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/extract_component.hpp>
#include <kelvra_render/render_asset.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_render/texture/gpu_image.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_render/view/view_uniforms.hpp>
#include <kelvra_shader/shader.hpp>
#include <platform/base/uuid.hpp>
#include <platform/gpu/null.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace kelvra_pbr::atmosphere::environment_render_test {
namespace {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
namespace env = environment;
using env::AtmosphereEnvironmentMap;
using env::AtmosphereProbeBindGroups;
using env::AtmosphereProbeTextures;
using kelvra_ecs::Entity;
using kelvra_render::extract_component::ComponentUniforms;
using kelvra_render::extract_component::DynamicUniformIndex;
using kelvra_render::render_asset::RenderAssets;
using kelvra_render::texture::CachedTexture;
using kelvra_render::texture::GpuImage;
using Lines = std::vector<std::string>;

// A render world on the null device with everything the probe systems read, the layout and
// pipeline made by the two start-up systems, and the five uniform buffers still without GPU buffers.
class ProbeRenderWorld : public kelvra_pbr::render::view_node_support::ViewNodeWorld {
 public:
  ProbeRenderWorld() {
    app_.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
    kelvra_render::register_shader_assets(app_);
    world.insert_resource(kelvra_asset::AssetServer(app_.world().resource<kelvra_asset::AssetServer>()));
    world.insert_resource(gpu.queue);
    world.insert_resource(gpu.adapter);
    world.init_resource<RenderAssets<GpuImage>>();
    world.insert_resource(ComponentUniforms<Atmosphere>{});
    world.insert_resource(ComponentUniforms<GpuAtmosphereSettings>{});
    world.insert_resource(AtmosphereTransforms{});
    world.insert_resource(kelvra_render::view::ViewUniforms{});
    world.insert_resource(kelvra_pbr::render::light::LightMeta{});
    const auto sampler = [&](const char* label) {
      gpu::SamplerDescriptor descriptor;
      descriptor.label = label;
      descriptor.mag_filter = gpu::FilterMode::Linear;
      descriptor.min_filter = gpu::FilterMode::Linear;
      return or_panic(gpu.device.create_sampler(descriptor));
    };
    world.insert_resource(AtmosphereSamplers{sampler("transmittance"), sampler("multiscattering"),
                                             sampler("sky view"), sampler("aerial view")});
    run<&env::init_atmosphere_probe_layout, &env::init_atmosphere_probe_pipeline>();
  }

  template <auto... Systems>
  void run() {
    (run_one<Systems>(), ...);
  }

  // A probe whose `size` cube is prepared (or, with `prepared` false, still on its way).
  Entity probe(vecmath::UVec2 size, bool prepared = true) {
    const kelvra_asset::Handle<kelvra_image::Image> image(platform::base::Uuid::from_u128(0x1A6E + next_++));
    if (prepared) {
      gpu::TextureDescriptor descriptor = env::environment_map_image(size).texture_descriptor;
      descriptor.label = "probe " + std::to_string(next_);
      const rr::Texture texture = or_panic(gpu.device.create_texture(descriptor));
      // The node reads the faces through its own array view; a cube view needs square faces.
      gpu::TextureViewDescriptor cube;
      cube.dimension = size.x == size.y ? gpu::TextureViewDimension::Cube : gpu::TextureViewDimension::D2Array;
      world.resource_mut<RenderAssets<GpuImage>>().insert(
          image.id(), GpuImage{texture, or_panic(texture.create_view(cube)), descriptor.format,
                               or_panic(gpu.device.create_sampler({})), descriptor.size, 1});
    }
    return world.spawn(AtmosphereEnvironmentMap{image, size}).id();
  }

  // The four tables of an atmosphere view, labelled "<name> transmittance" and so on.
  AtmosphereTextures tables(const std::string& name) {
    const auto table = [&](const char* what, gpu::TextureDimension dimension) {
      gpu::TextureDescriptor descriptor;
      descriptor.label = name + " " + what;
      descriptor.size = {4, 4, dimension == gpu::TextureDimension::D3 ? 4U : 1U};
      descriptor.dimension = dimension;
      descriptor.format = gpu::TextureFormat::Rgba16Float;
      descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::STORAGE_BINDING;
      const rr::Texture texture = or_panic(gpu.device.create_texture(descriptor));
      return CachedTexture{texture, or_panic(texture.create_view({}))};
    };
    return {table("transmittance", gpu::TextureDimension::D2),
            table("multiscattering", gpu::TextureDimension::D2), table("sky view", gpu::TextureDimension::D2),
            table("aerial view", gpu::TextureDimension::D3)};
  }

  // Writes `count` records into each of the five uniform buffers, giving them their GPU buffers;
  // answers the offsets of the last records, in binding order.
  std::array<std::uint32_t, 5> write_uniforms(std::size_t count) {
    const auto write = [&](auto& buffer, const auto& value) {
      auto writer = buffer.get_writer(count, gpu.device, gpu.queue);
      std::uint32_t offset = 0;
      for (std::size_t i = 0; i < count; ++i) offset = writer->write(value);
      return offset;
    };
    return {write(world.resource_mut<ComponentUniforms<Atmosphere>>().uniforms, Atmosphere{}),
            write(world.resource_mut<ComponentUniforms<GpuAtmosphereSettings>>().uniforms,
                  GpuAtmosphereSettings{}),
            write(world.resource_mut<AtmosphereTransforms>().uniforms, AtmosphereTransform{}),
            write(world.resource_mut<kelvra_render::view::ViewUniforms>().uniforms,
                  kelvra_render::view::ViewUniform{}),
            write(world.resource_mut<kelvra_pbr::render::light::LightMeta>().gpu_lights_buffer,
                  kelvra_pbr::render::light::GpuLights{})};
  }

  // Gives the cache the atmosphere's libraries, the utilities and the probe shader at its embedded
  // path, and makes the probe pipeline; false, the test told why, when it could not.
  bool compile_pipeline() {
    auto& cache = world.resource_mut<rr::PipelineCache>();
    std::vector<kelvra_pbr::render::shader_testing::Library> libraries =
        shader_testing::atmosphere_libraries();
    libraries.push_back({kelvra_pbr::render::rgb9e5_shader_source(), "rgb9e5.wgsl"});
    libraries.push_back({kelvra_pbr::render::utils_shader_source(), "utils.wgsl"});
    std::uint64_t uuid = 0xE11B0000;
    for (const auto& library : libraries) {
      kelvra_shader::Shader shader = kelvra_shader::Shader::from_wgsl(library.source, library.file);
      shader.shader_defs = {
          kelvra_shader::ShaderDefVal::UInt("MAX_CASCADES_PER_LIGHT",
                                            kelvra_pbr::render::mesh_view_types::MAX_CASCADES_PER_LIGHT),
          kelvra_shader::ShaderDefVal::UInt("MAX_DIRECTIONAL_LIGHTS",
                                            kelvra_pbr::render::mesh_view_types::MAX_DIRECTIONAL_LIGHTS)};
      cache.set_shader(
          kelvra_asset::Handle<kelvra_shader::Shader>(platform::base::Uuid::from_u128(uuid++)).id(),
          std::move(shader));
    }
    cache.set_shader(
        shader_handle().id(),
        kelvra_shader::Shader::from_wgsl(atmosphere_shader_source(ENVIRONMENT_SHADER_FILE), SHADER_PATH));
    gpu.device.gpu_device().push_error_scope(gpu::ErrorFilter::Validation);
    cache.process_queue();
    cache.process_queue();
    if (const auto error = gpu.device.gpu_device().pop_error_scope()) ADD_FAILURE() << error->message;
    const rr::CachedPipelineState* state =
        cache.get_compute_pipeline_state(world.resource<env::AtmosphereProbePipeline>().environment);
    if (state == nullptr || state->pipeline() == nullptr) {
      ADD_FAILURE() << (state != nullptr && state->error() != nullptr ? state->error()->to_string()
                                                                      : "still queued");
      return false;
    }
    return true;
  }

  [[nodiscard]] kelvra_asset::Handle<kelvra_shader::Shader> shader_handle() {
    return world.resource<kelvra_asset::AssetServer>().load<kelvra_shader::Shader>(SHADER_PATH);
  }

  static constexpr const char* SHADER_PATH = "embedded://kelvra_pbr/atmosphere/environment.wgsl";

 private:
  template <auto System>
  void run_one() {
    auto system = kelvra_ecs::into_system<System>();
    (void)system.initialize(world);
    EXPECT_TRUE(system.run(world));
  }

  kelvra_app::App app_;
  std::uint64_t next_ = 0;
};

TEST(AtmosphereProbeRender, TheLayoutHasFourteenComputeEntriesMatchingTheLibraryBindings) {
  const auto uniform = [](std::uint64_t size) { return gpu::BindingType::uniform_buffer(true, size); };
  const auto table = [](gpu::TextureViewDimension dimension) {
    return gpu::BindingType::texture(gpu::TextureSampleType::Float, dimension, false);
  };
  const gpu::BindingType filtering = gpu::BindingType::sampler_binding(gpu::SamplerBindingType::Filtering);
  const std::vector<gpu::BindingType> expected{
      uniform(96),
      uniform(80),
      uniform(64),
      uniform(768),
      uniform(4064),
      table(gpu::TextureViewDimension::D2),
      filtering,
      table(gpu::TextureViewDimension::D2),
      filtering,
      table(gpu::TextureViewDimension::D2),
      filtering,
      table(gpu::TextureViewDimension::D3),
      filtering,
      gpu::BindingType::storage_texture(gpu::StorageTextureAccess::WriteOnly, gpu::TextureFormat::Rgba16Float,
                                        gpu::TextureViewDimension::D2Array),
  };
  const auto entries = env::environment_bind_group_layout_entries();
  ASSERT_EQ(entries.size(), expected.size());
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i].binding, i);
    EXPECT_EQ(entries[i].visibility, gpu::ShaderStages::COMPUTE);
    EXPECT_EQ(entries[i].ty, expected[i]);
    EXPECT_FALSE(entries[i].count.has_value());
  }
}

TEST(AtmosphereProbeRender, StartUpQueuesThePipelineWhichComposesFromTheEmbeddedShader) {
  ProbeRenderWorld w;
  ASSERT_TRUE(w.world.contains_resource<env::AtmosphereProbeLayouts>());
  ASSERT_TRUE(w.world.contains_resource<env::AtmosphereProbePipeline>());
  const env::AtmosphereProbeLayouts& layouts = w.world.resource<env::AtmosphereProbeLayouts>();

  const rr::ComputePipelineDescriptor descriptor =
      env::environment_pipeline_descriptor(layouts, w.shader_handle());
  EXPECT_EQ(descriptor.label, std::optional<std::string>("environment_pipeline"));
  ASSERT_EQ(descriptor.layout.size(), 1U);
  EXPECT_EQ(descriptor.layout[0].id, layouts.environment.id);
  EXPECT_TRUE(descriptor.push_constant_ranges.empty());
  EXPECT_TRUE(descriptor.shader_defs.empty());
  EXPECT_FALSE(descriptor.entry_point.has_value());
  EXPECT_FALSE(descriptor.zero_initialize_workgroup_memory);

  // Not made until its shader arrives; then made over the layout from the embedded path.
  EXPECT_EQ(w.world.resource<rr::PipelineCache>().get_compute_pipeline(
                w.world.resource<env::AtmosphereProbePipeline>().environment),
            nullptr);
  EXPECT_TRUE(w.compile_pipeline());
}

TEST(AtmosphereProbeRender, ProbesTakeTheTablesOfTheFirstAtmosphereViewEveryFrameOnceTheirImageIsPrepared) {
  ProbeRenderWorld w;
  const Entity probe = w.probe({64, 64});
  const Entity waiting = w.probe({64, 64}, false);

  // No atmosphere view with tables: nothing, tried again next frame. Tables without an atmosphere
  // are not an atmosphere view's.
  (void)w.world.spawn(w.tables("plain"));
  w.run<&env::prepare_probe_textures>();
  EXPECT_EQ(w.world.get<AtmosphereProbeTextures>(probe), nullptr);

  const Entity first = w.world.spawn(std::tuple{w.tables("first"), Atmosphere{}}).id();
  const Entity second = w.world.spawn(std::tuple{w.tables("second"), Atmosphere{}}).id();
  w.run<&env::prepare_probe_textures>();
  const auto* textures = w.world.get<AtmosphereProbeTextures>(probe);
  ASSERT_NE(textures, nullptr);
  const AtmosphereTextures& view = *w.world.get<AtmosphereTextures>(first);
  EXPECT_EQ(textures->transmittance_lut.texture.id(), view.transmittance_lut.texture.id());
  EXPECT_EQ(textures->multiscattering_lut.texture.id(), view.multiscattering_lut.texture.id());
  EXPECT_EQ(textures->sky_view_lut.default_view.id(), view.sky_view_lut.default_view.id());
  EXPECT_EQ(textures->aerial_view_lut.default_view.id(), view.aerial_view_lut.default_view.id());
  // The image is still loading: the probe waits without textures.
  EXPECT_EQ(w.world.get<AtmosphereProbeTextures>(waiting), nullptr);

  // A later frame keeps the output view and takes the tables the first view holds by then: a
  // resized view's tables are new textures.
  const rr::TextureViewId output = textures->environment.id();
  const auto holds_tables_of = [&](Entity view_entity) {
    const auto* held = w.world.get<AtmosphereProbeTextures>(probe);
    const AtmosphereTextures& tables = *w.world.get<AtmosphereTextures>(view_entity);
    return held != nullptr && held->environment.id() == output &&
           held->transmittance_lut.texture.id() == tables.transmittance_lut.texture.id() &&
           held->multiscattering_lut.texture.id() == tables.multiscattering_lut.texture.id() &&
           held->sky_view_lut.texture.id() == tables.sky_view_lut.texture.id() &&
           held->aerial_view_lut.default_view.id() == tables.aerial_view_lut.default_view.id();
  };
  w.world.entity_mut(first).insert(w.tables("resized"));
  w.run<&env::prepare_probe_textures>();
  EXPECT_TRUE(holds_tables_of(first));

  // The first view gone, the next one's tables.
  (void)w.world.despawn(first);
  w.run<&env::prepare_probe_textures>();
  EXPECT_TRUE(holds_tables_of(second));

  // No atmosphere view left: the probe holds no tables that are gone.
  (void)w.world.despawn(second);
  w.run<&env::prepare_probe_textures>();
  EXPECT_EQ(w.world.get<AtmosphereProbeTextures>(probe), nullptr);
}

TEST(AtmosphereProbeRender, BindGroupsAreMadeEveryFrameOnceAllFiveBuffersExist) {
  ProbeRenderWorld w;
  const Entity probe = w.probe({16, 16});
  (void)w.world.spawn(std::tuple{w.tables("view"), Atmosphere{}});
  w.run<&env::prepare_probe_textures>();
  ASSERT_NE(w.world.get<AtmosphereProbeTextures>(probe), nullptr);

  // No buffer has been written yet.
  w.run<&env::prepare_atmosphere_probe_bind_groups>();
  EXPECT_EQ(w.world.get<AtmosphereProbeBindGroups>(probe), nullptr);

  w.write_uniforms(2);
  gpu::null::start_trace(w.gpu.device.gpu_device());
  w.gpu.device.gpu_device().push_error_scope(gpu::ErrorFilter::Validation);
  w.run<&env::prepare_atmosphere_probe_bind_groups>();
  if (const auto error = w.gpu.device.gpu_device().pop_error_scope()) ADD_FAILURE() << error->message;
  EXPECT_EQ(gpu::null::take_trace(w.gpu.device.gpu_device()),
            Lines{"create_bind_group 'environment_bind_group' entries 14"});
  const auto* groups = w.world.get<AtmosphereProbeBindGroups>(probe);
  ASSERT_NE(groups, nullptr);
  const rr::BindGroupId first_frame = groups->environment.id();

  w.run<&env::prepare_atmosphere_probe_bind_groups>();
  EXPECT_NE(w.world.get<AtmosphereProbeBindGroups>(probe)->environment.id(), first_frame);

  // A buffer gone (here: the lights record never written in a new frame's resource): the probe
  // loses its group rather than keeping one over buffers of another frame.
  w.world.insert_resource(kelvra_pbr::render::light::LightMeta{});
  w.run<&env::prepare_atmosphere_probe_bind_groups>();
  EXPECT_EQ(w.world.get<AtmosphereProbeBindGroups>(probe), nullptr);
}

// The node's world: probes with bind groups over buffers of two records each, the real pipeline,
// and an atmosphere view whose offsets pick the second record of every buffer.
class NodeWorld : public ProbeRenderWorld {
 public:
  NodeWorld() {
    (void)world.spawn(std::tuple{tables("view"), Atmosphere{}});
    offsets_ = write_uniforms(2);
    // The second record of every buffer, so that a dropped or misplaced offset shows.
    for (const std::uint32_t offset : offsets_) EXPECT_GT(offset, 0U);
    node_.emplace(world);
  }

  void prepare() { run<&env::prepare_probe_textures, &env::prepare_atmosphere_probe_bind_groups>(); }

  Entity view() {
    return world
        .spawn(std::tuple{DynamicUniformIndex<Atmosphere>{offsets_[0]},
                          DynamicUniformIndex<GpuAtmosphereSettings>{offsets_[1]},
                          AtmosphereTransformsOffset{offsets_[2]},
                          kelvra_render::view::ViewUniformOffset{offsets_[3]},
                          kelvra_pbr::render::light::ViewLightsUniformOffset{offsets_[4]}})
        .id();
  }
  // The bind group line the view's offsets give.
  [[nodiscard]] std::string offsets_line() const {
    std::string line = "set_bind_group 0 'environment_bind_group' offsets [";
    for (std::size_t i = 0; i < offsets_.size(); ++i)
      line += (i == 0 ? "" : ", ") + std::to_string(offsets_[i]);
    return line + "]";
  }

  Lines run_node(Entity view_entity) { return ViewNodeWorld::run(*node_, view_entity); }

 private:
  std::array<std::uint32_t, 5> offsets_{};
  std::optional<env::EnvironmentNode> node_;
};

TEST(AtmosphereProbeRender, TheNodeDispatchesEightByEightGroupsOverEveryFaceOfEachProbe) {
  struct Case {
    vecmath::UVec2 size;
    const char* dispatch;
  };
  const std::vector<Case> cases{
      {{8, 8}, "dispatch 1 1 6"},
      {{1024, 256}, "dispatch 128 32 6"},
      {{1, 1}, "dispatch 0 0 6"},
      {{20, 12}, "dispatch 2 1 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dispatch);
    NodeWorld w;
    const Entity view = w.view();
    (void)w.probe(c.size);
    w.prepare();
    ASSERT_TRUE(w.compile_pipeline());
    EXPECT_EQ(w.run_node(view),
              (Lines{"begin_compute_pass 'environment_pass'", "set_pipeline 'environment_pipeline'",
                     w.offsets_line(), c.dispatch, "end_compute_pass"}));
  }

  // Two probes: a pass each, in query order.
  NodeWorld w;
  const Entity view = w.view();
  (void)w.probe({8, 8});
  (void)w.probe({16, 16});
  w.prepare();
  ASSERT_TRUE(w.compile_pipeline());
  const Lines lines = w.run_node(view);
  ASSERT_EQ(lines.size(), 10U);
  EXPECT_EQ(lines[3], "dispatch 1 1 6");
  EXPECT_EQ(lines[8], "dispatch 2 2 6");
}

TEST(AtmosphereProbeRender, TheNodeRecordsNothingWithoutItsPipelineOrForAViewLackingAnOffset) {
  NodeWorld w;
  const Entity view = w.view();
  const Entity probe = w.probe({8, 8});
  w.prepare();
  // The pipeline's shader has not arrived.
  EXPECT_TRUE(w.run_node(view).empty());
  ASSERT_TRUE(w.compile_pipeline());
  EXPECT_EQ(w.run_node(view).size(), 5U);

  // A view without any one of the five offsets, as a camera without an atmosphere.
  const std::vector<void (*)(kelvra_ecs::EntityWorldMut&)> removals{
      [](kelvra_ecs::EntityWorldMut& e) { e.remove<DynamicUniformIndex<Atmosphere>>(); },
      [](kelvra_ecs::EntityWorldMut& e) { e.remove<DynamicUniformIndex<GpuAtmosphereSettings>>(); },
      [](kelvra_ecs::EntityWorldMut& e) { e.remove<AtmosphereTransformsOffset>(); },
      [](kelvra_ecs::EntityWorldMut& e) { e.remove<kelvra_render::view::ViewUniformOffset>(); },
      [](kelvra_ecs::EntityWorldMut& e) { e.remove<kelvra_pbr::render::light::ViewLightsUniformOffset>(); },
  };
  for (std::size_t i = 0; i < removals.size(); ++i) {
    SCOPED_TRACE(i);
    const Entity lacking = w.view();
    auto entity = w.world.entity_mut(lacking);
    removals[i](entity);
    EXPECT_TRUE(w.run_node(lacking).empty());
  }

  // A probe without a bind group this frame is not dispatched.
  w.world.entity_mut(probe).remove<AtmosphereProbeBindGroups>();
  EXPECT_TRUE(w.run_node(view).empty());
}

}  // namespace
}  // namespace kelvra_pbr::atmosphere::environment_render_test
