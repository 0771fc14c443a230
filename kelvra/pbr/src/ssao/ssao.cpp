// Ambient occlusion: the settings component's requirements, the plugin, the render-world layouts,
// samplers, noise table and pipelines, and the main pass's specialisation.

#include "kelvra_pbr/graph.hpp"
#include "kelvra_pbr/ssao.hpp"
#include "kelvra_pbr/ssao/node.hpp"
#include "kelvra_pbr/ssao/pipelines.hpp"
#include "kelvra_pbr/ssao/prepare.hpp"
#include "kelvra_pbr/render/shader_sources.hpp"
#include "kelvra_pbr/renderer_plugins.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_core_pipeline/core_3d/graph.hpp>
#include <kelvra_core_pipeline/prepass/markers.hpp>
#include <kelvra_ecs/component/component.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_graph/app.hpp>
#include <kelvra_render/render_graph/view_node.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <kelvra_render/settings/render_resources.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_render/sync_component.hpp>
#include <kelvra_shader/shader_def_val.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/gpu/format.hpp>
#include <platform/gpu/types.hpp>
#include <platform/log/log.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "ssao/preprocess_depth.wgsl.hpp"
#include "ssao/spatial_denoise.wgsl.hpp"
#include "ssao/ssao.wgsl.hpp"

namespace kelvra_pbr::ssao {

namespace ssao_detail {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;

// Log category of the warnings in this namespace, so messages about the clamped quality and about
// missing GPU support can be filtered together.
constexpr std::string_view LOG_TARGET = "kelvra_pbr::ssao";
// Upper bound applied by specialized_sample_counts(). The warning there spells out the range 1 to
// 16 in its text, so the two have to change together.
constexpr std::uint32_t MAX_SAMPLES_PER_SLICE_SIDE = 16;

// Views an embedded byte array as text without copying it. The length comes from the array, so no
// terminating zero is needed, and the view is valid only while the array lives.
template <class Bytes>
std::string_view text_of(const Bytes& bytes) noexcept {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Every binding made here is visible to the compute stage alone, and the empty last field makes it
// a single resource, not an array of them.
gpu::BindGroupLayoutEntry entry(std::uint32_t binding, gpu::BindingType type) {
  return gpu::BindGroupLayoutEntry{binding, gpu::ShaderStages::COMPUTE, type, std::nullopt};
}

// Wraps the device's raw layout in the render-resource type that pipeline descriptors and
// SsaoPipelines hold. Label and entries are taken by value and moved on, so a caller that still
// needs its vector has to pass a copy.
rr::BindGroupLayout layout(const kelvra_render::renderer::RenderDevice& device, std::string label,
                           std::vector<gpu::BindGroupLayoutEntry> entries) {
  gpu::BindGroupLayoutDescriptor descriptor;
  descriptor.label = std::move(label);
  descriptor.entries = std::move(entries);
  return rr::BindGroupLayout(device.gpu_device().create_bind_group_layout(descriptor));
}

// Write-only access means a pass cannot read back what it stored through this binding. A later
// pass that needs the texels has to bind the texture again through a sampled() entry.
gpu::BindingType storage(gpu::TextureFormat format) {
  return gpu::BindingType::storage_texture(gpu::StorageTextureAccess::WriteOnly, format,
                                           gpu::TextureViewDimension::D2);
}

gpu::BindingType sampled(gpu::TextureSampleType type) {
  return gpu::BindingType::texture(type, gpu::TextureViewDimension::D2, false);
}

}  // namespace ssao_detail

// Both prepasses are declared as requirements because the occlusion pass runs directly after the
// prepasses in the render graph and relies on depth and normals being drawn for the view by then.
void ScreenSpaceAmbientOcclusion::register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar) {
  registrar.require<kelvra_core_pipeline::prepass::DepthPrepass>();
  registrar.require<kelvra_core_pipeline::prepass::NormalPrepass>();
}

kelvra_ecs::ComponentCloneBehavior ScreenSpaceAmbientOcclusion::clone_behavior() noexcept {
  return kelvra_ecs::clone_behavior_via_clone<ScreenSpaceAmbientOcclusion>();
}

std::string_view preprocess_depth_shader_source() noexcept {
  return ssao_detail::text_of(kestry_embedded::ssao_preprocess_depth_wgsl);
}
std::string_view ssao_shader_source() noexcept { return ssao_detail::text_of(kestry_embedded::ssao_ssao_wgsl); }
std::string_view spatial_denoise_shader_source() noexcept {
  return ssao_detail::text_of(kestry_embedded::ssao_spatial_denoise_wgsl);
}

// Returns the first missing capability as text ready for logging, or nullopt when the GPU can run
// the passes. The format is tested before the limit, so a GPU lacking both is reported for the
// format. The views point at string literals and so stay valid for the whole run.
std::optional<std::string_view> ssao_unsupported_reason(const platform::gpu::TextureFormatFeatures& r16float,
                                                        const platform::gpu::Limits& limits) noexcept {
  if (!platform::gpu::contains(r16float.allowed_usages, platform::gpu::TextureUsages::STORAGE_BINDING)) {
    return "ScreenSpaceAmbientOcclusionPlugin not loaded. GPU lacks support: TextureFormat::R16Float does not "
           "support TextureUsages::STORAGE_BINDING.";
  }
  // The depth preprocessing layout in SsaoPipelines::from_world() binds five storage textures in
  // one compute stage. If that layout grows, the constant and the number written in the message
  // have to follow.
  if (limits.max_storage_textures_per_shader_stage < REQUIRED_STORAGE_TEXTURES) {
    return "ScreenSpaceAmbientOcclusionPlugin not loaded. GPU lacks support: "
           "Limits::max_storage_textures_per_shader_stage is less than 5.";
  }
  return std::nullopt;
}

// Gives the position of a cell along a Hilbert curve that fills the square, so that neighbouring
// indices belong to neighbouring cells. Each round picks the quadrant at one scale, adds the cells
// of the quadrants visited before it, then turns the coordinates into that quadrant's own frame.
// HILBERT_WIDTH must be a power of two, as each level tests a single bit, and x and y must be
// below it.
std::uint16_t hilbert_index(std::uint32_t x, std::uint32_t y) noexcept {
  std::uint32_t index = 0;
  for (std::uint32_t level = HILBERT_WIDTH / 2; level > 0; level /= 2) {
    const std::uint32_t rx = (x & level) != 0 ? 1 : 0;
    const std::uint32_t ry = (y & level) != 0 ? 1 : 0;
    // The expression numbers the quadrants in visiting order: (0,0) is 0, (0,1) is 1, (1,1) is 2
    // and (1,0) is 3. At level 4 with rx = 1 and ry = 0 it gives 3, so 4 * 4 * 3 = 48 cells are
    // skipped.
    index += level * level * ((3 * rx) ^ ry);
    // The curve enters the two quadrants with ry = 0 in a different orientation, so the
    // coordinates are transposed, and for rx = 1 mirrored first. Without this the pieces would not
    // join end to end.
    if (ry == 0) {
      if (rx == 1) {
        // For a power-of-two width this flips every bit of the coordinate. Bits of levels already
        // handled change as well, which does no harm because later rounds test only lower ones.
        x = HILBERT_WIDTH - 1 - x;
        y = HILBERT_WIDTH - 1 - y;
      }
      std::swap(x, y);
    }
  }
  // The largest index is HILBERT_WIDTH * HILBERT_WIDTH - 1, so the narrowing loses nothing as long
  // as the width is at most 256.
  return static_cast<std::uint16_t>(index);
}

std::array<std::uint16_t, HILBERT_WIDTH * HILBERT_WIDTH> hilbert_index_table() noexcept {
  std::array<std::uint16_t, HILBERT_WIDTH * HILBERT_WIDTH> table{};
  for (std::uint32_t row = 0; row < HILBERT_WIDTH; ++row) {
    for (std::uint32_t column = 0; column < HILBERT_WIDTH; ++column) {
      // Stored row by row, the order in which the texture upload reads it. The row goes in as x
      // and the column as y, so the entry for row 1, column 0 sits at position HILBERT_WIDTH and
      // holds hilbert_index(1, 0).
      table[row * HILBERT_WIDTH + column] = hilbert_index(row, column);
    }
  }
  return table;
}

// Turns a quality level into counts the shader can be compiled with. Slices have only a lower
// bound, while samples are held between 1 and 16: a request for 0 slices and 40 samples yields 1
// and 16. Values in range pass through unchanged and silently.
std::pair<std::uint32_t, std::uint32_t> specialized_sample_counts(
    const ScreenSpaceAmbientOcclusionQualityLevel& quality) {
  auto [slices, samples] = quality.sample_counts();
  const std::uint32_t clamped_slices = std::max<std::uint32_t>(slices, 1);
  const std::uint32_t clamped_samples = std::clamp<std::uint32_t>(samples, 1, ssao_detail::MAX_SAMPLES_PER_SLICE_SIDE);
  if (clamped_slices != slices || clamped_samples != samples) {
    static std::atomic<bool> warned{false};
    // exchange() returns the former value, so exactly one caller logs even if several threads get
    // here together. The flag lasts for the process: a different out-of-range quality later on is
    // clamped without a message.
    if (!warned.exchange(true)) {
      platform::log::warn(ssao_detail::LOG_TARGET,
                          "SSAO custom quality of {} slices and {} samples per slice side is out of range; using {} "
                          "and {} (at least 1 slice, 1 to 16 samples per side)",
                          slices, samples, clamped_slices, clamped_samples);
    }
  }
  return {clamped_slices, clamped_samples};
}

// Builds what does not depend on a view's settings: the noise texture, the samplers, the layouts
// and the two fixed pipelines. The main pass is left as a shader handle, because its pipeline
// varies with quality and jitter and is described later by specialize(). The device, queue,
// pipeline cache and asset server must already be resources of this world.
SsaoPipelines SsaoPipelines::from_world(kelvra_ecs::World& world) {
  namespace gpu = platform::gpu;
  namespace rr = kelvra_render::render_resource;
  using ssao_detail::entry;
  using ssao_detail::sampled;
  using ssao_detail::storage;
  const auto& device = world.resource<kelvra_render::renderer::RenderDevice>();
  const auto& queue = world.resource<kelvra_render::renderer::RenderQueue>();
  const auto& cache = world.resource<rr::PipelineCache>();

  const auto table = hilbert_index_table();
  // The upload takes raw bytes, so the table is copied into a buffer of two bytes per entry. Rows
  // are tightly packed and match the R16Uint texel size; changing the element type means changing
  // the format too.
  std::vector<std::uint8_t> bytes(table.size() * sizeof(std::uint16_t));
  std::memcpy(bytes.data(), table.data(), bytes.size());
  gpu::TextureDescriptor lut;
  lut.label = "ssao_hilbert_index_lut";
  lut.size = gpu::Extent3d{HILBERT_WIDTH, HILBERT_WIDTH, 1};
  lut.mip_level_count = 1;
  lut.sample_count = 1;
  lut.dimension = gpu::TextureDimension::D2;
  lut.format = gpu::TextureFormat::R16Uint;
  // Read with integer loads; the upload needs it to be a copy destination too.
  lut.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::COPY_DST;
  const rr::Texture lut_texture = or_panic(device.create_texture_with_data(queue, lut, gpu::TextureDataOrder::LayerMajor, bytes));
  rr::TextureView lut_view = or_panic(lut_texture.create_view(gpu::TextureViewDescriptor{}));

  // The point sampler keeps the descriptor's default filters, and only the second sampler asks for
  // linear filtering. They correspond to the non-filtering and filtering slots of the common
  // layout below, and a linear sampler is not accepted in a non-filtering slot.
  gpu::SamplerDescriptor point;
  rr::Sampler point_sampler = or_panic(device.create_sampler(point));
  gpu::SamplerDescriptor linear;
  linear.mag_filter = gpu::FilterMode::Linear;
  linear.min_filter = gpu::FilterMode::Linear;
  rr::Sampler linear_sampler = or_panic(device.create_sampler(linear));

  // Shared by all three passes as their second bind group, so a change here affects every shader
  // of the effect.
  rr::BindGroupLayout common = ssao_detail::layout(
      device, "ssao_common_bind_group_layout",
      {entry(0, gpu::BindingType::sampler_binding(gpu::SamplerBindingType::NonFiltering)),
       entry(1, gpu::BindingType::sampler_binding(gpu::SamplerBindingType::Filtering)),
       entry(2, gpu::BindingType::uniform_buffer(true, 768))});
  std::vector<gpu::BindGroupLayoutEntry> preprocess_entries{entry(0, sampled(gpu::TextureSampleType::Depth))};
  // The loop variable serves as the binding number: bindings 1 to 5 are five separate write-only
  // textures, since a storage binding exposes a single mip level. This is the layout that sets the
  // storage texture requirement checked before the plugin is enabled.
  for (std::uint32_t mip = 1; mip <= 5; ++mip) preprocess_entries.push_back(entry(mip, storage(gpu::TextureFormat::R16Float)));
  rr::BindGroupLayout preprocess =
      ssao_detail::layout(device, "ssao_preprocess_depth_bind_group_layout", std::move(preprocess_entries));
  // Unfilterable slots must be read with loads or a non-filtering sampler. The sizes given for the
  // two uniform buffers are minimums in bytes, so the buffers bound there may not be smaller.
  rr::BindGroupLayout main = ssao_detail::layout(
      device, "ssao_ssao_bind_group_layout",
      {entry(0, sampled(gpu::TextureSampleType::Float)), entry(1, sampled(gpu::TextureSampleType::UnfilterableFloat)),
       entry(2, sampled(gpu::TextureSampleType::Uint)), entry(3, storage(gpu::TextureFormat::R16Float)),
       entry(4, storage(gpu::TextureFormat::R32Uint)), entry(5, gpu::BindingType::uniform_buffer(false, 12)),
       entry(6, gpu::BindingType::uniform_buffer(false, 4))});
  rr::BindGroupLayout denoise = ssao_detail::layout(
      device, "ssao_spatial_denoise_bind_group_layout",
      {entry(0, sampled(gpu::TextureSampleType::UnfilterableFloat)), entry(1, sampled(gpu::TextureSampleType::Uint)),
       entry(2, storage(gpu::TextureFormat::R16Float))});

  const auto& server = world.resource<kelvra_asset::AssetServer>();
  // The path is formed from the same namespace and file names that build() embeds the sources
  // under, so build() has to run before these loads can find anything.
  const auto load = [&](std::string_view file) {
    return server.load<kelvra_shader::Shader>(kelvra_asset::io::embedded::embedded_asset_path(SHADER_NAMESPACE, file));
  };
  // Queues a pipeline that has no shader definitions and so exists in one variant. The layouts are
  // copied into the descriptor, which is why both calls must come before the return statement
  // moves them away. What comes back is an id to look the pipeline up by later.
  const auto fixed = [&](std::string label, const rr::BindGroupLayout& group0, std::string_view file) {
    rr::ComputePipelineDescriptor descriptor;
    descriptor.label = std::move(label);
    descriptor.layout = {group0, common};
    descriptor.shader = load(file);
    // Workgroup variables then start with undefined contents, so a shader has to write them before
    // reading them.
    descriptor.zero_initialize_workgroup_memory = false;
    return cache.queue_compute_pipeline(std::move(descriptor));
  };
  const rr::CachedComputePipelineId preprocess_id =
      fixed("ssao_preprocess_depth_pipeline", preprocess, PREPROCESS_DEPTH_SHADER_FILE);
  const rr::CachedComputePipelineId denoise_id =
      fixed("ssao_spatial_denoise_pipeline", denoise, SPATIAL_DENOISE_SHADER_FILE);
  kelvra_asset::Handle<kelvra_shader::Shader> shader = load(SSAO_SHADER_FILE);

  // The fields are filled by position. The four layouts share one type, as do the two samplers and
  // the two ids, so a swapped pair would compile without complaint and only show up when binding.
  return SsaoPipelines{preprocess_id,
                       denoise_id,
                       std::move(common),
                       std::move(preprocess),
                       std::move(main),
                       std::move(denoise),
                       std::move(lut_view),
                       std::move(point_sampler),
                       std::move(linear_sampler),
                       std::move(shader)};
}

// Describes the main occlusion pass for one combination of quality and jitter. The counts are
// compiled in as shader constants, so a change of quality at run time leads to another pipeline,
// not to a new uniform value. A custom quality of 0 slices and 20 samples becomes SLICE_COUNT = 1
// and SAMPLES_PER_SLICE_SIDE = 16.
kelvra_render::render_resource::ComputePipelineDescriptor SsaoPipelines::specialize(const Key& key) const {
  const auto [slices, samples] = specialized_sample_counts(key.quality_level);
  kelvra_render::render_resource::ComputePipelineDescriptor descriptor;
  descriptor.label = "ssao_ssao_pipeline";
  // The pass's own layout is group 0 and the common one group 1, the same order as in the fixed
  // pipelines, so the shared declarations keep one group number in every shader.
  descriptor.layout = {ssao_bind_group_layout, common_bind_group_layout};
  descriptor.shader = shader;
  descriptor.shader_defs.push_back(kelvra_shader::ShaderDefVal::Int("SLICE_COUNT", static_cast<std::int32_t>(slices)));
  descriptor.shader_defs.push_back(
      kelvra_shader::ShaderDefVal::Int("SAMPLES_PER_SLICE_SIDE", static_cast<std::int32_t>(samples)));
  // Without jitter the definition is left out instead of being set to false, so that a shader test
  // for its mere presence gives the right answer.
  if (key.temporal_jitter) descriptor.shader_defs.push_back(kelvra_shader::ShaderDefVal::Bool("TEMPORAL_JITTER", true));
  descriptor.zero_initialize_workgroup_memory = false;
  return descriptor;
}

// Makes no GPU check: the shaders are embedded and the settings component is synchronised even on
// a device for which finish() then sets up nothing in the render world.
void ScreenSpaceAmbientOcclusionPlugin::build(kelvra_app::App& app) {
  // The lighting shaders import `kelvra_pbr::ssao_utils`: it is loaded now and kept for the run.
  auto utils = kelvra_render::embed_and_load_shader(app, SHADER_NAMESPACE, UTILS_SHADER_FILE,
                                                    render::ssao_utils_shader_source());
  app.world().insert_resource(SsaoUtilsShader{std::move(utils)});
  // The three passes are loaded when their pipelines are made.
  kelvra_render::embed_shader(app, SHADER_NAMESPACE, PREPROCESS_DEPTH_SHADER_FILE, preprocess_depth_shader_source());
  kelvra_render::embed_shader(app, SHADER_NAMESPACE, SSAO_SHADER_FILE, ssao_shader_source());
  kelvra_render::embed_shader(app, SHADER_NAMESPACE, SPATIAL_DENOISE_SHADER_FILE, spatial_denoise_shader_source());
  app.add_plugins(kelvra_render::sync_component::SyncComponentPlugin<ScreenSpaceAmbientOcclusion>{});
}

// Sets up the render world's side, or none of it. Each early return comes before the first
// resource, system or graph node is added, so an unsupported GPU never ends up with half of the
// effect registered.
void ScreenSpaceAmbientOcclusionPlugin::finish(kelvra_app::App& app) {
  kelvra_app::SubApp* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{});
  // An app without a render sub-app, such as one running without graphics, has nothing to set up.
  if (render_app == nullptr) return;
  kelvra_ecs::World& world = render_app->world();
  const auto& adapter = world.resource<kelvra_render::renderer::RenderAdapter>();
  const auto r16float = adapter.value().get_texture_format_features(platform::gpu::TextureFormat::R16Float);
  // The limit is read only once the format passed, so a GPU lacking both warns about the format.
  if (!platform::gpu::contains(r16float.allowed_usages, platform::gpu::TextureUsages::STORAGE_BINDING)) {
    // The dereference relies on ssao_unsupported_reason() making the same format test first: it
    // returns the format message before it looks at the default limits passed here.
    platform::log::warn(ssao_detail::LOG_TARGET, "{}", *ssao_unsupported_reason(r16float, platform::gpu::Limits{}));
    return;
  }
  const auto& device = world.resource<kelvra_render::renderer::RenderDevice>();
  if (const auto reason = ssao_unsupported_reason(r16float, device.limits())) {
    platform::log::warn(ssao_detail::LOG_TARGET, "{}", *reason);
    return;
  }
  // Creating this resource queues the fixed pipelines and uploads the noise table, so it waits
  // until both capability checks have passed.
  world.init_resource<SsaoPipelines>();
  world.init_resource<kelvra_render::render_resource::SpecializedComputePipelines<SsaoPipelines>>();
  render_app->add_systems(kelvra_render::ExtractSchedule{}, kelvra_ecs::into_system<&extract_ssao_settings>());
  using kelvra_ecs::into_configs;
  using kelvra_ecs::into_system;
  using kelvra_render::RenderSystems;
  // The three preparation systems are not chained to each other; their order comes only from the
  // render sets they are placed in. Moving one to another set can therefore change what it finds
  // ready.
  render_app->add_systems(kelvra_render::Render{},
                          into_configs(into_system<&prepare_ssao_pipelines>()).in_set(RenderSystems(RenderSystems::Prepare)));
  render_app->add_systems(kelvra_render::Render{}, into_configs(into_system<&prepare_ssao_textures>())
                                                       .in_set(RenderSystems(RenderSystems::PrepareResources)));
  render_app->add_systems(kelvra_render::Render{}, into_configs(into_system<&prepare_ssao_bind_groups>())
                                                       .in_set(RenderSystems(RenderSystems::PrepareBindGroups)));

  using kelvra_core_pipeline::core_3d::graph::Core3d;
  using kelvra_core_pipeline::core_3d::graph::Node3d;
  using Ext = kelvra_render::render_graph::RenderGraphExt;
  Ext::add_render_graph_node<kelvra_render::render_graph::ViewNodeRunner<SsaoNode>>(
      *render_app, Core3d{}, graph::NodePbr(graph::NodePbr::ScreenSpaceAmbientOcclusion));
  // Placed between the prepasses and the main pass: the depth and normals it depends on are
  // complete by then, and the occlusion is finished before lighting in the main pass can use it.
  Ext::add_render_graph_edges(*render_app, Core3d{}, Node3d(Node3d::EndPrepasses),
                              graph::NodePbr(graph::NodePbr::ScreenSpaceAmbientOcclusion), Node3d(Node3d::StartMainPass));
}

}  // namespace kelvra_pbr::ssao
