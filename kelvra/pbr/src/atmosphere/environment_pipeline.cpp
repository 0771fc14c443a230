// The probes' render-world resources: the layout and pipeline made at start-up, and each probe's
// output view, table references and bind group.

#include "kelvra_pbr/atmosphere/environment.hpp"

#include "kelvra_pbr/atmosphere/shaders.hpp"
#include "kelvra_pbr/render/mesh_view_bindings.hpp"

#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/gpu/gpu.hpp>

#include <array>
#include <optional>
#include <utility>

namespace kelvra_pbr::atmosphere::environment {

namespace environment_pipeline_detail {

namespace gpu = platform::gpu;

// The trailing nullopt is the array count: each binding holds a single resource, not an array of
// them. Visibility is compute alone, since the probe's output is written by a compute pass.
gpu::BindGroupLayoutEntry entry(std::uint32_t binding, gpu::BindingType type) {
  return gpu::BindGroupLayoutEntry{binding, gpu::ShaderStages::COMPUTE, type, std::nullopt};
}
// The `true` asks for a dynamic offset, so whoever binds a group of this layout has to pass one
// offset per record, in rising binding order. The size is the smallest range the device accepts
// for the binding.
gpu::BindingType record(std::uint64_t size) { return gpu::BindingType::uniform_buffer(true, size); }
gpu::BindingType table(gpu::TextureViewDimension dimension) {
  return gpu::BindingType::texture(gpu::TextureSampleType::Float, dimension, false);
}
gpu::BindingType filtering() { return gpu::BindingType::sampler_binding(gpu::SamplerBindingType::Filtering); }

}  // namespace environment_pipeline_detail

// Bindings 0 to 12 carry the same numbers as in the sky pass layout; 13 is the texture written to.
// prepare_atmosphere_probe_bind_groups fills these numbers by hand, so a change here needs the
// same change there, and in the shader.
std::vector<platform::gpu::BindGroupLayoutEntry> environment_bind_group_layout_entries() {
  namespace d = environment_pipeline_detail;
  namespace gpu = d::gpu;
  namespace mvb = kelvra_pbr::render::mesh_view_bindings;
  // Binding 13 takes an array view, so one bind group reaches all layers of the probe's map. The
  // view made in prepare_probe_textures has to have this same dimension, and the map the
  // Rgba16Float format, or creating the bind group fails validation.
  return {
      d::entry(0, d::record(ATMOSPHERE_UNIFORM_SIZE)),
      d::entry(1, d::record(ATMOSPHERE_SETTINGS_UNIFORM_SIZE)),
      d::entry(2, d::record(ATMOSPHERE_TRANSFORM_UNIFORM_SIZE)),
      d::entry(3, d::record(mvb::VIEW_UNIFORM_BYTES)),
      d::entry(4, d::record(mvb::LIGHTS_UNIFORM_BYTES)),
      d::entry(5, d::table(gpu::TextureViewDimension::D2)),
      d::entry(6, d::filtering()),
      d::entry(7, d::table(gpu::TextureViewDimension::D2)),
      d::entry(8, d::filtering()),
      d::entry(9, d::table(gpu::TextureViewDimension::D2)),
      d::entry(10, d::filtering()),
      d::entry(11, d::table(gpu::TextureViewDimension::D3)),
      d::entry(12, d::filtering()),
      d::entry(13, gpu::BindingType::storage_texture(gpu::StorageTextureAccess::WriteOnly,
                                                     gpu::TextureFormat::Rgba16Float,
                                                     gpu::TextureViewDimension::D2Array)),
  };
}

// Inserts the layout through commands, so it becomes a resource only when those are applied.
// init_atmosphere_probe_pipeline takes it as a `Res` and therefore has to run after that point.
void init_atmosphere_probe_layout(kelvra_ecs::Commands commands,
                                  kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device) {
  platform::gpu::BindGroupLayoutDescriptor descriptor;
  descriptor.label = "environment_bind_group_layout";
  descriptor.entries = environment_bind_group_layout_entries();
  commands.insert_resource(AtmosphereProbeLayouts{kelvra_render::render_resource::BindGroupLayout(
      render_device->gpu_device().create_bind_group_layout(descriptor))});
}

// Builds the description alone and queues nothing. Group 0 is the one layout the shader may use,
// and the handle is moved in, so the caller gives up its copy.
kelvra_render::render_resource::ComputePipelineDescriptor environment_pipeline_descriptor(
    const AtmosphereProbeLayouts& layouts, kelvra_asset::Handle<kelvra_shader::Shader> shader) {
  kelvra_render::render_resource::ComputePipelineDescriptor descriptor;
  descriptor.label = "environment_pipeline";
  descriptor.layout = {layouts.environment};
  descriptor.shader = std::move(shader);
  // Workgroup variables start with undefined contents, so the shader has to write them before it
  // reads them.
  descriptor.zero_initialize_workgroup_memory = false;
  return descriptor;
}

// Needs the layout resource already in the world. Queuing gives back an id at once while the
// pipeline itself may come later or not at all, so users of the id look it up again each time and
// have to cope with a null result.
void init_atmosphere_probe_pipeline(
    kelvra_ecs::Res<kelvra_render::render_resource::PipelineCache> pipeline_cache,
    kelvra_ecs::Res<AtmosphereProbeLayouts> layouts, kelvra_ecs::Res<kelvra_asset::AssetServer> asset_server,
    kelvra_ecs::Commands commands) {
  // The path is formed from the same namespace and file name under which AtmospherePlugin::build
  // embeds the source; the two have to agree for the load to find it.
  auto shader = asset_server->load<kelvra_shader::Shader>(
      kelvra_asset::io::embedded::embedded_asset_path(SHADER_NAMESPACE, ENVIRONMENT_SHADER_FILE));
  const kelvra_render::render_resource::CachedComputePipelineId id =
      pipeline_cache->queue_compute_pipeline(environment_pipeline_descriptor(*layouts, std::move(shader)));
  commands.insert_resource(AtmosphereProbePipeline{id});
}

// Works in two steps: probes that already have table references are brought up to date, then
// probes without them get their first set. It reads the tables which prepare_atmosphere_textures
// puts on the views, hence the ordering between the two systems in the plugin.
void prepare_probe_textures(
    AtmosphereViewTexturesQuery views, ProbesWithoutTexturesQuery probes, ProbesToRefreshQuery prepared,
    kelvra_ecs::Res<kelvra_render::render_asset::RenderAssets<kelvra_render::texture::GpuImage>> gpu_images,
    kelvra_ecs::Commands commands) {
  namespace gpu = platform::gpu;
  // The first view the query yields supplies the tables for all probes; with two atmosphere views
  // the second one's tables are not used here. The pointer refers into the view's component, so it
  // is good only while this system runs.
  const AtmosphereTextures* tables = nullptr;
  for (auto [textures] : views.iter()) {
    tables = &textures;
    break;
  }

  for (auto [entity, textures] : prepared.iter()) {
    if (tables == nullptr) {
      // The tables it sampled went with their view: nothing to draw from until another comes.
      commands.entity(entity).try_remove<AtmosphereProbeTextures>();
      commands.entity(entity).try_remove<AtmosphereProbeBindGroups>();
      continue;
    }
    // Compares identities, not contents: a table redrawn in the same texture counts as the same,
    // while a new texture of equal size counts as different. The view id is compared too, because
    // the view is what the bind group holds.
    const auto same = [](const kelvra_render::texture::texture_cache::CachedTexture& a,
                         const kelvra_render::texture::texture_cache::CachedTexture& b) {
      return a.texture.id() == b.texture.id() && a.default_view.id() == b.default_view.id();
    };
    const AtmosphereProbeTextures& held = *textures;
    if (same(held.transmittance_lut, tables->transmittance_lut) &&
        same(held.multiscattering_lut, tables->multiscattering_lut) &&
        same(held.sky_view_lut, tables->sky_view_lut) && same(held.aerial_view_lut, tables->aerial_view_lut)) {
      // The common case when the texture cache hands back the same textures: the component is not
      // written to.
      continue;
    }
    // Just the four table references are replaced. The probe's own output view stays, as it
    // depends on its environment map and not on the atmosphere view.
    textures->transmittance_lut = tables->transmittance_lut;
    textures->multiscattering_lut = tables->multiscattering_lut;
    textures->sky_view_lut = tables->sky_view_lut;
    textures->aerial_view_lut = tables->aerial_view_lut;
  }

  // No atmosphere view has tables yet: a new probe waits for one.
  if (tables == nullptr) return;
  for (auto [entity, probe] : probes.iter()) {
    // Prepared in the frame the probe appeared, as a rule; otherwise a later frame tries again.
    const kelvra_render::texture::GpuImage* image = gpu_images->get(probe.environment_map.id());
    if (image == nullptr) continue;

    // The default view takes its dimension from the texture, which need not be the array that
    // binding 13 asks for, so a view is made explicitly.
    gpu::TextureViewDescriptor array_view;
    array_view.dimension = gpu::TextureViewDimension::D2Array;
    // Failing to create the view stops the program through or_panic; a missing image, by contrast,
    // just skips the probe above.
    commands.entity(entity).insert(
        AtmosphereProbeTextures{or_panic(image->texture.create_view(array_view)), tables->transmittance_lut,
                                tables->multiscattering_lut, tables->sky_view_lut, tables->aerial_view_lut});
  }
}

// Makes a new bind group for each probe on each run, so replaced buffers and refreshed table
// references are picked up without tracking changes.
void prepare_atmosphere_probe_bind_groups(
    ProbesWithTexturesQuery probes, kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::Res<AtmosphereProbeLayouts> layouts, kelvra_ecs::Res<AtmosphereSamplers> samplers,
    kelvra_ecs::Res<kelvra_render::view::ViewUniforms> view_uniforms,
    kelvra_ecs::Res<kelvra_pbr::render::light::LightMeta> lights_uniforms,
    kelvra_ecs::Res<AtmosphereTransforms> atmosphere_transforms,
    kelvra_ecs::Res<kelvra_render::extract_component::ComponentUniforms<Atmosphere>> atmosphere_uniforms,
    kelvra_ecs::Res<kelvra_render::extract_component::ComponentUniforms<GpuAtmosphereSettings>>
        settings_uniforms,
    kelvra_ecs::Commands commands) {
  namespace gpu = platform::gpu;
  // The order here is the binding order: the loop below uses the array index as the binding
  // number, so atmosphere is 0, settings 1, transforms 2, view 3 and lights 4. Swapping two
  // elements would bind the wrong buffer.
  const std::array<std::optional<gpu::BindingResource>, 5> records{
      atmosphere_uniforms->binding(), settings_uniforms->binding(), atmosphere_transforms->uniforms.binding(),
      view_uniforms->uniforms.binding(), lights_uniforms->gpu_lights_buffer.binding()};
  // One missing buffer rules out the bind groups of all probes, since each needs all five. The
  // dereference of `records[binding]` below depends on this check.
  bool complete = true;
  for (const auto& binding : records) complete = complete && binding.has_value();

  for (auto [entity, textures] : probes.iter()) {
    if (!complete) {
      // A bind group of an earlier frame may point at buffers that have since been replaced.
      commands.entity(entity).try_remove<AtmosphereProbeBindGroups>();
      continue;
    }
    gpu::BindGroupDescriptor descriptor;
    descriptor.label = "environment_bind_group";
    descriptor.layout = layouts->environment.value;
    for (std::uint32_t binding = 0; binding < records.size(); ++binding)
      descriptor.entries.push_back({binding, *records[binding]});
    // Each table is followed by its sampler, giving the pairs 5/6, 7/8, 9/10 and 11/12. The output
    // view at 13 comes from the probe itself, while the samplers are shared by all probes.
    descriptor.entries.insert(descriptor.entries.end(),
                              {{5, textures.transmittance_lut.default_view.value()},
                               {6, samplers->transmittance_lut.value()},
                               {7, textures.multiscattering_lut.default_view.value()},
                               {8, samplers->multiscattering_lut.value()},
                               {9, textures.sky_view_lut.default_view.value()},
                               {10, samplers->sky_view_lut.value()},
                               {11, textures.aerial_view_lut.default_view.value()},
                               {12, samplers->aerial_view_lut.value()},
                               {13, textures.environment.value()}});
    // Inserting replaces the group of an earlier run on the same entity.
    commands.entity(entity).insert(AtmosphereProbeBindGroups{kelvra_render::render_resource::BindGroup(
        render_device->gpu_device().create_bind_group(descriptor))});
  }
}

}  // namespace kelvra_pbr::atmosphere::environment
