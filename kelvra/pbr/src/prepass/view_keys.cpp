/*
 * Derives a pipeline key for each view from its sample count and prepass settings, and records the
 * tick at which that key was first seen or last changed. Specialization uses this tick to decide
 * which cached pipelines of the view to renew.
 */
#include "kelvra_pbr/prepass/view_keys.hpp"

namespace kelvra_pbr::prepass {

// Deferred output is not part of this key; prepass_mesh_key adds it per mesh.
render::mesh::MeshPipelineKey prepass_view_key(const kelvra_render::view::Msaa& msaa, bool depth_prepass,
                                               bool normal_prepass, bool motion_vector_prepass) noexcept {
  using Key = render::mesh::MeshPipelineKey;
  Key key = Key::from_msaa_samples(msaa.samples());
  if (depth_prepass) key.bits |= Key::DEPTH_PREPASS;
  if (normal_prepass) key.bits |= Key::NORMAL_PREPASS;
  if (motion_vector_prepass) key.bits |= Key::MOTION_VECTOR_PREPASS;
  return key;
}

void check_prepass_views_need_specialization(kelvra_ecs::ResMut<ViewKeyPrepassCache> view_key_cache,
                                             kelvra_ecs::ResMut<ViewPrepassSpecializationTicks> view_specialization_ticks,
                                             PrepassViewKeyQuery views, kelvra_ecs::SystemChangeTick ticks) {
  for (auto [view, msaa, depth_prepass, normal_prepass, motion_vector_prepass] : views.iter()) {
    const render::mesh::MeshPipelineKey key =
        prepass_view_key(msaa, depth_prepass, normal_prepass, motion_vector_prepass);
    const kelvra_render::RetainedViewEntity& id = view.retained_view_entity;
    const auto cached = view_key_cache->keys.find(id);
    // An unchanged key keeps its old tick; stamping it every run would make all pipelines of the
    // view look out of date.
    if (cached != view_key_cache->keys.end() && cached->second == key) continue;
    view_key_cache->keys.insert_or_assign(id, key);
    view_specialization_ticks->ticks.insert_or_assign(id, ticks.this_run());
  }
}

}  // namespace kelvra_pbr::prepass
