// Environment-map generation: the plugin, the blank output maps, their extraction, and the
// layouts, sampler and pipelines made once at render start.

#include "kelvra_pbr/light_probe/generate.hpp"
#include "kelvra_pbr/light_probe/generate_passes.hpp"
#include "kelvra_pbr/pbr_plugin.hpp"

#include "light_probe/copy.wgsl.hpp"
#include "light_probe/downsample.wgsl.hpp"
#include "light_probe/environment_filter.wgsl.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_core_pipeline/core_3d/graph.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_graph/app.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/settings/render_resources.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_render/sync_component.hpp>
#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

namespace kelvra_pbr::light_probe::generate {

namespace generate_detail {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;

constexpr std::string_view LOG_TARGET = "kelvra_pbr::light_probe::generate";
// The package the embedded paths start with; the folder comes from this source file.
constexpr std::string_view SHADER_NAMESPACE = "kelvra_pbr";
// A split downsampling pass writes six mip levels at once, each through its own storage binding (3
// to 8), so a device below this limit can't run the generator.
constexpr std::uint32_t MIN_STORAGE_TEXTURES = 6;
// The combined layout holds twelve destination levels, bindings 3 to 14.
constexpr std::uint32_t COMBINED_STORAGE_TEXTURES = 12;
// The uniforms of all passes are 24 bytes.
constexpr std::uint64_t UNIFORM_SIZE = 24;

// Views the embedded bytes as text without copying them. The length comes from the array, so no
// terminating zero is needed, and the view is good only as long as the array lives.
template <class Bytes>
std::string_view text_of(const Bytes& bytes) noexcept {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Each generator binding is visible to compute shaders only and holds a single resource, not an
// array.
gpu::BindGroupLayoutEntry entry(std::uint32_t binding, gpu::BindingType type) {
  return gpu::BindGroupLayoutEntry{binding, gpu::ShaderStages::COMPUTE, type, std::nullopt};
}
gpu::BindingType sampler() { return gpu::BindingType::sampler_binding(gpu::SamplerBindingType::Filtering); }
gpu::BindingType uniform() { return gpu::BindingType::uniform_buffer(false, UNIFORM_SIZE); }
gpu::BindingType sampled() {
  return gpu::BindingType::texture(gpu::TextureSampleType::Float, gpu::TextureViewDimension::D2Array, false);
}
// Cube faces are bound as the layers of a 2D array, since a storage texture can't be viewed as a
// cube. Write-only is the default; read-write access needs extra format support and is asked for
// only where a level is read back.
gpu::BindingType storage(gpu::StorageTextureAccess access = gpu::StorageTextureAccess::WriteOnly) {
  return gpu::BindingType::storage_texture(access, gpu::TextureFormat::Rgba16Float,
                                           gpu::TextureViewDimension::D2Array);
}

rr::BindGroupLayout layout(const kelvra_render::renderer::RenderDevice& device, std::string label,
                           std::vector<gpu::BindGroupLayoutEntry> entries) {
  gpu::BindGroupLayoutDescriptor descriptor;
  descriptor.label = std::move(label);
  descriptor.entries = std::move(entries);
  return rr::BindGroupLayout(device.gpu_device().create_bind_group_layout(descriptor));
}

// A cube view over every layer of an image's texture.
gpu::TextureViewDescriptor cube_view(std::optional<std::uint32_t> mip_level_count) {
  // With no count given, the view takes in all the mip levels of the texture.
  gpu::TextureViewDescriptor view;
  view.dimension = gpu::TextureViewDimension::Cube;
  view.mip_level_count = mip_level_count;
  return view;
}

// An output map: `Rgba16Float`, both worlds, bound as texture and storage, seen as a cube.
void make_output_map(kelvra_image::Image& image, std::uint32_t levels) {
  // The usage flags are assigned, not added to, so a caller that needs another flag has to set it
  // after this call, as the diffuse map does.
  image.texture_descriptor.mip_level_count = levels;
  image.texture_descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::STORAGE_BINDING;
}

}  // namespace generate_detail

namespace gd = generate_detail;
namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;

std::string_view downsample_shader_source() noexcept {
  return gd::text_of(kestry_embedded::light_probe_downsample_wgsl);
}
std::string_view environment_filter_shader_source() noexcept {
  return gd::text_of(kestry_embedded::light_probe_environment_filter_wgsl);
}
std::string_view copy_shader_source() noexcept { return gd::text_of(kestry_embedded::light_probe_copy_wgsl); }

// Length of the full mip chain, taken as the bit width of the number. For 512, countl_zero gives
// 22 and the result is 10: levels of 512, 256 and so on down to 1. A width of 0 gives 0 levels.
std::uint32_t mip_level_count(std::uint32_t width) noexcept {
  return 32U - static_cast<std::uint32_t>(std::countl_zero(width));
}

// The base level plus the levels the downsampler writes, cut short for small maps: a width of 16
// has only 5 levels, so no more than 5 are asked for.
std::uint32_t intermediate_mip_level_count(std::uint32_t width) noexcept {
  return std::min(mip_level_count(width), DOWNSAMPLED_LEVELS + 1);
}

// An empty result means the size is accepted. 512×512 passes, 1024×512 fails for not being square
// and 300×300 for not being a power of two. Zero is refused as well, because it has no bit set.
std::optional<std::string> source_size_error(std::uint32_t width, std::uint32_t height) {
  if (width == height && width <= MAX_SOURCE_WIDTH && std::has_single_bit(width)) return std::nullopt;
  return fmt::format(
      "GeneratedEnvironmentMapLight source cubemap must be square power-of-two ≤ 8192, got {}×{}", width,
      height);
}

kelvra_image::Image diffuse_map_image() {
  // One texel: four channels of 16 bits make 8 bytes, repeated by the fill over all six faces.
  constexpr std::array<std::uint8_t, 8> ZERO_TEXEL{};
  kelvra_image::Image image = kelvra_image::Image::new_fill(
      gpu::Extent3d{DIFFUSE_MAP_WIDTH, DIFFUSE_MAP_WIDTH, CUBE_FACES}, gpu::TextureDimension::D2, ZERO_TEXEL,
      gpu::TextureFormat::Rgba16Float, kelvra_asset::RenderAssetUsages::all());
  // The diffuse map has a single level, unlike the specular map with its full chain.
  gd::make_output_map(image, 1);
  // The zeros are uploaded when the map is prepared, and an upload needs a copy destination.
  image.texture_descriptor.usage |= gpu::TextureUsages::COPY_DST;
  image.texture_view_descriptor = gd::cube_view(std::nullopt);
  return image;
}

kelvra_image::Image specular_map_image(std::uint32_t width) {
  // The common shape without pixels: the map is only ever written on the GPU, and filling an 8192
  // map first would take 3 GiB.
  kelvra_image::Image image =
      kelvra_image::Image::new_image(gpu::Extent3d{width, width, CUBE_FACES}, gpu::TextureDimension::D2, {},
                                     gpu::TextureFormat::Rgba16Float, kelvra_asset::RenderAssetUsages::all());
  image.data = std::nullopt;
  const std::uint32_t levels = mip_level_count(width);
  // The full chain goes down to 1×1, so a 512 source gives ten levels. No copy destination is
  // added here, since there are no pixels to upload.
  gd::make_output_map(image, levels);
  image.texture_view_descriptor = gd::cube_view(levels);
  return image;
}

// Gives every light whose source cubemap is usable a pair of blank output maps, wrapped in an
// EnvironmentMapLight on the same entity. The maps are filled later on the GPU. Sources of a wrong
// size are refused with an error that is logged once per refusal, not on each run.
void generate_environment_map_light(kelvra_ecs::Commands commands,
                                    kelvra_ecs::ResMut<kelvra_asset::Assets<kelvra_image::Image>> images,
                                    GeneratedLightQuery lights, kelvra_ecs::Local<RefusedSources> refused) {
  kelvra_ecs::EntityHashMap<bool> seen;
  for (auto [entity, light] : lights.iter()) {
    // Recorded before any of the skips below, so that a light still waiting for its image counts
    // as present and keeps its remembered refusal.
    seen.insert_or_assign(entity, true);
    const kelvra_image::Image* source = images->get(light.environment_map.id());
    // The image isn't in the assets yet. The light is passed over silently and can be picked up by
    // a later run.
    if (source == nullptr) continue;
    // Taken by value, because the adds below change the asset collection that the source pointer
    // looks into.
    const gpu::Extent3d size = source->texture_descriptor.size;
    if (const auto error = source_size_error(size.width, size.height)) {
      const RefusedSource refusal{light.environment_map.id(), size.width, size.height};
      const auto found = refused->find(entity);
      // The refusal is keyed by image and size. A 300×200 source is logged once; if it becomes
      // 300×300, or the light gets another image, the new refusal is logged again.
      if (found == refused->end() || found->second != refusal) {
        platform::log::error(gd::LOG_TARGET, "{}", *error);
        refused->insert_or_assign(entity, refusal);
      }
      continue;
    }
    // An accepted source clears the memory, so a later refusal of the same entity is reported
    // afresh.
    refused->erase(entity);

    kelvra_light::EnvironmentMapLight generated;
    generated.diffuse_map = images->add(diffuse_map_image());
    // The specular map takes the width of the source, while the diffuse map has a fixed size.
    generated.specular_map = images->add(specular_map_image(size.width));
    generated.intensity = light.intensity;
    generated.rotation = light.rotation;
    generated.affects_lightmapped_mesh_diffuse = light.affects_lightmapped_mesh_diffuse;
    // The insert is queued, so the component appears on the entity when the commands are applied
    // and not inside this loop.
    commands.entity(entity).insert(std::move(generated));
  }
  // Refusals of entities that left the query are forgotten.
  if (refused->empty()) return;
  // Without this sweep, the map would keep growing as lights come and go, and an entity that
  // returned with the same bad source would not be reported.
  for (auto it = refused->begin(); it != refused->end();) {
    if (seen.contains(it->first)) {
      ++it;
    } else {
      // The iterator steps on before the erase, since the one that points at the erased element
      // can't be used afterwards.
      refused->erase(it++);
    }
  }
}

// Passes a light on to the render world only when its source and both output maps are prepared on
// the GPU. Until then the light is skipped without a message and tried again at the next
// extraction.
void extract_generated_environment_map_entities(kelvra_render::Extract<GeneratedLightExtractQuery> lights,
                                                kelvra_ecs::Commands commands,
                                                kelvra_ecs::Res<PreparedImages> images) {
  for (auto [render_entity, generated, light] : lights->iter()) {
    const auto* environment_map = images->get(generated.environment_map.id());
    if (environment_map == nullptr) continue;
    const auto* diffuse_map = images->get(light.diffuse_map.id());
    const auto* specular_map = images->get(light.specular_map.id());
    if (diffuse_map == nullptr || specular_map == nullptr) continue;
    auto twin = commands.get_entity(render_entity.id());
    // The sync plugin registered in finish gives each such light a render-world twin, so a twin
    // that can't be found means that rule is broken, and continuing would lose the light
    // unnoticed.
    if (!twin) platform::base::panic("Entity not synced to render world");
    twin->insert(RenderEnvironmentMap{*environment_map, *diffuse_map, *specular_map});
  }
}

// The lowest bar for the generator as a whole. The workgroup limits are only checked against zero,
// which is how a device without compute reports them.
bool generation_supported(const gpu::Limits& limits, const gpu::DownlevelCapabilities& downlevel) noexcept {
  return limits.max_storage_textures_per_shader_stage >= gd::MIN_STORAGE_TEXTURES &&
         limits.max_compute_workgroup_storage_size != 0 && limits.max_compute_workgroup_size_x != 0 &&
         gpu::contains(downlevel.flags, gpu::DownlevelFlags::COMPUTE_SHADERS);
}

// Whether both downsampling passes can share one bind group with all twelve levels. That takes
// twelve storage textures per stage and read-write storage for the format, since level 6 is
// written by the first pass and read by the second. A device that allows only eight uses the split
// passes.
bool combine_bind_group(const gpu::Limits& limits, const gpu::Features& device,
                        const gpu::TextureFormatFeatures& rgba16float) noexcept {
  // What the adapter reports counts only if the device was made with the adapter-specific format
  // feature. Otherwise the device is held to what is guaranteed for the format, and both sets must
  // allow read-write storage.
  const gpu::TextureFormatFeatures usable =
      device.contains(gpu::FeaturesNative::TEXTURE_ADAPTER_SPECIFIC_FORMAT_FEATURES)
          ? rgba16float
          : gpu::guaranteed_format_features(gpu::TextureFormat::Rgba16Float, device);
  return limits.max_storage_textures_per_shader_stage >= gd::COMBINED_STORAGE_TEXTURES &&
         gpu::contains(rgba16float.flags, gpu::TextureFormatFeatureFlags::STORAGE_READ_WRITE) &&
         gpu::contains(usable.flags, gpu::TextureFormatFeatureFlags::STORAGE_READ_WRITE);
}

std::vector<gpu::BindGroupLayoutEntry> downsampling_layout_entries(bool combined) {
  std::vector<gpu::BindGroupLayoutEntry> entries{gd::entry(0, gd::sampler()), gd::entry(1, gd::uniform()),
                                                 gd::entry(2, gd::sampled())};
  // Destination levels 1 to 6, or 1 to 12 when combined; level 6 (binding 8) is then read back by
  // the second pass.
  const std::uint32_t last = combined ? 14 : 8;
  // A destination level sits at its number plus 2: level 1 at binding 3, level 6 at 8, level 12 at
  // 14. The loop thus makes 6 entries when split and 12 when combined, the same counts the two
  // storage limits check for.
  for (std::uint32_t binding = 3; binding <= last; ++binding) {
    const bool read_back = combined && binding == 8;
    entries.push_back(gd::entry(binding, gd::storage(read_back ? gpu::StorageTextureAccess::ReadWrite
                                                               : gpu::StorageTextureAccess::WriteOnly)));
  }
  return entries;
}

// Shared by the radiance and irradiance passes: a source array with its sampler, the output, the
// pass's uniform and a second sampled array. The binding numbers have to match those in the filter
// shader.
std::vector<gpu::BindGroupLayoutEntry> filtering_layout_entries() {
  return {gd::entry(0, gd::sampled()), gd::entry(1, gd::sampler()), gd::entry(2, gd::storage()),
          gd::entry(3, gd::uniform()), gd::entry(4, gd::sampled())};
}

std::vector<gpu::BindGroupLayoutEntry> copy_layout_entries() {
  return {gd::entry(0, gd::sampled()), gd::entry(1, gd::storage())};
}

// Builds the layouts for all five pipelines. The flag must be the one used for the shader
// definitions, or the layouts and the shaders disagree about their bindings.
GeneratorBindGroupLayouts create_generator_bind_group_layouts(
    const kelvra_render::renderer::RenderDevice& device, bool combined) {
  std::optional<rr::BindGroupLayout> first;
  std::optional<rr::BindGroupLayout> second;
  if (combined) {
    first = gd::layout(device, "downsampling_bind_group_layout_combined", downsampling_layout_entries(true));
    // Both passes use the same layout here, so a single bind group fits both pipelines.
    second = first;
  } else {
    first = gd::layout(device, "downsampling_first_bind_group_layout", downsampling_layout_entries(false));
    second = gd::layout(device, "downsampling_second_bind_group_layout", downsampling_layout_entries(false));
  }
  rr::BindGroupLayout radiance = gd::layout(device, "radiance_bind_group_layout", filtering_layout_entries());
  rr::BindGroupLayout irradiance =
      gd::layout(device, "irradiance_bind_group_layout", filtering_layout_entries());
  rr::BindGroupLayout copy = gd::layout(device, "copy_bind_group_layout", copy_layout_entries());
  // Both branches above fill both optionals, so they can be dereferenced here.
  return GeneratorBindGroupLayouts{std::move(*first), std::move(*second), std::move(radiance),
                                   std::move(irradiance), std::move(copy)};
}

// Definitions common to the downsampling and filter shaders. The combined flag is defined only
// when true, so shaders test whether it exists.
std::vector<kelvra_shader::ShaderDefVal> base_shader_defs(const gpu::Features& features, bool combined) {
  std::vector<kelvra_shader::ShaderDefVal> defs;
  if (features.contains(gpu::FeaturesNative::SUBGROUP))
    defs.push_back(kelvra_shader::ShaderDefVal::Int("SUBGROUP_SUPPORT", 1));
  if (combined) defs.push_back(kelvra_shader::ShaderDefVal::Int("COMBINE_BIND_GROUP", 1));
  return defs;
}

// The order of the result is a contract: the caller picks the descriptors by index, from first
// downsampling at 0 to copy at 4.
std::array<rr::ComputePipelineDescriptor, 5> generator_pipeline_descriptors(
    const GeneratorBindGroupLayouts& layouts, const GeneratorShaders& shaders,
    const std::vector<kelvra_shader::ShaderDefVal>& base_defs, bool combined) {
  const auto descriptor = [](std::string label, const rr::BindGroupLayout& layout,
                             const kelvra_asset::Handle<kelvra_shader::Shader>& shader,
                             std::string entry_point, std::vector<kelvra_shader::ShaderDefVal> defs) {
    rr::ComputePipelineDescriptor out;
    out.label = std::move(label);
    out.layout = {layout};
    out.shader = shader;
    out.shader_defs = std::move(defs);
    out.entry_point = std::move(entry_point);
    // Workgroup memory starts out undefined, which saves the clearing but means that a shader must
    // write a variable before it reads it.
    out.zero_initialize_workgroup_memory = false;
    return out;
  };
  const auto with = [&](std::string_view pass) {
    std::vector<kelvra_shader::ShaderDefVal> defs = base_defs;
    // Split passes bind different levels at the same numbers, so each compiles with its own pass
    // name defined. Combined, both entry points are built from identical definitions.
    if (!combined) defs.push_back(kelvra_shader::ShaderDefVal::Int(std::string(pass), 1));
    return defs;
  };
  // The copy shader gets no definitions at all, as it has no variants.
  return {descriptor("downsampling_first_pipeline", layouts.downsampling_first, shaders.downsample,
                     "downsample_first", with("FIRST_PASS")),
          descriptor("downsampling_second_pipeline", layouts.downsampling_second, shaders.downsample,
                     "downsample_second", with("SECOND_PASS")),
          descriptor("radiance_pipeline", layouts.radiance, shaders.environment_filter,
                     "generate_radiance_map", base_defs),
          descriptor("irradiance_pipeline", layouts.irradiance, shaders.environment_filter,
                     "generate_irradiance_map", base_defs),
          descriptor("copy_pipeline", layouts.copy, shaders.copy, "copy", {})};
}

// Runs once at render startup and leaves the generator's layouts, sampler, pipeline ids,
// placeholder view and downsampling mode as resources for the per-frame systems and nodes.
void initialize_generated_environment_map_resources(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
    kelvra_ecs::Res<kelvra_render::renderer::RenderAdapter> adapter,
    kelvra_ecs::Res<kelvra_render::render_resource::PipelineCache> pipeline_cache,
    kelvra_ecs::Res<kelvra_asset::AssetServer> asset_server) {
  // Decided once and handed to the layouts, the shader definitions, the pipelines and the stored
  // config, which all have to agree on it.
  const bool combined =
      combine_bind_group(device->limits(), device->features(),
                         adapter->value().get_texture_format_features(gpu::TextureFormat::Rgba16Float));
  GeneratorBindGroupLayouts layouts = create_generator_bind_group_layouts(*device, combined);

  gpu::SamplerDescriptor linear;
  linear.label = "generator_linear_sampler";
  linear.mag_filter = gpu::FilterMode::Linear;
  linear.min_filter = gpu::FilterMode::Linear;
  linear.mipmap_filter = gpu::FilterMode::Linear;
  GeneratorSamplers samplers{or_panic(device->create_sampler(linear))};

  const std::vector<kelvra_shader::ShaderDefVal> defs = base_shader_defs(device->features(), combined);
  const auto load = [&](std::string_view file) {
    // The path is built from the same namespace and file names under which finish embeds the
    // sources; a change on one side needs the same change on the other.
    return asset_server->load<kelvra_shader::Shader>(
        kelvra_asset::io::embedded::embedded_asset_path(gd::SHADER_NAMESPACE, file));
  };
  GeneratorShaders shaders;
  shaders.downsample = load(DOWNSAMPLE_SHADER_FILE);
  shaders.environment_filter = load(ENVIRONMENT_FILTER_SHADER_FILE);
  shaders.copy = load(COPY_SHADER_FILE);

  auto descriptors = generator_pipeline_descriptors(layouts, shaders, defs, combined);
  GeneratorPipelines pipelines;
  pipelines.downsampling_first = pipeline_cache->queue_compute_pipeline(std::move(descriptors[0]));
  pipelines.downsampling_second = pipeline_cache->queue_compute_pipeline(std::move(descriptors[1]));
  pipelines.radiance = pipeline_cache->queue_compute_pipeline(std::move(descriptors[2]));
  pipelines.irradiance = pipeline_cache->queue_compute_pipeline(std::move(descriptors[3]));
  pipelines.copy = pipeline_cache->queue_compute_pipeline(std::move(descriptors[4]));

  // The layouts are moved away only now, after the pipeline descriptors were built from them.
  commands.insert_resource(std::move(layouts));
  commands.insert_resource(std::move(samplers));
  commands.insert_resource(GeneratorPlaceholder{create_placeholder_storage_view(*device)});
  commands.insert_resource(pipelines);
  // Keeps the choice for later stages, which have to build bind groups of the matching shape.
  commands.insert_resource(DownsamplingConfig{combined});
}

// Works in finish rather than build because it reads the render device and adapter, which must
// already be in the render world. If there is no render sub-app or the device falls short, nothing
// is registered, not even the main-world system, so no blank maps are made that would never be
// filled.
void EnvironmentMapGenerationPlugin::finish(kelvra_app::App& app) {
  kelvra_app::SubApp* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{});
  if (render_app == nullptr) return;
  kelvra_ecs::World& render_world = render_app->world();
  const auto& adapter = render_world.resource<kelvra_render::renderer::RenderAdapter>();
  const auto& device = render_world.resource<kelvra_render::renderer::RenderDevice>();
  if (!generation_supported(device.limits(), adapter.value().get_downlevel_capabilities())) {
    platform::log::info(gd::LOG_TARGET, "{}", UNSUPPORTED_MESSAGE);
    return;
  }

  // Loaded when the pipelines are made at render start.
  kelvra_render::embed_shader(app, gd::SHADER_NAMESPACE, ENVIRONMENT_FILTER_SHADER_FILE,
                              environment_filter_shader_source());
  kelvra_render::embed_shader(app, gd::SHADER_NAMESPACE, DOWNSAMPLE_SHADER_FILE, downsample_shader_source());
  kelvra_render::embed_shader(app, gd::SHADER_NAMESPACE, COPY_SHADER_FILE, copy_shader_source());
  app.add_plugins(
      kelvra_render::sync_component::SyncComponentPlugin<kelvra_light::GeneratedEnvironmentMapLight>{});
  // Runs in the main world, where the source images and the light components live.
  app.add_systems(kelvra_app::Update{}, kelvra_ecs::into_system<&generate_environment_map_light>());

  using kelvra_core_pipeline::core_3d::graph::Core3d;
  using kelvra_core_pipeline::core_3d::graph::Node3d;
  using Ext = kelvra_render::render_graph::RenderGraphExt;
  Ext::add_render_graph_node<DownsamplingNode>(*render_app, Core3d{},
                                               GeneratorNode(GeneratorNode::Downsampling));
  Ext::add_render_graph_node<FilteringNode>(*render_app, Core3d{}, GeneratorNode(GeneratorNode::Filtering));
  // Downsampling feeds filtering, and both lie between the end of the prepasses and the start of
  // the main pass, so the maps are written before the main pass can sample them.
  Ext::add_render_graph_edges(*render_app, Core3d{}, Node3d(Node3d::EndPrepasses),
                              GeneratorNode(GeneratorNode::Downsampling),
                              GeneratorNode(GeneratorNode::Filtering), Node3d(Node3d::StartMainPass));

  using kelvra_render::RenderSystems;
  render_app->add_systems(kelvra_render::ExtractSchedule{},
                          kelvra_ecs::into_system<&extract_generated_environment_map_entities>());
  // The sets place these two systems, not the order in which they are added: the bind groups refer
  // to the intermediate textures, which are prepared in the resources set.
  render_app->add_systems(
      kelvra_render::Render{},
      kelvra_ecs::into_configs(kelvra_ecs::into_system<&prepare_generated_environment_map_bind_groups>())
          .in_set(RenderSystems(RenderSystems::PrepareBindGroups)));
  render_app->add_systems(
      kelvra_render::Render{},
      kelvra_ecs::into_configs(
          kelvra_ecs::into_system<&prepare_generated_environment_map_intermediate_textures>())
          .in_set(RenderSystems(RenderSystems::PrepareResources)));
  render_app->add_systems(kelvra_render::RenderStartup{},
                          kelvra_ecs::into_system<&initialize_generated_environment_map_resources>());
}

}  // namespace kelvra_pbr::light_probe::generate
