// The root plugin's wiring of the light extraction systems.

#include "kelvra_pbr/cluster/systems.hpp"
#include "kelvra_pbr/material/instances.hpp"
#include "kelvra_pbr/pbr_plugin.hpp"
#include "kelvra_pbr/render/light/extract.hpp"

#include "../schedule_support.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_core_pipeline/core_3d/phase_items.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_mesh/skinning.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_phase/draw.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_shader/shader.hpp>
#include <kelvra_time/time_plugin.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace light_extraction_plugin_test {

// An app with a render sub-app and what the root plugin's sub-plugins need of it.
kelvra_app::App render_app_with_registries() {
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
  kelvra_render::register_shader_assets(app);
  kelvra_asset::init_asset<kelvra_image::Image>(app);
  app.add_plugins(kelvra_time::TimePlugin{}, kelvra_render::sync_world::SyncWorldPlugin{});
  kelvra_asset::init_asset<kelvra_mesh::SkinnedMeshInverseBindposes>(app);
  kelvra_render::initialize_render_app(app);
  namespace core_3d = kelvra_core_pipeline::core_3d;
  using kelvra_render::render_phase::DrawFunctions;
  kelvra_ecs::World& world = app.get_sub_app_mut(kelvra_render::RenderApp{})->world();
  world.insert_resource(DrawFunctions<core_3d::Opaque3d>{});
  world.insert_resource(DrawFunctions<core_3d::AlphaMask3d>{});
  world.insert_resource(DrawFunctions<core_3d::Transmissive3d>{});
  world.insert_resource(DrawFunctions<core_3d::Transparent3d>{});
  return app;
}

// Runs `PreUpdate` until every shader of the library has loaded.
bool wait_for_library(kelvra_app::App& app) {
  const auto& handles = app.world().resource<kelvra_pbr::PbrShaderLibraryHandles>().handles;
  const auto& shaders = app.world().resource<kelvra_asset::Assets<kelvra_shader::Shader>>();
  for (int frame = 0; frame < 500; ++frame) {
    app.world().run_schedule(kelvra_app::PreUpdate{});
    if (std::all_of(handles.begin(), handles.end(),
                    [&](const auto& h) { return shaders.get(h.id()) != nullptr; })) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace light_extraction_plugin_test

using namespace light_extraction_plugin_test;

TEST(LightExtractionPlugin, RootPluginAddsTheFourSystemsOnceBesideTheClustersAndTheLateSweep) {
  kelvra_app::App app = render_app_with_registries();
  app.add_plugins(kelvra_pbr::PbrPlugin{});
  using kelvra_pbr::schedule_support::system_of;
  namespace light = kelvra_pbr::render::light;
  const auto extract = kelvra_pbr::schedule_support::systems_in(
      app.get_sub_app_mut(kelvra_render::RenderApp{})->world(), kelvra_render::ExtractSchedule{});
  for (const auto system :
       {system_of<&light::extract_lights>(), system_of<&light::extract_ambient_light_resource>(),
        system_of<&light::extract_ambient_light>(), system_of<&light::extract_shadow_filtering_method>(),
        system_of<&kelvra_pbr::cluster::extract_clusters>(),
        system_of<&kelvra_pbr::material::late_sweep_material_instances>()}) {
    EXPECT_EQ(std::count(extract.begin(), extract.end(), system), 1);
  }
  EXPECT_TRUE(wait_for_library(app));
}
