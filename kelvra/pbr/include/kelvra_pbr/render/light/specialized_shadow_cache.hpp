#pragma once

// The shadow passes' specialized material pipelines, module kelvra_pbr::render::light.
//
// `specialize_shadows` (render/light/shadow_specialize.hpp) fills it, `queue_shadows` draws only
// the meshes it lists, and the material system's removal sweep forgets the entries of meshes that
// lost their material. Kept apart from the specializer so that the sweep need not see it.

#include <kelvra_ecs/change_detection/tick.hpp>
#include <kelvra_render/main_entity.hpp>
#include <kelvra_render/render_resource/pipeline_id.hpp>
#include <kelvra_render/view/retained_view_entity.hpp>

#include <platform/base/hash.hpp>

#include <utility>

namespace kelvra_pbr::render::light {

// One shadow view's pipelines: per main entity, the run tick of the specialization that chose the
// pipeline and the pipeline. Entries are inserted or replaced, and removed only when the mesh's
// material stops casting shadows or loses its material; a mesh no longer visible keeps its entry
// until its view's map goes.
using SpecializedShadowMaterialViewPipelineCache = kelvra_render::sync_world::MainEntityHashMap<
    std::pair<kelvra_ecs::Tick, kelvra_render::render_resource::CachedRenderPipelineId>>;

// Render-world resource, absent when shadows are not installed: per retained shadow view id, its
// pipelines. After each run of `specialize_shadows` only the views some camera view listed in that
// run have a map.
struct SpecializedShadowMaterialPipelineCache {
  platform::base::HashMap<kelvra_render::RetainedViewEntity, SpecializedShadowMaterialViewPipelineCache>
      views;
};

}  // namespace kelvra_pbr::render::light
