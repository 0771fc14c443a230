/*
 * Puts the preparation of per-view upscaling pipelines into the render sub-app's `Render`
 * schedule, in its Prepare set, marked as ambiguous with all other systems.
 */
#include "kelvra_core_pipeline/upscaling/plugin.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_render/render_app.hpp>

#include "kelvra_core_pipeline/upscaling/pipeline.hpp"

namespace kelvra_core_pipeline::upscaling {

void UpscalingPlugin::build(kelvra_app::App& app) {
  using kelvra_ecs::into_configs;
  using kelvra_ecs::into_system;
  kelvra_app::SubApp* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{});
  // An app without a render sub-app has nowhere to run it, so it is left unchanged.
  if (render_app == nullptr) return;
  render_app->add_systems(kelvra_render::Render{},
                          into_configs(into_system<&prepare_view_upscaling_pipelines>())
                              .in_set(kelvra_render::RenderSystems(kelvra_render::RenderSystems::Prepare))
                              .ambiguous_with_all());
}

}  // namespace kelvra_core_pipeline::upscaling
