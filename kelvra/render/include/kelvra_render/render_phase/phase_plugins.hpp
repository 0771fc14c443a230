#pragma once

// The plugins that give a phase item type its per-view phases and the render schedule's systems
// over them, module kelvra_render::render_phase. P is the item type, F the batch-data provider of
// its meshes (what the batching asks for each entity's instance data).
//
// - `BinnedRenderPhasePlugin<P, F>`: the render world's `ViewBinnedRenderPhases<P>`,
//   `sweep_old_entities<P>` in `QueueSweep` and `sort_binned_render_phase<P>` in `PhaseSort`, and
//   the batching systems of both instance-building paths.
// - `SortedRenderPhasePlugin<P, F>`: the render world's `ViewSortedRenderPhases<P>` and the
//   batching systems of both paths. Sorting a sorted phase is the item type's pipeline's call
//   (`sort_phase_system<P>`).
//
// Without a render sub-app neither adds anything. The phase templates' bodies come from the one
// source that instantiates them for P (binned_phase_impl.hpp, sorted_phase_impl.hpp).

#include "kelvra_render/batching/gpu_preprocessing_batching.hpp"
#include "kelvra_render/batching/no_gpu_preprocessing.hpp"
#include "kelvra_render/render_app.hpp"
#include "kelvra_render/render_phase/binned_phase.hpp"
#include "kelvra_render/render_phase/sorted_phase.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/plugin.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>

namespace kelvra_render::render_phase {

// The batching systems of the CPU and GPU paths for P and F, in `PrepareResources`, each run only
// while its path's instance buffers exist, and `collect_buffers_for_phase` in
// `PrepareResourcesCollectPhaseBuffers`. Both phase plugins add them.
template <class P, class F>
void add_phase_batching_systems(kelvra_app::SubApp& render_app) {
  batching::no_gpu_preprocessing::add_cpu_batching_systems<P, F>(render_app);
  batching::gpu_preprocessing::add_gpu_batching_systems<P, F>(render_app);
}

template <BinnedPhaseItem P, class F>
struct BinnedRenderPhasePlugin : kelvra_app::PluginBase<BinnedRenderPhasePlugin<P, F>> {
  void build(kelvra_app::App& app) override {
    kelvra_app::SubApp* render_app = app.get_sub_app_mut(RenderApp{});
    if (render_app == nullptr) return;
    render_app->init_resource<ViewBinnedRenderPhases<P>>();
    render_app->add_systems(Render{},
                            kelvra_ecs::into_configs(kelvra_ecs::into_system<&sweep_old_entities<P>>())
                                .in_set(RenderSystems(RenderSystems::QueueSweep)));
    render_app->add_systems(Render{},
                            kelvra_ecs::into_configs(kelvra_ecs::into_system<&sort_binned_render_phase<P>>())
                                .in_set(RenderSystems(RenderSystems::PhaseSort)));
    add_phase_batching_systems<P, F>(*render_app);
  }
};

template <SortedPhaseItem P, class F>
struct SortedRenderPhasePlugin : kelvra_app::PluginBase<SortedRenderPhasePlugin<P, F>> {
  void build(kelvra_app::App& app) override {
    kelvra_app::SubApp* render_app = app.get_sub_app_mut(RenderApp{});
    if (render_app == nullptr) return;
    render_app->init_resource<ViewSortedRenderPhases<P>>();
    add_phase_batching_systems<P, F>(*render_app);
  }
};

}  // namespace kelvra_render::render_phase
