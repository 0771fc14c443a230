#pragma once

// The material plugins, module kelvra_pbr::material.
//
// - `MaterialsPlugin`: added once; installs what every material type shares in the render world.
// - `MaterialPlugin<M>`: added once per material type M; registers M as an asset, creates M's
//   main-world specialization list and, in the render world, the markers that say whether M takes
//   part in the prepass (`PrepassEnabled<M>`) and in shadow passes (`ShadowsEnabled<M>`).
//
// Both are unique (a second one of the same name panics), do all their work in `build`, create
// resources only where they are missing (an existing value is kept), and without a render sub-app
// do only their main-app steps, silently.
//
// Built so far: the steps above; the shared `RenderMaterialInstances` and
// `MaterialBindGroupAllocators`, the render-startup creation of `MaterialPipeline` and the per-frame
// chain that builds the allocators' bind groups and then writes their buffers; per type, the
// render-startup creation of M's allocator. The prepass plugins, the remaining render-world caches,
// the draw commands, the specialize/queue/shadow systems, the mesh-material reflection, the erased
// render-asset plugin and the change-tracking and extraction systems are added here as their parts
// land.

#include "kelvra_pbr/material.hpp"
#include "kelvra_pbr/material/properties.hpp"
#include "kelvra_pbr/material_bind_groups/systems.hpp"
#include "kelvra_pbr/prepass/prepass_enabled.hpp"
#include "kelvra_pbr/render_debug_bits.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_render/render_app.hpp>

#include <vector>

namespace kelvra_pbr::material {

// Main-world resource: the entities of material type M whose mesh or material changed this frame,
// gathered for re-specialization.
template <class M>
struct EntitiesNeedingSpecialization {
  std::vector<kelvra_ecs::Entity> entities;
};

// Render-world marker: shadows are drawn for material type M.
template <class M>
struct ShadowsEnabled {};

struct MaterialsPlugin : kelvra_app::PluginBase<MaterialsPlugin> {
  RenderDebugBits debug_bits;

  MaterialsPlugin() = default;
  explicit MaterialsPlugin(RenderDebugBits bits) : debug_bits(bits) {}

  void build(kelvra_app::App& app) override;
};

template <class M>
struct MaterialPlugin : kelvra_app::PluginBase<MaterialPlugin<M>> {
  bool prepass_enabled = true;
  bool shadows_enabled = true;
  RenderDebugBits debug_bits;

  MaterialPlugin() = default;
  MaterialPlugin(bool prepass, bool shadows, RenderDebugBits bits = {})
      : prepass_enabled(prepass), shadows_enabled(shadows), debug_bits(bits) {}

  void build(kelvra_app::App& app) override {
    static_assert(kelvra_render::render_resource::AsBindGroup<M>, "a material type describes its bind group");
    kelvra_asset::init_asset<M>(app);
    app.world().template init_resource<EntitiesNeedingSpecialization<M>>();

    kelvra_app::SubApp* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{});
    if (render_app == nullptr) return;
    kelvra_ecs::World& render_world = render_app->world();
    if (prepass_enabled) render_world.template init_resource<prepass::PrepassEnabled<M>>();
    if (shadows_enabled) render_world.template init_resource<ShadowsEnabled<M>>();
    render_app->add_systems(kelvra_render::RenderStartup{},
                            kelvra_ecs::into_system<&material_bind_groups::add_material_bind_group_allocator<M>>());
  }
};

}  // namespace kelvra_pbr::material
