// The lightmap plugin: the lightmap shader library, kept loaded, and with a render sub-app the
// start-up and extraction systems of the lightmap slabs.

#include "kelvra_pbr/lightmap/extract.hpp"
#include "kelvra_pbr/lightmap/shader_sources.hpp"
#include "kelvra_pbr/render/mesh.hpp"
#include "kelvra_pbr/renderer_plugins.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_shader/shader.hpp>

#include <utility>

namespace kelvra_pbr::lightmap {

void LightmapPlugin::build(kelvra_app::App& app) {
  // The library "lightmap.wgsl" goes to the embedded source at kelvra_pbr/lightmap/lightmap.wgsl;
  // its handle is held for the whole run so that `kelvra_pbr::lightmap` stays importable.
  auto library = kelvra_render::embed_and_load_shader(app, SHADER_NAMESPACE, SHADER_FILE, lightmap_shader_source());
  app.world().insert_resource(LightmapShaderLibrary{std::move(library)});

  kelvra_app::SubApp* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{});
  if (render_app == nullptr) return;
  render_app->add_systems(kelvra_render::RenderStartup{}, kelvra_ecs::into_system<&init_render_lightmaps>());
  render_app->add_systems(kelvra_render::ExtractSchedule{},
                          kelvra_ecs::into_configs(kelvra_ecs::into_system<&extract_lightmaps>())
                              .after(render::mesh::MeshExtractionSystems{}));
}

}  // namespace kelvra_pbr::lightmap
