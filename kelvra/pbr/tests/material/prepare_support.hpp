#pragma once

// A render world for material preparation tests: everything `prepare_erased_assets` of
// `MeshMaterial3d<M>` reads, M's allocator made as render start-up makes it, one preparation run
// per `frame`, and draw commands that draw nothing for the phase registries.

#include "kelvra_pbr/material/prepare.hpp"

#include "kelvra_pbr/material_bind_groups/systems.hpp"

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/erased_render_asset.hpp>
#include <kelvra_render/render_phase/draw.hpp>

#include "../material_bind_groups/material_bind_groups_support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kelvra_pbr::material::prepare_support {

namespace era = kelvra_render::erased_render_asset;
namespace mbg = kelvra_pbr::material_bind_groups;
using kelvra_asset::AssetId;

// A draw function that draws nothing, one type per phase and command.
template <class P, int COMMAND>
struct NoDraw : kelvra_render::render_phase::Draw<P> {
  void prepare(const kelvra_ecs::World&) override {}
  platform::base::Expected<void, kelvra_render::render_phase::DrawError> draw(
      const kelvra_ecs::World&, kelvra_render::render_phase::TrackedRenderPass&, kelvra_ecs::Entity,
      const P&) override {
    return {};
  }
};
template <class P>
using MaterialDraw = NoDraw<P, 0>;
template <class P>
using PrepassDraw = NoDraw<P, 1>;

// Inserts P's registry holding `before` other draw functions, then the material command (or the
// prepass command), whose id is therefore `before`.
template <class P>
void register_draws(kelvra_ecs::World& world, int before, bool prepass) {
  kelvra_render::render_phase::DrawFunctions<P> functions;
  {
    auto registry = functions.write();
    for (int i = 0; i < before; ++i) registry->add(std::make_unique<NoDraw<P, 2>>());
    if (prepass) {
      registry->template add_with<PrepassDraw<P>>();
    } else {
      registry->template add_with<MaterialDraw<P>>();
    }
  }
  world.insert_resource(std::move(functions));
}

struct NoSetup {
  void operator()(kelvra_ecs::World&, const mbg::test_support::TestRenderDevice&) const {}
};

// The render world of M's preparation. `setup` (world, device) inserts M's own bind-group
// parameters and whatever else the test reads before the system is initialized.
template <class M>
struct RenderWorld {
  using Asset = mesh_material::MeshMaterial3d<M>;

  mbg::test_support::TestRenderDevice gpu;
  kelvra_ecs::World world;
  decltype(kelvra_ecs::into_system<&era::prepare_erased_assets<Asset>>()) prepare =
      kelvra_ecs::into_system<&era::prepare_erased_assets<Asset>>();
  std::uint32_t next_index = 0;

  template <class Setup = NoSetup>
  explicit RenderWorld(mbg::test_support::TestRenderDevice device = mbg::test_support::full_device(),
                       Setup&& setup = {})
      : gpu(std::move(device)) {
    world.insert_resource(gpu.device);
    world.insert_resource(mbg::MaterialBindGroupAllocators{});
    world.insert_resource(RenderMaterialBindings{});
    world.insert_resource(era::ExtractedAssets<Asset>{});
    world.insert_resource(era::PrepareNextFrameAssets<Asset>{});
    world.insert_resource(era::ErasedRenderAssets<PreparedMaterial>{});
    std::forward<Setup>(setup)(world, gpu);
    auto startup = kelvra_ecs::into_system<&mbg::add_material_bind_group_allocator<M>>();
    (void)startup.initialize(world);
    EXPECT_TRUE(startup.run(world));
    (void)prepare.initialize(world);
  }

  // One preparation run over these extracted copies (also the frame's added ids), modified ids
  // and unused ids.
  void frame(std::vector<std::pair<AssetId<M>, M>> extracted, std::vector<AssetId<M>> removed = {}) {
    auto& out = world.resource_mut<era::ExtractedAssets<Asset>>();
    out = {};
    for (auto& [id, material] : extracted) out.added.insert(id);
    for (const AssetId<M>& id : removed) out.removed.insert(id);
    out.extracted = std::move(extracted);
    ASSERT_TRUE(prepare.run(world));
    prepare.apply_deferred(world);
  }

  AssetId<M> new_id() { return AssetId<M>(kelvra_asset::AssetIndex{0, next_index++}); }
  const PreparedMaterial* prepared(AssetId<M> id) {
    return world.resource<era::ErasedRenderAssets<PreparedMaterial>>().get(id.untyped());
  }
  std::optional<mbg::MaterialBindingId> binding(AssetId<M> id) {
    const auto& bindings = world.resource<RenderMaterialBindings>().bindings;
    const auto it = bindings.find(id.untyped());
    if (it == bindings.end()) return std::nullopt;
    return it->second;
  }
  const mbg::MaterialBindGroupNonBindlessAllocator& allocator() {
    return *world.resource<mbg::MaterialBindGroupAllocators>().get(kelvra_ecs::type_id<M>())->non_bindless();
  }
  bool slot_taken(mbg::MaterialBindingId id) {
    return id.group.value < allocator().table_len() && allocator().entry(id.group).has_value();
  }
  std::size_t waiting() { return world.resource<era::PrepareNextFrameAssets<Asset>>().assets.size(); }
};

}  // namespace kelvra_pbr::material::prepare_support
