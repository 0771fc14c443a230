// Environment-map generation, every frame: the intermediate textures, the bind groups of the five
// passes, and the two nodes that record them.

#include "kelvra_pbr/light_probe/generate_passes.hpp"

#include "kelvra_pbr/pbr_plugin.hpp"

#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_state.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/diagnostic/record_diagnostics.hpp>
#include <kelvra_render/render_graph/context.hpp>
#include <kelvra_render/render_graph/node_run_error.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/render_resource/uniform_buffer.hpp>
#include <kelvra_render/renderer/render_context.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <platform/base/panic.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

namespace kelvra_pbr::light_probe::generate {

namespace passes_detail {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;

// The first downsampling pass writes levels 1 to 6; the second reads level 6.
constexpr std::uint32_t FIRST_PASS_LEVELS = 6;
// One first-pass workgroup covers 64 x 64 source texels, one second-pass workgroup 64 x 64 texels of
// level 6, that is 4096 x 4096 source texels.
constexpr std::uint32_t FIRST_PASS_BLOCK = 64;
constexpr std::uint32_t SECOND_PASS_BLOCK = 4096;
// The copy and filter shaders run 8 x 8 workgroups.
constexpr std::uint32_t TILE = 8;

// Rounds the quotient up by testing the remainder, which can't overflow the way `a + b - 1` can
// near the top of the range. 100 / 8 gives 12 with a remainder of 4, so 13; 0 gives 0 and so an
// empty dispatch. `b` must not be zero.
constexpr std::uint32_t div_ceil(std::uint32_t a, std::uint32_t b) noexcept {
  return a / b + (a % b != 0 ? 1 : 0);
}

// A 2D-array view with everything else from the texture: over all levels and layers unless narrowed.
gpu::TextureViewDescriptor array_view() {
  gpu::TextureViewDescriptor view;
  view.dimension = gpu::TextureViewDimension::D2Array;
  return view;
}

template <class T>
gpu::BufferBinding uniform_binding(const rr::UniformBuffer<T>& buffer) {
  const std::optional<gpu::BindingResource> binding = buffer.binding();
  const auto* whole = binding ? std::get_if<gpu::BufferBinding>(&*binding) : nullptr;
  if (whole == nullptr) platform::base::panic("Failed to get buffer");
  return *whole;
}

template <class T>
rr::UniformBuffer<T> written_uniform(T value, const kelvra_render::renderer::RenderDevice& device,
                                     const kelvra_render::renderer::RenderQueue& queue) {
  rr::UniformBuffer<T> buffer(std::move(value));
  buffer.write_buffer(device, queue);
  return buffer;
}

rr::BindGroup bind_group(const kelvra_render::renderer::RenderDevice& device, std::string label,
                         const rr::BindGroupLayout& layout, std::vector<gpu::BindGroupEntry> entries) {
  gpu::BindGroupDescriptor descriptor;
  descriptor.label = std::move(label);
  descriptor.layout = layout.value;
  descriptor.entries = std::move(entries);
  return rr::BindGroup(device.gpu_device().create_bind_group(descriptor));
}

// The entries of one downsampling group: sampler, constants, input, then `destinations`.
std::vector<gpu::BindGroupEntry> downsampling_entries(const rr::Sampler& sampler,
                                                      const gpu::BufferBinding& constants,
                                                      const rr::TextureView& input,
                                                      std::span<const rr::TextureView> destinations) {
  // Destinations follow the three fixed entries in list order, so the order of the span is part of
  // the shader interface. The twelve of a combined group take bindings 3 to 14, the six of a split
  // group 3 to 8.
  std::vector<gpu::BindGroupEntry> entries{{0, sampler.value()}, {1, constants}, {2, input.value()}};
  std::uint32_t binding = 3;
  for (const rr::TextureView& view : destinations) entries.push_back({binding++, view.value()});
  return entries;
}

// The bind groups of one entity.
GeneratorBindGroups entity_bind_groups(
    const kelvra_render::renderer::RenderDevice& device, const kelvra_render::renderer::RenderQueue& queue,
    const GeneratorBindGroupLayouts& layouts, const GeneratorSamplers& samplers,
    const GeneratorPlaceholder& placeholder, bool combined,
    const rr::Texture& blue_noise, vecmath::UVec2 noise_size_bits, const rr::Texture& intermediate,
    const rr::TextureView& intermediate_view, const RenderEnvironmentMap& map) {
  const std::uint32_t width = map.environment_map.size.width;
  const std::uint32_t levels = mip_level_count(width);
  // Without the test, zero levels would wrap to 4294967295 and every destination below would be
  // taken for a real level.
  const std::uint32_t last = levels == 0 ? 0 : levels - 1;

  const auto constants = written_uniform(downsampling_constants(width), device, queue);
  const gpu::BufferBinding constants_binding = uniform_binding(constants);
  const rr::TextureView source = or_panic(map.environment_map.texture.create_view(array_view()));
  // The intermediate texture has levels 0 to min(L, 12): every destination past that is the one
  // shared placeholder.
  std::vector<rr::TextureView> destinations;
  destinations.reserve(DOWNSAMPLED_LEVELS);
  // With ten levels `last` is 9: levels 1 to 9 get storage views of the intermediate texture, 10
  // to 12 the placeholder. The list is filled to its full length because a bind group must supply
  // every binding its layout declares.
  for (std::uint32_t level = 1; level <= DOWNSAMPLED_LEVELS; ++level) {
    destinations.push_back(level <= last ? create_storage_view(intermediate, level) : placeholder.view);
  }

  const std::span<const rr::TextureView> all(destinations);
  std::optional<rr::BindGroup> first;
  std::optional<rr::BindGroup> second;
  if (combined) {
    // A combined layout serves both passes, so they share one group. Binding 2 is then the
    // environment map for the second pass too, and level 6 of the intermediate texture is
    // reachable just as the destination at binding 8.
    first = bind_group(device, "downsampling_bind_group_combined_first", layouts.downsampling_first,
                       downsampling_entries(samplers.linear, constants_binding, source, all));
    second = first;
  } else {
    gpu::TextureViewDescriptor level_6 = array_view();
    // The view is narrowed to one level because the same pass writes levels 7 to 12, and a
    // subresource can't be sampled and written as storage in one dispatch. A small map has no
    // level 6: with `last` 4 the view falls back to level 4, and all six destinations are
    // placeholders.
    level_6.base_mip_level = std::min(last, FIRST_PASS_LEVELS);
    level_6.mip_level_count = 1;
    const rr::TextureView second_input = or_panic(intermediate.create_view(level_6));
    first = bind_group(
        device, "downsampling_first_bind_group", layouts.downsampling_first,
        downsampling_entries(samplers.linear, constants_binding, source, all.first(FIRST_PASS_LEVELS)));
    second = bind_group(device, "downsampling_second_bind_group", layouts.downsampling_second,
                        downsampling_entries(samplers.linear, constants_binding, second_input,
                                             all.subspan(FIRST_PASS_LEVELS)));
  }

  const rr::TextureView noise = or_panic(blue_noise.create_view(array_view()));
  const auto filtering_entries = [&](const gpu::BufferBinding& filtering, const rr::TextureView& output) {
    return std::vector<gpu::BindGroupEntry>{{0, intermediate_view.value()},
                                            {1, samplers.linear.value()},
                                            {2, output.value()},
                                            {3, filtering},
                                            {4, noise.value()}};
  };
  std::vector<rr::BindGroup> radiance;
  radiance.reserve(levels);
  // The level count comes from the environment map, so the specular map needs at least as many
  // levels. Each level gets its own constants buffer: the dispatches are recorded in one pass, and
  // queued writes to a single buffer would leave them all with the last level's values.
  for (std::uint32_t level = 0; level < levels; ++level) {
    const float roughness = radiance_roughness(level, levels);
    const auto filtering =
        written_uniform(FilteringConstants{static_cast<float>(level), radiance_sample_count(roughness),
                                           roughness, noise_size_bits},
                        device, queue);
    const rr::TextureView output = create_storage_view(map.specular_map.texture, level);
    radiance.push_back(bind_group(device, fmt::format("radiance_bind_group_mip_{}", level), layouts.radiance,
                                  filtering_entries(uniform_binding(filtering), output)));
  }

  const auto irradiance_constants = written_uniform(
      FilteringConstants{0.0F, IRRADIANCE_SAMPLE_COUNT, 1.0F, noise_size_bits}, device, queue);
  // A storage binding takes a view of a single mip level. This view isn't narrowed, so it relies
  // on the diffuse map having just one.
  const rr::TextureView irradiance_output = or_panic(map.diffuse_map.texture.create_view(array_view()));
  rr::BindGroup irradiance =
      bind_group(device, "irradiance_bind_group", layouts.irradiance,
                 filtering_entries(uniform_binding(irradiance_constants), irradiance_output));

  const rr::TextureView copy_source = or_panic(map.environment_map.texture.create_view(array_view()));
  // Level 0 is written by the copy alone, as the downsampling destinations start at level 1. The
  // filtering passes read the intermediate texture, so without the copy they would lack the
  // full-size level.
  const rr::TextureView copy_destination = create_storage_view(intermediate, 0);
  rr::BindGroup copy = bind_group(device, "copy_bind_group", layouts.copy,
                                  {{0, copy_source.value()}, {1, copy_destination.value()}});

  // The fields are filled by position. The first two have the same type, so swapping them would
  // compile and, with split groups, bind the wrong one in each downsampling pass.
  return GeneratorBindGroups{std::move(*first), std::move(*second), std::move(radiance),
                             std::move(irradiance), std::move(copy)};
}

}  // namespace passes_detail

namespace pd = passes_detail;
namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;

// The level count leaves out the base and is capped at what the two passes can write: ten levels
// give 9, fourteen give 12. The inverse size is 1 / 512 = 0.001953125 for a width of 512, and 0
// instead of infinity for a width of 0.
DownsamplingConstants downsampling_constants(std::uint32_t width) noexcept {
  const std::uint32_t levels = mip_level_count(width);
  const std::uint32_t below_base = levels == 0 ? 0 : levels - 1;
  const float inverse = width == 0 ? 0.0F : 1.0F / static_cast<float>(width);
  return DownsamplingConstants{std::min(below_base, DOWNSAMPLED_LEVELS), vecmath::Vec2(inverse, inverse), 0};
}

// Spreads roughness evenly from 0 at the base to 1 at the last level: five levels give 0, 0.25,
// 0.5, 0.75 and 1. With one level the divisor would be 0, so that case returns 0 first.
float radiance_roughness(std::uint32_t level, std::uint32_t levels) noexcept {
  if (levels <= 1) return 0.0F;
  return static_cast<float>(level) / static_cast<float>(levels - 1);
}

// Doubles the samples for each quarter of roughness, from 32 below 0.25 to 512 at 1. For 0.6,
// floor(2.4) is 2 and 32 << 2 is 128. The clamp keeps the shift between 0 and 4 for a roughness
// outside 0 to 1.
std::uint32_t radiance_sample_count(float roughness) noexcept {
  const float quarters = std::floor(4.0F * roughness);
  return 32U << static_cast<std::uint32_t>(std::clamp(quarters, 0.0F, 4.0F));
}

// Square, from the width alone, with one layer per cube face. The copy and downsampling passes
// need STORAGE_BINDING to write levels, and the second downsampling pass and the filtering passes
// need TEXTURE_BINDING to read them.
gpu::TextureDescriptor intermediate_texture_descriptor(std::uint32_t width) {
  gpu::TextureDescriptor descriptor;
  descriptor.label = "intermediate_environment_map";
  descriptor.size = gpu::Extent3d{width, width, CUBE_FACES};
  descriptor.mip_level_count = intermediate_mip_level_count(width);
  descriptor.sample_count = 1;
  descriptor.dimension = gpu::TextureDimension::D2;
  descriptor.format = gpu::TextureFormat::Rgba16Float;
  descriptor.usage = gpu::TextureUsages::COPY_DST | gpu::TextureUsages::TEXTURE_BINDING |
                     gpu::TextureUsages::STORAGE_BINDING;
  return descriptor;
}

// `level` must be one the texture has; a view that can't be made ends in a panic. The view covers
// one level, as storage bindings require, and all the layers, so one dispatch can write the six
// faces.
rr::TextureView create_storage_view(const rr::Texture& texture, std::uint32_t level) {
  const gpu::TextureDescriptor& descriptor = texture.value().descriptor();
  gpu::TextureViewDescriptor view;
  view.label = fmt::format("storage_view_mip_{}", level);
  view.format = descriptor.format;
  view.dimension = gpu::TextureViewDimension::D2Array;
  view.usage = gpu::TextureUsages::STORAGE_BINDING;
  view.base_mip_level = level;
  view.mip_level_count = 1;
  view.base_array_layer = 0;
  view.array_layer_count = descriptor.size.depth_or_array_layers;
  return or_panic(texture.create_view(view));
}

// Stands in for the levels a small map lacks, so it matches the intermediate texture in format,
// layer count and storage usage. The default descriptor gives a 2D-array view, as WebGPU defines
// for a 2D texture with several layers.
rr::TextureView create_placeholder_storage_view(const kelvra_render::renderer::RenderDevice& device) {
  gpu::TextureDescriptor descriptor;
  descriptor.label = "lightprobe_placeholder";
  descriptor.size = gpu::Extent3d{1, 1, CUBE_FACES};
  descriptor.mip_level_count = 1;
  descriptor.sample_count = 1;
  descriptor.dimension = gpu::TextureDimension::D2;
  descriptor.format = gpu::TextureFormat::Rgba16Float;
  descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::STORAGE_BINDING;
  return or_panic(or_panic(device.create_texture(descriptor)).create_view(gpu::TextureViewDescriptor{}));
}

void prepare_generated_environment_map_intermediate_textures(
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const RenderEnvironmentMap&>> maps,
    kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
    kelvra_ecs::ResMut<kelvra_render::texture::texture_cache::TextureCache> texture_cache,
    kelvra_ecs::Commands commands) {
  for (auto [entity, map] : maps.iter()) {
    auto made = texture_cache->get(*device, intermediate_texture_descriptor(map.environment_map.size.width));
    if (!made) [[unlikely]] {
      kelvra_render::texture::warn_refused("kelvra_pbr::light_probe", "the generated environment map",
                                           made.error());
      // A refused texture also drops the one from an earlier run. Left in place, it would keep the
      // entity in the bind-group query with a texture that may not fit the map's present width.
      commands.entity(entity).remove<IntermediateTextures>();
      continue;
    }
    commands.entity(entity).insert(IntermediateTextures{std::move(*made)});
  }
}

// Reads the `IntermediateTextures` that the system above inserts through commands, so those
// commands must have been applied before this runs.
void prepare_generated_environment_map_bind_groups(
    GeneratorBindGroupQuery maps, kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
    kelvra_ecs::Res<kelvra_render::renderer::RenderQueue> queue,
    kelvra_ecs::Res<GeneratorBindGroupLayouts> layouts, kelvra_ecs::Res<GeneratorSamplers> samplers,
    kelvra_ecs::Res<GeneratorPlaceholder> placeholder, kelvra_ecs::Res<DownsamplingConfig> config,
    kelvra_ecs::Res<PreparedImages> images,
    kelvra_ecs::Res<Bluenoise> bluenoise, kelvra_ecs::Commands commands) {
  const kelvra_render::texture::gpu_image::GpuImage* noise = images->get(bluenoise->noise_image.id());
  if (noise == nullptr) return;
  // The blue-noise texture ships with the program: a size that is no power of two is a build fault.
  if (!std::has_single_bit(noise->size.width)) {
    platform::base::panic(
        fmt::format("the blue-noise texture's width must be a power of two, got {}", noise->size.width));
  }
  if (!std::has_single_bit(noise->size.height)) {
    platform::base::panic(
        fmt::format("the blue-noise texture's height must be a power of two, got {}", noise->size.height));
  }
  // The shaders get the exponents, not the sizes: 128 becomes 7. Counting trailing zeros is an
  // exact base-2 logarithm just for powers of two, which the checks above ensure.
  const vecmath::UVec2 noise_size_bits(static_cast<std::uint32_t>(std::countr_zero(noise->size.width)),
                                       static_cast<std::uint32_t>(std::countr_zero(noise->size.height)));

  for (auto [entity, textures, map] : maps.iter()) {
    // `combine_bind_group` must agree with how the layouts were made, because the first group has
    // twelve destinations in one mode and six in the other.
    commands.entity(entity).insert(pd::entity_bind_groups(
        *device, *queue, *layouts, *samplers, *placeholder, config->combine_bind_group, noise->texture,
        noise_size_bits, textures.environment_map.texture, textures.environment_map.default_view, map));
  }
}

// ---- Nodes

struct DownsamplingNode::State {
  using Items = std::tuple<kelvra_ecs::Entity, const GeneratorBindGroups&, const RenderEnvironmentMap&>;
  // Lookups only read the state; it is mutable because a query is built over a non-const state.
  mutable kelvra_ecs::QueryState<Items> maps;

  explicit State(kelvra_ecs::World& world) : maps(world) {}

  // Every entity's bind groups and maps, in query order.
  template <class F>
  void for_each(const kelvra_ecs::World& world, F&& visit) const {
    maps.validate_world(world.id());
    // The query only reads, so lending it the world mutably changes nothing.
    auto& lent = const_cast<kelvra_ecs::World&>(world);
    kelvra_ecs::Query<Items> query(lent.as_unsafe_world_cell(), maps, world.last_change_tick(),
                                   world.read_change_tick());
    for (auto [entity, groups, map] : query.iter()) {
      (void)entity;
      visit(groups, map);
    }
  }
};

namespace passes_detail {

// One compute pass in a timing span of its label, ended before the next begins.
template <class F>
void record_pass(kelvra_render::renderer::RenderContext& render,
                 const kelvra_render::diagnostic::OptionalRecorder& recorder, std::string_view label,
                 F&& body) {
  gpu::ComputePassDescriptor descriptor;
  descriptor.label = std::string(label);
  gpu::ComputePass pass = render.command_encoder().begin_compute_pass(descriptor);
  // The span writes into the open pass, so it is opened after the pass begins and ended before
  // `pass.end()`. `from_static` needs a label that lives as long as the program; the callers pass
  // string literals.
  auto span = recorder.pass_span(pass, kelvra_render::diagnostic::SpanName::from_static(label));
  body(pass);
  std::move(span).end(pass);
  pass.end();
}

}  // namespace passes_detail

DownsamplingNode::DownsamplingNode(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
DownsamplingNode DownsamplingNode::from_world(kelvra_ecs::World& world) {
  return DownsamplingNode(std::make_unique<State>(world));
}
// The special members are defaulted here because `std::unique_ptr` needs the complete `State` to
// destroy it. A moved-from node holds no state and must not be updated or run.
DownsamplingNode::DownsamplingNode(DownsamplingNode&&) noexcept = default;
DownsamplingNode& DownsamplingNode::operator=(DownsamplingNode&&) noexcept = default;
DownsamplingNode::~DownsamplingNode() = default;

// `for_each` doesn't refresh the query state, so this has to come before `run`, or entities in
// archetypes created since the last update would be missed.
void DownsamplingNode::update(kelvra_ecs::World& world) { state_->maps.update_archetypes(world); }

platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> DownsamplingNode::run(
    kelvra_render::render_graph::RenderGraphContext& /*graph*/,
    kelvra_render::renderer::RenderContext& render, const kelvra_ecs::World& world) const {
  const auto& cache = world.resource<rr::PipelineCache>();
  const auto& pipelines = world.resource<GeneratorPipelines>();
  const rr::ComputePipeline* first = cache.get_compute_pipeline(pipelines.downsampling_first);
  const rr::ComputePipeline* second = cache.get_compute_pipeline(pipelines.downsampling_second);
  const rr::ComputePipeline* copy = cache.get_compute_pipeline(pipelines.copy);
  // A pipeline that isn't ready yet is no error: the node succeeds and records nothing. All three
  // are required together, so a chain with a missing step is never recorded.
  if (first == nullptr || second == nullptr || copy == nullptr) return {};

  const auto recorder = render.diagnostic_recorder();
  state_->for_each(world, [&](const GeneratorBindGroups& groups, const RenderEnvironmentMap& map) {
    const std::uint32_t width = map.environment_map.size.width;
    const std::uint32_t height = map.environment_map.size.height;
    pd::record_pass(render, recorder, "lightprobe_copy", [&](gpu::ComputePass& pass) {
      pass.set_pipeline(copy->value());
      pass.set_bind_group(0, groups.copy.value());
      // The third count is the cube face. A 512-wide map takes 64 x 64 x 6 groups here, 8 x 8 x 6
      // in the first downsampling pass and 1 x 1 x 6 in the second. Rounding up covers a partial
      // block at the edge: a width of 100 takes 13 tiles.
      pass.dispatch_workgroups(pd::div_ceil(width, pd::TILE), pd::div_ceil(height, pd::TILE), CUBE_FACES);
    });
    pd::record_pass(render, recorder, "lightprobe_downsampling_first_pass", [&](gpu::ComputePass& pass) {
      pass.set_pipeline(first->value());
      pass.set_bind_group(0, groups.downsampling_first.value());
      pass.dispatch_workgroups(pd::div_ceil(width, pd::FIRST_PASS_BLOCK),
                               pd::div_ceil(height, pd::FIRST_PASS_BLOCK), CUBE_FACES);
    });
    // Comes after the first pass because it reads the level 6 written there. It is also dispatched
    // for maps without a level 7, where its destinations are all placeholders.
    pd::record_pass(render, recorder, "lightprobe_downsampling_second_pass", [&](gpu::ComputePass& pass) {
      pass.set_pipeline(second->value());
      pass.set_bind_group(0, groups.downsampling_second.value());
      pass.dispatch_workgroups(pd::div_ceil(width, pd::SECOND_PASS_BLOCK),
                               pd::div_ceil(height, pd::SECOND_PASS_BLOCK), CUBE_FACES);
    });
  });
  return {};
}

FilteringNode::FilteringNode(std::unique_ptr<DownsamplingNode::State> state) noexcept
    : state_(std::move(state)) {}
FilteringNode FilteringNode::from_world(kelvra_ecs::World& world) {
  return FilteringNode(std::make_unique<DownsamplingNode::State>(world));
}
FilteringNode::FilteringNode(FilteringNode&&) noexcept = default;
FilteringNode& FilteringNode::operator=(FilteringNode&&) noexcept = default;
FilteringNode::~FilteringNode() = default;

void FilteringNode::update(kelvra_ecs::World& world) { state_->maps.update_archetypes(world); }

// Reads the intermediate texture through the bind groups, so the graph has to run this node after
// `DownsamplingNode`.
platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> FilteringNode::run(
    kelvra_render::render_graph::RenderGraphContext& /*graph*/,
    kelvra_render::renderer::RenderContext& render, const kelvra_ecs::World& world) const {
  const auto& cache = world.resource<rr::PipelineCache>();
  const auto& pipelines = world.resource<GeneratorPipelines>();
  const rr::ComputePipeline* radiance = cache.get_compute_pipeline(pipelines.radiance);
  const rr::ComputePipeline* irradiance = cache.get_compute_pipeline(pipelines.irradiance);
  if (radiance == nullptr || irradiance == nullptr) return {};

  const auto recorder = render.diagnostic_recorder();
  state_->for_each(world, [&](const GeneratorBindGroups& groups, const RenderEnvironmentMap& map) {
    pd::record_pass(render, recorder, "lightprobe_radiance_map", [&](gpu::ComputePass& pass) {
      pass.set_pipeline(radiance->value());
      const std::uint32_t width = map.specular_map.size.width;
      for (std::size_t level = 0; level < groups.radiance.size(); ++level) {
        // Shifting a 32-bit value by 32 or more is undefined, hence the test. For a width of 512,
        // level 3 has a side of 64 and takes 8 x 8 groups per face, level 9 a side of 1 and one
        // group. A side of 0 gives an empty dispatch.
        const std::uint32_t side = level < 32 ? width >> level : 0;
        pass.set_bind_group(0, groups.radiance[level].value());
        pass.dispatch_workgroups(pd::div_ceil(side, pd::TILE), pd::div_ceil(side, pd::TILE), CUBE_FACES);
      }
    });
    pd::record_pass(render, recorder, "lightprobe_irradiance_map", [&](gpu::ComputePass& pass) {
      pass.set_pipeline(irradiance->value());
      pass.set_bind_group(0, groups.irradiance.value());
      pass.dispatch_workgroups(pd::div_ceil(DIFFUSE_MAP_WIDTH, pd::TILE),
                               pd::div_ceil(DIFFUSE_MAP_WIDTH, pd::TILE), CUBE_FACES);
    });
  });
  return {};
}

}  // namespace kelvra_pbr::light_probe::generate
