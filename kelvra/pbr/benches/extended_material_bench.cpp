// Extended materials against their base alone, 1,000 materials each, on the null back end: the
// layout entries (the merge of the base's 13 entries and the decal-like extension's binding 200),
// the layout made from them, and the unprepared bind group. The base is shaped like the standard
// material's non-bindless form: a 192-byte uniform buffer with its data, six textures looked up
// among the prepared images (the fallback for a missing one) and six samplers. The extension makes
// its own 4-byte uniform buffer; `UnpreparedBindGroup/Extension` times that alone, the share of the
// pair that is the extension's own work rather than the merge. The `Roomy` pair's base leaves room
// in its binding list for one more binding, so the append does not grow it.

#include "kelvra_pbr/extended_material.hpp"

#include <benchmark/benchmark.h>

#include <kelvra_ecs/system/system_param.hpp>
#include <platform/base/hash.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <optional>
#include <tuple>
#include <vector>

#include "../tests/material_bind_groups/material_bind_groups_support.hpp"

namespace kelvra_pbr::extended_material::bench {

namespace rr = kelvra_render::render_resource;
namespace gpu = platform::gpu;
namespace support = kelvra_pbr::material_bind_groups::test_support;
using kelvra_render::renderer::RenderDevice;

constexpr int MATERIALS = 1000;

// The prepared images by texture number, the fallback image and the sampler.
struct SharedResources {
  platform::base::HashMap<int, rr::TextureView> images;
  std::optional<rr::TextureView> fallback;
  std::optional<rr::Sampler> sampler;
};

struct WordKey {
  std::uint64_t word = 0;
  friend bool operator==(WordKey, WordKey) = default;
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return platform::base::hash_u64(word); }
};
struct EmptyKey {
  friend bool operator==(EmptyKey, EmptyKey) = default;
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return 0; }
};

rr::Buffer uniform(const RenderDevice& device, std::span<const std::uint8_t> bytes) {
  return or_panic(device.create_buffer_with_data(
      {std::nullopt, bytes, gpu::BufferUsages::UNIFORM | gpu::BufferUsages::COPY_DST}));
}

// Laid out like the standard material's non-bindless form: a uniform at 0, texture and sampler pairs
// at 1 to 12. Its binding list is made with room for `SPARE` more.
template <std::size_t SPARE>
struct BenchBase {
  using Param = kelvra_ecs::Local<SharedResources>;
  std::uint64_t word = 0;
  std::array<std::optional<int>, 6> textures{0, 1, std::nullopt, 3, 4, std::nullopt};

  [[nodiscard]] WordKey bind_group_data() const { return {word}; }
  static std::vector<gpu::BindGroupLayoutEntry> layout_entries(const RenderDevice&, bool) {
    std::vector<gpu::BindGroupLayoutEntry> entries;
    entries.push_back({0, gpu::ShaderStages::VERTEX_FRAGMENT | gpu::ShaderStages::COMPUTE,
                       gpu::BindingType::uniform_buffer(), std::nullopt});
    for (std::uint32_t pair = 0; pair < 6; ++pair) {
      entries.push_back({1 + 2 * pair, gpu::ShaderStages::VERTEX_FRAGMENT,
                         gpu::BindingType::texture(gpu::TextureSampleType::Float, gpu::TextureViewDimension::D2),
                         std::nullopt});
      entries.push_back({2 + 2 * pair, gpu::ShaderStages::VERTEX_FRAGMENT,
                         gpu::BindingType::sampler_binding(gpu::SamplerBindingType::Filtering), std::nullopt});
    }
    return entries;
  }
  [[nodiscard]] platform::base::Expected<rr::UnpreparedBindGroup, rr::AsBindGroupError> unprepared_bind_group(
      const rr::BindGroupLayout&, const RenderDevice& device, Param& param, bool) const {
    std::array<std::uint8_t, 192> data{};
    data[0] = static_cast<std::uint8_t>(word);
    rr::UnpreparedBindGroup group;
    group.bindings.reserve(13 + SPARE);
    group.bindings.push_back({0, uniform(device, data)});
    for (std::uint32_t pair = 0; pair < 6; ++pair) {
      const rr::TextureView* view = &*param->fallback;
      if (textures[pair]) {
        const auto found = param->images.find(*textures[pair]);
        if (found != param->images.end()) view = &found->second;
      }
      group.bindings.push_back({1 + 2 * pair, *view});
      group.bindings.push_back({2 + 2 * pair, *param->sampler});
    }
    return group;
  }
};

struct BenchDecal {
  float depth_fade_factor = 8.0F;

  [[nodiscard]] EmptyKey bind_group_data() const { return {}; }
  static std::vector<gpu::BindGroupLayoutEntry> layout_entries(const RenderDevice&, bool) {
    return {{200, gpu::ShaderStages::VERTEX_FRAGMENT | gpu::ShaderStages::COMPUTE,
             gpu::BindingType::uniform_buffer(false, 4), std::nullopt}};
  }
  [[nodiscard]] platform::base::Expected<rr::UnpreparedBindGroup, rr::AsBindGroupError> unprepared_bind_group(
      const rr::BindGroupLayout&, const RenderDevice& device, rr::NoBindGroupParam&, bool) const {
    std::array<std::uint8_t, 4> data{};
    std::memcpy(data.data(), &depth_fade_factor, sizeof(float));
    return rr::UnpreparedBindGroup{{{200, uniform(device, data)}}};
  }
};

// The base's list is exactly full, so the pair's append grows it (every base binding moves once);
// `Roomy` leaves room for the extension's binding.
using Base = BenchBase<0>;
using Pair = ExtendedMaterial<Base, BenchDecal>;
using RoomyBase = BenchBase<1>;
using RoomyPair = ExtendedMaterial<RoomyBase, BenchDecal>;

struct Scene {
  support::TestRenderDevice gpu = support::full_device();
  SharedResources resources;
  rr::NoBindGroupParam none;
  Scene() {
    for (int image = 0; image < 10; ++image) resources.images.emplace(image, support::texture_view(gpu.device));
    resources.fallback = support::texture_view(gpu.device);
    resources.sampler = or_panic(gpu.device.create_sampler({}));
  }
};

Scene& scene() {
  static Scene made;
  return made;
}

template <class M>
void layout_entries(benchmark::State& state) {
  const RenderDevice& device = scene().gpu.device;
  for (auto _ : state) {
    for (int m = 0; m < MATERIALS; ++m) {
      auto entries = M::layout_entries(device, false);
      benchmark::DoNotOptimize(entries.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * MATERIALS);
}
BENCHMARK(layout_entries<Base>)->Name("LayoutEntries/Base");
BENCHMARK(layout_entries<Pair>)->Name("LayoutEntries/Extended");

template <class M>
void bind_group_layout(benchmark::State& state) {
  const RenderDevice& device = scene().gpu.device;
  for (auto _ : state) {
    for (int m = 0; m < MATERIALS; ++m) {
      auto layout = rr::bind_group_layout<M>(device);
      benchmark::DoNotOptimize(layout);
    }
  }
  state.SetItemsProcessed(state.iterations() * MATERIALS);
}
BENCHMARK(bind_group_layout<Base>)->Name("BindGroupLayout/Base");
BENCHMARK(bind_group_layout<Pair>)->Name("BindGroupLayout/Extended");

template <class B>
void unprepared_base(benchmark::State& state) {
  Scene& s = scene();
  const rr::BindGroupLayout layout = rr::bind_group_layout<B>(s.gpu.device);
  typename B::Param param(s.resources);
  const B material;
  for (auto _ : state) {
    for (int m = 0; m < MATERIALS; ++m) {
      auto group = material.unprepared_bind_group(layout, s.gpu.device, param, false);
      benchmark::DoNotOptimize(group->bindings.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * MATERIALS);
}
BENCHMARK(unprepared_base<Base>)->Name("UnpreparedBindGroup/Base");
BENCHMARK(unprepared_base<RoomyBase>)->Name("UnpreparedBindGroup/RoomyBase");

void unprepared_extension(benchmark::State& state) {
  Scene& s = scene();
  const rr::BindGroupLayout layout = rr::bind_group_layout<Pair>(s.gpu.device);
  const BenchDecal extension;
  for (auto _ : state) {
    for (int m = 0; m < MATERIALS; ++m) {
      auto group = extension.unprepared_bind_group(layout, s.gpu.device, s.none, false);
      benchmark::DoNotOptimize(group->bindings.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * MATERIALS);
}
BENCHMARK(unprepared_extension)->Name("UnpreparedBindGroup/Extension");

template <class P>
void unprepared_extended(benchmark::State& state) {
  Scene& s = scene();
  const rr::BindGroupLayout layout = rr::bind_group_layout<P>(s.gpu.device);
  typename P::Param param(std::tuple{kelvra_ecs::Local<SharedResources>(s.resources),
                                     kelvra_ecs::Local<rr::NoBindGroupParam>(s.none)});
  const P material;
  for (auto _ : state) {
    for (int m = 0; m < MATERIALS; ++m) {
      auto group = material.unprepared_bind_group(layout, s.gpu.device, param, false);
      benchmark::DoNotOptimize(group->bindings.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * MATERIALS);
}
BENCHMARK(unprepared_extended<Pair>)->Name("UnpreparedBindGroup/Extended");
BENCHMARK(unprepared_extended<RoomyPair>)->Name("UnpreparedBindGroup/RoomyExtended");

}  // namespace kelvra_pbr::extended_material::bench
