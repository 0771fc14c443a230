/*
 * Times the same frame two ways: through the render-phase machinery, and through a plain sort
 * followed by a loop of draws. A single Scene, built once, supplies the queued items, null device,
 * target and pipeline to both. The phase version adds items to binned and sorted phases, sweeps
 * and sorts them, assigns instance ranges through Provider, then renders, with ForwardDraw turning
 * each range into a draw; the order matters because each step works on what the previous one
 * leaves. Each benchmark first runs one untimed frame to count its draws, and skips itself unless
 * the count is the expected one.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <platform/base/radix_sort.hpp>
#include <platform/gpu/gpu.hpp>
#include <platform/gpu/null.hpp>

#include "kelvra_core_pipeline/core_3d/phase_items.hpp"
#include "kelvra_render/batching/batching.hpp"
#include "kelvra_render/batching/no_gpu_preprocessing.hpp"
#include "kelvra_render/render_phase/binned_phase.hpp"
#include "kelvra_render/render_phase/draw.hpp"
#include "kelvra_render/render_phase/sorted_phase.hpp"
#include "kelvra_render/render_phase/tracked_render_pass.hpp"
#include "kelvra_render/render_resource/pipeline.hpp"
#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/settings/render_resources.hpp"

// One view's frame of the main pass on the CPU path: 10,000 opaque entities in 100 bins and 2,000
// transparent ones queued, sorted, batched and drawn on the null back end, against a stable
// comparison sort of the same keys and one loop writing the same draws.
namespace phase_frame_bench {

namespace gpu = platform::gpu;
namespace rp = kelvra_render::render_phase;
namespace core_3d = kelvra_core_pipeline::core_3d;
using core_3d::Opaque3d;
using core_3d::Opaque3dBatchSetKey;
using core_3d::Opaque3dBinKey;
using core_3d::Transparent3d;
using kelvra_ecs::Entity;
using kelvra_render::sync_world::MainEntity;

constexpr std::uint32_t OPAQUE = 10'000;
constexpr std::uint32_t BATCH_SETS = 10;
constexpr std::uint32_t MESHES_PER_SET = 10;
constexpr std::uint32_t TRANSPARENT = 2'000;
// One draw per bin and one per transparent item (none share compare data).
constexpr std::size_t EXPECTED_DRAWS = BATCH_SETS * MESHES_PER_SET + TRANSPARENT;

// An empty tag that gives the asset ids a type until untyped() drops it.
struct Mesh {};

// 16 bytes of per-instance data.
struct Record {
  std::uint32_t entity = 0;
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  std::uint32_t c = 0;
};

}  // namespace phase_frame_bench

// The specialisation has to stand in a scope that encloses platform::buffer_layout, so
// phase_frame_bench is closed and reopened around it. It lists the members of Record by pointer,
// so a field added to Record has to be added here as well.
template <>
struct platform::buffer_layout::ShaderType<phase_frame_bench::Record>
    : Struct<&phase_frame_bench::Record::entity, &phase_frame_bench::Record::a, &phase_frame_bench::Record::b,
             &phase_frame_bench::Record::c> {};

namespace phase_frame_bench {

// Every entity is known; transparent items have no compare data, so none merge, as for distinct
// meshes.
struct Provider {
  using Param = const void*;
  using CompareData = std::uint32_t;
  using BufferData = Record;

  // The entity's index fills the record. The inner optional is the compare data and stays empty,
  // while the outer one always holds a value.
  static std::optional<std::pair<Record, std::optional<std::uint32_t>>> get_batch_data(const Param&,
                                                                                       rp::DrawnEntity entity) {
    return std::pair{Record{entity.second.entity.index()}, std::optional<std::uint32_t>{}};
  }
  static std::optional<Record> get_binned_batch_data(const Param&, MainEntity entity) {
    return Record{entity.entity.index()};
  }
  // Both input-index callbacks return nothing, since the frame below batches through the
  // no_gpu_preprocessing functions and has no input uniforms to point at.
  static std::optional<std::pair<rp::InputUniformIndex, std::optional<std::uint32_t>>> get_index_and_compare_data(
      const Param&, MainEntity) {
    return std::nullopt;
  }
  static std::optional<rp::InputUniformIndex> get_binned_index(const Param&, MainEntity) { return std::nullopt; }
};

// Forwards each item's instance range to the pass as one draw.
template <class P>
class ForwardDraw final : public rp::Draw<P> {
 public:
  void prepare(const kelvra_ecs::World&) override {}
  platform::base::Expected<void, rp::DrawError> draw(const kelvra_ecs::World&, rp::TrackedRenderPass& pass, Entity,
                                                     const P& item) override {
    // The range is half open: start 100 and end 197 become first instance 100 and a count of 97.
    const auto& range = item.batch_range();
    pass.draw(0, 3, range.start, range.end - range.start);
    return {};
  }
};

// Wraps a local variable as a ResMut so that the phase systems can be called as plain functions,
// without putting the phases in a World or running a schedule. The two ticks are kept here, one
// pair per wrapped value.
template <class T>
struct WriteAccess {
  kelvra_ecs::Tick added{};
  kelvra_ecs::Tick changed{};
  kelvra_ecs::ResMut<T> operator()(T& value) {
    return kelvra_ecs::ResMut<T>(value, added, changed, kelvra_ecs::Tick{}, kelvra_ecs::Tick{});
  }
};

struct QueuedOpaque {
  Opaque3dBatchSetKey batch_set_key;
  Opaque3dBinKey bin_key;
  rp::DrawnEntity entity;
};

// The queue of one frame, in the order the queueing code visits the entities, and a null device
// with a pipeline and a target to draw into.
struct Scene {
  std::vector<QueuedOpaque> opaque;
  std::vector<Transparent3d> transparent;
  std::optional<kelvra_render::renderer::RenderDevice> device;
  gpu::TextureView target;
  std::optional<kelvra_render::render_resource::RenderPipeline> pipeline;

  // Fills the queues from a fixed seed, so both benchmarks work on the same items, then creates
  // the null device objects. Throws std::runtime_error if the device request fails.
  Scene() {
    std::mt19937 rng(53);
    std::uniform_int_distribution<std::uint32_t> bin(0, BATCH_SETS * MESHES_PER_SET - 1);
    std::uniform_real_distribution<float> distance(-500.0F, -1.0F);
    for (std::uint32_t i = 0; i < OPAQUE; ++i) {
      const std::uint32_t b = bin(rng);
      // Ten consecutive bins share a batch set: b = 37 gives set 3 and mesh index 37, so the 100
      // bins spread evenly over 10 batch-set keys.
      const std::uint32_t set = b / MESHES_PER_SET;
      Opaque3dBatchSetKey key{{set}, 0, set, core_3d::SlabId{set}, core_3d::SlabId{set}, std::nullopt};
      Opaque3dBinKey mesh{kelvra_asset::AssetId<Mesh>(kelvra_asset::AssetIndex{0, b}).untyped()};
      opaque.push_back({key, mesh, {Entity::from_index(i + 1), MainEntity{Entity::from_index(i + 1)}}});
    }
    for (std::uint32_t i = 0; i < TRANSPARENT; ++i) {
      // Indices continue after the opaque ones, 10,001 to 12,000, so no entity is in both queues;
      // the view in BM_PhaseFrame takes 12,001.
      const Entity e = Entity::from_index(OPAQUE + i + 1);
      transparent.emplace_back(distance(rng), kelvra_render::render_resource::CachedRenderPipelineId{1},
                               rp::DrawnEntity{e, MainEntity{e}}, 0, true);
    }

    gpu::InstanceDescriptor instance;
    instance.backends = gpu::Backends::NOOP;
    auto made = gpu::null::adapter(gpu::Instance(instance), gpu::null::Preset::Full).request_device({});
    if (!made) throw std::runtime_error(made.error().message);
    const gpu::Device& raw = made->first;
    device.emplace(raw);
    gpu::TextureDescriptor texture;
    texture.size = {4, 4, 1};
    // Has to match the format in the pipeline's colour target state below.
    texture.format = gpu::TextureFormat::Rgba8Unorm;
    texture.usage = gpu::TextureUsages::RENDER_ATTACHMENT;
    target = raw.create_texture(texture).create_view({});
    const auto module = raw.create_shader_module({"bench", gpu::ShaderSource::from_wgsl(R"(
@vertex
fn vs(@builtin(vertex_index) index: u32) -> @builtin(position) vec4<f32> {
  return vec4<f32>(f32(index), 0.0, 0.0, 1.0);
}
@fragment
fn fs() -> @location(0) vec4<f32> {
  return vec4<f32>(1.0, 1.0, 1.0, 1.0);
}
)")});
    gpu::RenderPipelineDescriptor d;
    d.layout = raw.create_pipeline_layout({"bench", {}, {}});
    d.vertex.module = module;
    d.fragment = gpu::FragmentState{
        module,
        std::nullopt,
        {},
        {gpu::ColorTargetState{gpu::TextureFormat::Rgba8Unorm, std::nullopt, gpu::ColorWrites::ALL}}};
    pipeline.emplace(kelvra_render::render_resource::RenderPipelineId::next(), raw.create_render_pipeline(d));
  }

  // Runs `body` on a fresh tracked pass over the target with the pipeline set; finishes the
  // commands and, with `draws`, counts the draws the GPU layer took.
  template <class Body>
  void record(Body&& body, std::size_t* draws = nullptr) const {
    gpu::RenderPassDescriptor descriptor;
    descriptor.color_attachments.push_back(gpu::RenderPassColorAttachment{
        target, std::nullopt, {gpu::LoadOp<gpu::Color>::clear({0, 0, 0, 1}), gpu::StoreOp::Store}});
    auto encoder = device->gpu_device().create_command_encoder();
    {
      // The inner scope destroys the pass before finish() is called on the encoder it records
      // into.
      rp::TrackedRenderPass pass(*device, encoder.begin_render_pass(descriptor));
      pass.set_render_pipeline(*pipeline);
      body(pass);
    }
    auto commands = encoder.finish();
    if (draws != nullptr) {
      *draws = 0;
      // rfind with position 0 tests only the start of a line, so just the commands whose text
      // begins with "draw" are counted. Timed frames pass a null pointer and skip this work.
      for (const auto& line : commands.describe()) *draws += line.rfind("draw", 0) == 0 ? 1 : 0;
    }
    benchmark::DoNotOptimize(commands);
  }
};

const Scene& scene() {
  // Built on the first call and shared afterwards; both benchmarks call it ahead of the timed
  // loop, so construction is not measured.
  static const Scene instance;
  return instance;
}

void BM_PhaseFrame(benchmark::State& state) {
  const Scene& s = scene();
  const kelvra_render::RetainedViewEntity view{MainEntity{Entity::from_index(OPAQUE + TRANSPARENT + 1)}};
  kelvra_ecs::World world;
  world.insert_resource(*s.device);
  world.insert_resource(kelvra_render::renderer::RenderAdapterInfo(gpu::AdapterInfo{}));
  {
    // Each phase type has its own registry with ForwardDraw as its single function. Both go into
    // the world, since render() is handed the world and not the registries.
    rp::DrawFunctions<Opaque3d> opaque_functions;
    opaque_functions.write()->add_with<ForwardDraw<Opaque3d>>();
    world.insert_resource(std::move(opaque_functions));
    rp::DrawFunctions<Transparent3d> transparent_functions;
    transparent_functions.write()->add_with<ForwardDraw<Transparent3d>>();
    world.insert_resource(std::move(transparent_functions));
  }
  rp::ViewBinnedRenderPhases<Opaque3d> binned;
  rp::ViewSortedRenderPhases<Transparent3d> sorted;
  kelvra_render::batching::no_gpu_preprocessing::BatchedInstanceBuffer<Record> instances(*s.device);
  WriteAccess<rp::ViewBinnedRenderPhases<Opaque3d>> binned_access;
  WriteAccess<rp::ViewSortedRenderPhases<Transparent3d>> sorted_access;
  WriteAccess<decltype(instances)> instance_access;
  namespace ngp = kelvra_render::batching::no_gpu_preprocessing;

  // With range 1 every frame starts from empty phases, as the first frame of a view does; otherwise
  // the bins and the cache of entities carry over, as when nothing moved.
  const bool fresh = state.range(0) == 1;
  auto frame = [&](std::size_t* draws) {
    if (fresh) {
      binned.phases.clear();
      sorted.phases.clear();
    }
    // Emptied in both modes, or the records of earlier frames would pile up beside this frame's.
    instances.clear();
    binned.prepare_for_new_frame(view, rp::InstanceBuildMode::CpuBuilt);
    sorted.insert_or_clear(view);
    // The references are taken anew each frame, after the two calls above have given the view its
    // entries; in fresh mode the clear has destroyed the previous phases.
    rp::BinnedRenderPhase<Opaque3d>& opaque_phase = *binned.get(view);
    rp::SortedRenderPhase<Transparent3d>& transparent_phase = *sorted.get(view);
    for (std::uint32_t i = 0; i < OPAQUE; ++i) {
      const QueuedOpaque& q = s.opaque[i];
      opaque_phase.add(q.batch_set_key, q.bin_key, q.entity, i, rp::BinnedRenderPhaseType::BatchableMesh);
    }
    for (const Transparent3d& item : s.transparent) transparent_phase.add(item);

    rp::sweep_old_entities(binned_access(binned));
    rp::sort_binned_render_phase(binned_access(binned));
    rp::sort_phase_system(sorted_access(sorted));

    // Batching comes after sorting so that the instance ranges follow the sorted order, and both
    // calls write to the one instance buffer.
    ngp::batch_and_prepare_binned_render_phase<Opaque3d, Provider>(instance_access(instances),
                                                                   binned_access(binned), nullptr);
    ngp::batch_and_prepare_sorted_render_phase<Transparent3d, Provider>(instance_access(instances),
                                                                        sorted_access(sorted), nullptr);

    s.record([&](rp::TrackedRenderPass& pass) {
      benchmark::DoNotOptimize(opaque_phase.render(pass, world, Entity::from_index(1)));
      benchmark::DoNotOptimize(transparent_phase.render(pass, world, Entity::from_index(1)));
    }, draws);
  };
  std::size_t draws = 0;
  // This untimed frame also fills the retained state, so with range 0 the timed frames start from
  // populated bins. After SkipWithError the timed loop runs no iterations, so no return is needed.
  frame(&draws);
  if (draws != EXPECTED_DRAWS) state.SkipWithError("the frame did not write one draw per bin and per item");
  for (auto _ : state) frame(nullptr);
  state.SetItemsProcessed(state.iterations() * (OPAQUE + TRANSPARENT));
}
BENCHMARK(BM_PhaseFrame)->ArgName("fresh")->Arg(0)->Arg(1);

// The floor: the same queue stably sorted by the same keys (opaque by batch-set key then bin key,
// transparent by distance), then one loop writing one draw per bin and one per transparent item.
void BM_StableSortAndDrawLoop(benchmark::State& state) {
  const Scene& s = scene();
  std::vector<QueuedOpaque> opaque;
  std::vector<Transparent3d> transparent;
  auto frame = [&](std::size_t* draws) {
    // Sorting works on copies, so the shared scene stays in its queued order for the next frame.
    // The copying is timed, but after the first frame it reuses the vectors' capacity.
    opaque = s.opaque;
    transparent = s.transparent;
    std::stable_sort(opaque.begin(), opaque.end(), [](const QueuedOpaque& a, const QueuedOpaque& b) {
      if (a.batch_set_key != b.batch_set_key) return a.batch_set_key < b.batch_set_key;
      return a.bin_key < b.bin_key;
    });
    std::stable_sort(transparent.begin(), transparent.end(),
                     [](const Transparent3d& a, const Transparent3d& b) { return a.distance() < b.distance(); });
    s.record([&](rp::TrackedRenderPass& pass) {
      std::uint32_t start = 0;
      // i runs one past the last index so that the final run is drawn too; the size test comes
      // first and prevents a read out of range. If the key first changes at i = 97, the loop draws
      // instances 0 to 96 and restarts at 97.
      for (std::uint32_t i = 1; i <= opaque.size(); ++i) {
        if (i == opaque.size() || opaque[i].batch_set_key != opaque[start].batch_set_key ||
            opaque[i].bin_key != opaque[start].bin_key) {
          pass.draw(0, 3, start, i - start);
          start = i;
        }
      }
      // Transparent instances follow the opaque ones: item 0 uses instance 10,000 and the last one
      // 11,999.
      for (std::uint32_t i = 0; i < transparent.size(); ++i) pass.draw(0, 3, OPAQUE + i, 1);
    }, draws);
  };
  std::size_t draws = 0;
  frame(&draws);
  if (draws != EXPECTED_DRAWS) state.SkipWithError("the loop did not write one draw per bin and per item");
  for (auto _ : state) frame(nullptr);
  state.SetItemsProcessed(state.iterations() * (OPAQUE + TRANSPARENT));
}
BENCHMARK(BM_StableSortAndDrawLoop);

}  // namespace phase_frame_bench
