/*
 * Assembles the render pipeline from its sub-plugins: the fullscreen shader is embedded first,
 * then the 2D and 3D cores are added, then the plugins that follow them, and last the shader's
 * resource is created in the render world. Without a render sub-app only that last step is
 * skipped.
 */
#include "kelvra_core_pipeline/core_pipeline_plugin.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_render/render_app.hpp>

#include "kelvra_core_pipeline/blit.hpp"
#include "kelvra_core_pipeline/core_2d/plugin.hpp"
#include "kelvra_core_pipeline/core_3d/plugin.hpp"
#include "kelvra_core_pipeline/deferred/copy_lighting_id.hpp"
#include "kelvra_core_pipeline/experimental/mip_generation.hpp"
#include "kelvra_core_pipeline/fullscreen_vertex_shader.hpp"
#include "kelvra_core_pipeline/oit/plugin.hpp"
#include "kelvra_core_pipeline/tonemapping/plugin.hpp"
#include "kelvra_core_pipeline/upscaling/plugin.hpp"

namespace kelvra_core_pipeline {

void CorePipelinePlugin::build(kelvra_app::App& app) {
  fullscreen_vertex_shader::embed_fullscreen_shader(app);

  app.add_plugins(core_2d::Core2dPlugin{}, core_3d::Core3dPlugin{}, deferred::copy_lighting_id::CopyDeferredLightingIdPlugin{});
  // Built after the first group: the last two add to the Core3d graph built there.
  app.add_plugins(blit::BlitPlugin{}, tonemapping::TonemappingPlugin{}, upscaling::UpscalingPlugin{},
                  oit::OrderIndependentTransparencyPlugin{}, experimental::mip_generation::MipGenerationPlugin{});

  kelvra_app::SubApp* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{});
  if (render_app == nullptr) return;
  // `init_copy_deferred_lighting_id_pipeline` takes this resource as a parameter, so it has to
  // exist by the time `RenderStartup` runs.
  render_app->world().init_resource<FullscreenShader>();
}

}  // namespace kelvra_core_pipeline
