// The mesh pipeline's per-frame and per-variant work:
// - `check_views_need_specialization` over 64 views whose keys did not change, against a plain
//   loop doing the same lookups and compares in a reserved hash map (`RawLoop`);
// - `MeshPipeline::specialize` of a typical key for a mesh with every optional attribute, against
//   copying a definition list of the same length twice, which every description needs (`DefsCopy`).

#include "kelvra_pbr/render/mesh_pipeline.hpp"
#include "kelvra_pbr/render/mesh_pipeline_key.hpp"

#include <benchmark/benchmark.h>

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_mesh/vertex_buffer_layout.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>
#include <kelvra_shader/shader.hpp>
#include <kelvra_shader/shader_def_val.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/settings/render_resources.hpp>
#include <platform/gpu/gpu.hpp>
#include <platform/gpu/null.hpp>

#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace kelvra_pbr::render::mesh::bench {

// Also scales the item counts of both view benchmarks, so each has to set up exactly this many
// views.
constexpr std::size_t VIEWS = 64;

// A null device of the full preset, with storage buffers, and its adapter.
std::pair<kelvra_render::renderer::RenderDevice, kelvra_render::renderer::RenderAdapter> null_device() {
  platform::gpu::InstanceDescriptor instance;
  instance.backends = platform::gpu::Backends::NOOP;
  const auto adapter = platform::gpu::null::adapter(platform::gpu::Instance(instance), platform::gpu::null::Preset::Full);
  auto made = adapter.request_device({});
  // The adapter is returned along with its device because the pipeline's layouts are built from
  // both.
  return {kelvra_render::renderer::RenderDevice(made->first), kelvra_render::renderer::RenderAdapter(adapter)};
}

// Times the steady state: the run before the loop fills the key cache, and no view changes
// afterwards, so each timed run finds every key as it left it.
void BM_CheckViewsSteady(benchmark::State& state) {
  kelvra_ecs::World world;
  world.init_resource<ViewKeyCache>();
  world.init_resource<ViewSpecializationTicks>();
  for (std::size_t i = 0; i < VIEWS; ++i) {
    const kelvra_ecs::Entity e =
        world.spawn(std::tuple{kelvra_render::view::Msaa(kelvra_render::view::Msaa::Sample4),
                               kelvra_core_pipeline::tonemapping::Tonemapping{}, kelvra_camera::Camera3d{}})
            .id();
    kelvra_render::view::ExtractedView view;
    // Each view is identified by its own entity. Left at the default, all 64 would have the same
    // identity and share one cache entry.
    view.retained_view_entity.main_entity = kelvra_render::MainEntity{e};
    // HDR on every second view and a depth prepass on every third give four kinds of view: view 0
    // has both, view 1 neither, view 2 only HDR, view 3 only the prepass.
    view.hdr = (i % 2) == 0;
    world.entity_mut(e).insert(view);
    if (i % 3 == 0) world.entity_mut(e).insert(kelvra_core_pipeline::prepass::DepthPrepass{});
  }
  auto system = kelvra_ecs::into_system<&check_views_need_specialization>();
  (void)system.initialize(world);
  (void)system.run(world);
  for (auto _ : state) (void)system.run(world);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * VIEWS));
}
BENCHMARK(BM_CheckViewsSteady);

void BM_CheckViewsSteadyRawLoop(benchmark::State& state) {
  std::vector<std::pair<kelvra_render::RetainedViewEntity, MeshPipelineKey>> views;
  platform::base::HashMap<kelvra_render::RetainedViewEntity, MeshPipelineKey> cache;
  cache.reserve(VIEWS);
  for (std::uint32_t i = 0; i < VIEWS; ++i) {
    kelvra_render::RetainedViewEntity view;
    // There are no entities here, so the subview index is what tells the views apart in the map.
    view.subview_index = i;
    // The low bits only make the keys vary. Nothing decodes them, as the loop just tests for
    // equality.
    const MeshPipelineKey key = MeshPipelineKey::from_msaa_samples(4) | MeshPipelineKey(i);
    views.emplace_back(view, key);
    cache.emplace(view, key);
  }
  std::size_t changed = 0;
  for (auto _ : state) {
    for (const auto& [view, key] : views) {
      const auto it = cache.find(view);
      // The cache holds the very pairs being looked up, so this stays 0. Passing the count to
      // DoNotOptimize keeps the lookups from being removed.
      if (it == cache.end() || !(it->second == key)) ++changed;
    }
    benchmark::DoNotOptimize(changed);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * VIEWS));
}
BENCHMARK(BM_CheckViewsSteadyRawLoop);

// Places each attribute in a 16-byte step: position at 0, normal at 16, up to color at location 5
// and offset 80. The attribute ids and the layout's attributes are filled together and must stay
// in the same order, since an id belongs to the entry at the same index.
kelvra_mesh::MeshVertexBufferLayoutRef full_layout() {
  using kelvra_mesh::Mesh;
  kelvra_mesh::MeshVertexBufferLayout layout;
  std::uint32_t location = 0;
  for (const auto& attribute : {Mesh::ATTRIBUTE_POSITION, Mesh::ATTRIBUTE_NORMAL, Mesh::ATTRIBUTE_UV_0,
                                Mesh::ATTRIBUTE_UV_1, Mesh::ATTRIBUTE_TANGENT, Mesh::ATTRIBUTE_COLOR}) {
    layout.attribute_ids.push_back(attribute.id);
    layout.layout.attributes.push_back(platform::gpu::VertexAttribute{attribute.format, 16U * location, location});
    ++location;
  }
  // Set after the loop, when location has reached 6, which gives a stride of 96 bytes.
  layout.layout.array_stride = 16U * location;
  return kelvra_mesh::MeshVertexBufferLayoutRef(
      std::make_shared<const kelvra_mesh::MeshVertexBufferLayout>(std::move(layout)));
}

// Kept as raw bits so the flags can be joined at compile time; BM_Specialize wraps them in a key.
constexpr MeshPipelineKey::Bits TYPICAL_KEY =
    MeshPipelineKey::SHADOW_FILTER_METHOD_GAUSSIAN | MeshPipelineKey::VIEW_PROJECTION_PERSPECTIVE |
    MeshPipelineKey::TONEMAP_IN_SHADER | MeshPipelineKey::TONEMAP_METHOD_TONY_MC_MAPFACE |
    MeshPipelineKey::DEPTH_PREPASS | MeshPipelineKey::ENVIRONMENT_MAP | (MeshPipelineKey::Bits{2} << 22);

void BM_Specialize(benchmark::State& state) {
  const auto [device, adapter] = null_device();
  // Built once outside the loop, so the timing covers specialize alone and not the creation of
  // layouts.
  const MeshPipeline pipeline(mesh_view_bindings::MeshPipelineViewLayouts(device, adapter), nullptr,
                              device.get_supported_read_only_binding_type(3), MeshLayouts::create(device, adapter),
                              {}, std::nullopt, false, false, false);
  const auto layout = full_layout();
  const MeshPipelineKey key(TYPICAL_KEY);
  std::size_t defs = 0;
  for (auto _ : state) {
    auto descriptor = pipeline.specialize(key, layout);
    defs = descriptor->vertex.shader_defs.size();
    benchmark::DoNotOptimize(descriptor);
  }
  // Reports the length of the vertex definition list. Compare it with the 22 entries in
  // BM_SpecializeDefsCopy: if the two drift apart, that baseline no longer copies a list of equal
  // length.
  state.counters["defs"] = static_cast<double>(defs);
}
BENCHMARK(BM_Specialize);

void BM_SpecializeDefsCopy(benchmark::State& state) {
  std::vector<kelvra_shader::ShaderDefVal> defs;
  for (int i = 0; i < 22; ++i) defs.emplace_back("VERTEX_DEFINITION_" + std::to_string(i));
  for (auto _ : state) {
    // One copy for each shader stage, 44 definitions per iteration. Both lists die at the end of
    // the iteration, so freeing them is part of the measured cost.
    std::vector<kelvra_shader::ShaderDefVal> vertex = defs;
    std::vector<kelvra_shader::ShaderDefVal> fragment = defs;
    benchmark::DoNotOptimize(vertex);
    benchmark::DoNotOptimize(fragment);
  }
}
BENCHMARK(BM_SpecializeDefsCopy);

}  // namespace kelvra_pbr::render::mesh::bench
