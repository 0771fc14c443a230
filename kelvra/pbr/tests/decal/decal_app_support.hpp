#pragma once

// The small app the decal plugin tests build: task pools, assets, the shader, image and mesh asset
// types and, when asked, a render sub-app; and a wait for a plugin's shader library to load.

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/handle.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_shader/shader.hpp>
#include <kelvra_time/time_plugin.hpp>

#include "../pre_update_support.hpp"

#include <chrono>
#include <thread>

namespace kelvra_pbr::decal::decal_test_support {

inline kelvra_app::App decal_test_app(bool render) {
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
  kelvra_render::register_shader_assets(app);
  kelvra_asset::init_asset<kelvra_image::Image>(app);
  kelvra_asset::init_asset<kelvra_mesh::Mesh>(app);
  if (!render) return app;
  app.add_plugins(kelvra_time::TimePlugin{}, kelvra_render::sync_world::SyncWorldPlugin{});
  kelvra_render::initialize_render_app(app);
  return app;
}

// The shader of `handle` once it has loaded; none if it never does.
inline const kelvra_shader::Shader* loaded_shader(kelvra_app::App& app,
                                                  const kelvra_asset::Handle<kelvra_shader::Shader>& handle) {
  const auto shader = [&] {
    return app.world().resource<kelvra_asset::Assets<kelvra_shader::Shader>>().get(handle.id());
  };
  return pre_update_support::update_until(app, [&] { return shader() != nullptr; }) ? shader() : nullptr;
}

}  // namespace kelvra_pbr::decal::decal_test_support
