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
#include <kelvra_render/left_out.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_render/view/view_uniforms.hpp>

#include "kelvra_core_pipeline/prepass/previous_view.hpp"
#include "kelvra_core_pipeline/skybox/pipeline.hpp"
#include "kelvra_core_pipeline/skybox/prepass.hpp"
#include "kelvra_core_pipeline/skybox/skybox.hpp"

namespace kelvra_core_pipeline::skybox {

namespace plugin_detail {

// The namespace the embedded paths are formed from: kelvra_core_pipeline/skybox/<file>.
constexpr std::string_view NAMESPACE = "kelvra_core_pipeline::skybox";

using SkyboxGuardQuery = kelvra_ecs::Query<
    std::tuple<kelvra_ecs::Entity, const kelvra_render::sync_world::RenderEntity&, const Skybox&>>;

// Extraction system: a skybox with a NaN or infinite field draws a black or white sky, so it is left
// out of the frame (the extraction gives its twin none, and this takes away the last frame's copy),
// with the warning "Skybox::<field> of camera <entity> has a NaN or infinite value and is left out
// of the frame" the first time in a row.
void leave_out_non_finite_skybox(kelvra_ecs::Commands commands, kelvra_render::Extract<SkyboxGuardQuery> skyboxes,
                                 kelvra_ecs::Local<kelvra_ecs::EntityHashSet> named) {
  skyboxes->for_each([&](kelvra_ecs::Entity camera, const kelvra_render::sync_world::RenderEntity& twin,
                         const Skybox& skybox) {
    if (!kelvra_render::left_out_field(non_finite_field(skybox), camera, *named, NAMESPACE, "Skybox", "camera")) return;
    if (auto found = commands.get_entity(twin.id())) found->remove<std::tuple<Skybox, SkyboxUniforms>>();
  });
}

}  // namespace plugin_detail

void SkyboxPlugin::build(kelvra_app::App& app) {
  using kelvra_ecs::into_configs;
  using kelvra_ecs::into_system;
  using kelvra_render::RenderSystems;
  namespace rr = kelvra_render::render_resource;

  kelvra_render::embed_shader(app, plugin_detail::NAMESPACE, "skybox.wgsl", skybox_shader_source());
  kelvra_render::embed_shader(app, plugin_detail::NAMESPACE, "skybox_prepass.wgsl",
                              prepass::skybox_prepass_shader_source());

  app.add_plugins(kelvra_render::extract_component::ExtractComponentPlugin<Skybox>(false),
                  kelvra_render::extract_component::UniformComponentPlugin<SkyboxUniforms>());

  kelvra_app::SubApp* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{});
  if (render_app == nullptr) return;
  render_app->add_systems(kelvra_render::ExtractSchedule{}, into_system<&plugin_detail::leave_out_non_finite_skybox>());

  // Each only where missing: what another plugin inserted before stays.
  kelvra_ecs::World& render_world = render_app->world();
  render_world.init_resource<rr::SpecializedRenderPipelines<SkyboxPipeline>>();
  render_world.init_resource<rr::SpecializedRenderPipelines<prepass::SkyboxPrepassPipeline>>();
  render_world.init_resource<kelvra_core_pipeline::prepass::PreviousViewUniforms>();

  // No order between the two start-ups, nor among the four frame systems beyond their sets.
  render_app->add_systems(kelvra_render::RenderStartup{},
                          kelvra_ecs::group(into_configs(into_system<&init_skybox_pipeline>()),
                                            into_configs(into_system<&prepass::init_skybox_prepass_pipeline>())));
  const RenderSystems prepare(RenderSystems::Prepare);
  const RenderSystems prepare_bind_groups(RenderSystems::PrepareBindGroups);
  render_app->add_systems(
      kelvra_render::Render{},
      kelvra_ecs::group(into_configs(into_system<&prepare_skybox_pipelines>()).in_set(prepare),
                        into_configs(into_system<&prepass::prepare_skybox_prepass_pipelines>()).in_set(prepare),
                        into_configs(into_system<&prepare_skybox_bind_groups>()).in_set(prepare_bind_groups),
                        into_configs(into_system<&prepass::prepare_skybox_prepass_bind_groups>())
                            .in_set(prepare_bind_groups)));
}

}  // namespace kelvra_core_pipeline::skybox
