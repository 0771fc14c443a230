/*
 * Times two lookups, a pipeline fetched from the cache by id and a specialized one found by key,
 * each against a bare container doing a similar lookup. Setup queues every pipeline before the
 * timed loop starts, so the loops ask only for ids and keys that were entered already. The ids and
 * keys are walked in a ring, which spreads the reads over all entries instead of repeating one.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include <kelvra_asset/handle.hpp>
#include <kelvra_shader/shader.hpp>
#include <platform/base/hash.hpp>
#include <platform/base/uuid.hpp>

#include "kelvra_render/render_resource/pipeline_cache.hpp"
#include "kelvra_render/render_resource/pipeline_specializer.hpp"
#include "kelvra_render/settings/render_resources.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/gpu/null.hpp"

namespace {

namespace gpu = platform::gpu;
using kelvra_render::render_resource::CachedRenderPipelineId;
using kelvra_render::render_resource::PipelineCache;
using kelvra_render::render_resource::RenderPipelineDescriptor;

// The descriptors below name no entry point, so the module keeps exactly one per stage.
constexpr const char* TRIANGLE = R"(
@vertex fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> { return vec4<f32>(f32(i)); }
@fragment fn fs() -> @location(0) vec4<f32> { return vec4<f32>(1.0); }
)";
constexpr std::size_t PIPELINES = 256;

PipelineCache make_cache() {
  gpu::InstanceDescriptor instance;
  instance.backends = gpu::Backends::NOOP;
  const gpu::Adapter adapter = gpu::null::adapter(gpu::Instance(instance), gpu::null::Preset::Full);
  auto made = adapter.request_device({});
  return PipelineCache(kelvra_render::renderer::RenderDevice(made->first), kelvra_render::renderer::RenderAdapter(adapter),
                       false);
}

// The fixed UUID makes each call return a handle with the same id, which is how the shader
// registered with set_shader is the one the descriptors refer to.
kelvra_asset::Handle<kelvra_shader::Shader> triangle_handle() {
  return kelvra_asset::Handle<kelvra_shader::Shader>(platform::base::Uuid::from_u128(0xBE7C4));
}

// Only the sample count varies between calls, so two descriptors differ exactly when their counts
// do.
RenderPipelineDescriptor triangle(std::uint32_t samples) {
  RenderPipelineDescriptor d;
  d.vertex.shader = triangle_handle();
  kelvra_render::render_resource::FragmentState fragment;
  fragment.shader = triangle_handle();
  fragment.targets.emplace_back(gpu::ColorTargetState{});
  d.fragment = fragment;
  d.multisample.count = samples;
  return d;
}

// The floor: a pointer out of a vector by index, as a pipeline list gives it.
void BM_IndexAVector(benchmark::State& state) {
  std::vector<std::uint64_t> pipelines(PIPELINES, 7);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(&pipelines[i]);
    i = (i + 1) % PIPELINES;
  }
}
BENCHMARK(BM_IndexAVector);

void BM_GetRenderPipeline(benchmark::State& state) {
  PipelineCache cache = make_cache();
  cache.set_shader(triangle_handle().id(), kelvra_shader::Shader::from_wgsl(TRIANGLE, "triangle.wgsl"));
  for (std::size_t i = 0; i < PIPELINES; ++i) (void)cache.queue_render_pipeline(triangle(1));
  cache.process_queue();
  std::size_t i = 0;
  for (auto _ : state) {
    // The id is built from the loop index, not kept from queue_render_pipeline, so this relies on
    // the cache numbering its pipelines 0 to 255 in queue order.
    benchmark::DoNotOptimize(cache.get_render_pipeline(CachedRenderPipelineId{i}));
    i = (i + 1) % PIPELINES;
  }
}
BENCHMARK(BM_GetRenderPipeline);

struct Specializer {
  using Key = std::uint32_t;
  RenderPipelineDescriptor specialize(const Key& key) const { return triangle(key); }
};

// The floor: a flat hash map lookup of the same key.
void BM_FlatMapLookup(benchmark::State& state) {
  platform::base::HashMap<std::uint32_t, CachedRenderPipelineId> ids;
  for (std::uint32_t key = 0; key < 64; ++key) ids.emplace(key, CachedRenderPipelineId{key});
  std::uint32_t key = 0;
  for (auto _ : state) {
    // The result of find is dereferenced unchecked, which holds because keys 0 to 63 were all
    // inserted above.
    benchmark::DoNotOptimize(ids.find(key)->second);
    // The mask wraps because 64 is a power of two: 63 + 1 = 64, and 64 & 63 = 0. Another key count
    // needs another mask.
    key = (key + 1) & 63;
  }
}
BENCHMARK(BM_FlatMapLookup);

void BM_SpecializedRenderPipelinesHit(benchmark::State& state) {
  PipelineCache cache = make_cache();
  kelvra_render::render_resource::SpecializedRenderPipelines<Specializer> pipelines;
  const Specializer specializer;
  // The first call for each key does the specializing, so the timed calls repeat known keys. No
  // shader is set and the queue is not processed, since the loop uses only the returned id.
  for (std::uint32_t key = 0; key < 64; ++key) (void)pipelines.specialize(cache, specializer, key);
  std::uint32_t key = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pipelines.specialize(cache, specializer, key));
    key = (key + 1) & 63;
  }
}
BENCHMARK(BM_SpecializedRenderPipelinesHit);

}  // namespace
