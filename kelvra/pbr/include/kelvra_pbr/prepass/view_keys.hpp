#pragma once

// The prepass part of each view's pipeline key, module kelvra_pbr::prepass: its multisampling and
// which of the depth, normal and motion-vector prepasses it has. `check_prepass_views_need_specialization`
// keeps it per view and stamps the tick of every change, so that the meshes of a view are
// specialized again exactly when the view's key changed since their last specialization.

#include "kelvra_pbr/render/mesh_pipeline_key.hpp"

#include <kelvra_core_pipeline/prepass/markers.hpp>
#include <kelvra_ecs/change_detection/tick.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_data.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_render/view/retained_view_entity.hpp>
#include <kelvra_render/view/view.hpp>

#include <platform/base/hash.hpp>

#include <tuple>

namespace kelvra_pbr::prepass {

// Render-world resource: per view, its prepass key as last computed.
struct ViewKeyPrepassCache {
  platform::base::HashMap<kelvra_render::RetainedViewEntity, render::mesh::MeshPipelineKey> keys;
};

// Render-world resource: per view, the tick at which its prepass key was last inserted or changed.
struct ViewPrepassSpecializationTicks {
  platform::base::HashMap<kelvra_render::RetainedViewEntity, kelvra_ecs::Tick> ticks;
};

// The view's prepass key: log2 of its sample count at bits 22 to 24, and the depth (3), normal (4)
// and motion-vector (6) prepass bits. The deferred bit is set per mesh, never here.
[[nodiscard]] render::mesh::MeshPipelineKey prepass_view_key(const kelvra_render::view::Msaa& msaa, bool depth_prepass,
                                                             bool normal_prepass, bool motion_vector_prepass) noexcept;

using PrepassViewKeyQuery = kelvra_ecs::Query<std::tuple<
    const kelvra_render::view::ExtractedView&, const kelvra_render::view::Msaa&,
    kelvra_ecs::Has<kelvra_core_pipeline::prepass::DepthPrepass>, kelvra_ecs::Has<kelvra_core_pipeline::prepass::NormalPrepass>,
    kelvra_ecs::Has<kelvra_core_pipeline::prepass::MotionVectorPrepass>>>;

// Render, in `RenderSystems::PrepareAssets`: a view whose key is new or differs from the cached one
// gets it stored with this run's tick; an unchanged key leaves both alone.
void check_prepass_views_need_specialization(kelvra_ecs::ResMut<ViewKeyPrepassCache> view_key_cache,
                                             kelvra_ecs::ResMut<ViewPrepassSpecializationTicks> view_specialization_ticks,
                                             PrepassViewKeyQuery views, kelvra_ecs::SystemChangeTick ticks);

}  // namespace kelvra_pbr::prepass
