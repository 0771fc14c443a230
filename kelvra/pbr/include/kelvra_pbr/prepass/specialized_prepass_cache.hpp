#pragma once

// The prepass's specialized material pipelines, module kelvra_pbr::prepass.
//
// Stand-in: the resource's shape, as the material system's specialization sweep edits it. The
// prepass specializer that fills it comes with the prepass plugin.

#include <kelvra_ecs/change_detection/tick.hpp>
#include <kelvra_render/main_entity.hpp>
#include <kelvra_render/render_resource/pipeline_id.hpp>
#include <kelvra_render/view/retained_view_entity.hpp>

#include <platform/base/hash.hpp>

#include <utility>

namespace kelvra_pbr::prepass {

// One view's prepass pipelines: per main entity, (tick of the specialization, pipeline).
using SpecializedPrepassMaterialViewPipelineCache = kelvra_render::sync_world::MainEntityHashMap<
    std::pair<kelvra_ecs::Tick, kelvra_render::render_resource::CachedRenderPipelineId>>;

// Render-world resource, absent when the prepass is not installed: every view's prepass pipelines.
struct SpecializedPrepassMaterialPipelineCache {
  platform::base::HashMap<kelvra_render::RetainedViewEntity, SpecializedPrepassMaterialViewPipelineCache>
      views;
};

}  // namespace kelvra_pbr::prepass
