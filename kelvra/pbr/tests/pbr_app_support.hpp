#pragma once

// An app for the root plugin's tests: task pools, assets with shaders, images and meshes, and (when asked)
// a render sub-app with the registries the mesh and material plugins add to and the core 3D graph
// the shadow passes join.

#include "kelvra_pbr/decal/forward.hpp"
#include "kelvra_pbr/pbr_plugin.hpp"

#include "draw_functions_support.hpp"
#include "pre_update_support.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_core_pipeline/core_3d/graph.hpp>
#include <kelvra_core_pipeline/core_3d/phase_items.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_mesh/skinning.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_graph/app.hpp>
#include <kelvra_render/render_graph/graph.hpp>
#include <kelvra_render/render_graph/runner.hpp>
#include <kelvra_render/render_phase/draw.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_shader/shader.hpp>
#include <kelvra_time/time_plugin.hpp>

#include <chrono>
#include <thread>

namespace kelvra_pbr::pbr_app_support {

inline kelvra_app::App pbr_app(bool render = true) {
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
  kelvra_render::register_shader_assets(app);
  kelvra_asset::init_asset<kelvra_image::Image>(app);
  // Where the forward decals keep their quad.
  kelvra_asset::init_asset<kelvra_mesh::Mesh>(app);
  if (!render) return app;
  app.add_plugins(kelvra_time::TimePlugin{}, kelvra_render::sync_world::SyncWorldPlugin{});
  kelvra_asset::init_asset<kelvra_mesh::SkinnedMeshInverseBindposes>(app);
  kelvra_render::initialize_render_app(app);
  kelvra_ecs::World& render_world = app.get_sub_app_mut(kelvra_render::RenderApp{})->world();
  draw_functions_support::insert_3d_draw_functions(render_world);
  // The part of the core 3D graph the root plugin chains its shadow passes, the deferred lighting
  // pass and the volumetric fog pass into.
  using kelvra_core_pipeline::core_3d::graph::Core3d;
  using kelvra_core_pipeline::core_3d::graph::Node3d;
  kelvra_render::render_graph::RenderGraphExt::add_render_sub_graph(render_world, Core3d{});
  for (const Node3d::Variant node : {Node3d::StartMainPass, Node3d::MainOpaquePass, Node3d::EndMainPass,
                                     Node3d::StartMainPassPostProcessing}) {
    kelvra_render::render_graph::RenderGraphExt::add_render_graph_node<kelvra_render::render_graph::EmptyNode>(
        render_world, Core3d{}, Node3d(node));
  }
  return app;
}

inline kelvra_ecs::World& render_world(kelvra_app::App& app) {
  return app.get_sub_app_mut(kelvra_render::RenderApp{})->world();
}

// Runs the main world's `PreUpdate` until the root plugin's shader library (and the forward-decal
// library, when its plugin was added) has loaded, so that no load is still running when the app
// goes; false when the wait's time limit passed first.
inline bool wait_for_library(kelvra_app::App& app) {
  auto handles = app.world().resource<PbrShaderLibraryHandles>().handles;
  if (app.world().contains_resource<decal::forward::ForwardDecalShaderLibrary>()) {
    handles.push_back(app.world().resource<decal::forward::ForwardDecalShaderLibrary>().handle);
  }
  return pre_update_support::update_until(app, [&] {
    const auto& shaders = app.world().resource<kelvra_asset::Assets<kelvra_shader::Shader>>();
    bool loaded = true;
    for (const auto& handle : handles) loaded = loaded && shaders.get(handle.id()) != nullptr;
    return loaded;
  });
}

}  // namespace kelvra_pbr::pbr_app_support
