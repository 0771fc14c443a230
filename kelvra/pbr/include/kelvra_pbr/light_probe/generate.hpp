#pragma once

// The GPU filtering of plain cube maps into the diffuse and specular maps of image-based light,
// module kelvra_pbr::light_probe::generate.
//
// An entity with a `GeneratedEnvironmentMapLight` names a source cube map (square, a power of two
// of at most 8192 texels). The first frame the source is loaded, `generate_environment_map_light`
// gives the entity an `EnvironmentMapLight` whose two maps are new blank images: a 32 x 32 diffuse
// map and a specular map of the source's size with one mip level per roughness. Every frame in
// which the source and both maps are prepared, the extraction puts a `RenderEnvironmentMap` on the
// entity's render twin, and the passes of kelvra_pbr/light_probe/generate_passes.hpp filter the
// source into both maps, once per run of the core 3D graph.
//
// This header holds the plugin, the main-world and extraction systems, and the render-world
// layouts, sampler and pipelines made once at render start.

#include <kelvra_app/plugin.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/handle.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_light/probe.hpp>
#include <kelvra_render/extract_param.hpp>
#include <kelvra_render/render_asset.hpp>
#include <kelvra_render/render_resource/bind_group_layout.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/render_resource/pipeline_id.hpp>
#include <kelvra_render/render_resource/texture.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_render/texture/gpu_image.hpp>
#include <kelvra_shader/shader.hpp>
#include <kelvra_shader/shader_def_val.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/gpu/format.hpp>
#include <platform/gpu/types.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace kelvra_asset {
class AssetServer;
}  // namespace kelvra_asset
namespace kelvra_render::render_resource {
class PipelineCache;
}  // namespace kelvra_render::render_resource
namespace kelvra_render::renderer {
class RenderAdapter;
class RenderDevice;
}  // namespace kelvra_render::renderer

namespace kelvra_pbr::light_probe::generate {

using PreparedImages = kelvra_render::render_asset::RenderAssets<kelvra_render::texture::gpu_image::GpuImage>;

// The widest source accepted.
inline constexpr std::uint32_t MAX_SOURCE_WIDTH = 8192;
// The side of every face of a diffuse map.
inline constexpr std::uint32_t DIFFUSE_MAP_WIDTH = 32;
// The downsampling passes write the intermediate texture's levels 1 to this.
inline constexpr std::uint32_t DOWNSAMPLED_LEVELS = 12;
// A cube map's faces, one array layer each.
inline constexpr std::uint32_t CUBE_FACES = 6;

// The embedded shader files, below "kelvra_pbr/light_probe/".
inline constexpr std::string_view DOWNSAMPLE_SHADER_FILE = "downsample.wgsl";
inline constexpr std::string_view ENVIRONMENT_FILTER_SHADER_FILE = "environment_filter.wgsl";
inline constexpr std::string_view COPY_SHADER_FILE = "copy.wgsl";

[[nodiscard]] std::string_view downsample_shader_source() noexcept;
[[nodiscard]] std::string_view environment_filter_shader_source() noexcept;
[[nodiscard]] std::string_view copy_shader_source() noexcept;

// The levels of a full mip chain of `width` texels: 32 minus the leading zero bits of the width
// (1 for 1, 10 for 512, 14 for 8192; 0 for 0).
[[nodiscard]] std::uint32_t mip_level_count(std::uint32_t width) noexcept;
// The levels the intermediate texture of a `width` source has: the downsampling writes levels 1
// to 12 only, so the chain stops at level 12 (min(n, 13)).
[[nodiscard]] std::uint32_t intermediate_mip_level_count(std::uint32_t width) noexcept;

// The message for a source that is not square, not a power of two, 0 wide or wider than 8192:
// "GeneratedEnvironmentMapLight source cubemap must be square power-of-two ≤ 8192, got {w}×{h}";
// none for an accepted size.
[[nodiscard]] std::optional<std::string> source_size_error(std::uint32_t width, std::uint32_t height);

// The blank output maps of a source `width` wide: 32 x 32 x 6 of zeros with one level, and
// width x width x 6 with a full chain and no pixels. Both are `Rgba16Float` cube maps for both
// worlds, bound as textures and as storage textures (the diffuse map's zeros are uploaded, so it
// is a copy destination too).
[[nodiscard]] kelvra_image::Image diffuse_map_image();
[[nodiscard]] kelvra_image::Image specular_map_image(std::uint32_t width);

// Main world (Update): what `generate_environment_map_light` remembers of the sources it refused,
// so that each refusal is logged once. An entry goes when its entity leaves the query (it got its
// maps, lost its `GeneratedEnvironmentMapLight` or was despawned).
struct RefusedSource {
  kelvra_asset::AssetId<kelvra_image::Image> image;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const RefusedSource&, const RefusedSource&) = default;
};
using RefusedSources = kelvra_ecs::EntityHashMap<RefusedSource>;

using GeneratedLightQuery =
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_light::GeneratedEnvironmentMapLight&>,
                      kelvra_ecs::Without<kelvra_light::EnvironmentMapLight>>;

// Every entity with a `GeneratedEnvironmentMapLight` and no `EnvironmentMapLight` whose source is
// loaded gets the two blank maps and an `EnvironmentMapLight` naming them, with the generated
// light's intensity, rotation and lightmap switch. A source still loading is tried again next
// frame. A source of a refused size is logged as an error once, and the entity stays without maps;
// it is checked again every frame, so a new source (another image, or the same image at another
// size) is judged afresh.
void generate_environment_map_light(kelvra_ecs::Commands commands,
                                    kelvra_ecs::ResMut<kelvra_asset::Assets<kelvra_image::Image>> images,
                                    GeneratedLightQuery lights, kelvra_ecs::Local<RefusedSources> refused);

// Render world: the prepared source and output maps of a generated light, on the light's twin.
struct RenderEnvironmentMap {
  kelvra_render::texture::gpu_image::GpuImage environment_map;
  kelvra_render::texture::gpu_image::GpuImage diffuse_map;
  kelvra_render::texture::gpu_image::GpuImage specular_map;
};

using GeneratedLightExtractQuery = kelvra_ecs::Query<
    std::tuple<const kelvra_render::sync_world::RenderEntity&,
               const kelvra_light::GeneratedEnvironmentMapLight&, const kelvra_light::EnvironmentMapLight&>>;

// Extraction: every generated light whose three images are prepared gets this frame's
// `RenderEnvironmentMap` on its twin; the others are skipped this frame. A twin that does not
// exist stops the program with "Entity not synced to render world".
void extract_generated_environment_map_entities(kelvra_render::Extract<GeneratedLightExtractQuery> lights,
                                                kelvra_ecs::Commands commands,
                                                kelvra_ecs::Res<PreparedImages> images);

// Render-world resources made once at render start.
struct GeneratorBindGroupLayouts {
  // The same layout in both fields when the downsampling binds one combined group.
  kelvra_render::render_resource::BindGroupLayout downsampling_first;
  kelvra_render::render_resource::BindGroupLayout downsampling_second;
  kelvra_render::render_resource::BindGroupLayout radiance;
  kelvra_render::render_resource::BindGroupLayout irradiance;
  kelvra_render::render_resource::BindGroupLayout copy;
};

struct GeneratorSamplers {
  // "generator_linear_sampler": clamped, linear in all three filters.
  kelvra_render::render_resource::Sampler linear;
};

// The view of one "lightprobe_placeholder" texture, bound wherever a downsampling destination level
// does not exist: every such binding of every map and frame shares it.
struct GeneratorPlaceholder {
  kelvra_render::render_resource::TextureView view;
};

struct GeneratorPipelines {
  kelvra_render::render_resource::CachedComputePipelineId downsampling_first;
  kelvra_render::render_resource::CachedComputePipelineId downsampling_second;
  kelvra_render::render_resource::CachedComputePipelineId copy;
  kelvra_render::render_resource::CachedComputePipelineId radiance;
  kelvra_render::render_resource::CachedComputePipelineId irradiance;
};

struct DownsamplingConfig {
  // Both downsampling passes bind one group of 15 bindings, level 6 read-write in it.
  bool combine_bind_group = false;
};

// Whether a device can run the passes at all, checked in this order: at least 6 storage textures
// per stage, workgroup storage, workgroups wider than 0, compute shaders.
[[nodiscard]] bool generation_supported(const platform::gpu::Limits& limits,
                                        const platform::gpu::DownlevelCapabilities& downlevel) noexcept;
// Whether the downsampling binds one combined group: 12 storage textures per stage and read-write
// storage of `Rgba16Float` that the device may use. `rgba16float` is what the adapter reports for
// that format; a device without `TEXTURE_ADAPTER_SPECIFIC_FORMAT_FEATURES` may use only what every
// device guarantees, which for `Rgba16Float` has no read-write storage.
[[nodiscard]] bool combine_bind_group(const platform::gpu::Limits& limits,
                                      const platform::gpu::Features& device,
                                      const platform::gpu::TextureFormatFeatures& rgba16float) noexcept;

// The layouts' entries (compute stage only, single bindings), by layout:
// "downsampling_bind_group_layout_combined": 0 sampler, 1 uniform, 2 sampled, 3 to 7 storage,
// 8 read-write storage, 9 to 14 storage; "downsampling_first_bind_group_layout" and
// "downsampling_second_bind_group_layout": 0 sampler, 1 uniform, 2 sampled, 3 to 8 storage;
// "radiance_bind_group_layout" and "irradiance_bind_group_layout": 0 sampled, 1 sampler,
// 2 storage, 3 uniform, 4 sampled; "copy_bind_group_layout": 0 sampled, 1 storage. Textures are
// `D2Array`, storage `Rgba16Float`, uniforms at least 24 bytes, the sampler filtering.
[[nodiscard]] std::vector<platform::gpu::BindGroupLayoutEntry> downsampling_layout_entries(bool combined);
[[nodiscard]] std::vector<platform::gpu::BindGroupLayoutEntry> filtering_layout_entries();
[[nodiscard]] std::vector<platform::gpu::BindGroupLayoutEntry> copy_layout_entries();

// The five layouts, made in the order downsampling (combined, or first then second), radiance,
// irradiance, copy.
[[nodiscard]] GeneratorBindGroupLayouts create_generator_bind_group_layouts(
    const kelvra_render::renderer::RenderDevice& device, bool combined);

// The definitions every pass but the copy gets: SUBGROUP_SUPPORT with the device's `SUBGROUP`
// feature, then COMBINE_BIND_GROUP when combining (integer definitions of value 1).
[[nodiscard]] std::vector<kelvra_shader::ShaderDefVal> base_shader_defs(
    const platform::gpu::Features& features, bool combined);

struct GeneratorShaders {
  kelvra_asset::Handle<kelvra_shader::Shader> downsample;
  kelvra_asset::Handle<kelvra_shader::Shader> environment_filter;
  kelvra_asset::Handle<kelvra_shader::Shader> copy;
};

// The five pipelines in queue order: downsampling first and second (with FIRST_PASS and
// SECOND_PASS after the base list when not combining), radiance, irradiance, copy (no
// definitions). One layout each, no push constants, workgroup memory not zeroed.
[[nodiscard]] std::array<kelvra_render::render_resource::ComputePipelineDescriptor, 5>
generator_pipeline_descriptors(const GeneratorBindGroupLayouts& layouts, const GeneratorShaders& shaders,
                               const std::vector<kelvra_shader::ShaderDefVal>& base_defs, bool combined);

// RenderStartup: decides the combining, makes the layouts, the sampler and the placeholder, loads the
// three shaders from the embedded source, queues the five pipelines and inserts the five resources.
void initialize_generated_environment_map_resources(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
    kelvra_ecs::Res<kelvra_render::renderer::RenderAdapter> adapter,
    kelvra_ecs::Res<kelvra_render::render_resource::PipelineCache> pipeline_cache,
    kelvra_ecs::Res<kelvra_asset::AssetServer> asset_server);

// The info message of a device that cannot run the passes.
inline constexpr std::string_view UNSUPPORTED_MESSAGE =
    "Disabling EnvironmentMapGenerationPlugin because compute is not supported on this platform. This is "
    "safe to "
    "ignore if you are not using EnvironmentMapGenerationPlugin.";

// Added by `LightProbePlugin`. Its build does nothing; its finish, with a render sub-app whose
// device supports the passes, embeds the three shaders, mirrors `GeneratedEnvironmentMapLight` in
// the render world, adds the main-world system, the two nodes in `Core3d` between
// `Node3d::EndPrepasses` and `Node3d::StartMainPass`, the extraction, the two preparation systems
// and the start-up system. An unsupported device is logged at info level and nothing is added.
struct EnvironmentMapGenerationPlugin : kelvra_app::PluginBase<EnvironmentMapGenerationPlugin> {
  void build(kelvra_app::App&) override {}
  void finish(kelvra_app::App& app) override;
};

}  // namespace kelvra_pbr::light_probe::generate
