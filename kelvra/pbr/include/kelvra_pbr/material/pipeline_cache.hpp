#pragma once

// The main passes' specialized material pipelines, module kelvra_pbr::material.
//
// Per view (by its retained identity) and per mesh entity: the pipeline chosen for the entity in
// that view and the tick of the run that chose it. The specializer compares that tick with the
// view's and the entity's specialization ticks to decide whether to specialize again; the
// specialization sweep drops an entity's entries in every view when it loses its material.

#include <kelvra_ecs/change_detection/tick.hpp>
#include <kelvra_render/main_entity.hpp>
#include <kelvra_render/render_resource/pipeline_id.hpp>
#include <kelvra_render/view/retained_view_entity.hpp>

#include <platform/base/hash.hpp>

#include <utility>

namespace kelvra_pbr::material {

// One view's pipelines: per main entity, (tick of the specialization, pipeline).
using SpecializedMaterialViewPipelineCache = kelvra_render::sync_world::MainEntityHashMap<
    std::pair<kelvra_ecs::Tick, kelvra_render::render_resource::CachedRenderPipelineId>>;

// Render-world resource: every view's specialized material pipelines, and the views already
// warned that they lack the depth prepass a visible material needs (until they gain one or go).
struct SpecializedMaterialPipelineCache {
  platform::base::HashMap<kelvra_render::RetainedViewEntity, SpecializedMaterialViewPipelineCache> views;
  platform::base::HashSet<kelvra_render::RetainedViewEntity> warned_without_depth_prepass;
};

}  // namespace kelvra_pbr::material
