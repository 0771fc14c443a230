#pragma once

// An app for the glTF tests: task pools, the asset plugin over a temporary folder, the glTF plugin
// built (not finished, so loads of glTF files wait until `finish()`), and the inverse bind pose
// assets the skin records point at.

#include "kelvra_gltf/gltf_plugin.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_mesh/skinning.hpp>
#include <platform/testing/temp_folder.hpp>
#include <platform/testing/wait.hpp>

#include <chrono>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace kelvra_gltf::gltf_app_support {

struct GltfApp {
  // `pools` size the task pools when this app is the first of the process to make them.
  explicit GltfApp(GltfPlugin plugin = {}, kelvra_app::TaskPoolOptions pools = {}) {
    kelvra_asset::AssetPlugin assets;
    assets.asset_folder = folder.path();
    app.add_plugins(kelvra_app::TaskPoolPlugin{std::move(pools)}, std::move(assets), std::move(plugin));
    kelvra_asset::init_asset<kelvra_mesh::SkinnedMeshInverseBindposes>(app);
  }

  [[nodiscard]] const kelvra_asset::AssetServer& server() const {
    return app.world().resource<kelvra_asset::AssetServer>();
  }
  template <class A>
  [[nodiscard]] const kelvra_asset::Assets<A>& assets() const {
    return app.world().resource<kelvra_asset::Assets<A>>();
  }

  // Writes `bytes` to the asset folder under `path`.
  void write(std::string_view path, std::string_view bytes) const {
    std::ofstream(folder / path, std::ios::binary) << bytes;
  }

  // Runs frames, 1 ms apart, until `done()` holds; false when the wait's time limit passed. Loads
  // finish on the IO task pool, which a loaded machine may run many frames late.
  template <class F>
  bool run_until(F&& done) {
    const auto step = [&] {
      app.update();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    step();
    return platform::testing::step_until(step, done);
  }

  platform::testing::TempFolder folder{"kelvra-gltf"};
  kelvra_app::App app;
};

}  // namespace kelvra_gltf::gltf_app_support
