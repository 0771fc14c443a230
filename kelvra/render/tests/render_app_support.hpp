#pragma once

// An app with what the render sub-app needs around it, for the render module's tests: task pools,
// the asset server with shader assets, entity pairing, the render sub-app, a `RenderStartup` system (the
// render plugin always adds one), the clocks (whose time system takes the render world's frame instants) and,
// in the render world, a null GPU device with its queue and pipeline cache, and no extracted windows;
// and a loop that updates an app until a condition holds.

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_time/time_plugin.hpp>
#include <platform/testing/wait.hpp>

#include <chrono>
#include <functional>
#include <thread>

#include "null_gpu_support.hpp"

#include "kelvra_render/render_app.hpp"
#include "kelvra_render/render_resource/pipeline_cache.hpp"
#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/renderer/render_queue.hpp"
#include "kelvra_render/settings/render_resources.hpp"
#include "kelvra_render/shader_assets.hpp"
#include "kelvra_render/sync_world.hpp"
#include "kelvra_render/view/window.hpp"

namespace kelvra_render::testing {

// Defined once, in render_app_support.cpp: building the app instantiates the plugin and system
// machinery, which every test batch would otherwise generate again. `before_assets` runs before
// the asset plugin is built: the place to add asset sources of a test's own.
kelvra_app::App render_test_app(const std::function<void(kelvra_app::App&)>& before_assets = {});

// Updates the app, 5 ms apart, until `done` holds; false when the wait's time limit passed. Loads
// finish on the IO task pool, which a loaded machine may run many frames late.
template <class F>
bool update_until(kelvra_app::App& app, F&& done) {
  const auto step = [&] {
    app.update();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  step();
  return platform::testing::step_until(step, done);
}

}  // namespace kelvra_render::testing
