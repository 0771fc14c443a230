#pragma once

// The shadow passes' specialized material pipelines, module kelvra_pbr::render::light.
//
// Stand-in: the resource's shape, as the material system's specialization sweep edits it. The
// shadow specializer that fills it comes with light and shadow rendering.

#include <kelvra_ecs/change_detection/tick.hpp>
#include <kelvra_render/main_entity.hpp>
#include <kelvra_render/render_resource/pipeline_id.hpp>
#include <kelvra_render/view/retained_view_entity.hpp>

#include <platform/base/hash.hpp>

#include <utility>

namespace kelvra_pbr::render::light {

// One light view's shadow pipelines: per main entity, (tick of the specialization, pipeline).
using SpecializedShadowMaterialViewPipelineCache = kelvra_render::sync_world::MainEntityHashMap<
    std::pair<kelvra_ecs::Tick, kelvra_render::render_resource::CachedRenderPipelineId>>;

// Render-world resource, absent when shadows are not installed: every light view's shadow
// pipelines.
struct SpecializedShadowMaterialPipelineCache {
  platform::base::HashMap<kelvra_render::RetainedViewEntity, SpecializedShadowMaterialViewPipelineCache>
      views;
};

}  // namespace kelvra_pbr::render::light
