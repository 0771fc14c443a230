// The material bind-group allocator: allocating and freeing 1,000 materials of 6 textures drawn from
// 10, bindless and not; one bindless `try_allocate` and `free` of a material whose resources the slab
// holds already, against two flat-hash-map finds per binding (`TwoFindsPerBinding`); and the prepare
// pass of 1,000 pending non-bindless groups on the null back end.

#include "kelvra_pbr/material_bind_groups/allocator.hpp"

#include <benchmark/benchmark.h>

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <random>
#include <vector>

#include "../tests/material_bind_groups/material_bind_groups_support.hpp"

namespace kelvra_pbr::material_bind_groups::bench {

namespace support = test_support;
namespace rr = kelvra_render::render_resource;
namespace gpu = platform::gpu;

constexpr std::size_t MATERIALS = 1000;

struct Scene {
  support::TestRenderDevice gpu = support::full_device();
  support::Fallbacks fallbacks = support::make_fallbacks(gpu);
  rr::BindGroupLayout bindless_layout = support::standard_like_layout(gpu.device);
  rr::BindGroupLayout plain_layout = plain_layout_of(gpu.device);
  std::vector<rr::TextureView> textures;
  std::vector<rr::Sampler> samplers;
  std::vector<rr::UnpreparedBindGroup> materials;

  Scene() {
    for (int i = 0; i < 10; ++i) textures.push_back(support::texture_view(gpu.device));
    samplers.push_back(or_panic(gpu.device.create_sampler({})));
    std::mt19937 rng(18);
    std::uniform_int_distribution<std::size_t> pick(0, textures.size() - 1);
    for (std::size_t m = 0; m < MATERIALS; ++m) {
      std::vector<rr::TextureView> chosen;
      for (int t = 0; t < 6; ++t) chosen.push_back(textures[pick(rng)]);
      materials.push_back(support::standard_like_instance(static_cast<std::uint8_t>(m), chosen, samplers));
    }
  }

  // The non-bindless layout of the same bindings: a uniform at 0, then texture and sampler pairs.
  static rr::BindGroupLayout plain_layout_of(const kelvra_render::renderer::RenderDevice& device) {
    gpu::BindGroupLayoutDescriptor descriptor;
    descriptor.entries.push_back({0, gpu::ShaderStages::FRAGMENT, gpu::BindingType::uniform_buffer(), std::nullopt});
    for (std::uint32_t pair = 0; pair < 6; ++pair) {
      descriptor.entries.push_back({1 + 2 * pair, gpu::ShaderStages::FRAGMENT,
                                    gpu::BindingType::texture(gpu::TextureSampleType::Float,
                                                              gpu::TextureViewDimension::D2, false),
                                    std::nullopt});
      descriptor.entries.push_back({2 + 2 * pair, gpu::ShaderStages::FRAGMENT,
                                    gpu::BindingType::sampler_binding(gpu::SamplerBindingType::Filtering),
                                    std::nullopt});
    }
    return rr::BindGroupLayout(device.gpu_device().create_bind_group_layout(descriptor));
  }
};

void allocate_and_free_all(benchmark::State& state, bool bindless) {
  const Scene scene;
  auto allocator = MaterialBindGroupAllocator::create(
      scene.gpu.device, "bench", bindless ? std::optional(support::standard_like_descriptor()) : std::nullopt,
      scene.bindless_layout, rr::BindlessSlabLimit::Default());
  std::vector<MaterialBindingId> ids;
  ids.reserve(MATERIALS);
  for (auto _ : state) {
    ids.clear();
    for (const auto& material : scene.materials)
      ids.push_back(allocator.allocate_unprepared(material, scene.plain_layout));
    for (const auto id : ids) allocator.free(id);
    benchmark::DoNotOptimize(ids.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * MATERIALS));
  if (const auto* slabs = allocator.bindless()) state.counters["slabs"] = static_cast<double>(slabs->slabs().size());
}

void BM_AllocateFreeBindless(benchmark::State& state) { allocate_and_free_all(state, true); }
void BM_AllocateFreeNonBindless(benchmark::State& state) { allocate_and_free_all(state, false); }
BENCHMARK(BM_AllocateFreeBindless);
BENCHMARK(BM_AllocateFreeNonBindless);

// One material in and out of a slab that already holds all its resources (a resident material keeps
// them there), the bind group copied in each time as the material preparation hands it over.
void BM_TryAllocateFree(benchmark::State& state) {
  const Scene scene;
  const auto descriptor = support::standard_like_descriptor();
  MaterialBindlessSlab slab(descriptor);
  (void)slab.try_allocate(support::standard_like_instance(0, scene.textures, scene.samplers), 64);
  const auto& material = scene.materials[0];
  for (auto _ : state) {
    auto result = slab.try_allocate(material, 64);
    const auto slot = std::get<MaterialBindGroupSlot>(result);
    slab.free(slot, descriptor);
    benchmark::DoNotOptimize(slot);
  }
}
BENCHMARK(BM_TryAllocateFree);

// `try_allocate` alone: 1,000 copies of the material made beforehand go into the warm slab, and are
// freed outside the timing.
void BM_TryAllocate(benchmark::State& state) {
  const Scene scene;
  const auto descriptor = support::standard_like_descriptor();
  MaterialBindlessSlab slab(descriptor);
  (void)slab.try_allocate(support::standard_like_instance(0, scene.textures, scene.samplers), 64);
  std::vector<rr::UnpreparedBindGroup> copies;
  std::vector<MaterialBindGroupSlot> slots;
  slots.reserve(MATERIALS);
  for (auto _ : state) {
    state.PauseTiming();
    copies.assign(MATERIALS, scene.materials[0]);
    slots.clear();
    state.ResumeTiming();
    for (auto& copy : copies) slots.push_back(std::get<MaterialBindGroupSlot>(slab.try_allocate(std::move(copy), 64)));
    state.PauseTiming();
    for (const auto slot : slots) slab.free(slot, descriptor);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * MATERIALS));
}
BENCHMARK(BM_TryAllocate);

// What `try_allocate` spends on releasing the instance it consumes: dropping 1,000 copies of the
// material (their shared views and samplers, the data bytes, the binding list).
void BM_DropInstances(benchmark::State& state) {
  const Scene scene;
  std::vector<rr::UnpreparedBindGroup> copies;
  for (auto _ : state) {
    state.PauseTiming();
    copies.assign(MATERIALS, scene.materials[0]);
    state.ResumeTiming();
    copies.clear();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * MATERIALS));
}
BENCHMARK(BM_DropInstances);

// Baseline: two finds per binding in flat hash maps from resource id to element.
void BM_TwoFindsPerBinding(benchmark::State& state) {
  const Scene scene;
  absl::flat_hash_map<std::uint64_t, std::uint32_t> by_id;
  absl::flat_hash_map<std::uint32_t, std::uint32_t> by_index;
  for (std::uint32_t i = 0; i < scene.textures.size(); ++i) by_id.emplace(scene.textures[i].id().get(), i);
  by_id.emplace(std::uint64_t{1} << 40 | scene.samplers[0].id().get(), 0);
  for (std::uint32_t i = 0; i < 13; ++i) by_index.emplace(i, i);
  const auto& material = scene.materials[0];
  for (auto _ : state) {
    benchmark::DoNotOptimize(material.bindings.data());
    std::uint32_t sum = 0;
    for (const auto& binding : material.bindings) {
      std::uint64_t key = 0;
      if (const auto* view = std::get_if<rr::TextureView>(&binding.resource.value())) key = view->id().get();
      if (const auto* sampler = std::get_if<rr::Sampler>(&binding.resource.value()))
        key = std::uint64_t{1} << 40 | sampler->id().get();
      const auto a = by_index.find(binding.index);
      const auto b = by_id.find(key);
      sum += (a != by_index.end() ? a->second : 0) + (b != by_id.end() ? b->second : 0);
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_TwoFindsPerBinding);

void BM_PrepareNonBindless(benchmark::State& state) {
  const Scene scene;
  auto allocator =
      MaterialBindGroupAllocator::create(scene.gpu.device, "bench", std::nullopt, scene.plain_layout, std::nullopt);
  std::vector<MaterialBindingId> ids;
  ids.reserve(MATERIALS);
  for (auto _ : state) {
    state.PauseTiming();
    ids.clear();
    for (const auto& material : scene.materials)
      ids.push_back(allocator.allocate_unprepared(material, scene.plain_layout));
    state.ResumeTiming();
    allocator.prepare_bind_groups(scene.gpu.device, scene.fallbacks.resources, scene.fallbacks.image);
    state.PauseTiming();
    for (const auto id : ids) allocator.free(id);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * MATERIALS));
}
BENCHMARK(BM_PrepareNonBindless);

}  // namespace kelvra_pbr::material_bind_groups::bench
