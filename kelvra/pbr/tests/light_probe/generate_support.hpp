#pragma once

// What the environment-map generation tests share: a render world on a null device of chosen limits
// with the generator's start-up resources, prepared cube maps and blue noise, entities that carry
// a generated light's maps, and node runs read back as the command lines they recorded.

#include "kelvra_pbr/light_probe/generate.hpp"
#include "kelvra_pbr/light_probe/generate_passes.hpp"
#include "kelvra_pbr/pbr_plugin.hpp"

#include "../pass_shaders_support.hpp"
#include "../render/render_device_support.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/diagnostic/internal.hpp>
#include <kelvra_render/render_graph/context.hpp>
#include <kelvra_render/render_graph/graph.hpp>
#include <kelvra_render/render_graph/node.hpp>
#include <kelvra_render/render_graph/runner.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/renderer/render_context.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_render/texture/texture_cache.hpp>
#include <kelvra_shader/shader.hpp>
#include <platform/base/uuid.hpp>
#include <platform/gpu/null.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvra_pbr::light_probe::generate::generate_support {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
namespace rg = kelvra_render::render_graph;
using Lines = std::vector<std::string>;
using ImageHandle = kelvra_asset::Handle<kelvra_image::Image>;

// A null device of the full preset (subgroups, read-write half-float storage) with its default
// limits but `storage_textures` storage textures per stage.
inline render::device_support::TestRenderDevice device_with_storage_textures(std::uint32_t storage_textures) {
  gpu::Limits limits;
  limits.max_storage_textures_per_shader_stage = storage_textures;
  limits.max_texture_dimension_2d = 8192;
  return render::device_support::null_render_device(
      gpu::null::Preset::Full, gpu::null::preset_features(gpu::null::Preset::Full), limits);
}

struct StandInLabel : rg::RenderLabelBase<StandInLabel> {
  static constexpr std::string_view NAME = "StandInLabel";
};

// A compute shader with one entry point and no bindings: the nodes only look their pipelines up, so
// a stand-in with the generator's layouts records what the real pipeline would.
inline constexpr const char* STAND_IN_SOURCE = "@compute @workgroup_size(1) fn main() {}";

class GeneratorWorld {
 public:
  explicit GeneratorWorld(std::uint32_t storage_textures = 64)
      : gpu_(device_with_storage_textures(storage_textures)) {
    pass_shaders_support::add_shader_assets(app_);
    world.insert_resource(kelvra_asset::AssetServer(app_.world().resource<kelvra_asset::AssetServer>()));
    world.insert_resource(rr::PipelineCache(gpu_.device, gpu_.adapter, false));
    world.insert_resource(gpu_.device);
    world.insert_resource(gpu_.adapter);
    world.insert_resource(gpu_.queue);
    world.init_resource<kelvra_render::texture::texture_cache::TextureCache>();
    world.init_resource<PreparedImages>();
    world.insert_resource(Bluenoise{image(0xB1, 64, 32, 1)});
    auto startup = kelvra_ecs::into_system<&initialize_generated_environment_map_resources>();
    (void)startup.initialize(world);
    EXPECT_TRUE(startup.run(world));
  }

  [[nodiscard]] const kelvra_render::renderer::RenderDevice& device() const { return gpu_.device; }

  // A prepared image of `width` x `height` x `layers` texels and `levels` levels under `uuid`.
  ImageHandle image(std::uint64_t uuid, std::uint32_t width, std::uint32_t height, std::uint32_t layers,
                    std::uint32_t levels = 1, gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm,
                    gpu::TextureUsages usage = gpu::TextureUsages::TEXTURE_BINDING) {
    const ImageHandle handle(platform::base::Uuid::from_u128(uuid));
    gpu::TextureDescriptor descriptor;
    descriptor.size = {width, height, layers};
    descriptor.mip_level_count = levels;
    descriptor.format = format;
    descriptor.usage = usage;
    const auto texture = or_panic(gpu_.device.create_texture(descriptor));
    world.resource_mut<PreparedImages>().insert(
        handle.id(),
        kelvra_render::texture::GpuImage{texture, or_panic(texture.create_view({})), format,
                                         or_panic(gpu_.device.create_sampler({})), descriptor.size, levels});
    return handle;
  }

  // A render entity whose generated light has a source `width` wide and the two output maps.
  kelvra_ecs::Entity generated_map(std::uint32_t width) {
    const std::uint64_t base = 0x1000 + 3 * next_++;
    const auto* images = &world.resource<PreparedImages>();
    const auto outputs = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::STORAGE_BINDING;
    const ImageHandle source = image(base, width, width, 6);
    const ImageHandle diffuse = image(base + 1, 32, 32, 6, 1, gpu::TextureFormat::Rgba16Float, outputs);
    const ImageHandle specular =
        image(base + 2, width, width, 6, mip_level_count(width), gpu::TextureFormat::Rgba16Float, outputs);
    images = &world.resource<PreparedImages>();
    return world
        .spawn(RenderEnvironmentMap{*images->get(source.id()), *images->get(diffuse.id()),
                                    *images->get(specular.id())})
        .id();
  }

  // Runs the frame's two preparation systems.
  void prepare() {
    auto textures = kelvra_ecs::into_system<&prepare_generated_environment_map_intermediate_textures>();
    auto groups = kelvra_ecs::into_system<&prepare_generated_environment_map_bind_groups>();
    (void)textures.initialize(world);
    (void)groups.initialize(world);
    ASSERT_TRUE(textures.run(world));
    ASSERT_TRUE(groups.run(world));
  }

  // Replaces the generator's pipelines by stand-ins over the same layouts, made at once.
  void stand_in_pipelines() {
    auto& cache = world.resource_mut<rr::PipelineCache>();
    const auto& layouts = world.resource<GeneratorBindGroupLayouts>();
    const auto queue = [&](std::string label, const rr::BindGroupLayout& layout) {
      rr::ComputePipelineDescriptor descriptor;
      descriptor.label = std::move(label);
      descriptor.layout = {layout};
      descriptor.shader = stand_in_;
      return cache.queue_compute_pipeline(std::move(descriptor));
    };
    GeneratorPipelines pipelines;
    pipelines.downsampling_first = queue("downsampling_first_pipeline", layouts.downsampling_first);
    pipelines.downsampling_second = queue("downsampling_second_pipeline", layouts.downsampling_second);
    pipelines.copy = queue("copy_pipeline", layouts.copy);
    pipelines.radiance = queue("radiance_pipeline", layouts.radiance);
    pipelines.irradiance = queue("irradiance_pipeline", layouts.irradiance);
    world.insert_resource(pipelines);
    cache.set_shader(stand_in_.id(), kelvra_shader::Shader::from_wgsl(STAND_IN_SOURCE, "stand_in.wgsl"));
    cache.process_queue();
    cache.process_queue();
  }

  // Runs `node` once (a failed run or a validation error fails the test) and answers the command
  // lines it recorded; with `spans` the frame has a diagnostics recorder and the closed spans'
  // names go there.
  Lines run(rg::Node& node, Lines* spans = nullptr) {
    node.update(world);
    const rg::RenderGraph graph;
    const rg::NodeState state(StandInLabel{}.intern(), "stand-in node", std::make_unique<rg::EmptyNode>());
    rg::OptionalSlotValues outputs;
    rg::RenderGraphContext context(graph, state, {}, outputs);
    gpu_.device.gpu_device().push_error_scope(gpu::ErrorFilter::Validation);
    std::optional<kelvra_render::diagnostic::internal::DiagnosticsRecorder> recorder;
    if (spans != nullptr) {
      recorder.emplace(gpu_.device, gpu_.queue);
      recorder->begin_frame();
    }
    kelvra_render::renderer::RenderContext render(gpu_.device, std::move(recorder));
    EXPECT_TRUE(node.run(context, render, world).has_value());
    kelvra_render::renderer::FinishedRenderContext finished = std::move(render).finish();
    if (spans != nullptr && finished.diagnostics_recorder) {
      const auto& frame = finished.diagnostics_recorder->current_frame();
      for (const auto& span : frame.closed_spans)
        spans->emplace_back(frame.path_components.at(span.path_end - 1).as_str());
    }
    if (const auto error = gpu_.device.gpu_device().pop_error_scope()) ADD_FAILURE() << error->message;
    Lines lines;
    for (const gpu::CommandBuffer& buffer : finished.command_buffers)
      for (std::string& line : buffer.describe()) {
        if (!line.starts_with("resolve_query_set") && !line.starts_with("write_timestamp"))
          lines.push_back(std::move(line));
      }
    return lines;
  }

  // The null device's trace of what `body` made.
  template <class F>
  Lines trace(F&& body) {
    gpu::null::start_trace(gpu_.device.gpu_device());
    body();
    return gpu::null::take_trace(gpu_.device.gpu_device());
  }

  kelvra_ecs::World world;

 private:
  kelvra_app::App app_;
  render::device_support::TestRenderDevice gpu_;
  kelvra_asset::Handle<kelvra_shader::Shader> stand_in_{platform::base::Uuid::from_u128(0x57A4D1)};
  std::uint64_t next_ = 0;
};

}  // namespace kelvra_pbr::light_probe::generate::generate_support
