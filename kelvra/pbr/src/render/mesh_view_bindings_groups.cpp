/*
 * Creates the bind groups that give shaders the resources of each mesh view.
 * prepare_mesh_view_bind_groups first gathers the buffers common to all views through
 * mesh_view_shared_bindings and stops if one is missing. For each view it then collects the
 * sources, has mesh_view_bind_group_entries turn them into entries plus a layout index, and
 * creates three groups with the layouts found under that index. The entries must agree with
 * layout_entries in number, kind and presence, so a binding has to be added or removed on both
 * sides. Optional features either bind a fallback or leave out their entry, depending on whether
 * the layout always has the binding.
 */
#include "kelvra_pbr/render/mesh_view_bind_groups.hpp"

#include "kelvra_pbr/cluster.hpp"
#include "kelvra_pbr/decal/clustered.hpp"
#include "kelvra_pbr/fog.hpp"
#include "kelvra_pbr/light_probe/buffers.hpp"
#include "kelvra_pbr/light_probe/environment_map.hpp"
#include "kelvra_pbr/light_probe/irradiance_volume.hpp"
#include "kelvra_pbr/prepass/prepass_bindings.hpp"
#include "kelvra_pbr/render/light.hpp"
#include "kelvra_pbr/render/mesh_pipeline.hpp"
#include "kelvra_pbr/ssao.hpp"
#include "kelvra_pbr/ssr.hpp"

#include <kelvra_core_pipeline/core_3d/transmission_texture.hpp>
#include <kelvra_core_pipeline/oit/buffers.hpp>
#include <kelvra_core_pipeline/prepass/view_prepass_textures.hpp>
#include <kelvra_core_pipeline/tonemapping/lut.hpp>
#include <kelvra_render/globals.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/settings/render_resources.hpp>
#include <kelvra_render/texture/fallback_image.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_render/view/view_uniforms.hpp>
#include <kelvra_render/view/visibility/range.hpp>

#include <platform/base/panic.hpp>

#include <utility>

namespace kelvra_pbr::render::mesh_view_bindings {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;

namespace {

// Offset 0 with no size makes the binding reach from the start to the end of the buffer.
gpu::BindingResource whole_buffer(const rr::Buffer& buffer) {
  return gpu::BufferBinding{buffer.value(), 0, std::nullopt};
}

// Texture views and samplers given by pointer, as the probe entries borrow them.
std::vector<gpu::TextureView> view_list(const std::vector<const rr::TextureView*>& views) {
  std::vector<gpu::TextureView> out;
  out.reserve(views.size());
  // The order is kept, because the position in the list is the index under which a shader finds
  // the texture in the binding array. The pointers must not be null.
  for (const rr::TextureView* view : views) out.push_back(view->value());
  return out;
}

// The entries have to fit the given layout, so both should come from the same MeshViewLayoutIndex.
rr::BindGroup create_group(const kelvra_render::renderer::RenderDevice& device, const char* label,
                           const rr::BindGroupLayout& layout, std::vector<gpu::BindGroupEntry> entries) {
  gpu::BindGroupDescriptor descriptor;
  descriptor.label = label;
  descriptor.layout = layout.value;
  descriptor.entries = std::move(entries);
  return rr::BindGroup(device.gpu_device().create_bind_group(descriptor));
}

}  // namespace

// Collects the bindings that do not depend on the view, so they are looked up once per run instead
// of once per view.
std::optional<MeshViewSharedBindings> mesh_view_shared_bindings(
    const kelvra_render::view::ViewUniforms& view_uniforms, const light::LightMeta& light_meta,
    const cluster::GlobalClusterableObjectMeta& clusterable_objects,
    const kelvra_render::globals::GlobalsBuffer& globals, const fog::FogMeta& fog_meta,
    const light_probe::LightProbesBuffer& light_probes,
    const kelvra_render::view::visibility::range::RenderVisibilityRanges& visibility_ranges,
    const ssr::ScreenSpaceReflectionsBuffer& ssr_buffer,
    const light_probe::EnvironmentMapUniformBuffer& environment_map_uniforms) {
  auto view = view_uniforms.uniforms.binding();
  auto lights = light_meta.gpu_lights_buffer.binding();
  auto objects = clusterable_objects.gpu_objects.binding();
  auto globals_binding = globals.buffer.binding();
  auto fog = fog_meta.gpu_fogs.binding();
  auto probes = light_probes.buffer.binding();
  auto ranges = visibility_ranges.buffer.binding();
  auto ssr_settings = ssr_buffer.uniforms.binding();
  auto environment_map = environment_map_uniforms.buffer.binding();
  // All nine or nothing: the main layout has these bindings for every index, so a group lacking
  // even one of them could not be created. If just the fog buffer has no binding yet, for
  // instance, the result is empty.
  if (!view || !lights || !objects || !globals_binding || !fog || !probes || !ranges || !ssr_settings ||
      !environment_map) {
    return std::nullopt;
  }
  // The optionals are local and known to be filled at this point, so their contents can be moved
  // out.
  return MeshViewSharedBindings{std::move(*view),
                                std::move(*lights),
                                std::move(*objects),
                                std::move(*globals_binding),
                                std::move(*fog),
                                std::move(*probes),
                                std::move(*ranges),
                                std::move(*ssr_settings),
                                std::move(*environment_map)};
}

// Derives the index from what the view really has at this point, such as the prepass textures that
// exist, so that the chosen layout matches the entries added for the same sources.
MeshViewLayoutIndex mesh_view_layout_index(const MeshViewSources& view) {
  MeshViewLayoutIndex index;
  // A null pointer and a count of 1 both mean no multisampling; a count of 4 sets the bit.
  if (view.msaa != nullptr && view.msaa->samples() > 1) index.bits |= MeshViewLayoutIndex::MULTISAMPLED;
  // Without the texture set none of the four prepass bits is set. With it each texture counts on
  // its own, so depth and motion vectors without normals is a valid combination.
  if (const auto* textures = view.prepass_textures) {
    if (textures->depth) index.bits |= MeshViewLayoutIndex::DEPTH_PREPASS;
    if (textures->normal) index.bits |= MeshViewLayoutIndex::NORMAL_PREPASS;
    if (textures->motion_vectors) index.bits |= MeshViewLayoutIndex::MOTION_VECTOR_PREPASS;
    if (textures->deferred) index.bits |= MeshViewLayoutIndex::DEFERRED_PREPASS;
  }
  if (view.order_independent_transparency) index.bits |= MeshViewLayoutIndex::OIT_ENABLED;
  return index;
}

// Builds the entries of the main and the binding array group for one view. The shadow, cluster and
// tonemapping pointers must be set, as they are dereferenced without a test; the sample count,
// ambient occlusion, prepass and transmission pointers may be null. An empty result means that the
// view has to wait, not that it is broken.
std::optional<MeshViewBindGroupEntries> mesh_view_bind_group_entries(const MeshViewSharedBindings& shared,
                                                                     const MeshViewResources& resources,
                                                                     const MeshViewSources& view) {
  const auto& oit = resources.oit_buffers;
  // One missing buffer out of the three is enough to hold the view back, because bindings 26 to 28
  // are added together or not at all.
  const bool oit_buffers_exist = oit.layers.buffer() && oit.layer_ids.buffer() && oit.settings.buffer();
  // The view's layout has the OIT bindings whenever the device supports OIT; a group without them
  // would not fit it, so the view waits for the buffers.
  if (view.order_independent_transparency && !oit_buffers_exist) return std::nullopt;

  // Fetched before any entry is built, since both results are needed for bindings 9 and 10 and may
  // be absent.
  const auto index_lists = view.cluster_bindings->index_lists_binding();
  const auto offsets_and_counts = view.cluster_bindings->offsets_and_counts_binding();
  // A panic and not an empty result: views without clusters get zeroed buffers from
  // prepare_fallback_view_records, so a gap here means that the preparation did not run as needed,
  // and waiting would not fill it.
  if (!index_lists || !offsets_and_counts) {
    platform::base::panic("a view's cluster bindings lack their index lists or offsets and counts buffer");
  }

  MeshViewBindGroupEntries entries;
  // The index travels with the entries, so the caller picks the layout from the same sources that
  // decided which entries exist.
  entries.index = mesh_view_layout_index(view);
  auto& main = entries.main;
  main.reserve(29);
  const auto add = [&main](std::uint32_t binding, gpu::BindingResource resource) {
    main.push_back(gpu::BindGroupEntry{binding, std::move(resource)});
  };
  // The numbers from here on are those of layout_entries, including the unused 4 and 7.
  const auto& shadows = *view.shadow_bindings;
  // The shared bindings are copied, not moved, because the same set serves the next view too.
  add(0, shared.view_uniforms);
  add(1, shared.lights);
  add(2, shadows.point_light_shadow_map_array_texture_view.value());
  add(3, resources.shadow_samplers.point_light_comparison_sampler.value());
  add(5, shadows.directional_light_shadow_map_array_texture_view.value());
  add(6, resources.shadow_samplers.directional_light_comparison_sampler.value());
  add(8, shared.clusterable_objects);
  add(9, *index_lists);
  add(10, *offsets_and_counts);
  add(11, shared.globals);
  add(12, shared.fog);
  add(13, shared.light_probes);
  add(14, shared.visibility_ranges);
  add(15, shared.ssr_settings);
  // Binding 16 is part of every main layout, so a view without ambient occlusion still has to bind
  // a texture here.
  add(16, view.ambient_occlusion != nullptr
              ? view.ambient_occlusion->screen_space_ambient_occlusion_texture.default_view.value()
              : resources.ambient_occlusion_fallback.value());
  add(17, shared.environment_map);
  // Yields a texture and a sampler as a pair, for bindings 18 and 19. The tonemapping pointer is
  // dereferenced, so the component is required even on views whose key ignores it.
  const auto lut = kelvra_core_pipeline::tonemapping::get_lut_bindings(
      resources.images, resources.tonemapping_luts, *view.tonemapping, resources.fallback_image);
  add(18, lut.first.value());
  add(19, lut.second.value());
  auto prepass = prepass::prepass_bindings::get_bindings(view.prepass_textures);
  // The slot number is the distance from binding 20, so the order of the returned array must be
  // depth, normal, motion vectors, deferred. Example: a view with just depth and motion vectors
  // fills slots 0 and 2 and gets bindings 20 and 22. Empty slots are skipped, as the layout has no
  // entry for them either.
  for (std::uint32_t slot = 0; slot < prepass.size(); ++slot) {
    if (prepass[slot]) add(20 + slot, prepass[slot]->value());
  }
  // Bindings 24 and 25 are in every main layout as well, so the zero fallback image supplies both
  // texture and sampler when the view has no transmission texture.
  if (view.transmission != nullptr) {
    add(24, view.transmission->view.value());
    add(25, view.transmission->sampler.value());
  } else {
    add(24, resources.fallback_image_zero.image.texture_view.value());
    add(25, resources.fallback_image_zero.image.sampler.value());
  }
  // The early return at the top has already made sure that the buffers exist, which is why they
  // are dereferenced here without another test.
  if (view.order_independent_transparency) {
    add(26, whole_buffer(*oit.layers.buffer()));
    add(27, whole_buffer(*oit.layer_ids.buffer()));
    add(28, *oit.settings.binding());
  }

  auto& arrays = entries.binding_array;
  // Bindings 0 to 4, one entry each: three for environment maps and two for irradiance volumes.
  arrays.reserve(5);
  // The result holds either lists of views or single views. That choice must agree with the counts
  // layout_entries sets for bindings 0 and 1, which rest on the same device and adapter.
  const auto environment_maps = light_probe::environment_map::RenderViewEnvironmentMapBindGroupEntries::get(
      view.environment_maps, resources.images, resources.fallback_image, resources.device, resources.adapter);
  std::visit(
      [&arrays](const auto& maps) {
        using Maps = std::decay_t<decltype(maps)>;
        // The two alternatives have different members, so the branch has to be settled at compile
        // time for each type; a plain if would not compile.
        if constexpr (std::is_same_v<Maps, light_probe::environment_map::
                                               RenderViewEnvironmentMapBindGroupEntries::BindingArrays>) {
          arrays.push_back({0, view_list(maps.diffuse_views)});
          arrays.push_back({1, view_list(maps.specular_views)});
        } else {
          arrays.push_back({0, maps.diffuse_view->value()});
          arrays.push_back({1, maps.specular_view->value()});
        }
        // Added for both forms, because the layout declares a single sampler in either case.
        arrays.push_back({2, maps.sampler->value()});
      },
      environment_maps.value);
  // Works like the environment maps above: binding 3 is a list or a single 3D texture, and binding
  // 4 is its sampler.
  const auto volumes = light_probe::irradiance_volume::RenderViewIrradianceVolumeBindGroupEntries::get(
      view.irradiance_volumes, resources.images, resources.fallback_image, resources.device,
      resources.adapter);
  std::visit(
      [&arrays](const auto& volume) {
        using Volume = std::decay_t<decltype(volume)>;
        if constexpr (std::is_same_v<Volume, light_probe::irradiance_volume::
                                                 RenderViewIrradianceVolumeBindGroupEntries::BindingArrays>) {
          arrays.push_back({3, view_list(volume.volume_views)});
        } else {
          arrays.push_back({3, volume.volume_view->value()});
        }
        arrays.push_back({4, volume.sampler->value()});
      },
      volumes.value);
  return entries;
}

// Runs after the uniform and storage buffers of the frame have been written and after
// prepare_fallback_view_records, since it can bind only buffers that exist by then.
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
    kelvra_ecs::Res<decal::clustered::RenderClusteredDecals> render_clustered_decals) {
  const auto shared = mesh_view_shared_bindings(*view_uniforms, *light_meta, *global_clusterable_object_meta,
                                                *globals_buffer, *fog_meta, *light_probes_buffer,
                                                *visibility_ranges, *ssr_buffer, *environment_map_uniform);
  // Without the shared buffers no group can be made, so the run ends before any view is touched
  // and a later run tries again.
  if (!shared) return;
  // Never usable here, so no view gets decal entries; asked once so that they come in one place.
  [[maybe_unused]] const auto decals = decal::clustered::RenderViewClusteredDecalBindGroupEntries::get(
      *render_clustered_decals, *decals_buffer, *images, *fallback_image, *device, *adapter);

  const MeshPipelineViewLayouts& layouts = mesh_pipeline->view_layouts;
  for (auto item : views.iter()) {
    const kelvra_ecs::Entity entity = std::get<0>(item);
    // Made on first use, then cached.
    const auto& fallback_ssao =
        fallback_image_msaa.image_for_samplecount(1, gpu::TextureFormat::Rgba8UnormSrgb).texture_view;
    // The ambient occlusion fallback is a one-sample image whatever the sample count of the view,
    // because binding 16 is declared without multisampling.
    const MeshViewResources resources{
        *shadow_samplers,  *images,      fallback_ssao, *fallback_image, *fallback_image_zero,
        *tonemapping_luts, *oit_buffers, *device,       *adapter};
    // Holds plain pointers taken from the current query item, so it must not be kept beyond this
    // pass of the loop.
    MeshViewSources sources;
    // The first four sources are addresses of query elements and therefore never null. The next
    // five are copied from the item as they are and may be null when the view lacks the component.
    sources.shadow_bindings = &std::get<1>(item);
    sources.cluster_bindings = &std::get<2>(item);
    sources.msaa = &std::get<3>(item);
    sources.tonemapping = &std::get<4>(item);
    sources.ambient_occlusion = std::get<5>(item);
    sources.prepass_textures = std::get<6>(item);
    sources.transmission = std::get<7>(item);
    sources.environment_maps = std::get<8>(item);
    sources.irradiance_volumes = std::get<9>(item);
    sources.order_independent_transparency = std::get<10>(item);
    auto entries = mesh_view_bind_group_entries(*shared, resources, sources);
    // Skips just this view, for example while its transparency buffers are missing; the others
    // still get their groups.
    if (!entries) continue;
    // The index is read before the entry lists are moved out below.
    const MeshPipelineViewLayout& layout = layouts[entries->index];
    // Each group is created with the layout of the same role, and the three are inserted together
    // as one component, so a view never holds groups made for different indices. The insert goes
    // through commands and shows once they are applied.
    commands.entity(entity).insert(MeshViewBindGroup{
        create_group(*device, "mesh_view_bind_group", layout.main_layout, std::move(entries->main)),
        create_group(*device, "mesh_view_bind_group_binding_array", layout.binding_array_layout,
                     std::move(entries->binding_array)),
        create_group(*device, "mesh_view_bind_group_empty", layout.empty_layout, {}),
    });
  }
}

}  // namespace kelvra_pbr::render::mesh_view_bindings
