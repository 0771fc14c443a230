/*
 * Gives each view the prepass textures its markers ask for. For one run, prepare_prepass_textures
 * keeps a SharedTextures per kind of output and walks the views; each get call either finds the
 * texture another view of the same target and sample count already obtained, or fetches one from
 * the texture cache. The results are gathered into one ViewPrepassTextures component per view.
 * Views without any of the four phases, or with a refused texture, lose that component instead.
 */
#include "kelvra_core_pipeline/prepass/prepare_textures.hpp"

#include <cstdint>
#include <optional>
#include <utility>

#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/texture/texture_cache.hpp>
#include <platform/base/hash.hpp>

#include "kelvra_core_pipeline/prepass/view_prepass_textures.hpp"
#include "../texture_keys.hpp"

namespace kelvra_core_pipeline::prepass {

namespace prepare_textures {

namespace gpu = platform::gpu;
using kelvra_render::texture::CachedTexture;

// Views of one target share each prepass texture when they also agree in their sample count (the
// key's second part), so that a view's prepass textures always match its own depth texture's.
using texture_keys::TargetKey;

struct Output {
  const char* label;
  gpu::TextureFormat format;
  // When false, the texture has one sample whatever the view's sample count is.
  bool multisampled;
  gpu::TextureUsages usage;
};

constexpr gpu::TextureUsages ATTACHMENT = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::RENDER_ATTACHMENT;
// COPY_DST is required because the pass ends by copying the view's depth texture into this one.
constexpr Output DEPTH{"prepass_depth_texture", PREPASS_DEPTH_FORMAT, true,
                       gpu::TextureUsages::COPY_SRC | gpu::TextureUsages::COPY_DST | ATTACHMENT};
constexpr Output NORMAL{"prepass_normal_texture", NORMAL_PREPASS_FORMAT, true, ATTACHMENT};
constexpr Output MOTION_VECTORS{"prepass_motion_vectors_textures", MOTION_VECTOR_PREPASS_FORMAT, true, ATTACHMENT};
// Single-sampled, as is the lighting pass id texture below, and both are requested by the same
// deferred marker.
constexpr Output DEFERRED{"prepass_deferred_texture", DEFERRED_PREPASS_FORMAT, false,
                          gpu::TextureUsages::COPY_SRC | ATTACHMENT};
constexpr Output LIGHTING_PASS_ID{"deferred_lighting_pass_id_texture", DEFERRED_LIGHTING_PASS_ID_FORMAT, false,
                                  ATTACHMENT};

// One output's textures of this run, by target.
class SharedTextures {
 public:
  // Keeps a reference, so the output must outlive this object; the namespace-scope constants above
  // do.
  explicit SharedTextures(const Output& output) : output_(output) {}

  // The texture when `wanted`; none when not, or when the device cannot make it (said once, and
  // `refused` set).
  std::optional<kelvra_render::texture::ColorAttachment> get(bool wanted, const TargetKey& key,
                                                             vecmath::UVec2 size,
                                                             kelvra_render::texture::TextureCache& cache,
                                                             const kelvra_render::renderer::RenderDevice& device,
                                                             bool& refused) {
    // An unwanted texture is not a refusal: the flag stays as it was and no entry is made.
    if (!wanted) return std::nullopt;
    // Size is not part of the key. The first view to ask fixes it for the rest, so views with
    // equal keys must come with equal sizes.
    auto found = textures_.find(key);
    if (found == textures_.end()) {
      // For a view with 4 samples, key.part is 4: its normal texture gets 4 samples, its deferred
      // texture 1.
      auto made = cache.get(device, texture_keys::texture_descriptor(output_.label, size,
                                                                     output_.multisampled ? key.part : 1,
                                                                     output_.format, output_.usage));
      if (!made) [[unlikely]] {
        kelvra_render::texture::warn_refused("kelvra_core_pipeline::prepass", "the prepass of its cameras",
                                             made.error());
      }
      // A failure is stored too, as an empty entry, so later views with this key neither ask the
      // device nor warn again in this run.
      found = textures_.emplace(key, made ? std::optional(std::move(*made)) : std::nullopt).first;
    }
    // Reached by the view that met the failure and by each later one that finds the empty entry,
    // so all of them learn of the refusal.
    if (!found->second) [[unlikely]] {
      refused = true;
      return std::nullopt;
    }
    // Built anew on each call around the shared texture, with opaque black as its colour.
    return kelvra_render::texture::ColorAttachment(*found->second, std::nullopt,
                                                   kelvra_color::LinearRgba{0.0F, 0.0F, 0.0F, 1.0F});
  }

 private:
  const Output& output_;
  // No entry means not yet tried, an empty entry means refused, and a filled one is ready to
  // share.
  platform::base::HashMap<TargetKey, std::optional<CachedTexture>> textures_;
};

// Tests only that the view has an entry; one whose phase holds no items still counts.
template <class Phases>
bool has_phase(const Phases& phases, const kelvra_render::RetainedViewEntity& view) {
  return phases.phases.contains(view);
}

}  // namespace prepare_textures

void prepare_prepass_textures(
    kelvra_ecs::Commands commands, kelvra_ecs::ResMut<kelvra_render::texture::texture_cache::TextureCache> texture_cache,
    kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::Res<kelvra_render::render_phase::ViewBinnedRenderPhases<Opaque3dPrepass>> opaque_prepass_phases,
    kelvra_ecs::Res<kelvra_render::render_phase::ViewBinnedRenderPhases<AlphaMask3dPrepass>> alpha_mask_prepass_phases,
    kelvra_ecs::Res<kelvra_render::render_phase::ViewBinnedRenderPhases<deferred::Opaque3dDeferred>>
        opaque_deferred_phases,
    kelvra_ecs::Res<kelvra_render::render_phase::ViewBinnedRenderPhases<deferred::AlphaMask3dDeferred>>
        alpha_mask_deferred_phases,
    PrepassTextureViewQuery views) {
  namespace pt = prepare_textures;
  // These live for a single run, so sharing between views starts afresh each time; reuse across
  // runs is left to the texture cache.
  pt::SharedTextures depth(pt::DEPTH);
  pt::SharedTextures normal(pt::NORMAL);
  pt::SharedTextures motion_vectors(pt::MOTION_VECTORS);
  pt::SharedTextures deferred(pt::DEFERRED);
  pt::SharedTextures lighting_pass_id(pt::LIGHTING_PASS_ID);
  kelvra_render::texture::TextureCache& cache = texture_cache.get_mut();

  for (auto [entity, camera, view, msaa, depth_prepass, normal_prepass, motion_vector_prepass, deferred_prepass] :
       views.iter()) {
    const kelvra_render::RetainedViewEntity& id = view.retained_view_entity;
    // One phase of the four is enough to keep the view. With none, the component is removed so
    // that textures from an earlier run do not linger on it.
    if (!pt::has_phase(*opaque_prepass_phases, id) && !pt::has_phase(*alpha_mask_prepass_phases, id) &&
        !pt::has_phase(*opaque_deferred_phases, id) && !pt::has_phase(*alpha_mask_deferred_phases, id)) {
      commands.entity(entity).remove<ViewPrepassTextures>();
      continue;
    }
    // Without a pixel size there is nothing to allocate for, and the view keeps whatever component
    // it already had.
    if (!camera.target_pixel_size) continue;

    const vecmath::UVec2 size = *camera.target_pixel_size;
    // Two cameras on one target with 4 samples each share textures; a third there with 1 sample
    // gets its own.
    const pt::TargetKey key{camera.target, msaa.samples()};
    // Fresh for each view and passed to all five calls below, which only ever set it, so a single
    // refusal is enough.
    bool refused = false;
    ViewPrepassTextures textures{
        .depth = depth.get(depth_prepass, key, size, cache, *render_device, refused),
        .normal = normal.get(normal_prepass, key, size, cache, *render_device, refused),
        .motion_vectors = motion_vectors.get(motion_vector_prepass, key, size, cache, *render_device, refused),
        .deferred = deferred.get(deferred_prepass, key, size, cache, *render_device, refused),
        .deferred_lighting_pass_id =
            lighting_pass_id.get(deferred_prepass, key, size, cache, *render_device, refused),
        .size = platform::gpu::Extent3d{size.x, size.y, 1}};
    // A prepass without one of the textures it writes is left out of the view.
    if (refused) [[unlikely]] {
      // Drops the whole set, including textures that were obtained and a component from an earlier
      // run. The obtained ones stay in the maps for other views.
      commands.entity(entity).remove<ViewPrepassTextures>();
      continue;
    }
    // Replaces the component as a whole, so an output whose marker has gone since the last run
    // ends up empty.
    commands.entity(entity).insert(std::move(textures));
  }
}

}  // namespace kelvra_core_pipeline::prepass
