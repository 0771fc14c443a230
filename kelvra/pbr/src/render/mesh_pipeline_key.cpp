/*
 * Turns the render settings of a view into a pipeline key and records when that key last changed.
 * view_key packs one query item into bits, and check_views_need_specialization runs it for each
 * view, compares the result with the cached key and, on a difference, stores the new key and the
 * current tick. The key map and the tick map are both keyed by the retained view identity. Entries
 * of views that the query no longer yields leave both maps at the end of the run.
 */
#include "kelvra_pbr/render/mesh_pipeline_key.hpp"

#include <platform/base/hash.hpp>

#include <variant>

namespace kelvra_pbr::render::mesh {

namespace {

using Key = MeshPipelineKey;

// A null pointer and a projection that is neither perspective nor orthographic both give the
// nonstandard bits, so the result is one of three values.
Key::Bits projection_bits(const kelvra_camera::projection::Projection* projection) noexcept {
  if (projection == nullptr) return Key::VIEW_PROJECTION_NONSTANDARD;
  if (std::holds_alternative<kelvra_camera::projection::Projection::Perspective>(*projection)) {
    return Key::VIEW_PROJECTION_PERSPECTIVE;
  }
  if (std::holds_alternative<kelvra_camera::projection::Projection::Orthographic>(*projection)) {
    return Key::VIEW_PROJECTION_ORTHOGRAPHIC;
  }
  return Key::VIEW_PROJECTION_NONSTANDARD;
}

// Masking comes before the shift, so a method value wider than the field cannot spill into other
// bits of the key. A view without the component gets the Gaussian filter.
Key::Bits shadow_filter_bits(const kelvra_light::ShadowFilteringMethod* method) noexcept {
  if (method == nullptr) return Key::SHADOW_FILTER_METHOD_GAUSSIAN;
  return (static_cast<Key::Bits>(method->value) & Key::SHADOW_FILTER_METHOD_MASK_BITS)
         << Key::SHADOW_FILTER_METHOD_SHIFT_BITS;
}

}  // namespace

MeshPipelineKey view_key(ViewKeyQuery::Item view) {
  const auto& extracted = std::get<0>(view);
  const kelvra_render::view::Msaa& msaa = std::get<1>(view);
  const auto* tonemapping = std::get<2>(view);
  const auto* deband_dither = std::get<3>(view);
  const auto* shadow_filter_method = std::get<4>(view);
  const bool ssao = std::get<5>(view);
  const bool normal_prepass = std::get<6>(view);
  const bool depth_prepass = std::get<7>(view);
  const bool motion_vector_prepass = std::get<8>(view);
  const bool deferred_prepass = std::get<9>(view);
  const auto* camera_3d = std::get<10>(view);
  const bool temporal_jitter = std::get<11>(view);
  const auto* projection = std::get<12>(view);
  const bool distance_fog = std::get<13>(view);
  const bool environment_maps = std::get<14>(view);
  const bool irradiance_volumes = std::get<15>(view);
  const bool oit = std::get<16>(view);

  // The steps after this one only OR bits in, so each field has to be written at most once or its
  // values would mix.
  Key key = Key::from_msaa_samples(msaa.samples()) | Key::from_hdr(extracted.hdr);
  if (normal_prepass) key |= Key::NORMAL_PREPASS;
  if (depth_prepass) key |= Key::DEPTH_PREPASS;
  if (motion_vector_prepass) key |= Key::MOTION_VECTOR_PREPASS;
  if (deferred_prepass) key |= Key::DEFERRED_PREPASS;
  if (temporal_jitter) key |= Key::TEMPORAL_JITTER;
  if (environment_maps) key |= Key::ENVIRONMENT_MAP;
  if (irradiance_volumes) key |= Key::IRRADIANCE_VOLUME;
  if (oit) key |= Key::OIT_ENABLED;
  key |= projection_bits(projection);
  key |= shadow_filter_bits(shadow_filter_method);
  // Tonemapping and dithering count only for views without HDR. On an HDR view both components are
  // ignored, so changing them leaves the key equal and records no new tick.
  if (!extracted.hdr) {
    if (tonemapping != nullptr) {
      key |= Key::TONEMAP_IN_SHADER;
      key |= (static_cast<Key::Bits>(tonemapping->index()) & Key::TONEMAP_METHOD_MASK_BITS)
             << Key::TONEMAP_METHOD_SHIFT_BITS;
    }
    if (deband_dither != nullptr && deband_dither->value == kelvra_core_pipeline::tonemapping::DebandDither::Enabled) {
      key |= Key::DEBAND_DITHER;
    }
  }
  if (ssao) key |= Key::SCREEN_SPACE_AMBIENT_OCCLUSION;
  if (distance_fog) key |= Key::DISTANCE_FOG;
  // Without a 3D camera the field stays zero, which gives the same key as a quality whose value is
  // 0.
  if (camera_3d != nullptr) {
    key |= (static_cast<Key::Bits>(camera_3d->screen_space_specular_transmission_quality.value) &
            Key::SCREEN_SPACE_SPECULAR_TRANSMISSION_MASK_BITS)
           << Key::SCREEN_SPACE_SPECULAR_TRANSMISSION_SHIFT_BITS;
  }
  return key;
}

void check_views_need_specialization(kelvra_ecs::ResMut<ViewKeyCache> view_key_cache,
                                     kelvra_ecs::ResMut<ViewSpecializationTicks> view_specialization_ticks,
                                     ViewKeyQuery views, kelvra_ecs::SystemChangeTick ticks) {
  auto& keys = view_key_cache->keys;
  auto& changed_at = view_specialization_ticks->ticks;
  std::size_t visited = 0;
  std::size_t added = 0;
  for (ViewKeyQuery::Item view : views.iter()) {
    const kelvra_render::RetainedViewEntity& retained = std::get<0>(view).retained_view_entity;
    ++visited;
    const Key key = view_key(view);
    const auto it = keys.find(retained);
    // An equal key leaves the tick alone, so the tick map tells when a key last changed and not
    // when the view was last visited.
    if (it != keys.end() && it->second == key) continue;
    // Tested before the insert below, which may invalidate the iterator and would make a new view
    // look like a known one.
    if (it == keys.end()) ++added;
    keys.insert_or_assign(retained, key);
    changed_at.insert_or_assign(retained, ticks.this_run());
  }
  // Every entry was visited when no view is new and the counts agree (views have distinct retained
  // identities); otherwise the entries of views gone since the last run leave both maps.
  if (added == 0 && visited == keys.size() && visited == changed_at.size()) return;
  // Reached when a view is new or a count differs. Example: views A, B and C are cached and the
  // query yields A, B and D; visited is 3, keys holds 4 entries and added is 1, so C is removed
  // here.
  platform::base::HashSet<kelvra_render::RetainedViewEntity> seen;
  seen.reserve(visited);
  for (ViewKeyQuery::Item view : views.iter()) seen.insert(std::get<0>(view).retained_view_entity);
  // Both maps are pruned against the same set. A removed view that comes back later counts as new
  // and gets a fresh tick, even if its key is the same as before.
  platform::base::erase_if(keys, [&seen](const auto& entry) { return !seen.contains(entry.first); });
  platform::base::erase_if(changed_at, [&seen](const auto& entry) { return !seen.contains(entry.first); });
}

}  // namespace kelvra_pbr::render::mesh
