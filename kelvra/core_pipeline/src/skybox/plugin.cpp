// The skybox plugin: its two shader files, the extraction and upload of the sky's per-view record,
// and the render-world resources and systems of the sky pass and of its motion-vector prepass.
//
// The extraction and upload plugins, and with them their systems, are instantiated for the skybox
// here only.

#include "kelvra_core_pipeline/skybox/plugin.hpp"

#include <string_view>

#include <kelvra_app/app.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_render/extract_component.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_render/view/view_uniforms.hpp>

#include "kelvra_core_pipeline/prepass/previous_view.hpp"
#include "kelvra_core_pipeline/skybox/prepass.hpp"
#include "kelvra_core_pipeline/skybox/skybox.hpp"

namespace kelvra_core_pipeline::skybox {

namespace plugin_detail {

// The namespace the embedded paths are formed from: kelvra_core_pipeline/skybox/<file>.
constexpr std::string_view NAMESPACE = "kelvra_core_pipeline::skybox";

}  // namespace plugin_detail

void SkyboxPlugin::build(kelvra_app::App& app) {
  using kelvra_ecs::into_configs;
  using kelvra_ecs::into_system;
  using kelvra_render::RenderSystems;
  namespace rr = kelvra_render::render_resource;

  // SKY PASS: "skybox.wgsl" is embedded here once the sky pass's shader source lands.
  kelvra_render::embed_shader(app, plugin_detail::NAMESPACE, "skybox_prepass.wgsl",
                              prepass::skybox_prepass_shader_source());

  app.add_plugins(kelvra_render::extract_component::ExtractComponentPlugin<Skybox>(false),
                  kelvra_render::extract_component::UniformComponentPlugin<SkyboxUniforms>());

  kelvra_app::SubApp* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{});
  if (render_app == nullptr) return;

  // Each only where missing: what another plugin inserted before stays.
  kelvra_ecs::World& render_world = render_app->world();
  // SKY PASS: SpecializedRenderPipelines<SkyboxPipeline> is initialised here.
  render_world.init_resource<rr::SpecializedRenderPipelines<prepass::SkyboxPrepassPipeline>>();
  render_world.init_resource<kelvra_core_pipeline::prepass::PreviousViewUniforms>();

  // SKY PASS: init_skybox_pipeline joins this group.
  render_app->add_systems(kelvra_render::RenderStartup{},
                          kelvra_ecs::group(into_configs(into_system<&prepass::init_skybox_prepass_pipeline>())));
  // SKY PASS: prepare_skybox_pipelines (Prepare) and prepare_skybox_bind_groups (PrepareBindGroups)
  // join this group.
  render_app->add_systems(
      kelvra_render::Render{},
      kelvra_ecs::group(into_configs(into_system<&prepass::prepare_skybox_prepass_pipelines>())
                            .in_set(RenderSystems(RenderSystems::Prepare)),
                        into_configs(into_system<&prepass::prepare_skybox_prepass_bind_groups>())
                            .in_set(RenderSystems(RenderSystems::PrepareBindGroups))));
}

}  // namespace kelvra_core_pipeline::skybox
