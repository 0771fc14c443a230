#include <benchmark/benchmark.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/texture/texture_cache.hpp"
#include "platform/base/hash.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/gpu/null.hpp"

namespace texture_cache_bench {

namespace gpu = platform::gpu;
using kelvra_render::texture::TextureCache;
using kelvra_render::texture::texture_cache::TextureDescriptorHash;

constexpr std::size_t ENTRIES = 100;

// A null device: the cache's steady frames make no textures, so the back end does not count.
kelvra_render::renderer::RenderDevice null_device() {
  gpu::InstanceDescriptor instance;
  instance.backends = gpu::Backends::NOOP;
  const gpu::Instance made_instance(instance);
  const gpu::Adapter adapter = gpu::null::adapter(made_instance, gpu::null::Preset::Full);
  auto made = adapter.request_device(gpu::DeviceDescriptor{});
  if (!made) throw std::runtime_error(made.error().message);
  return kelvra_render::renderer::RenderDevice(made->first);
}

// What a frame's features ask for: view targets, depth and prepass textures of a few sizes, each
// with a short label.
std::vector<gpu::TextureDescriptor> descriptors() {
  std::vector<gpu::TextureDescriptor> out;
  for (std::size_t i = 0; i < ENTRIES; ++i) {
    gpu::TextureDescriptor d;
    d.label = "view_target_" + std::to_string(i % 20);
    d.size = {static_cast<std::uint32_t>(640 + 64 * (i / 20)), 360, 1};
    d.format = i % 2 == 0 ? gpu::TextureFormat::Rgba16Float : gpu::TextureFormat::Depth32Float;
    d.usage = gpu::TextureUsages::RENDER_ATTACHMENT | gpu::TextureUsages::TEXTURE_BINDING;
    out.push_back(std::move(d));
  }
  return out;
}

// The baseline: a lookup of the descriptor in a flat hash map with the cache's hash.
void BM_FlatHashMapLookup(benchmark::State& state) {
  const std::vector<gpu::TextureDescriptor> requests = descriptors();
  platform::base::HashMap<gpu::TextureDescriptor, std::size_t, TextureDescriptorHash> map;
  for (std::size_t i = 0; i < requests.size(); ++i) map.emplace(requests[i], i);
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.find(requests[next]));
    if (++next == ENTRIES) next = 0;
  }
}
BENCHMARK(BM_FlatHashMapLookup);

// One request of a steady frame: a copy of the descriptor (the request takes it by value), the
// lookup, the first free texture of its list and the two handles handed out. The frame's update
// runs after every 100 requests, so each request carries a hundredth of it.
void BM_TextureCacheGet(benchmark::State& state) {
  const kelvra_render::renderer::RenderDevice device = null_device();
  const std::vector<gpu::TextureDescriptor> requests = descriptors();
  TextureCache cache;
  for (const gpu::TextureDescriptor& d : requests) (void)cache.get(device, d);
  cache.update();
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cache.get(device, requests[next]));
    if (++next == ENTRIES) {
      next = 0;
      cache.update();
    }
  }
  if (cache.descriptor_count() != ENTRIES) state.SkipWithError("the steady frames made textures");
}
BENCHMARK(BM_TextureCacheGet);

}  // namespace texture_cache_bench
