/*
 * Gives 3D views their depth texture and, where the transmissive phase calls for it, a
 * transmission texture, both inserted as components that the pass nodes read. Each system keeps a
 * map for the length of one run, keyed by render target plus a second number, so cameras on the
 * same target can share a texture from the cache. The depth system sweeps the views twice, first
 * to gather the usages per target, then to fetch and insert. A refused texture is kept as an empty
 * entry, so one key is requested and warned about once per run.
 */
#include "kelvra_core_pipeline/core_3d/view_textures.hpp"

#include <kelvra_render/left_out.hpp>

#include <cstdint>
#include <optional>

#include <fmt/format.h>
#include <utility>
#include <variant>

#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/texture/texture_cache.hpp>
#include <kelvra_render/view/view_target.hpp>
#include <platform/base/hash.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/gpu/format.hpp>

#include "kelvra_core_pipeline/core_3d/depth_format.hpp"
#include "kelvra_core_pipeline/core_3d/transmission_texture.hpp"
#include "../texture_keys.hpp"

namespace kelvra_core_pipeline::core_3d {

namespace view_textures {

namespace gpu = platform::gpu;
gpu::SamplerDescriptor transmission_sampler_descriptor() {
  gpu::SamplerDescriptor descriptor;
  descriptor.label = "view_transmission_sampler";
  // Clamping makes a lookup past the screen border return the edge texels; repeating would bring
  // in the opposite side of the image.
  descriptor.address_mode_u = gpu::AddressMode::ClampToEdge;
  descriptor.address_mode_v = gpu::AddressMode::ClampToEdge;
  descriptor.address_mode_w = gpu::AddressMode::ClampToEdge;
  descriptor.mag_filter = gpu::FilterMode::Linear;
  descriptor.min_filter = gpu::FilterMode::Linear;
  descriptor.mipmap_filter = gpu::FilterMode::Nearest;
  descriptor.lod_min_clamp = 0.0F;
  descriptor.lod_max_clamp = 32.0F;
  // Without a comparison function this is an ordinary filtering sampler and not a depth-comparison
  // one.
  descriptor.compare = std::nullopt;
  descriptor.anisotropy_clamp = 1;
  descriptor.border_color = std::nullopt;
  return descriptor;
}

// The view's transmissive phase when the view has all four main 3D phases, null otherwise.
const kelvra_render::render_phase::SortedRenderPhase<Transmissive3d>* transmissive_phase_of_complete_view(
    const kelvra_render::RetainedViewEntity& view,
    const kelvra_render::render_phase::ViewBinnedRenderPhases<Opaque3d>& opaque_3d_phases,
    const kelvra_render::render_phase::ViewBinnedRenderPhases<AlphaMask3d>& alpha_mask_3d_phases,
    const kelvra_render::render_phase::ViewSortedRenderPhases<Transmissive3d>& transmissive_3d_phases,
    const kelvra_render::render_phase::ViewSortedRenderPhases<Transparent3d>& transparent_3d_phases) {
  // Only three phases are tested here, because the lookup returned below is itself null when the
  // fourth is missing. The phase returned may still be empty, so callers that care must check its
  // items.
  if (opaque_3d_phases.get(view) == nullptr || alpha_mask_3d_phases.get(view) == nullptr ||
      transparent_3d_phases.get(view) == nullptr)
    return nullptr;
  return transmissive_3d_phases.get(view);
}

}  // namespace view_textures

// Inserts a `ViewDepthTexture` into views that have a target size and whose target has at least
// one view with all four phases. Textures are keyed by target and sample count, usages by target
// alone, so cameras with different MSAA on one target get separate textures with the same usages.
// `named` is local to the system and outlives a single run.
void prepare_core_3d_depth_textures(
    kelvra_ecs::Commands commands, kelvra_ecs::ResMut<kelvra_render::texture::texture_cache::TextureCache> texture_cache,
    kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::Res<kelvra_render::render_phase::ViewBinnedRenderPhases<Opaque3d>> opaque_3d_phases,
    kelvra_ecs::Res<kelvra_render::render_phase::ViewBinnedRenderPhases<AlphaMask3d>> alpha_mask_3d_phases,
    kelvra_ecs::Res<kelvra_render::render_phase::ViewSortedRenderPhases<Transmissive3d>> transmissive_3d_phases,
    kelvra_ecs::Res<kelvra_render::render_phase::ViewSortedRenderPhases<Transparent3d>> transparent_3d_phases,
    DepthTextureViewQuery views_3d, kelvra_ecs::Local<kelvra_ecs::EntityHashSet> named) {
  namespace tk = texture_keys;
  using platform::gpu::TextureUsages;

  // Usages by target alone: the second part of these keys stays 0.
  platform::base::HashMap<tk::TargetKey, TextureUsages> render_target_usage;
  for (auto [entity, camera, extracted_view, depth_prepass, camera_3d, msaa] : views_3d.iter()) {
    if (view_textures::transmissive_phase_of_complete_view(extracted_view.retained_view_entity, *opaque_3d_phases,
                                                           *alpha_mask_3d_phases, *transmissive_3d_phases,
                                                           *transparent_3d_phases) == nullptr)
      continue;
    // The camera holds the usages as raw bits; bits that match no known usage are dropped.
    TextureUsages usage = platform::gpu::texture_usages_from_bits_truncate(camera_3d.depth_texture_usages.field0);
    // A view with a depth prepass needs its depth texture to be a valid source of copies.
    if (depth_prepass) usage = usage | TextureUsages::COPY_SRC;
    auto [found, inserted] = render_target_usage.try_emplace(tk::TargetKey{camera.target}, usage);
    // A texture's usages are fixed when it is created, so they must cover all cameras that may
    // share it. If one camera asks for `RENDER_ATTACHMENT` and another on the same target adds
    // `COPY_SRC`, both end up with the union. This is why the sweep must finish before the first
    // texture is requested.
    if (!inserted) found->second = found->second | usage;
  }

  platform::base::HashMap<tk::TargetKey, std::optional<kelvra_render::texture::CachedTexture>> textures;
  for (auto [entity, camera, extracted_view, depth_prepass, camera_3d, msaa] : views_3d.iter()) {
    if (!camera.target_pixel_size) continue;
    // Two cameras with 4 samples on one target share an entry, while a third with 1 sample gets
    // its own.
    tk::TargetKey key{camera.target, msaa.samples()};
    auto found = textures.find(key);
    if (found == textures.end()) {
      // The sample count is left out of this key, matching how the first sweep stored it; looking
      // up `key` itself would miss.
      const auto usage = render_target_usage.find(tk::TargetKey{key.target});
      // Only views without their phases draw into this target (cameras leaving the frame, or
      // not drawing yet): none of them draws, so none needs a depth texture.
      if (usage == render_target_usage.end()) continue;
      auto made = texture_cache->get(*render_device,
                                     tk::texture_descriptor("view_depth_texture", *camera.target_pixel_size,
                                                            msaa.samples(), CORE_3D_DEPTH_FORMAT, usage->second));
      if (!made) [[unlikely]] {
        kelvra_render::texture::warn_refused(
            "kelvra_core_pipeline::core_3d",
            fmt::format("the depth of camera {}", extracted_view.retained_view_entity.main_entity.entity),
            made.error());
      }
      // A failure is stored too, so later views with this key stop at the check below without a
      // second request. `key` is moved from here and must not be read afterwards.
      found = textures.emplace(std::move(key), made ? std::optional(std::move(*made)) : std::nullopt).first;
    }
    if (!found->second) [[unlikely]] continue;
    // Stays empty when the camera's load operation is not a clear.
    std::optional<float> clear_value;
    if (const auto* clear = std::get_if<kelvra_camera::Camera3dDepthLoadOp::Clear>(&camera_3d.depth_load_op)) {
      clear_value = clear->field0;
      // A depth outside 0..1 (or NaN) fails every depth test: the camera would draw nothing. The
      // default clear to the far plane (0, reverse depth) is used in its place.
      const bool usable = clear->field0 >= 0.0F && clear->field0 <= 1.0F;
      if (kelvra_render::left_out_field(usable ? "" : "depth_load_op", extracted_view.retained_view_entity.main_entity.entity,
                                        *named, "kelvra_core_pipeline::core_3d", "Camera3d", "camera",
                                        "is not a depth within 0..1 to clear to")) {
        clear_value = 0.0F;
      }
    }
    // The texture may be shared, but the clear value is this camera's own.
    commands.entity(entity).insert(kelvra_render::view::ViewDepthTexture(*found->second, clear_value));
  }
}

// Inserts a `ViewTransmissionTexture` into views that will take the stepped path of
// `MainTransmissivePass3dNode`. One sweep is enough, because the usages are the same for all
// views.
void prepare_core_3d_transmission_textures(
    kelvra_ecs::Commands commands, kelvra_ecs::ResMut<kelvra_render::texture::texture_cache::TextureCache> texture_cache,
    kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::Res<kelvra_render::render_phase::ViewBinnedRenderPhases<Opaque3d>> opaque_3d_phases,
    kelvra_ecs::Res<kelvra_render::render_phase::ViewBinnedRenderPhases<AlphaMask3d>> alpha_mask_3d_phases,
    kelvra_ecs::Res<kelvra_render::render_phase::ViewSortedRenderPhases<Transmissive3d>> transmissive_3d_phases,
    kelvra_ecs::Res<kelvra_render::render_phase::ViewSortedRenderPhases<Transparent3d>> transparent_3d_phases,
    TransmissionTextureViewQuery views_3d) {
  namespace vt = view_textures;
  using platform::gpu::TextureFormat;
  using platform::gpu::TextureUsages;

  namespace tk = texture_keys;

  platform::base::HashMap<tk::TargetKey, std::optional<kelvra_render::texture::CachedTexture>> textures;
  for (auto [entity, camera, camera_3d, extracted_view] : views_3d.iter()) {
    const auto* transmissive_3d_phase = view_textures::transmissive_phase_of_complete_view(
        extracted_view.retained_view_entity, *opaque_3d_phases, *alpha_mask_3d_phases, *transmissive_3d_phases,
        *transparent_3d_phases);
    if (transmissive_3d_phase == nullptr) continue;
    if (!camera.target_pixel_size) continue;
    // The node asks for the component when there are steps and items. These tests have to stay in
    // line with it: skipping more views here would make the node panic.
    if (camera_3d.screen_space_specular_transmission_steps == 0 || transmissive_3d_phase->items.empty()) continue;

    // The second key part is the HDR flag here, not a sample count, so an HDR and a non-HDR camera
    // on one target get two textures of different formats.
    tk::TargetKey texture_key{camera.target, extracted_view.hdr ? 1U : 0U};
    auto found = textures.find(texture_key);
    if (found == textures.end()) {
      // The node copies the main texture straight into this one, and a texture copy needs
      // compatible formats, so this choice has to agree with the format of the view's main
      // texture.
      const TextureFormat format = extracted_view.hdr ? TextureFormat::Rgba16Float : TextureFormat::Rgba8UnormSrgb;
      // `COPY_DST` admits the node's copy and `TEXTURE_BINDING` lets shaders sample the result.
      // The texture is not a render attachment, so no pass can draw into it.
      auto made = texture_cache->get(
          *render_device, tk::texture_descriptor("view_transmission_texture", *camera.target_pixel_size, 1, format,
                                                 TextureUsages::TEXTURE_BINDING | TextureUsages::COPY_DST));
      if (!made) [[unlikely]] {
        kelvra_render::texture::warn_refused(
            "kelvra_core_pipeline::core_3d",
            fmt::format("the transmission of camera {}", extracted_view.retained_view_entity.main_entity.entity),
            made.error());
      }
      found = textures.emplace(std::move(texture_key), made ? std::optional(std::move(*made)) : std::nullopt).first;
    }
    if (!found->second) [[unlikely]] continue;
    // The handles are copied out of the entry and not moved, since later views with the same key
    // read it again. The sampler is created anew for each view.
    commands.entity(entity).insert(ViewTransmissionTexture{
        .texture = found->second->texture,
        .view = found->second->default_view,
        .sampler = or_panic(render_device->create_sampler(vt::transmission_sampler_descriptor())),
    });
  }
}

// The set is left open here; the plugin places the returned configuration in `PrepareResources`.
kelvra_ecs::SystemConfigs prepare_core_3d_depth_textures_system() {
  return kelvra_ecs::into_configs(kelvra_ecs::into_system<&prepare_core_3d_depth_textures>());
}

kelvra_ecs::SystemConfigs prepare_core_3d_transmission_textures_system() {
  return kelvra_ecs::into_configs(kelvra_ecs::into_system<&prepare_core_3d_transmission_textures>());
}

}  // namespace kelvra_core_pipeline::core_3d
