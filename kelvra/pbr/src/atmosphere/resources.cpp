// The atmosphere's render-world objects: the table and sky layouts, the table samplers and
// pipelines, the sky pipeline's specialisation, and the per-view tables and bind groups.

#include "kelvra_pbr/atmosphere/resources.hpp"

#include "kelvra_pbr/atmosphere/shaders.hpp"
#include "kelvra_pbr/render/mesh_view_bindings.hpp"

#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <platform/base/hash.hpp>
#include <platform/base/panic.hpp>

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvra_pbr::atmosphere {

namespace resources_detail {

namespace gpu = platform::gpu;

constexpr std::uint64_t VIEW_UNIFORM_SIZE = kelvra_pbr::render::mesh_view_bindings::VIEW_UNIFORM_BYTES;
constexpr std::uint64_t LIGHTS_UNIFORM_SIZE = kelvra_pbr::render::mesh_view_bindings::LIGHTS_UNIFORM_BYTES;

// One message for each buffer, so that a stop in `require` tells which of the five was not there.
constexpr const char* MISSING_ATMOSPHERE =
    "Failed to prepare atmosphere bind groups. Atmosphere uniform buffer missing";
constexpr const char* MISSING_TRANSFORMS =
    "Failed to prepare atmosphere bind groups. Atmosphere transforms buffer missing";
constexpr const char* MISSING_SETTINGS =
    "Failed to prepare atmosphere bind groups. AtmosphereSettings uniform buffer missing";
constexpr const char* MISSING_VIEW = "Failed to prepare atmosphere bind groups. View uniform buffer missing";
constexpr const char* MISSING_LIGHTS =
    "Failed to prepare atmosphere bind groups. Lights uniform buffer missing";

// Dynamic offsets are on for each uniform, so one buffer can hold the records of many views and
// the bind group need not change between them. The nodes have to pass one offset for each uniform
// in a layout.
gpu::BindGroupLayoutEntry uniform(std::uint32_t binding, gpu::ShaderStages stages, std::uint64_t size) {
  return {binding, stages, gpu::BindingType::uniform_buffer(true, size), std::nullopt};
}

// Float textures declared here are filterable, as the samplers next to them are of the filtering
// kind. The last `false` means not multisampled.
gpu::BindGroupLayoutEntry texture(std::uint32_t binding, gpu::ShaderStages stages,
                                  gpu::TextureViewDimension dimension = gpu::TextureViewDimension::D2) {
  return {binding, stages, gpu::BindingType::texture(gpu::TextureSampleType::Float, dimension, false),
          std::nullopt};
}

gpu::BindGroupLayoutEntry sampler(std::uint32_t binding, gpu::ShaderStages stages) {
  return {binding, stages, gpu::BindingType::sampler_binding(gpu::SamplerBindingType::Filtering),
          std::nullopt};
}

// The output sits at 13 in all four table layouts, above the inputs, so its number does not move
// when a layout binds fewer of them. Access is write-only: a shader cannot read back the table it
// is filling.
gpu::BindGroupLayoutEntry output(gpu::TextureViewDimension dimension) {
  return {13, gpu::ShaderStages::COMPUTE,
          gpu::BindingType::storage_texture(gpu::StorageTextureAccess::WriteOnly,
                                            gpu::TextureFormat::Rgba16Float, dimension),
          std::nullopt};
}

// Gives a handle at once; the source may still be loading, and the pipeline cache deals with that
// when it builds the pipeline.
kelvra_asset::Handle<kelvra_shader::Shader> load_shader(const kelvra_asset::AssetServer& asset_server,
                                                        std::string_view file_name) {
  return asset_server.load<kelvra_shader::Shader>(
      kelvra_asset::io::embedded::embedded_asset_path(SHADER_NAMESPACE, file_name));
}

kelvra_render::render_resource::BindGroupLayout create_layout(
    const kelvra_render::renderer::RenderDevice& device, const gpu::BindGroupLayoutDescriptor& descriptor) {
  return kelvra_render::render_resource::BindGroupLayout(
      device.gpu_device().create_bind_group_layout(descriptor));
}

gpu::BindGroupEntry buffer_entry(std::uint32_t binding, const gpu::BufferBinding& buffer) {
  return {binding, buffer};
}

gpu::BindGroupEntry view_entry(std::uint32_t binding,
                               const kelvra_render::render_resource::TextureView& view) {
  return {binding, view.value()};
}

gpu::BindGroupEntry sampler_entry(std::uint32_t binding,
                                  const kelvra_render::render_resource::Sampler& sampler) {
  return {binding, sampler.value()};
}

// The buffer of a uniform resource bound from offset 0 over `size` bytes; the stop `message`
// when it has not been made yet.
gpu::BufferBinding require(const std::optional<kelvra_render::render_resource::Buffer>& buffer,
                           std::uint64_t size, const char* message) {
  // A missing buffer here is treated as a broken setup and not as something to wait for, so it
  // stops the program. Callers first make sure that there is a view to prepare.
  if (!buffer) platform::base::panic(message);
  // The range covers one record, not the whole buffer, and the dynamic offset given at bind time
  // is added to it. With an offset of 256 the shader sees bytes 256 up to 256 + `size`, which is
  // another view's record in the same buffer.
  return gpu::BufferBinding{buffer->value(), 0, size};
}

}  // namespace resources_detail

namespace rd = resources_detail;
namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;

// Describes the layouts in the order transmittance, multiscattering, sky view, aerial view. The
// callers pick them by index, and the samplers, pipelines and textures use the same order. An
// input keeps its binding number in each layout that has it, which leaves gaps where a table does
// not need one.
std::array<gpu::BindGroupLayoutDescriptor, 4> atmosphere_bind_group_layout_descriptors() {
  constexpr gpu::ShaderStages COMPUTE = gpu::ShaderStages::COMPUTE;
  const auto atmosphere = rd::uniform(0, COMPUTE, ATMOSPHERE_UNIFORM_SIZE);
  const auto settings = rd::uniform(1, COMPUTE, ATMOSPHERE_SETTINGS_UNIFORM_SIZE);
  const auto transforms = rd::uniform(2, COMPUTE, ATMOSPHERE_TRANSFORM_UNIFORM_SIZE);
  const auto view = rd::uniform(3, COMPUTE, rd::VIEW_UNIFORM_SIZE);
  const auto lights = rd::uniform(4, COMPUTE, rd::LIGHTS_UNIFORM_SIZE);
  const auto transmittance = rd::texture(5, COMPUTE);
  const auto transmittance_sampler = rd::sampler(6, COMPUTE);
  const auto multiscattering = rd::texture(7, COMPUTE);
  const auto multiscattering_sampler = rd::sampler(8, COMPUTE);
  const auto output_2d = rd::output(gpu::TextureViewDimension::D2);

  std::array<gpu::BindGroupLayoutDescriptor, 4> descriptors;
  descriptors[0].label = "transmittance_lut_bind_group_layout";
  // The first table depends on the atmosphere and settings alone, so it samples no other table.
  descriptors[0].entries = {atmosphere, settings, output_2d};
  descriptors[1].label = "multiscattering_lut_bind_group_layout";
  // Samples the transmittance table, which therefore has to be filled first.
  descriptors[1].entries = {atmosphere, settings, transmittance, transmittance_sampler, output_2d};
  descriptors[2].label = "sky_view_lut_bind_group_layout";
  // Depends on the view, its transforms and the lights, and so takes five dynamic offsets.
  descriptors[2].entries = {atmosphere,
                            settings,
                            transforms,
                            view,
                            lights,
                            transmittance,
                            transmittance_sampler,
                            multiscattering,
                            multiscattering_sampler,
                            output_2d};
  descriptors[3].label = "aerial_view_lut_bind_group_layout";
  // Leaves out the transforms at binding 2, so it takes four dynamic offsets instead of five. Its
  // output is a 3D texture, unlike the three flat tables.
  descriptors[3].entries = {atmosphere,
                            settings,
                            view,
                            lights,
                            transmittance,
                            transmittance_sampler,
                            multiscattering,
                            multiscattering_sampler,
                            rd::output(gpu::TextureViewDimension::D3)};
  return descriptors;
}

// Creates the device objects once; the table pipelines and the bind groups both refer to them
// later, which keeps the two compatible.
AtmosphereBindGroupLayouts AtmosphereBindGroupLayouts::from_world(kelvra_ecs::World& world) {
  const auto& device = world.resource<kelvra_render::renderer::RenderDevice>();
  const auto descriptors = atmosphere_bind_group_layout_descriptors();
  return AtmosphereBindGroupLayouts{
      rd::create_layout(device, descriptors[0]),
      rd::create_layout(device, descriptors[1]),
      rd::create_layout(device, descriptors[2]),
      rd::create_layout(device, descriptors[3]),
  };
}

// The two variants differ in label and in whether binding 13 is a multisampled depth texture. That
// property is part of the layout, so one layout could not serve both kinds of view.
gpu::BindGroupLayoutDescriptor render_sky_bind_group_layout_descriptor(bool multisampled) {
  constexpr gpu::ShaderStages FRAGMENT = gpu::ShaderStages::FRAGMENT;
  gpu::BindGroupLayoutDescriptor descriptor;
  descriptor.label = multisampled ? "render_sky_msaa_bind_group_layout" : "render_sky_bind_group_layout";
  // The bindings are for the fragment stage only; the vertex stage works without any. Numbers 0 to
  // 12 are as in the compute layouts, but 13 is the depth being read here, not an output.
  descriptor.entries = {
      rd::uniform(0, FRAGMENT, ATMOSPHERE_UNIFORM_SIZE),
      rd::uniform(1, FRAGMENT, ATMOSPHERE_SETTINGS_UNIFORM_SIZE),
      rd::uniform(2, FRAGMENT, ATMOSPHERE_TRANSFORM_UNIFORM_SIZE),
      rd::uniform(3, FRAGMENT, rd::VIEW_UNIFORM_SIZE),
      rd::uniform(4, FRAGMENT, rd::LIGHTS_UNIFORM_SIZE),
      rd::texture(5, FRAGMENT),
      rd::sampler(6, FRAGMENT),
      rd::texture(7, FRAGMENT),
      rd::sampler(8, FRAGMENT),
      rd::texture(9, FRAGMENT),
      rd::sampler(10, FRAGMENT),
      rd::texture(11, FRAGMENT, gpu::TextureViewDimension::D3),
      rd::sampler(12, FRAGMENT),
      {13, FRAGMENT,
       gpu::BindingType::texture(gpu::TextureSampleType::Depth, gpu::TextureViewDimension::D2, multisampled),
       std::nullopt},
  };
  return descriptor;
}

// Needs the device, the fullscreen shader and the asset server in the world. Both depth variants
// are made up front, so views may change their sample count without a new layout.
RenderSkyBindGroupLayouts RenderSkyBindGroupLayouts::from_world(kelvra_ecs::World& world) {
  const auto& device = world.resource<kelvra_render::renderer::RenderDevice>();
  rr::BindGroupLayout render_sky = rd::create_layout(device, render_sky_bind_group_layout_descriptor(false));
  rr::BindGroupLayout render_sky_msaa =
      rd::create_layout(device, render_sky_bind_group_layout_descriptor(true));
  // Copied out of the world, so that specialize() can build the vertex stage from this object
  // alone, with no access to the world.
  kelvra_core_pipeline::FullscreenShader fullscreen_shader =
      world.resource<kelvra_core_pipeline::FullscreenShader>();
  auto fragment_shader = rd::load_shader(world.resource<kelvra_asset::AssetServer>(), RENDER_SKY_SHADER_FILE);
  return RenderSkyBindGroupLayouts{std::move(fullscreen_shader), std::move(fragment_shader),
                                   std::move(render_sky), std::move(render_sky_msaa)};
}

// Describes the sky pipeline for one key. The result depends on the key and on this object's
// members alone, so equal keys give the same description and a stored pipeline can be used again.
rr::RenderPipelineDescriptor RenderSkyBindGroupLayouts::specialize(const RenderSkyPipelineKey& key) const {
  std::vector<kelvra_shader::ShaderDefVal> shader_defs;
  // The define has to agree with the layout chosen below, since the shader declares its depth
  // texture as multisampled or not.
  if (key.msaa_samples > 1) shader_defs.emplace_back("MULTISAMPLED");
  if (key.dual_source_blending) shader_defs.emplace_back("DUAL_SOURCE_BLENDING");

  rr::RenderPipelineDescriptor descriptor;
  descriptor.label = fmt::format("render_sky_pipeline_{}", key.msaa_samples);
  // The same test on the sample count picks the layout in atmosphere_bind_group_descriptors. If
  // one changed without the other, the bind group would not fit the pipeline.
  descriptor.layout = {key.msaa_samples == 1 ? render_sky : render_sky_msaa};
  descriptor.vertex = fullscreen_shader.to_vertex_state();
  descriptor.primitive = gpu::PrimitiveState{};
  // No depth attachment is used: the shader reads the depth as an ordinary texture at binding 13,
  // and the node's pass has a colour attachment alone.
  descriptor.depth_stencil = std::nullopt;
  // The count has to equal that of the colour target. The mask has all bits set, so no sample is
  // left out, and alpha-to-coverage is off because the source alpha may carry the transmittance.
  descriptor.multisample = gpu::MultisampleState{key.msaa_samples, ~0ULL, false};

  rr::FragmentState fragment;
  fragment.shader = fragment_shader;
  fragment.shader_defs = std::move(shader_defs);
  // target = in-scattered light + target x transmittance; the transmittance is the second source
  // per channel with dual-source blending, else one mean value in the source alpha. The target's
  // alpha stays as it was.
  const gpu::BlendState blend{
      gpu::BlendComponent{gpu::BlendFactor::One,
                          key.dual_source_blending ? gpu::BlendFactor::Src1 : gpu::BlendFactor::SrcAlpha,
                          gpu::BlendOperation::Add},
      gpu::BlendComponent{gpu::BlendFactor::Zero, gpu::BlendFactor::One, gpu::BlendOperation::Add}};
  // For a target value of 0.8, in-scattered light of 0.1 and a transmittance of 0.5 the blend
  // gives 0.1 + 0.8 x 0.5 = 0.5. The format has to be that of the view's colour attachment, or the
  // draw fails validation. Alpha is kept by the blend factors, not by the write mask.
  fragment.targets.push_back(
      gpu::ColorTargetState{gpu::TextureFormat::Rgba16Float, blend, gpu::ColorWrites::ALL});
  descriptor.fragment = std::move(fragment);
  descriptor.zero_initialize_workgroup_memory = false;
  return descriptor;
}

// Takes in both values that specialize() reads from the key. A field added to the key should be
// mixed in here as well, otherwise keys that differ just in that field all collide.
std::uint64_t RenderSkyPipelineKey::fixed_hash() const noexcept {
  return platform::base::hash_combine(platform::base::hash_u64(msaa_samples), dual_source_blending ? 1U : 0U);
}

// Same table order as the layouts. The four descriptions start out alike apart from the label, and
// then one of them is adjusted.
std::array<gpu::SamplerDescriptor, 4> atmosphere_sampler_descriptors() {
  const auto linear = [](const char* label) {
    // The defaults otherwise: clamped to the edge, nearest between levels, levels 0 to 32, no
    // anisotropy, comparison or border.
    gpu::SamplerDescriptor descriptor;
    descriptor.label = label;
    // Linear filtering lets small tables give smooth values between texels; it also requires the
    // sampler bindings to be of the filtering kind.
    descriptor.mag_filter = gpu::FilterMode::Linear;
    descriptor.min_filter = gpu::FilterMode::Linear;
    return descriptor;
  };
  std::array<gpu::SamplerDescriptor, 4> descriptors{
      linear("transmittance_lut_sampler"),
      linear("multiscattering_lut_sampler"),
      linear("sky_view_lut_sampler"),
      linear("aerial_view_lut_sampler"),
  };
  // u is the azimuth: it wraps around.
  descriptors[2].address_mode_u = gpu::AddressMode::Repeat;
  // With repeat a u of 1.25 reads at 0.25, and filtering at the left edge blends with the right
  // one, so no seam shows where the circle closes. The v axis stays clamped, as its two ends are
  // not neighbours.
  return descriptors;
}

// A sampler that cannot be made stops the program through or_panic. The samplers do not depend on
// table sizes or views, so one set serves all of them.
AtmosphereSamplers AtmosphereSamplers::from_world(kelvra_ecs::World& world) {
  const auto& device = world.resource<kelvra_render::renderer::RenderDevice>();
  const auto descriptors = atmosphere_sampler_descriptors();
  return AtmosphereSamplers{
      or_panic(device.create_sampler(descriptors[0])),
      or_panic(device.create_sampler(descriptors[1])),
      or_panic(device.create_sampler(descriptors[2])),
      or_panic(device.create_sampler(descriptors[3])),
  };
}

// Pairs each layout with the shader written for it, in table order; from_world below relies on
// that order when it names the ids.
std::array<rr::ComputePipelineDescriptor, 4> atmosphere_lut_pipeline_descriptors(
    const AtmosphereBindGroupLayouts& layouts, const kelvra_asset::AssetServer& asset_server) {
  const auto pipeline = [&](const char* label, const rr::BindGroupLayout& layout,
                            std::string_view file_name) {
    rr::ComputePipelineDescriptor descriptor;
    descriptor.label = label;
    descriptor.layout = {layout};
    descriptor.shader = rd::load_shader(asset_server, file_name);
    // As with the probe pipeline, the shaders cannot count on workgroup memory starting at zero.
    descriptor.zero_initialize_workgroup_memory = false;
    return descriptor;
  };
  return {
      pipeline("transmittance_lut_pipeline", layouts.transmittance_lut, TRANSMITTANCE_LUT_SHADER_FILE),
      pipeline("multi_scattering_lut_pipeline", layouts.multiscattering_lut, MULTISCATTERING_LUT_SHADER_FILE),
      pipeline("sky_view_lut_pipeline", layouts.sky_view_lut, SKY_VIEW_LUT_SHADER_FILE),
      pipeline("aerial_view_lut_pipeline", layouts.aerial_view_lut, AERIAL_VIEW_LUT_SHADER_FILE),
  };
}

// Has to run after AtmosphereBindGroupLayouts is in the world. What it keeps are ids and not
// pipelines, so AtmosphereLutsNode looks them up each frame and waits while one is missing.
AtmosphereLutPipelines AtmosphereLutPipelines::from_world(kelvra_ecs::World& world) {
  const auto& pipeline_cache = world.resource<rr::PipelineCache>();
  const auto& layouts = world.resource<AtmosphereBindGroupLayouts>();
  const auto& asset_server = world.resource<kelvra_asset::AssetServer>();
  auto descriptors = atmosphere_lut_pipeline_descriptors(layouts, asset_server);
  // Each description is moved out once, and the array is not read again afterwards.
  const rr::CachedComputePipelineId transmittance =
      pipeline_cache.queue_compute_pipeline(std::move(descriptors[0]));
  const rr::CachedComputePipelineId multiscattering =
      pipeline_cache.queue_compute_pipeline(std::move(descriptors[1]));
  const rr::CachedComputePipelineId sky_view =
      pipeline_cache.queue_compute_pipeline(std::move(descriptors[2]));
  const rr::CachedComputePipelineId aerial_view =
      pipeline_cache.queue_compute_pipeline(std::move(descriptors[3]));
  return AtmosphereLutPipelines{transmittance, multiscattering, sky_view, aerial_view};
}

// Sizes come straight from the settings with no check here; prepare_atmosphere_textures handles a
// size that the device refuses.
std::array<gpu::TextureDescriptor, 4> atmosphere_texture_descriptors(const GpuAtmosphereSettings& settings) {
  const auto table = [](const char* label, gpu::Extent3d size, gpu::TextureDimension dimension) {
    gpu::TextureDescriptor descriptor;
    descriptor.label = label;
    descriptor.size = size;
    // A single level and a single sample: storage textures cannot be multisampled, and nothing
    // here fills further levels.
    descriptor.mip_level_count = 1;
    descriptor.sample_count = 1;
    descriptor.dimension = dimension;
    descriptor.format = gpu::TextureFormat::Rgba16Float;
    // Each table is written as storage by its own pass and then sampled by later ones, so it needs
    // both usages. The format matches the one declared in `output`, as a storage binding requires.
    descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::STORAGE_BINDING;
    return descriptor;
  };
  // The third extent of a 2D texture is its number of layers, so it has to be 1 here and not 0.
  const auto flat = [](vecmath::UVec2 size) { return gpu::Extent3d{size.x, size.y, 1}; };
  // The z of this size is the number of depth slices. The node uses x and y alone for its
  // dispatch, because one invocation walks along all the slices.
  const vecmath::UVec3 aerial = settings.aerial_view_lut_size;
  return {
      table("transmittance_lut", flat(settings.transmittance_lut_size), gpu::TextureDimension::D2),
      table("multiscattering_lut", flat(settings.multiscattering_lut_size), gpu::TextureDimension::D2),
      table("sky_view_lut", flat(settings.sky_view_lut_size), gpu::TextureDimension::D2),
      table("aerial_view_lut", gpu::Extent3d{aerial.x, aerial.y, aerial.z}, gpu::TextureDimension::D3),
  };
}

// Describes the four table groups and the sky group for one view without touching the device. The
// first four follow the table order and the sky comes last, at index 4. The numbers used here have
// to match the layout descriptions above entry by entry.
std::array<gpu::BindGroupDescriptor, 5> atmosphere_bind_group_descriptors(
    const AtmosphereBindGroupLayouts& layouts, const RenderSkyBindGroupLayouts& render_sky_layouts,
    const AtmosphereSamplers& samplers, const AtmosphereUniformBindings& uniforms,
    const AtmosphereTextures& textures, const rr::TextureView& depth, kelvra_render::view::Msaa msaa) {
  const auto atmosphere = rd::buffer_entry(0, uniforms.atmosphere);
  const auto settings = rd::buffer_entry(1, uniforms.settings);
  const auto transforms = rd::buffer_entry(2, uniforms.transforms);
  const auto view = rd::buffer_entry(3, uniforms.view);
  const auto lights = rd::buffer_entry(4, uniforms.lights);
  // The default view of a table serves for sampling here and again for writing at binding 13
  // below.
  const auto transmittance = rd::view_entry(5, textures.transmittance_lut.default_view);
  const auto transmittance_sampler = rd::sampler_entry(6, samplers.transmittance_lut);
  const auto multiscattering = rd::view_entry(7, textures.multiscattering_lut.default_view);
  const auto multiscattering_sampler = rd::sampler_entry(8, samplers.multiscattering_lut);

  std::array<gpu::BindGroupDescriptor, 5> descriptors;
  descriptors[0].label = "transmittance_lut_bind_group";
  descriptors[0].layout = layouts.transmittance_lut.value;
  // The table being written is not among the inputs of its own group. Binding one texture as
  // storage and as sampled in the same dispatch is a usage conflict, which is why each group lists
  // just the tables made before it.
  descriptors[0].entries = {atmosphere, settings,
                            rd::view_entry(13, textures.transmittance_lut.default_view)};

  descriptors[1].label = "multiscattering_lut_bind_group";
  descriptors[1].layout = layouts.multiscattering_lut.value;
  descriptors[1].entries = {atmosphere, settings, transmittance, transmittance_sampler,
                            rd::view_entry(13, textures.multiscattering_lut.default_view)};

  descriptors[2].label = "sky_view_lut_bind_group";
  descriptors[2].layout = layouts.sky_view_lut.value;
  descriptors[2].entries = {atmosphere,
                            settings,
                            transforms,
                            view,
                            lights,
                            transmittance,
                            transmittance_sampler,
                            multiscattering,
                            multiscattering_sampler,
                            rd::view_entry(13, textures.sky_view_lut.default_view)};

  descriptors[3].label = "aerial_view_lut_bind_group";
  descriptors[3].layout = layouts.aerial_view_lut.value;
  // No transforms entry, in line with the layout; an extra entry would be rejected when the group
  // is created.
  descriptors[3].entries = {atmosphere,
                            settings,
                            view,
                            lights,
                            transmittance,
                            transmittance_sampler,
                            multiscattering,
                            multiscattering_sampler,
                            rd::view_entry(13, textures.aerial_view_lut.default_view)};

  descriptors[4].label = "render_sky_bind_group";
  // Both the layout and the kind of depth view depend on the sample count. A view with 4 samples
  // takes the multisampled layout, and `depth` then has to be a view of a 4-sample texture.
  descriptors[4].layout =
      msaa.samples() == 1 ? render_sky_layouts.render_sky.value : render_sky_layouts.render_sky_msaa.value;
  // Here all four tables are inputs, each with its sampler, and 13 is the view's depth instead of
  // an output.
  descriptors[4].entries = {atmosphere,
                            settings,
                            transforms,
                            view,
                            lights,
                            transmittance,
                            transmittance_sampler,
                            multiscattering,
                            multiscattering_sampler,
                            rd::view_entry(9, textures.sky_view_lut.default_view),
                            rd::sampler_entry(10, samplers.sky_view_lut),
                            rd::view_entry(11, textures.aerial_view_lut.default_view),
                            rd::sampler_entry(12, samplers.aerial_view_lut),
                            rd::view_entry(13, depth)};
  return descriptors;
}

// Gives each view the id of the pipeline that fits its present sample count. The id is inserted on
// each run, so a changed MSAA setting takes effect in the same frame, and a key seen before gives
// back the stored pipeline instead of a new one.
void queue_render_sky_pipelines(
    RenderSkyPipelineViews views, kelvra_ecs::Res<rr::PipelineCache> pipeline_cache,
    kelvra_ecs::Res<RenderSkyBindGroupLayouts> layouts,
    kelvra_ecs::ResMut<rr::SpecializedRenderPipelines<RenderSkyBindGroupLayouts>> specializer,
    kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device, kelvra_ecs::Commands commands) {
  // A property of the device, so it is read once and holds for all views. Where it is missing, the
  // shader falls back to one mean transmittance for the three channels.
  const bool dual_source_blending =
      render_device->features().contains(gpu::Features(gpu::FeaturesWebGpu::DUAL_SOURCE_BLENDING));
  for (auto [entity, msaa] : views.iter()) {
    const RenderSkyPipelineKey key{msaa.samples(), dual_source_blending};
    const rr::CachedRenderPipelineId id = specializer->specialize(*pipeline_cache, *layouts, key);
    // An id does not mean that the pipeline is ready; RenderSkyNode checks that when it draws.
    commands.entity(entity).insert(RenderSkyPipelineId{id});
  }
}

// Asks the texture cache for a full set of tables for each view, so a view gets either four tables
// or none. The bind group system and the probes both read the resulting component.
void prepare_atmosphere_textures(AtmosphereTextureViews views,
                                 kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
                                 kelvra_ecs::ResMut<kelvra_render::texture::TextureCache> texture_cache,
                                 kelvra_ecs::Commands commands) {
  for (auto [entity, settings] : views.iter()) {
    // Not const, because the loop moves the descriptions out one at a time.
    auto descriptors = atmosphere_texture_descriptors(settings);
    // In table order: the cache hands out textures in the order they are asked for. A texture the
    // device cannot make (sizes from the settings) leaves the view's atmosphere out.
    std::array<std::optional<kelvra_render::texture::CachedTexture>, 4> made;
    bool refused = false;
    // Stops at the first refusal. If the second table cannot be made, `made[0]` is filled, the
    // other three stay empty, and nothing more is asked of the device for this view.
    for (std::size_t i = 0; i < made.size() && !refused; ++i) {
      auto texture = texture_cache->get(*render_device, std::move(descriptors[i]));
      if (texture) [[likely]] {
        made[i] = std::move(*texture);
      } else {
        kelvra_render::texture::warn_refused(LOG_TARGET, "the atmosphere of its view", texture.error());
        refused = true;
      }
    }
    if (refused) [[unlikely]] {
      // Tables from an earlier frame go too, so that no bind group or probe is prepared from sizes
      // that no longer match the settings. Other views are still handled.
      commands.entity(entity).remove<AtmosphereTextures>();
      continue;
    }
    // Reached only when the loop ran through without a refusal, so all four optionals hold a value
    // and can be dereferenced.
    commands.entity(entity).insert(AtmosphereTextures{std::move(*made[0]), std::move(*made[1]), std::move(*made[2]),
                                                      std::move(*made[3])});
  }
}

// Runs after the tables and uniform buffers are prepared. It makes all groups anew for each view
// on each run, so a replaced buffer, table or depth texture cannot linger in an old group.
void prepare_atmosphere_bind_groups(
    AtmosphereBindGroupViews views, kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::Res<AtmosphereBindGroupLayouts> layouts,
    kelvra_ecs::Res<RenderSkyBindGroupLayouts> render_sky_layouts,
    kelvra_ecs::Res<AtmosphereSamplers> samplers,
    kelvra_ecs::Res<kelvra_render::view::ViewUniforms> view_uniforms,
    kelvra_ecs::Res<kelvra_pbr::render::light::LightMeta> lights_uniforms,
    kelvra_ecs::Res<AtmosphereTransforms> atmosphere_transforms,
    kelvra_ecs::Res<kelvra_render::extract_component::ComponentUniforms<Atmosphere>> atmosphere_uniforms,
    kelvra_ecs::Res<kelvra_render::extract_component::ComponentUniforms<GpuAtmosphereSettings>>
        settings_uniforms,
    kelvra_ecs::Commands commands) {
  // The uniform systems write every buffer whenever such a view exists; without one there is
  // nothing to bind and a buffer may well not exist.
  if (views.is_empty()) return;

  // One set of buffer bindings serves all views, which differ in the offsets passed by the nodes.
  // The members are initialised from top to bottom, so when several buffers are missing the first
  // in this list decides the message.
  const AtmosphereUniformBindings uniforms{
      .atmosphere = rd::require(atmosphere_uniforms->uniforms.buffer(), ATMOSPHERE_UNIFORM_SIZE,
                                rd::MISSING_ATMOSPHERE),
      .transforms = rd::require(atmosphere_transforms->uniforms.buffer(), ATMOSPHERE_TRANSFORM_UNIFORM_SIZE,
                                rd::MISSING_TRANSFORMS),
      .settings = rd::require(settings_uniforms->uniforms.buffer(), ATMOSPHERE_SETTINGS_UNIFORM_SIZE,
                              rd::MISSING_SETTINGS),
      .view = rd::require(view_uniforms->uniforms.buffer(), rd::VIEW_UNIFORM_SIZE, rd::MISSING_VIEW),
      .lights = rd::require(lights_uniforms->gpu_lights_buffer.buffer(), rd::LIGHTS_UNIFORM_SIZE,
                            rd::MISSING_LIGHTS),
  };

  const gpu::Device& device = render_device->gpu_device();
  for (auto [entity, textures, depth, msaa] : views.iter()) {
    // What changes from view to view is the tables, the depth view and the sample count; the
    // layouts, samplers and buffers are shared.
    const auto descriptors = atmosphere_bind_group_descriptors(*layouts, *render_sky_layouts, *samplers,
                                                               uniforms, textures, depth.view(), msaa);
    const auto create = [&](const gpu::BindGroupDescriptor& descriptor) {
      return rr::BindGroup(device.create_bind_group(descriptor));
    };
    // The five are given in descriptor order, the sky group last. Inserting replaces the view's
    // previous set as a whole, so its groups all come from the same run.
    commands.entity(entity).insert(AtmosphereBindGroups{create(descriptors[0]), create(descriptors[1]),
                                                        create(descriptors[2]), create(descriptors[3]),
                                                        create(descriptors[4])});
  }
}

}  // namespace kelvra_pbr::atmosphere
