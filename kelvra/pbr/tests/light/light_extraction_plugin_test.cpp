// The root plugin's wiring of the light extraction systems.

#include "kelvra_pbr/cluster/systems.hpp"
#include "kelvra_pbr/material/instances.hpp"
#include "kelvra_pbr/pbr_plugin.hpp"
#include "kelvra_pbr/render/light/extract.hpp"

#include "../pbr_app_support.hpp"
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

using kelvra_pbr::pbr_app_support::wait_for_library;

// Gives the test a fresh app from the shared support code, without the plugin under test, so that
// the test itself decides when it is added.
kelvra_app::App render_app_with_registries() { return kelvra_pbr::pbr_app_support::pbr_app(); }

}  // namespace light_extraction_plugin_test

using namespace light_extraction_plugin_test;

// Adds the root plugin once and then looks the systems up by their function in the render
// sub-app's extract schedule. The plugin has to be added first, since the schedule is read as a
// list taken at that moment.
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
    // A count of exactly 1 catches both a system that was never added and one that was added
    // twice, for instance by two plugins that each register it.
    EXPECT_EQ(std::count(extract.begin(), extract.end(), system), 1);
  }
  // Waits on the app after the schedule checks, while it is still alive, and fails the test if the
  // wait reports no success.
  EXPECT_TRUE(wait_for_library(app));
}
