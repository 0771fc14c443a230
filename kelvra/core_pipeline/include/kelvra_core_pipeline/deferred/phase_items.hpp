#pragma once

// The binned phase items of the deferred G-buffer pass, module `kelvra_core_pipeline::deferred`:
// `Opaque3dDeferred` and `AlphaMask3dDeferred`, of the same shape and keys as the prepass items.

#include "kelvra_core_pipeline/prepass/phase_items.hpp"

namespace kelvra_core_pipeline::deferred {

// Deferred-rendered opaque meshes, drawn by the G-buffer pass.
struct Opaque3dDeferred : prepass::BinnedPrepassItem {
  using prepass::BinnedPrepassItem::BinnedPrepassItem;
};

// Deferred-rendered alpha-masked meshes, drawn by the G-buffer pass.
struct AlphaMask3dDeferred : prepass::BinnedPrepassItem {
  using prepass::BinnedPrepassItem::BinnedPrepassItem;
};

static_assert(kelvra_render::render_phase::BinnedPhaseItem<Opaque3dDeferred> &&
              kelvra_render::render_phase::CachedRenderPipelinePhaseItem<Opaque3dDeferred>);
static_assert(kelvra_render::render_phase::BinnedPhaseItem<AlphaMask3dDeferred> &&
              kelvra_render::render_phase::CachedRenderPipelinePhaseItem<AlphaMask3dDeferred>);

}  // namespace kelvra_core_pipeline::deferred

// The phases of these item types are compiled once, in phase_items.cpp.
KELVRA_RENDER_BINNED_PHASE_INSTANCES(extern, kelvra_core_pipeline::deferred::Opaque3dDeferred);
KELVRA_RENDER_BINNED_PHASE_INSTANCES(extern, kelvra_core_pipeline::deferred::AlphaMask3dDeferred);
