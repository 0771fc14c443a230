// The tonemapping plugin: its shader files, its lookup tables, the extraction of its settings and
// tables, and its render-world pipeline systems.

#include "kelvra_core_pipeline/tonemapping/plugin.hpp"

#include <string_view>
#include <utility>

#include <kelvra_app/app.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_render/extract_component.hpp>
#include <kelvra_render/extract_resource.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>
#include <kelvra_render/shader_assets.hpp>

#include "kelvra_core_pipeline/tonemapping/lut.hpp"
#include "kelvra_core_pipeline/tonemapping/lut_bytes.hpp"
#include "kelvra_core_pipeline/tonemapping/pipeline.hpp"
#include "kelvra_core_pipeline/tonemapping/settings.hpp"

namespace kelvra_core_pipeline::tonemapping {

namespace plugin_detail {

// The namespace the embedded paths are formed from: kelvra_core_pipeline/tonemapping/<file>.
constexpr std::string_view NAMESPACE = "kelvra_core_pipeline::tonemapping";

// The three tables, in the order the plugin makes them.
TonemappingLuts make_tonemapping_luts(kelvra_asset::Assets<kelvra_image::Image>& images) {
  kelvra_asset::Handle<kelvra_image::Image> blender_filmic =
      images.add(setup_tonemapping_lut_image(blender_filmic_lut_bytes(), "ktx2"));
  kelvra_asset::Handle<kelvra_image::Image> agx = images.add(setup_tonemapping_lut_image(agx_lut_bytes(), "ktx2"));
  kelvra_asset::Handle<kelvra_image::Image> tony_mc_mapface =
      images.add(setup_tonemapping_lut_image(tony_mc_mapface_lut_bytes(), "ktx2"));
  return TonemappingLuts{std::move(blender_filmic), std::move(agx), std::move(tony_mc_mapface)};
}

}  // namespace plugin_detail

void TonemappingPlugin::build(kelvra_app::App& app) {
  using kelvra_ecs::into_configs;
  using kelvra_ecs::into_system;

  // The two shared modules stay loaded for the whole run; the pass shader is loaded by the
  // pipeline's start-up.
  TonemappingShaderHandles shaders;
  shaders.handles.push_back(kelvra_render::embed_and_load_shader(
      app, plugin_detail::NAMESPACE, "tonemapping_shared.wgsl", tonemapping_shared_shader_source()));
  shaders.handles.push_back(kelvra_render::embed_and_load_shader(app, plugin_detail::NAMESPACE, "lut_bindings.wgsl",
                                                                 lut_bindings_shader_source()));
  kelvra_render::embed_shader(app, plugin_detail::NAMESPACE, "tonemapping.wgsl", tonemapping_shader_source());
  app.world().insert_resource(std::move(shaders));

  // Tables the application inserted before this build stay.
  if (!app.world().is_resource_added<TonemappingLuts>()) {
    TonemappingLuts luts =
        plugin_detail::make_tonemapping_luts(app.world().resource_mut<kelvra_asset::Assets<kelvra_image::Image>>());
    app.world().insert_resource(std::move(luts));
  }

  app.add_plugins(kelvra_render::ExtractResourcePlugin<TonemappingLuts>());
  app.add_plugins(kelvra_render::extract_component::ExtractComponentPlugin<Tonemapping>(false),
                  kelvra_render::extract_component::ExtractComponentPlugin<DebandDither>(false));

  kelvra_app::SubApp* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{});
  if (render_app == nullptr) return;
  render_app->world().init_resource<kelvra_render::render_resource::SpecializedRenderPipelines<TonemappingPipeline>>();
  render_app->add_systems(kelvra_render::RenderStartup{}, into_system<&init_tonemapping_pipeline>());
  render_app->add_systems(kelvra_render::Render{},
                          into_configs(into_system<&prepare_view_tonemapping_pipelines>())
                              .in_set(kelvra_render::RenderSystems(kelvra_render::RenderSystems::Prepare)));
}

}  // namespace kelvra_core_pipeline::tonemapping
