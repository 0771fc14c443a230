// GPU mesh preprocessing, each against the least its work can cost:
//
// - BindGroups/Direct, BindGroups/FrustumCulled: `prepare_preprocess_bind_groups` for 8 views and
//   9 phases on the null device (72 direct groups; or 144 culling groups and 36 for the indirect
//   parameters), against BareBindGroups/...: the same number of groups on the same layouts, with
//   as many entries, made straight from the device.
// - Dispatch/Direct, Dispatch/FrustumCulled: the mesh preprocessing shader over 10,000 instances
//   (one batch per 100) on the software Vulkan driver, recorded, submitted and waited for (wall
//   time), against Dispatch/Empty (an empty shader over the same 157 workgroups) and
//   Dispatch/Copy (a copy of the 1.76 MB of output records). Skipped without the driver. Run with
//   LP_NUM_THREADS=1 and pinned to one core (taskset) for figures that do not depend on the load.

#include <benchmark/benchmark.h>

#include "kelvra_pbr/render/gpu_mesh_building.hpp"
#include "kelvra_pbr/render/gpu_preprocess.hpp"
#include "kelvra_pbr/render/gpu_preprocess/systems.hpp"
#include "kelvra_pbr/render/mesh_records.hpp"
#include "kelvra_pbr/render/shader_sources.hpp"

#include "../tests/gpu_preprocess/preprocess_gpu_support.hpp"
#include "../tests/gpu_preprocess/preprocess_shader_support.hpp"
#include "../tests/render/render_device_support.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_core_pipeline/prepass/previous_view.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/type_id.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/batching/gpu_preprocessing.hpp>
#include <kelvra_render/batching/gpu_preprocessing_buffers.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_render/view/view_uniforms.hpp>

#include <platform/gpu/gpu.hpp>
#include <platform/gpu/null.hpp>
#include <platform/shader/ir/module.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kelvra_pbr::render::gpu_preprocess::preprocess_bench {

namespace gpu = platform::gpu;
namespace batching = kelvra_render::batching::gpu_preprocessing;
using kelvra_ecs::Entity;

// ---- Bind groups on the null device ---------------------------------------------------------------

constexpr std::uint32_t VIEWS = 8;
// Phase count; with 8 views this gives 8 * 9 = 72 pairs of view and phase, the number behind both
// expected totals.
constexpr std::uint32_t PHASES = 9;
// Instances in the input buffers, and work items per view, phase and mesh class. The bare run also
// uses it for the work-item binding: 100 items of 8 bytes are 800 bytes.
constexpr std::uint32_t ITEMS = 100;

// An empty tag: only its type id is used, as the key of one phase. Each N is a separate type and
// so gives a separate key.
template <std::uint32_t N>
struct Phase {};

// Expands the sequence 0 ... N-1 into one type id per tag, so PHASES alone decides how many phases
// the scene has.
template <std::uint32_t... N>
std::array<kelvra_ecs::TypeId, sizeof...(N)> phase_ids(std::integer_sequence<std::uint32_t, N...>) {
  return {kelvra_ecs::type_id<Phase<N>>()...};
}

// Decides the shape of the work-item lists: Direct fills a single list per view and phase,
// FrustumCulled an indexed and a non-indexed one, which doubles the preprocessing groups.
enum class Work { Direct, FrustumCulled };

// The render world `prepare_preprocess_bind_groups` reads, every buffer on the GPU: both input
// buffers, the view uniforms, the culling records, and per phase its output, its indirect
// parameters and every view's work items.
struct BindGroupScene {
  // Supplies the asset server and the registered shader assets; the system itself runs against
  // `world`. The app and the device are declared before the world, so they are destroyed after it.
  kelvra_app::App app;
  // The limits are those of the same preset as the device, so features and limits agree.
  device_support::TestRenderDevice gpu_ = device_support::null_render_device(
      gpu::null::Preset::Full, {}, gpu::null::preset_limits(gpu::null::Preset::Full));
  kelvra_ecs::World world;
  std::vector<Entity> views;

  // Inserts the resources first, fills and uploads their buffers next, and builds the per-phase
  // data last. The two `from_world` calls take the world as their argument, so the device, the
  // asset server and the pipeline cache go in ahead of them.
  explicit BindGroupScene(Work work) {
    app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
    kelvra_render::register_shader_assets(app);
    world.insert_resource(gpu_.device);
    world.insert_resource(gpu_.queue);
    world.insert_resource(gpu_.adapter);
    world.insert_resource(kelvra_asset::AssetServer(app.world().resource<kelvra_asset::AssetServer>()));
    world.insert_resource(kelvra_render::render_resource::PipelineCache(gpu_.device, gpu_.adapter, false));
    world.insert_resource(PreprocessPipelines::from_world(world));
    // The batching buffers are told the record sizes in bytes rather than the types, which is why
    // the input records below are plain byte vectors of that size.
    world.insert_resource(
        batching::BatchedInstanceBuffers(sizeof(mesh::MeshUniform), sizeof(mesh::MeshInputUniform)));
    world.insert_resource(batching::IndirectParametersBuffers{});
    world.insert_resource(mesh::MeshCullingDataBuffer{});
    world.insert_resource(kelvra_render::view::ViewUniforms::from_world(world));
    world.insert_resource(kelvra_core_pipeline::prepass::PreviousViewUniforms{});

    auto& batched = world.resource_mut<batching::BatchedInstanceBuffers>();
    // The contents may stay zero: this half of the benchmark only binds the buffers and never
    // dispatches a shader over them.
    const std::vector<std::uint8_t> record(sizeof(mesh::MeshInputUniform), 0);
    for (std::uint32_t i = 0; i < ITEMS; ++i) batched.current_input.add(record);
    // One record is enough to give the previous-frame input a buffer that is not empty.
    batched.previous_input.add(record);
    batched.current_input.buffer_mut().write_buffer(gpu_.device, gpu_.queue);
    batched.previous_input.buffer_mut().write_buffer(gpu_.device, gpu_.queue);
    {
      // Room for one uniform per view is asked for up front, and exactly that many are written.
      // The enclosing braces end the writer's life before the setup goes on.
      auto writer = world.resource_mut<kelvra_render::view::ViewUniforms>().uniforms.get_writer(
          VIEWS, gpu_.device, gpu_.queue);
      for (std::uint32_t v = 0; v < VIEWS; ++v)
        (void)writer->write(kelvra_render::view::view_uniform({}, {}));
    }
    // One culling record per input instance, so the two buffers describe the same 100 instances.
    auto& culling = world.resource_mut<mesh::MeshCullingDataBuffer>().buffer;
    for (std::uint32_t i = 0; i < ITEMS; ++i) culling.push(mesh::MeshCullingData{});
    culling.write_buffer(gpu_.device, gpu_.queue);

    for (std::uint32_t v = 0; v < VIEWS; ++v) {
      const Entity entity = world.spawn(kelvra_render::view::ExtractedView{}).id();
      // The view names itself as its auxiliary entity, which needs the id and so can only happen
      // after the spawn. The work items below are stored under a key built the same way; if the
      // two differed, a lookup by the view's key would not find them.
      world.entity_mut(entity)
          .get_mut<kelvra_render::view::ExtractedView>()
          ->retained_view_entity.auxiliary_entity = entity;
      views.push_back(entity);
    }
    for (const kelvra_ecs::TypeId phase : phase_ids(std::make_integer_sequence<std::uint32_t, PHASES>{})) {
      // The output buffers and the indirect parameters sit in two separate maps under the same
      // phase id, so both entries must be made for each phase.
      auto [entry, added] = batched.per_phase.try_emplace(
          phase, batching::UntypedPhaseBatchedInstanceBuffers(sizeof(mesh::MeshUniform)));
      auto& buffers = entry->second;
      // 100 items for each of 8 views make 800 output records per phase, room for every view's
      // instances side by side.
      for (std::uint32_t i = 0; i < ITEMS * VIEWS; ++i) buffers.output_buffer.add();
      buffers.output_buffer.write_buffer(gpu_.device);
      auto& parameters = world.resource_mut<batching::IndirectParametersBuffers>();
      auto [indirect, made] = parameters.phases.try_emplace(phase, false);
      // Both mesh classes get 10 batches and one batch set, so neither class is empty and the
      // culled run can make the reset and build groups for both.
      for (const bool indexed : {true, false}) {
        (void)indirect->second.allocate(indexed, ITEMS / 10);
        indirect->second.add_batch_set(indexed, 0);
      }
      // Puts one mesh class's four buffers on the GPU. It is called for the indexed and the
      // non-indexed class, because the culled run expects groups for both in each phase.
      const auto write = [&](auto& mesh_class) {
        mesh_class.parameters.write_buffer(gpu_.device);
        mesh_class.cpu_metadata.write_buffer(gpu_.device, gpu_.queue);
        mesh_class.gpu_metadata.write_buffer(gpu_.device);
        mesh_class.batch_sets.write_buffer(gpu_.device, gpu_.queue);
      };
      write(indirect->second.indexed);
      write(indirect->second.non_indexed);
      for (const Entity view : views) {
        // Rebuilds the key that was stored in the view's ExtractedView: default fields, with the
        // view itself as the auxiliary entity.
        kelvra_render::view::RetainedViewEntity retained;
        retained.auxiliary_entity = view;
        // The third argument picks the kind of list: true in the Direct case, where `get_direct`
        // below is expected to return it, false for the pair of indexed and non-indexed lists.
        auto& items =
            batching::work_items_for_view(buffers.work_items_by_view, retained, work == Work::Direct, false);
        for (std::uint32_t i = 0; i < ITEMS; ++i) {
          // The flag selects the indexed list. A culled view gets the same 100 items in the
          // non-indexed list as well, since an empty list would leave one of its two groups
          // without work.
          items.push(true, {i, i});
          if (work == Work::FrustumCulled) items.push(false, {i, i});
        }
        // `get_direct` returns null for the indirect kind, so the else branch can take it that
        // `get_indirect` has something to return.
        if (auto* direct = items.get_direct()) {
          direct->items.write_buffer(gpu_.device, gpu_.queue);
        } else {
          items.get_indirect()->indexed.write_buffer(gpu_.device, gpu_.queue);
          items.get_indirect()->non_indexed.write_buffer(gpu_.device, gpu_.queue);
        }
      }
    }
  }

  // Every preprocessing and indirect-parameter group of the last run.
  [[nodiscard]] std::size_t groups_made() {
    // Counts what the system left in the world: a component on each view for preprocessing, and
    // one resource for the indirect parameters. Call it after the deferred commands have been
    // applied.
    std::size_t count = 0;
    for (const Entity view : views) {
      const auto* made = world.entity(view).get<PreprocessBindGroups>();
      // A view without the component adds nothing, so a system that made no groups shows up as a
      // wrong total and not as a crash here.
      if (made == nullptr) continue;
      for (const auto& [phase, value] : made->phases) {
        (void)phase;
        // The culled alternative holds two groups that may each be absent, and only those present
        // count. With both there, 8 views and 9 phases give 144.
        if (const auto* culled =
                std::get_if<PhasePreprocessBindGroups::IndirectFrustumCulling>(&value.value)) {
          count += (culled->indexed ? 1 : 0) + (culled->non_indexed ? 1 : 0);
        } else if (std::holds_alternative<PhasePreprocessBindGroups::Direct>(value.value)) {
          // The direct alternative stands for a single group, so the Direct total is 72. Any other
          // alternative adds nothing.
          ++count;
        }
      }
    }
    // The resource may be absent. The total expected for Direct leaves no room for these groups,
    // so there it has to be absent or hold none.
    if (const auto* built = world.get_resource<BuildIndirectParametersBindGroups>()) {
      for (const auto& [phase, groups] : built->phases) {
        (void)phase;
        // Up to four groups per phase, a reset and a build for each mesh class: 9 * 4 = 36.
        count += (groups.reset_indexed_indirect_batch_sets ? 1 : 0) +
                 (groups.reset_non_indexed_indirect_batch_sets ? 1 : 0) +
                 (groups.build_indexed_indirect_parameters ? 1 : 0) +
                 (groups.build_non_indexed_indirect_parameters ? 1 : 0);
      }
    }
    return count;
  }
};

// Times the real system. The scene and the system's initialization stay outside the loop, so an
// iteration is one run plus its deferred commands.
void run_bind_groups(benchmark::State& state, Work work) {
  BindGroupScene scene(work);
  auto system = kelvra_ecs::into_system<&prepare_preprocess_bind_groups>();
  (void)system.initialize(scene.world);
  // Direct: 8 * 9 = 72. FrustumCulled: 8 * 9 * 2 + 9 * 4 = 180.
  const auto expected =
      work == Work::Direct ? std::size_t{VIEWS * PHASES} : std::size_t{VIEWS * PHASES * 2 + PHASES * 4};
  for (auto _ : state) {
    // A system that declines to run would otherwise be timed as a very fast one.
    if (!system.run(scene.world)) throw std::runtime_error("prepare_preprocess_bind_groups did not run");
    // Inside the loop, so the cost of the deferred commands is part of the figure, and their
    // effects are in the world before `groups_made` looks at it.
    system.apply_deferred(scene.world);
  }
  // Counted once after the loop, which keeps the count out of the timing; it reflects the last
  // iteration.
  const std::size_t made = scene.groups_made();
  if (made != expected) state.SkipWithError(("made " + std::to_string(made) + " groups").c_str());
  state.counters["groups"] = static_cast<double>(made);
  // An item is one bind group here and in the bare run, so the two rates compare directly.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * made));
}

// The same groups straight from the device: one layout per kind, every buffer bound whole (the
// work items as many bytes as the system binds).
void run_bare_bind_groups(benchmark::State& state, Work work) {
  // Built only for its device and its pipelines' layouts; the groups below bind two buffers made
  // here and none of the scene's.
  BindGroupScene scene(work);
  const auto& pipelines = scene.world.resource<PreprocessPipelines>();
  const gpu::Device& device = scene.gpu_.device.gpu_device();
  // 768 bytes for each of 8 views, 6144 in all. Each group binds the first 768 bytes only.
  const gpu::Buffer uniform =
      device.create_buffer({"bare uniform", 768 * VIEWS, gpu::BufferUsages::UNIFORM, false});
  // A single 1 MiB buffer stands behind every storage binding, read-only or not: the groups are
  // created and dropped but never used in a pass.
  const gpu::Buffer storage =
      device.create_buffer({"bare storage", 1U << 20U, gpu::BufferUsages::STORAGE, false});
  // With no size given, the binding reaches from offset 0 to the end of the buffer.
  const auto whole = [&](std::uint32_t binding) {
    return gpu::BindGroupEntry{binding, gpu::BufferBinding{storage, 0, std::nullopt}};
  };
  // The five entries that both layouts share, at bindings 0 and 3 to 6. Binding 5, the work items,
  // covers 100 * 8 = 800 bytes.
  std::vector<gpu::BindGroupEntry> preprocess{{0, gpu::BufferBinding{uniform, 0, 768}},
                                              whole(3),
                                              whole(4),
                                              {5, gpu::BufferBinding{storage, 0, ITEMS * 8}},
                                              whole(6)};
  // The culling layout has three more bindings, which makes eight entries. The entries must match
  // the layout chosen below, or creating the group is a validation error.
  if (work == Work::FrustumCulled) {
    for (const std::uint32_t binding : {7U, 8U, 9U}) preprocess.push_back(whole(binding));
  }
  const gpu::BindGroupLayout& preprocess_layout = work == Work::Direct
                                                      ? pipelines.direct.bind_group_layout.value
                                                      : pipelines.gpu_frustum_culling.bind_group_layout.value;
  const std::vector<gpu::BindGroupEntry> reset{whole(0)};
  const std::vector<gpu::BindGroupEntry> build{whole(0), whole(1), whole(2), whole(3), whole(4)};
  // A culled view has separate groups for indexed and non-indexed meshes in each phase, a direct
  // one has one.
  const std::uint32_t per_phase = work == Work::Direct ? 1 : 2;
  // Lives outside the loop so that the last iteration's count can be reported after it.
  std::size_t made = 0;
  for (auto _ : state) {
    // Declared inside the loop, so destroying the groups is timed along with creating them.
    std::vector<gpu::BindGroup> groups;
    // Sized for the larger case, 180 groups; Direct uses 72 of them. Reserving keeps regrowth of
    // the vector out of the figure.
    groups.reserve(VIEWS * PHASES * 2 + PHASES * 4);
    for (std::uint32_t g = 0; g < VIEWS * PHASES * per_phase; ++g)
      groups.push_back(device.create_bind_group({"bare preprocess", preprocess_layout, preprocess}));
    if (work == Work::FrustumCulled) {
      for (std::uint32_t p = 0; p < PHASES; ++p) {
        // Two resets and two builds per phase, 36 over the 9 phases. The reset layout is the same
        // for both mesh classes, while each class has a build pipeline with its own layout.
        for (const bool indexed : {true, false}) {
          groups.push_back(device.create_bind_group(
              {"bare reset", pipelines.early_phase.reset_indirect_batch_sets.bind_group_layout.value,
               reset}));
          const auto& builder = indexed ? pipelines.frustum_culling_build_indexed_indirect_parameters
                                        : pipelines.frustum_culling_build_non_indexed_indirect_parameters;
          groups.push_back(device.create_bind_group({"bare build", builder.bind_group_layout.value, build}));
        }
      }
    }
    made = groups.size();
    // Keeps the compiler from treating the groups as unused results.
    benchmark::DoNotOptimize(groups.data());
  }
  state.counters["groups"] = static_cast<double>(made);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * made));
}

void BM_BindGroupsDirect(benchmark::State& state) { run_bind_groups(state, Work::Direct); }
void BM_BindGroupsFrustumCulled(benchmark::State& state) { run_bind_groups(state, Work::FrustumCulled); }
void BM_BareBindGroupsDirect(benchmark::State& state) { run_bare_bind_groups(state, Work::Direct); }
void BM_BareBindGroupsFrustumCulled(benchmark::State& state) {
  run_bare_bind_groups(state, Work::FrustumCulled);
}
BENCHMARK(BM_BindGroupsDirect)->Name("BindGroups/Direct")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareBindGroupsDirect)->Name("BareBindGroups/Direct")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BindGroupsFrustumCulled)->Name("BindGroups/FrustumCulled")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareBindGroupsFrustumCulled)
    ->Name("BareBindGroups/FrustumCulled")
    ->Unit(benchmark::kMicrosecond);

// ---- Compute passes on the software driver --------------------------------------------------------

namespace pt = preprocess_testing;

constexpr std::uint32_t INSTANCES = 10'000;
// 10,000 instances in batches of 100 give 100 batches; instance i belongs to batch i / 100.
constexpr std::uint32_t BATCH = 100;
// Rounds up: 10,063 / 64 is 157. The first 156 workgroups cover 9,984 instances, and the last one
// has 16 left for its 64 invocations.
constexpr std::uint32_t WORKGROUPS = (INSTANCES + 63) / 64;

// Its workgroup size of 64 matches the divisor in WORKGROUPS, so it starts as many invocations as
// a pass with 64 per group, without any work in them.
constexpr const char* EMPTY_SOURCE = "@compute @workgroup_size(64, 1, 1) fn main() {}";

// A prepared dispatch: the pipeline and its group 0.
struct Prepared {
  gpu::ComputePipeline pipeline;
  gpu::BindGroup group;
};

// Everything the four dispatch benchmarks share, including the buffers and the copy of the inputs
// that the result checks need.
struct DispatchSetup {
  pt::PreprocessGpu g;
  // Empty at first because the pipelines are made from the `g` already stored in this struct. Once
  // `dispatch_setup` returns a setup, all three are filled, so `run_dispatch` dereferences them
  // without a check.
  std::optional<Prepared> direct, frustum, empty;
  // Written by both the direct and the culling pass, and the source of the copy pass.
  gpu::Buffer output;
  gpu::Buffer copy_target;
  // Per-batch counters of the culling pass: zeroed before its first run and read back after it.
  gpu::Buffer gpu_metadata;
  std::vector<pt::MeshInput> inputs;
};

// The instances the frustum keeps: boxes of half extent 0.5 about their translation, against the
// side and near planes (the far plane culls nothing).
std::uint32_t visible_count(const std::vector<pt::MeshInput>& inputs) {
  // The bounds are the planes moved out by the half extent: |x| < 10 + 0.5, and z < -1 + 0.5. y is
  // left out because every instance sits at y = 0. On the grid, columns 15 to 84 pass (x = -10.35
  // ... 10.35) in all 100 rows, so 7,000 are kept.
  std::uint32_t count = 0;
  for (const pt::MeshInput& input : inputs) {
    const float x = input.world_from_local[0][3];
    const float z = input.world_from_local[2][3];
    // Row 99, at z = -50.75, lies wholly beyond the far plane at -50 and is still counted, because
    // that plane does not cull.
    if (x > -10.5F && x < 10.5F && z < -0.5F) ++count;
  }
  return count;
}

// The 10,000 instances on a 100 x 100 grid in front of a camera looking down -z, 30 % of them
// beside its box-shaped frustum; the View uniform with that frustum.
std::vector<pt::MeshInput> instances() {
  std::vector<pt::MeshInput> out(INSTANCES);
  for (std::uint32_t i = 0; i < INSTANCES; ++i) {
    // No box touches a plane: x = -14.85 ... 14.85, z = -1.25 ... -50.75.
    const auto x = static_cast<float>(i % 100) * 0.3F - 14.85F;
    // Integer division gives the row: instances 0 to 99 share z = -1.25, and instance 9,999 is in
    // row 99 at -1.25 - 49.5 = -50.75.
    const auto z = -1.25F - static_cast<float>(i / 100) * 0.5F;
    // Three rows of four with the translation in the last column, which is where `visible_count`
    // reads x and z.
    out[i].world_from_local = {{{1, 0, 0, x}, {0, 1, 0, 0}, {0, 0, 1, z}}};
    out[i].index_count = 36;
    // The same value as the frame count written by `view_uniform`.
    out[i].timestamp = 1;
  }
  return out;
}

std::vector<std::uint8_t> view_uniform() {
  // The frustum |x| < 10, |y| < 10, -50 < z < -1 (inward normals, the far plane last) at 496, the
  // frame count at 756.
  std::vector<std::uint8_t> bytes(768, 0);
  // Each row is a normal and a distance; a point is inside when dot(normal, p) + distance > 0. {0,
  // 0, -1, -1} gives -z - 1 > 0, so z < -1, and {0, 0, 1, 50} gives z > -50.
  const float planes[6][4] = {{1, 0, 0, 10},  {-1, 0, 0, 10}, {0, 1, 0, 10},
                              {0, -1, 0, 10}, {0, 0, -1, -1}, {0, 0, 1, 50}};
  // The planes fill 96 bytes, 496 to 591. The record is built by byte offset, so a change to the
  // layout of the shader's View has to be followed here by hand.
  std::memcpy(bytes.data() + 496, planes, sizeof planes);
  const std::uint32_t frame = 1;
  std::memcpy(bytes.data() + 756, &frame, sizeof frame);
  return bytes;
}

// Builds the layout and the group from one list of bindings, so they cannot disagree about slots
// or types. An empty list is allowed and gives an empty group 0, as the empty shader uses.
Prepared prepare(const pt::PreprocessGpu& g, const gpu::ShaderModule& shader,
                 const std::vector<pt::Binding>& bindings, const std::string& name) {
  gpu::BindGroupLayoutDescriptor layout_descriptor{name, {}};
  std::vector<gpu::BindGroupEntry> entries;
  for (const pt::Binding& binding : bindings) {
    layout_descriptor.entries.push_back(
        {binding.binding, gpu::ShaderStages::COMPUTE, binding.type, std::nullopt});
    entries.push_back({binding.binding, binding.resource});
  }
  // The same layout object goes into the pipeline layout and the bind group, which makes the group
  // compatible with the pipeline at slot 0.
  const gpu::BindGroupLayout layout = g.device.create_bind_group_layout(layout_descriptor);
  const gpu::PipelineLayoutDescriptor pipeline_layout{name, {layout}, {}};
  return {g.device.create_compute_pipeline(
              {name, g.device.create_pipeline_layout(pipeline_layout), shader, std::nullopt, {}}),
          g.device.create_bind_group({name, layout, entries})};
}

gpu::ShaderModule module_of(const pt::PreprocessGpu& g, const platform::shader::ir::Module& module,
                            const std::string& name) {
  // Copies the module into shared ownership, so the caller's module need not outlive the shader
  // module.
  return g.device.create_shader_module(
      {name, gpu::ShaderSource::from_ir(std::make_shared<const platform::shader::ir::Module>(module))});
}

// Made once: composing the variants takes longer than the runs.
DispatchSetup* dispatch_setup() {
  // A function-local static runs its initializer on the first call only. A null result is kept as
  // well, so after one failure the other dispatch benchmarks skip without trying again.
  static const std::unique_ptr<DispatchSetup> setup = []() -> std::unique_ptr<DispatchSetup> {
    auto g = pt::preprocess_gpu();
    if (!g) return nullptr;
    // Variants are picked by position: index 0 has to be the direct one and index 1 the
    // frustum-culling one.
    const auto variants = pt::preprocess_variants();
    auto direct_module = pt::compose_preprocess(mesh_preprocess_shader_source(), variants[0].defs, "direct");
    auto frustum_module =
        pt::compose_preprocess(mesh_preprocess_shader_source(), variants[1].defs, "frustum");
    if (!direct_module || !frustum_module) return nullptr;

    const std::vector<pt::MeshInput> inputs = instances();
    std::vector<pt::PreprocessWorkItem> direct_items;
    std::vector<pt::PreprocessWorkItem> culled_items;
    std::vector<pt::CpuMetadata> cpu_metadata;
    // Boxes centred on the instance with half extent 0.5 on each axis. `visible_count` has the
    // same 0.5 built into its bounds, so the two must change together.
    std::vector<pt::MeshCullingData> culling(INSTANCES,
                                             pt::MeshCullingData{{0, 0, 0, 0}, {0.5F, 0.5F, 0.5F, 0}});
    // The second number of an item differs by pass: the direct pass gets the output record, the
    // culling pass the batch. Instance 250 is {250, 250} in one and {250, 2} in the other.
    for (std::uint32_t i = 0; i < INSTANCES; ++i) {
      direct_items.push_back({i, i});
      culled_items.push_back({i, i / BATCH});
    }
    // The first number is where the batch's output begins: batch 3 starts at record 300, so
    // batches of 100 do not overlap.
    for (std::uint32_t b = 0; b < INSTANCES / BATCH; ++b) cpu_metadata.push_back({b * BATCH, pt::NONE});

    const gpu::Buffer view = g->uniform(view_uniform());
    const gpu::Buffer current = g->storage(inputs);
    // A single default record, because a storage binding cannot be empty.
    const gpu::Buffer previous = g->storage(std::vector<pt::MeshInput>(1));
    gpu::Buffer output = g->storage(std::vector<pt::Mesh>(INSTANCES));
    // Bindings 0, 3 and 4 are the same for both passes; each pass copies this list and adds its
    // own.
    const std::vector<pt::Binding> common{{0, pt::uniform(), pt::whole(view)},
                                          {3, pt::read_only(), pt::whole(current)},
                                          {4, pt::read_only(), pt::whole(previous)}};
    auto direct_bindings = common;
    direct_bindings.push_back({5, pt::read_only(), pt::whole(g->storage(direct_items))});
    direct_bindings.push_back({6, pt::read_write(), pt::whole(output)});
    auto frustum_bindings = common;
    frustum_bindings.push_back({5, pt::read_only(), pt::whole(g->storage(culled_items))});
    frustum_bindings.push_back({6, pt::read_write(), pt::whole(output)});
    frustum_bindings.push_back({7, pt::read_only(), pt::whole(g->storage(cpu_metadata))});
    // Kept in a variable, unlike the other culling-only buffers, because `run_dispatch` later
    // clears it and reads it back.
    const gpu::Buffer gpu_metadata = g->storage(std::vector<pt::GpuMetadata>(INSTANCES / BATCH));
    frustum_bindings.push_back({8, pt::read_write(), pt::whole(gpu_metadata)});
    frustum_bindings.push_back({9, pt::read_only(), pt::whole(g->storage(culling))});

    // Collects validation errors from everything created until the pop, so a bad binding or
    // pipeline ends in a skipped benchmark with a message.
    g->device.push_error_scope(gpu::ErrorFilter::Validation);
    auto out = std::make_unique<DispatchSetup>(
        DispatchSetup{*g, std::nullopt, std::nullopt, std::nullopt, output,
                      g->storage(std::vector<pt::Mesh>(INSTANCES)), gpu_metadata, inputs});
    // Made from `out->g`, the copy that stays in the setup, and not from the local optional.
    out->direct = prepare(out->g, module_of(out->g, *direct_module, "direct"), direct_bindings, "direct");
    out->frustum =
        prepare(out->g, module_of(out->g, *frustum_module, "frustum"), frustum_bindings, "frustum");
    const gpu::ShaderModule empty =
        out->g.device.create_shader_module({"empty", gpu::ShaderSource::from_wgsl(EMPTY_SOURCE)});
    out->empty = prepare(out->g, empty, {}, "empty");
    // Null here reaches `run_dispatch` just as an absent driver does; the printed message tells
    // the two apart.
    if (const auto error = out->g.device.pop_error_scope()) {
      std::fprintf(stderr, "preprocessing dispatch setup: %s\n", error->message.c_str());
      return nullptr;
    }
    return out;
  }();
  return setup.get();
}

enum class Pass { Direct, FrustumCulled, Empty, Copy };

// Makes one untimed run, checks its results for the two preprocessing passes, and then times
// repeats of exactly the same recording.
void run_dispatch(benchmark::State& state, Pass which) {
  DispatchSetup* setup = dispatch_setup();
  if (setup == nullptr) {
    state.SkipWithError("no software Vulkan driver, or the preprocessing pipelines failed");
    return;
  }
  const gpu::Device& device = setup->g.device;
  // One complete round: encode, submit, wait. Without the wait, an iteration would end once the
  // work was queued and leave out the time of the shader or the copy.
  const auto record = [&] {
    const auto encoder = device.create_command_encoder({"preprocess bench"});
    if (which == Pass::Copy) {
      // The whole output buffer: 10,000 records of 176 bytes are the 1.76 MB. The product is
      // formed in 64 bits.
      encoder.copy_buffer_to_buffer(setup->output, 0, setup->copy_target, 0,
                                    std::uint64_t{INSTANCES} * sizeof(pt::Mesh));
    } else {
      const Prepared& prepared = which == Pass::Direct          ? *setup->direct
                                 : which == Pass::FrustumCulled ? *setup->frustum
                                                                : *setup->empty;
      auto pass = encoder.begin_compute_pass({"preprocess bench", std::nullopt});
      pass.set_pipeline(prepared.pipeline);
      pass.set_bind_group(0, prepared.group, {});
      pass.dispatch_workgroups(WORKGROUPS);
      pass.end();
    }
    setup->g.queue.submit(encoder.finish());
    (void)device.poll(gpu::PollType::Wait);
  };
  device.push_error_scope(gpu::ErrorFilter::Validation);
  // Each batch's counts start at 0 for the first run, whose results are checked.
  const std::vector<std::uint8_t> zeros(std::size_t{INSTANCES / BATCH} * sizeof(pt::GpuMetadata), 0);
  // A queue write takes effect before the next submission, so the run below already sees the
  // zeros.
  setup->g.queue.write_buffer(setup->gpu_metadata, 0, zeros);
  // The untimed run also takes any first-use cost of the pipeline out of the figures.
  record();
  if (which == Pass::Direct) {
    // Direct work item i sends input i to output record i, so the records compare index by index.
    // Only the transform is compared.
    const auto meshes = setup->g.read<pt::Mesh>(setup->output);
    for (std::uint32_t i = 0; i < INSTANCES; ++i) {
      if (meshes[i].world_from_local != setup->inputs[i].world_from_local) {
        state.SkipWithError("the direct pass wrote a wrong record");
        return;
      }
    }
  } else if (which == Pass::FrustumCulled) {
    // Each batch counts its own survivors, so the total is the sum over all 100 batches.
    std::uint32_t kept = 0;
    for (const pt::GpuMetadata& batch : setup->g.read<pt::GpuMetadata>(setup->gpu_metadata))
      kept += batch.early_instance_count;
    // Worked out on the CPU from the same inputs, 7,000 for this grid, so the shader is checked
    // against separate arithmetic.
    const std::uint32_t expected = visible_count(setup->inputs);
    if (kept != expected) {
      state.SkipWithError(
          ("the culling pass kept " + std::to_string(kept) + " of " + std::to_string(expected)).c_str());
      return;
    }
    state.counters["kept"] = kept;
  }
  for (auto _ : state) record();
  // A validation error raised during the timed runs turns the result into an error instead of a
  // plausible figure.
  if (const auto failure = device.pop_error_scope()) state.SkipWithError(failure->message.c_str());
  // Counted in instances for every pass, the empty one and the copy too, so that the rates line
  // up.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * INSTANCES));
}

void BM_DispatchDirect(benchmark::State& state) { run_dispatch(state, Pass::Direct); }
void BM_DispatchFrustumCulled(benchmark::State& state) { run_dispatch(state, Pass::FrustumCulled); }
void BM_DispatchEmpty(benchmark::State& state) { run_dispatch(state, Pass::Empty); }
void BM_DispatchCopy(benchmark::State& state) { run_dispatch(state, Pass::Copy); }
// Wall time, because the benchmark thread spends the run waiting in `poll`; its own CPU time could
// leave out work the driver does on other threads.
BENCHMARK(BM_DispatchDirect)->Name("Dispatch/Direct")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DispatchFrustumCulled)
    ->Name("Dispatch/FrustumCulled")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_DispatchEmpty)->Name("Dispatch/Empty")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DispatchCopy)->Name("Dispatch/Copy")->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace kelvra_pbr::render::gpu_preprocess::preprocess_bench
