#pragma once

// The per-view bind groups of the mesh pipelines, module kelvra_pbr::render::mesh_view_bindings.
//
// Every frame `prepare_mesh_view_bind_groups` builds, for every view with shadow and cluster
// bindings, the view's `MeshViewBindGroup` against the layout its facts pick, from the frame's
// shared view buffers and the view's own textures; whatever a view lacks (ambient occlusion,
// transmission, probes, a tonemapping table) is bound from fallbacks. The fog records come from
// `render::fog::prepare_fog`; `prepare_fallback_view_records` stands in for the reflection
// preparation until it lands.
//
// Kept apart from mesh_view_bindings.hpp, which the mesh pipeline and every material include, so
// that the view components the systems query are included only where the groups are built.

#include "kelvra_pbr/cluster.hpp"
#include "kelvra_pbr/decal/clustered.hpp"
#include "kelvra_pbr/fog.hpp"
#include "kelvra_pbr/light_probe/buffers.hpp"
#include "kelvra_pbr/light_probe/render_view_light_probes.hpp"
#include "kelvra_pbr/render/light.hpp"
#include "kelvra_pbr/render/light/shadow_views.hpp"
#include "kelvra_pbr/render/mesh_view_bindings.hpp"
#include "kelvra_pbr/ssao.hpp"
#include "kelvra_pbr/ssr.hpp"

#include <kelvra_core_pipeline/core_3d/transmission_texture.hpp>
#include <kelvra_core_pipeline/oit/buffers.hpp>
#include <kelvra_core_pipeline/oit/settings.hpp>
#include <kelvra_core_pipeline/prepass/view_prepass_textures.hpp>
#include <kelvra_core_pipeline/tonemapping/lut.hpp>
#include <kelvra_core_pipeline/tonemapping/settings.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_light/probe.hpp>
#include <kelvra_render/globals.hpp>
#include <kelvra_render/render_asset.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <kelvra_render/settings/render_resources.hpp>
#include <kelvra_render/texture/fallback_image.hpp>
#include <kelvra_render/texture/gpu_image.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_render/view/view_uniforms.hpp>
#include <kelvra_render/view/visibility/range.hpp>
#include <platform/gpu/descriptors.hpp>

#include <optional>
#include <tuple>
#include <vector>

namespace kelvra_pbr::render::mesh {
struct MeshPipeline;
}  // namespace kelvra_pbr::render::mesh

namespace kelvra_pbr::render::mesh_view_bindings {

// The nine buffers every view's group 0 binds, as bound: the view uniforms (768 bytes), lights
// (4064), fog (64), light probes (1056), reflection settings (24) and environment-map transforms
// (64) through a window of one record; the clusterable objects, globals and visibility ranges
// whole.
struct MeshViewSharedBindings {
  platform::gpu::BindingResource view_uniforms;
  platform::gpu::BindingResource lights;
  platform::gpu::BindingResource clusterable_objects;
  platform::gpu::BindingResource globals;
  platform::gpu::BindingResource fog;
  platform::gpu::BindingResource light_probes;
  platform::gpu::BindingResource visibility_ranges;
  platform::gpu::BindingResource ssr_settings;
  platform::gpu::BindingResource environment_map;
};

// The shared bindings; none while any of the nine buffers has no GPU buffer yet.
[[nodiscard]] std::optional<MeshViewSharedBindings> mesh_view_shared_bindings(
    const kelvra_render::view::ViewUniforms& view_uniforms, const light::LightMeta& light_meta,
    const cluster::GlobalClusterableObjectMeta& clusterable_objects,
    const kelvra_render::globals::GlobalsBuffer& globals, const fog::FogMeta& fog_meta,
    const light_probe::LightProbesBuffer& light_probes,
    const kelvra_render::view::visibility::range::RenderVisibilityRanges& visibility_ranges,
    const ssr::ScreenSpaceReflectionsBuffer& ssr_buffer,
    const light_probe::EnvironmentMapUniformBuffer& environment_map_uniforms);

// What one view contributes; a null pointer is a component the view lacks.
struct MeshViewSources {
  const light::ViewShadowBindings* shadow_bindings = nullptr;
  const cluster::ViewClusterBindings* cluster_bindings = nullptr;
  const kelvra_render::view::Msaa* msaa = nullptr;
  const kelvra_core_pipeline::tonemapping::Tonemapping* tonemapping = nullptr;
  const ssao::ScreenSpaceAmbientOcclusionResources* ambient_occlusion = nullptr;
  const kelvra_core_pipeline::prepass::ViewPrepassTextures* prepass_textures = nullptr;
  const kelvra_core_pipeline::core_3d::ViewTransmissionTexture* transmission = nullptr;
  const light_probe::RenderViewLightProbes<kelvra_light::probe::EnvironmentMapLight>* environment_maps =
      nullptr;
  const light_probe::RenderViewLightProbes<kelvra_light::probe::IrradianceVolume>* irradiance_volumes =
      nullptr;
  bool order_independent_transparency = false;
};

// The render-world resources every view's groups draw on besides the shared buffers.
struct MeshViewResources {
  const light::ShadowSamplers& shadow_samplers;
  const kelvra_render::render_asset::RenderAssets<kelvra_render::texture::gpu_image::GpuImage>& images;
  // Bound at 16 for a view without ambient occlusion.
  const kelvra_render::render_resource::TextureView& ambient_occlusion_fallback;
  const kelvra_render::texture::fallback_image::FallbackImage& fallback_image;
  const kelvra_render::texture::fallback_image::FallbackImageZero& fallback_image_zero;
  const kelvra_core_pipeline::tonemapping::TonemappingLuts& tonemapping_luts;
  const kelvra_core_pipeline::oit::OitBuffers& oit_buffers;
  const kelvra_render::renderer::RenderDevice& device;
  const kelvra_render::renderer::RenderAdapter& adapter;
};

// One view's layout index and the entries of its groups 0 and 1.
struct MeshViewBindGroupEntries {
  MeshViewLayoutIndex index;
  std::vector<platform::gpu::BindGroupEntry> main;
  std::vector<platform::gpu::BindGroupEntry> binding_array;
};

// The layout index of a view: multisampled above one sample, each prepass texture it has, OIT when
// it has OIT settings.
[[nodiscard]] MeshViewLayoutIndex mesh_view_layout_index(const MeshViewSources& view);

// The entries of one view's groups, in binding order. A view with OIT settings gets none while
// any of the three OIT buffers is missing: its layout may ask for them, and a group without them
// would not match it. A view whose cluster bindings lack a buffer stops the program. `shadow_bindings`,
// `cluster_bindings`, `msaa` and `tonemapping` must be set.
[[nodiscard]] std::optional<MeshViewBindGroupEntries> mesh_view_bind_group_entries(
    const MeshViewSharedBindings& shared, const MeshViewResources& resources, const MeshViewSources& view);

// The views `prepare_mesh_view_bind_groups` visits: those with shadow bindings, cluster bindings,
// a sample count and a tonemapping method.
using MeshViewBindGroupQuery = kelvra_ecs::Query<std::tuple<
    kelvra_ecs::Entity, const light::ViewShadowBindings&, const cluster::ViewClusterBindings&,
    const kelvra_render::view::Msaa&, const kelvra_core_pipeline::tonemapping::Tonemapping&,
    kelvra_ecs::Option<const ssao::ScreenSpaceAmbientOcclusionResources&>,
    kelvra_ecs::Option<const kelvra_core_pipeline::prepass::ViewPrepassTextures&>,
    kelvra_ecs::Option<const kelvra_core_pipeline::core_3d::ViewTransmissionTexture&>,
    kelvra_ecs::Option<const light_probe::RenderViewLightProbes<kelvra_light::probe::EnvironmentMapLight>&>,
    kelvra_ecs::Option<const light_probe::RenderViewLightProbes<kelvra_light::probe::IrradianceVolume>&>,
    kelvra_ecs::Has<kelvra_core_pipeline::oit::OrderIndependentTransparencySettings>>>;

// Builds every visited view's `MeshViewBindGroup` on the layouts `MeshPipeline` holds and queues
// its insertion, replacing the last one. While any shared buffer is missing no view gets one.
void prepare_mesh_view_bind_groups(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
    kelvra_ecs::Res<kelvra_render::renderer::RenderAdapter> adapter,
    kelvra_ecs::Res<mesh::MeshPipeline> mesh_pipeline, kelvra_ecs::Res<light::ShadowSamplers> shadow_samplers,
    kelvra_ecs::Res<light::LightMeta> light_meta,
    kelvra_ecs::Res<cluster::GlobalClusterableObjectMeta> global_clusterable_object_meta,
    kelvra_ecs::Res<fog::FogMeta> fog_meta, kelvra_ecs::Res<kelvra_render::view::ViewUniforms> view_uniforms,
    kelvra_ecs::Res<light_probe::EnvironmentMapUniformBuffer> environment_map_uniform,
    MeshViewBindGroupQuery views,
    kelvra_ecs::Res<kelvra_render::render_asset::RenderAssets<kelvra_render::texture::gpu_image::GpuImage>>
        images,
    kelvra_render::texture::fallback_image::FallbackImageMsaa fallback_image_msaa,
    kelvra_ecs::Res<kelvra_render::texture::fallback_image::FallbackImage> fallback_image,
    kelvra_ecs::Res<kelvra_render::texture::fallback_image::FallbackImageZero> fallback_image_zero,
    kelvra_ecs::Res<kelvra_render::globals::GlobalsBuffer> globals_buffer,
    kelvra_ecs::Res<kelvra_core_pipeline::tonemapping::TonemappingLuts> tonemapping_luts,
    kelvra_ecs::Res<light_probe::LightProbesBuffer> light_probes_buffer,
    kelvra_ecs::Res<kelvra_render::view::visibility::range::RenderVisibilityRanges> visibility_ranges,
    kelvra_ecs::Res<ssr::ScreenSpaceReflectionsBuffer> ssr_buffer,
    kelvra_ecs::Res<kelvra_core_pipeline::oit::OitBuffers> oit_buffers,
    kelvra_ecs::Res<decal::clustered::DecalsBuffer> decals_buffer,
    kelvra_ecs::Res<decal::clustered::RenderClusteredDecals> render_clustered_decals);

// The cluster preparation of views that have none: gives a view without cluster
// bindings or extracted clusters zeroed cluster buffers of the device's form, and uploads the
// clusterable-object records. The fog records come from `render::fog::prepare_fog`, the reflection
// settings from `ssr::prepare_ssr_settings`. Light blocks and shadow maps come from `prepare_lights`.
void prepare_fallback_view_records(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
    kelvra_ecs::Res<kelvra_render::renderer::RenderQueue> queue,
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, kelvra_ecs::Has<cluster::ViewClusterBindings>,
                                 kelvra_ecs::Has<cluster::ExtractedClusterableObjects>>,
                      kelvra_ecs::With<kelvra_render::view::ExtractedView>>
        views,
    kelvra_ecs::ResMut<cluster::GlobalClusterableObjectMeta> global_clusterable_object_meta);

// Puts the resources the two systems above read into the render world where they are missing:
// the light, cluster, fog, probe, reflection and decal stand-ins. The shadow samplers come from
// `light::init_shadow_samplers` at render start-up.
void init_mesh_view_binding_resources(kelvra_ecs::World& world);

}  // namespace kelvra_pbr::render::mesh_view_bindings
