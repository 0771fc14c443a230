// Preparing 1,000 new texture-less standard materials through the render world's preparation
// system (null back end, one bind group per material), against a bare loop of what each
// preparation has to do anyway: a new bind group layout, three loads of shader paths that are
// already loaded, and the uniform with the 13 bindings.

#include "kelvra_pbr/material/plugin.hpp"
#include "kelvra_pbr/material/prepare.hpp"
#include "kelvra_pbr/material_bind_groups/systems.hpp"
#include "kelvra_pbr/pbr_material/bind_group.hpp"
#include "kelvra_pbr/pbr_material/standard_material.hpp"
#include "kelvra_pbr/reflect/standard_material.hpp"

#include <benchmark/benchmark.h>

#include <kelvra_asset/server.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/erased_render_asset.hpp>
#include <kelvra_render/render_phase/draw.hpp>
#include <kelvra_render/shader_assets.hpp>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

#include "../tests/material_bind_groups/material_bind_groups_support.hpp"
#include "../tests/pbr_app_support.hpp"

namespace standard_material_prepare_bench {

namespace gpu = platform::gpu;
namespace mat = kelvra_pbr::material;
namespace mbg = kelvra_pbr::material_bind_groups;
namespace era = kelvra_render::erased_render_asset;
namespace rr = kelvra_render::render_resource;
using kelvra_asset::AssetId;
using kelvra_pbr::pbr_material::PreparedImages;
using kelvra_pbr::pbr_material::StandardMaterial;
using kelvra_pbr::pbr_material::StandardMaterialBindGroupParam;
using Asset = kelvra_pbr::mesh_material::MeshMaterial3d<StandardMaterial>;
using ShaderHandle = kelvra_asset::Handle<kelvra_shader::Shader>;

constexpr std::uint32_t MATERIALS = 1000;

// A draw command that records nothing and reports success. COMMAND is not read: it only makes
// NoDraw<P, 0> and NoDraw<P, 1> different types, so the material and prepass commands stay
// distinct wherever a command is identified by its type.
template <class P, int COMMAND>
struct NoDraw : kelvra_render::render_phase::Draw<P> {
  void prepare(const kelvra_ecs::World&) override {}
  platform::base::Expected<void, kelvra_render::render_phase::DrawError> draw(
      const kelvra_ecs::World&, kelvra_render::render_phase::TrackedRenderPass&, kelvra_ecs::Entity,
      const P&) override {
    return {};
  }
};
// The two aliases fix COMMAND and leave one type parameter, the shape that register_draw and
// MaterialDrawCommandTypes::of take as a template argument.
template <class P>
using MaterialDraw = NoDraw<P, 0>;
template <class P>
using PrepassDraw = NoDraw<P, 1>;

// Gives phase P a registry of its own holding the single command D<P>. The registry is filled
// while still local, then moved into the world.
template <class P, template <class> class D>
void register_draw(kelvra_ecs::World& world) {
  kelvra_render::render_phase::DrawFunctions<P> functions;
  // The template keyword is required because the type of functions depends on P; without it the
  // angle bracket would parse as a less-than sign.
  functions.write()->template add_with<D<P>>();
  world.insert_resource(std::move(functions));
}

// Keeps the features and limits of the Full preset except for the number of samplers per shader
// stage. The same device later serves the fallback images, the render world and the bare loop.
mbg::test_support::TestRenderDevice non_bindless_device() {
  gpu::Limits limits = gpu::null::preset_limits(gpu::null::Preset::Full);
  limits.max_samplers_per_shader_stage = 767;
  return kelvra_pbr::render::device_support::null_render_device(
      gpu::null::Preset::Full, gpu::null::preset_features(gpu::null::Preset::Full), limits);
}

// The material's two shader files loaded, and a render world with everything a standard
// material's preparation reads: every draw registry, both markers, images and fallbacks.
struct Scene {
  // Members are destroyed in reverse order, so the world, with the device and asset server stored
  // in it, goes before gpu and app.
  kelvra_app::App app = kelvra_pbr::pbr_app_support::pbr_app(false);
  mbg::test_support::TestRenderDevice gpu = non_bindless_device();
  kelvra_ecs::World world;

  Scene() {
    kelvra_pbr::PbrShaderLibraryHandles handles;
    // Both files get a one-line comment as their source, since no real shader code is needed to
    // load them by path.
    for (const char* file : {"render/pbr.wgsl", "render/pbr_prepass.wgsl"}) {
      handles.handles.push_back(kelvra_render::embed_and_load_shader(app, "kelvra_pbr", file, "// shader\n",
                                                                     "kelvra/pbr/src/pbr_plugin.cpp"));
    }
    app.world().insert_resource(std::move(handles));
    // Waiting here keeps the first load out of both benchmarks. A failed wait throws, so nothing
    // is timed against shaders that are not there.
    if (!kelvra_pbr::pbr_app_support::wait_for_library(app)) throw std::runtime_error("shaders did not load");

    namespace core_3d = kelvra_core_pipeline::core_3d;
    namespace prepass = kelvra_core_pipeline::prepass;
    namespace deferred = kelvra_core_pipeline::deferred;
    world.insert_resource(gpu.device);
    world.insert_resource(mbg::MaterialBindGroupAllocators{});
    world.insert_resource(mat::RenderMaterialBindings{});
    world.insert_resource(era::ExtractedAssets<Asset>{});
    world.insert_resource(era::PrepareNextFrameAssets<Asset>{});
    world.insert_resource(era::ErasedRenderAssets<mat::PreparedMaterial>{});
    world.insert_resource(PreparedImages{});
    world.insert_resource(mbg::test_support::make_fallbacks(gpu).image);
    // Built from the server through which the shaders were just loaded, so that later loads by
    // path meet files it already knows.
    world.insert_resource(kelvra_asset::AssetServer(app.world().resource<kelvra_asset::AssetServer>()));
    world.insert_resource(mat::DefaultOpaqueRendererMethod{mat::OpaqueRendererMethod::Deferred});
    world.insert_resource(mat::ShadowsEnabled<StandardMaterial>{});
    world.insert_resource(kelvra_pbr::prepass::PrepassEnabled<StandardMaterial>{});
    // The four main-pass phases take the material command; the prepass, deferred and shadow phases
    // take the prepass command.
    register_draw<core_3d::Opaque3d, MaterialDraw>(world);
    register_draw<core_3d::AlphaMask3d, MaterialDraw>(world);
    register_draw<core_3d::Transmissive3d, MaterialDraw>(world);
    register_draw<core_3d::Transparent3d, MaterialDraw>(world);
    register_draw<prepass::Opaque3dPrepass, PrepassDraw>(world);
    register_draw<prepass::AlphaMask3dPrepass, PrepassDraw>(world);
    register_draw<deferred::Opaque3dDeferred, PrepassDraw>(world);
    register_draw<deferred::AlphaMask3dDeferred, PrepassDraw>(world);
    register_draw<kelvra_pbr::render::light::Shadow, PrepassDraw>(world);
    // Has to name the same two templates as the registrations above: each registry holds only its
    // own D<P>, so another template here would ask for a command that none of them contains.
    world.insert_resource(mat::MaterialDrawCommandTypes::of<MaterialDraw, PrepassDraw>());
    // Runs after the inserts, when the device and the empty MaterialBindGroupAllocators are
    // already in the world.
    auto startup = kelvra_ecs::into_system<&mbg::add_material_bind_group_allocator<StandardMaterial>>();
    (void)startup.initialize(world);
    (void)startup.run(world);
  }
};

std::vector<StandardMaterial> materials() {
  std::vector<StandardMaterial> out(MATERIALS);
  for (std::uint32_t i = 0; i < MATERIALS; ++i) {
    // MATERIALS converts to float here, so this is no integer division: material 500 gets 0.5, and
    // the last one 0.999.
    out[i].perceptual_roughness = static_cast<float>(i) / MATERIALS;
    // Indices 0, 7, up to 994 match, so 143 of the 1,000 materials blend and the others keep the
    // default alpha mode.
    if (i % 7 == 0) out[i].alpha_mode = kelvra_render::AlphaMode::Blend{};
  }
  return out;
}

// Each iteration runs the one system twice: timed with 1,000 added ids, then untimed with the same
// ids removed. Without the second run, later iterations would meet ids that are already prepared.
void BM_PrepareNewStandardMaterials(benchmark::State& state) {
  Scene scene;
  auto prepare = kelvra_ecs::into_system<&era::prepare_erased_assets<Asset>>();
  (void)prepare.initialize(scene.world);
  const std::vector<StandardMaterial> sources = materials();
  for (auto _ : state) {
    // Filling the input copies every source material, a cost that is not part of preparation.
    state.PauseTiming();
    {
      // The inner block ends this mutable reference before the system runs on the same world.
      auto& extracted = scene.world.resource_mut<era::ExtractedAssets<Asset>>();
      // Clears what the previous round left, so that no id stands in both the added and the
      // removed set.
      extracted = {};
      for (std::uint32_t i = 0; i < MATERIALS; ++i) {
        // The ids depend only on the index, so the removal below can rebuild the same ones without
        // storing them.
        const AssetId<StandardMaterial> id(kelvra_asset::AssetIndex{0, i});
        extracted.extracted.emplace_back(id, sources[i]);
        extracted.added.insert(id);
      }
    }
    state.ResumeTiming();
    (void)prepare.run(scene.world);
    state.PauseTiming();
    // Unused again, so that the next round's materials are new.
    {
      auto& extracted = scene.world.resource_mut<era::ExtractedAssets<Asset>>();
      extracted = {};
      for (std::uint32_t i = 0; i < MATERIALS; ++i)
        extracted.removed.insert(AssetId<StandardMaterial>(kelvra_asset::AssetIndex{0, i}));
    }
    (void)prepare.run(scene.world);
    if (!scene.world.resource<era::ErasedRenderAssets<mat::PreparedMaterial>>().empty())
      state.SkipWithError("materials were not unloaded");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * MATERIALS));
}
// With 1,000 materials per iteration, the time shown in microseconds is also the nanoseconds per
// material: 2,500 us per iteration means 2,500 ns each.
BENCHMARK(BM_PrepareNewStandardMaterials)->Unit(benchmark::kMicrosecond);

// Baseline: per material a new layout, the three shader loads and the uniform with its bindings.
void BM_PrepareStandardMaterialsBareLoop(benchmark::State& state) {
  // The same Scene as above, though only its device, server and image resources are used; no
  // system runs in the timed loop.
  Scene scene;
  const std::vector<StandardMaterial> sources = materials();
  const kelvra_asset::AssetServer& server = scene.world.resource<kelvra_asset::AssetServer>();
  const kelvra_render::renderer::RenderDevice& device = scene.gpu.device;
  // Declared before param, so it outlives the wrappers that are handed it.
  kelvra_ecs::Tick tick{};
  // The two resource wrappers are built by hand with default ticks, because no system is there to
  // fetch them. One param serves every material, so building it is not timed.
  StandardMaterialBindGroupParam param(StandardMaterialBindGroupParam::Params(
      std::tuple{kelvra_ecs::Res<PreparedImages>(scene.world.resource_mut<PreparedImages>(), tick, tick,
                                                 kelvra_ecs::Tick{}, kelvra_ecs::Tick{}),
                 kelvra_ecs::Res<kelvra_render::texture::FallbackImage>(
                     scene.world.resource_mut<kelvra_render::texture::FallbackImage>(), tick, tick,
                     kelvra_ecs::Tick{}, kelvra_ecs::Tick{})}));
  for (auto _ : state) {
    for (const StandardMaterial& material : sources) {
      // Made anew for each material on purpose: moved above the loops, it would drop out of the
      // baseline.
      const rr::BindGroupLayout layout = rr::bind_group_layout<StandardMaterial>(device);
      // The path is dereferenced without a test here and in the two loads below, so all three
      // shader references must hold one.
      ShaderHandle fragment = server.load<kelvra_shader::Shader>(*StandardMaterial::fragment_shader().path());
      ShaderHandle prepass =
          server.load<kelvra_shader::Shader>(*StandardMaterial::prepass_fragment_shader().path());
      ShaderHandle deferred =
          server.load<kelvra_shader::Shader>(*StandardMaterial::deferred_fragment_shader().path());
      auto group = material.unprepared_bind_group(layout, device, param, false);
      // Nothing else reads the four results, so each is passed to DoNotOptimize to keep its
      // computation in the loop.
      benchmark::DoNotOptimize(fragment);
      benchmark::DoNotOptimize(prepass);
      benchmark::DoNotOptimize(deferred);
      benchmark::DoNotOptimize(group);
    }
  }
  // Counts items as the benchmark above does, so the two rates compare material for material.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * MATERIALS));
}
BENCHMARK(BM_PrepareStandardMaterialsBareLoop)->Unit(benchmark::kMicrosecond);

}  // namespace standard_material_prepare_bench
