/*
 * Checks how binned and sorted render phases become instance records and draw batches on the CPU,
 * over a null GPU device. Most tests follow one path: make entities known to the provider's
 * `BatchData`, fill the phases of a view, call `update()` on the harness's sub-app, then fetch the
 * phases again and compare their batches. All phases push into one shared buffer of `Record`, so
 * expected ranges are record positions, counted in the order in which bins or items are visited.
 * The list logic and the buffer's clear and write systems are also called directly, without the
 * harness.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <kelvra_app/sub_app.hpp>
#include <kelvra_ecs/schedule/executor.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>

#include "../null_gpu_support.hpp"
#include "kelvra_render/batching/batching.hpp"
#include "kelvra_render/batching/no_gpu_preprocessing.hpp"
#include "kelvra_render/render_app.hpp"
#include "kelvra_render/render_phase/binned_phase.hpp"
#include "kelvra_render/render_phase/binned_phase_impl.hpp"
#include "kelvra_render/render_phase/sorted_phase.hpp"
#include "kelvra_render/render_resource/pipeline_cache.hpp"
#include "platform/log/log.hpp"

namespace kelvra_render::batching::no_gpu_preprocessing_test {

using platform::base::Range;
using render_phase::BinnedRenderPhase;
using render_phase::BinnedRenderPhaseBatch;
using render_phase::InstanceBuildMode;
using render_phase::RenderBin;
using render_phase::UnbatchableBinnedEntities;
using render_phase::UnbatchableBinnedEntityIndexSet;
using render_phase::UnbatchableBinnedEntityIndices;
using render_phase::ViewBinnedRenderPhases;
using render_phase::ViewSortedRenderPhases;
using render_resource::CachedRenderPipelineId;

// 16 bytes in both address spaces.
struct Record {
  // `know` stores the entity's index here. The other three fields stay 0 and bring the record to
  // four 32-bit values, the size on which the uniform-batch tests base their arithmetic.
  std::uint32_t id = 0;
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  std::uint32_t c = 0;
};

}  // namespace kelvra_render::batching::no_gpu_preprocessing_test

namespace ngt = kelvra_render::batching::no_gpu_preprocessing_test;

// An explicit specialization has to be declared in a namespace that encloses the primary template,
// which is why the test namespace is closed above and reopened below. It must also come before any
// use that would instantiate the layout of `Record`. The member list has to follow the struct: a
// field left out here would not be part of the described layout.
template <>
struct platform::buffer_layout::ShaderType<ngt::Record>
    : Struct<&ngt::Record::id, &ngt::Record::a, &ngt::Record::b, &ngt::Record::c> {};

namespace kelvra_render::batching::no_gpu_preprocessing_test {

// Bins that share this key may go into one batch set. The defaulted comparison also supplies
// equality, so keys can be both ordered and looked up.
struct BatchSetKey {
  std::uint32_t pipeline = 0;
  [[nodiscard]] bool indexed() const { return true; }
  // Hashes the one field that equality compares, so equal keys always hash alike. A field added to
  // the key may be left out of the hash, at the price of collisions, but the hash must not use
  // anything that equality ignores.
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return pipeline; }
  friend auto operator<=>(const BatchSetKey&, const BatchSetKey&) = default;
};

struct BinKey {
  std::uint32_t mesh = 0;
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return mesh; }
  friend auto operator<=>(const BinKey&, const BinKey&) = default;
};

// A binned item.
class Opaque {
 public:
  using BatchSetKey = no_gpu_preprocessing_test::BatchSetKey;
  using BinKey = no_gpu_preprocessing_test::BinKey;

  // The keys are stored beside the drawn entity, a pair of render-world entity first and
  // main-world entity second; `entity` and `main_entity` depend on that order.
  Opaque(const BatchSetKey& batch_set_key, const BinKey& bin_key, DrawnEntity drawn,
         Range<std::uint32_t> range, ExtraIndex extra)
      : batch_set_key_(batch_set_key), bin_key_(bin_key), drawn_(drawn), range_(range), extra_(extra) {}

  [[nodiscard]] kelvra_ecs::Entity entity() const { return drawn_.first; }
  [[nodiscard]] MainEntity main_entity() const { return drawn_.second; }
  [[nodiscard]] DrawFunctionId draw_function() const { return 0; }
  // The mutable overload lets code that sees only the phase item interface rewrite the range in
  // place; the const one serves readers.
  [[nodiscard]] Range<std::uint32_t>& batch_range() { return range_; }
  [[nodiscard]] const Range<std::uint32_t>& batch_range() const { return range_; }
  [[nodiscard]] ExtraIndex extra_index() const { return extra_; }
  [[nodiscard]] ExtraIndex& extra_index_mut() { return extra_; }

 private:
  BatchSetKey batch_set_key_;
  BinKey bin_key_;
  DrawnEntity drawn_;
  Range<std::uint32_t> range_;
  ExtraIndex extra_;
};

// A sorted item; `Auto` says whether the CPU batching merges it with its neighbours.
template <bool Auto>
struct Blended {
  // Read at compile time from the item type, so merging is switched on or off for a whole phase
  // and not per item.
  static constexpr bool AUTOMATIC_BATCHING = Auto;

  float distance = 0;
  CachedRenderPipelineId pipeline;
  DrawnEntity drawn;
  DrawFunctionId function = 0;
  // One instance by default. Batching overwrites this range when it handles the item, so a range
  // still at {0, 1} may mean either record 0 or an item that was not touched.
  Range<std::uint32_t> range{0, 1};
  ExtraIndex extra;

  [[nodiscard]] kelvra_ecs::Entity entity() const { return drawn.first; }
  [[nodiscard]] MainEntity main_entity() const { return drawn.second; }
  [[nodiscard]] DrawFunctionId draw_function() const { return function; }
  [[nodiscard]] Range<std::uint32_t>& batch_range() { return range; }
  [[nodiscard]] const Range<std::uint32_t>& batch_range() const { return range; }
  [[nodiscard]] ExtraIndex extra_index() const { return extra; }
  [[nodiscard]] ExtraIndex& extra_index_mut() { return extra; }
  [[nodiscard]] CachedRenderPipelineId cached_pipeline() const { return pipeline; }
  [[nodiscard]] float sort_key() const { return distance; }
  [[nodiscard]] bool indexed() const { return true; }
  // The sort is stable, so items at equal distance keep the order they were queued in. Items built
  // by `item` all have distance 0, and sorting them therefore changes nothing; the expected merges
  // rely on that order.
  static void sort(std::span<Blended> items) {
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return a.distance < b.distance; });
  }
};
using Transparent = Blended<true>;
using Transmissive = Blended<false>;

// Checks the item types against the phase concepts here, so a missing or mistyped accessor is
// reported at the type and not from inside the batching templates.
static_assert(render_phase::BinnedPhaseItem<Opaque>);
static_assert(render_phase::SortedPhaseItem<Transparent> &&
              render_phase::CachedRenderPipelinePhaseItem<Transparent>);
static_assert(render_phase::SortedPhaseItem<Transmissive>);

// The provider's data: per main entity its record and compare data; an entity not in the map is
// unknown.
struct BatchData {
  // The inner optional is the compare data. Three cases follow: no map entry means unknown, an
  // entry with `nullopt` gets a record but never merges, and an entry with a value merges with
  // neighbours of equal value.
  sync_world::MainEntityHashMap<std::pair<Record, std::optional<std::uint32_t>>> entities;
};

struct Provider {
  using Param = kelvra_ecs::Res<BatchData>;
  using CompareData = std::uint32_t;
  using BufferData = Record;

  // Looks up by the main entity, the second of the pair; the render entity plays no part. The
  // outer optional says whether the entity is known, the inner one whether it may be merged.
  static std::optional<std::pair<Record, std::optional<std::uint32_t>>> get_batch_data(const Param& data,
                                                                                       DrawnEntity entity) {
    const auto found = data->entities.find(entity.second);
    if (found == data->entities.end()) return std::nullopt;
    return found->second;
  }
  // Bins already group what can be drawn together, so the compare data is dropped and just the
  // record is returned.
  static std::optional<Record> get_binned_batch_data(const Param& data, MainEntity entity) {
    const auto found = data->entities.find(entity);
    if (found == data->entities.end()) return std::nullopt;
    return found->second.first;
  }
  // Both index lookups report nothing for every entity. The ranges expected in these tests come
  // from the full records returned by the two functions above.
  static std::optional<std::pair<InputUniformIndex, std::optional<std::uint32_t>>> get_index_and_compare_data(
      const Param&, MainEntity) {
    return std::nullopt;
  }
  static std::optional<InputUniformIndex> get_binned_index(const Param&, MainEntity) { return std::nullopt; }
};

static_assert(GetFullBatchData<Provider>);


using no_gpu_preprocessing::BatchedInstanceBuffer;
using Phase = BinnedRenderPhase<Opaque>;
using Keys = Phase::Keys;

// Being inside a namespace, this is an ordinary function and not the program's entry point. It
// turns the small numbers used in the tests into main-world entities.
MainEntity main(std::uint32_t index) { return MainEntity{kelvra_ecs::Entity::from_index(index)}; }
RetainedViewEntity view_of(std::uint32_t index) { return RetainedViewEntity{main(index)}; }
// The render entity is the placeholder because the expected batches name their first entity by its
// main-world identity alone; a real render entity here would make the comparisons fail.
BinnedRenderPhaseBatch batch(std::uint32_t first_entity, Range<std::uint32_t> range,
                             ExtraIndex extra = ExtraIndex::none()) {
  return BinnedRenderPhaseBatch{{kelvra_ecs::PLACEHOLDER, main(first_entity)}, range, extra};
}

// The render sub-app's `Render` schedule with the CPU batching systems of the test's three item
// types, over a null device of `limits`, the instance buffer and the provider's data.
struct Harness {
  // `with_buffer` set to false leaves out the instance buffer and keeps everything else, to show
  // that the systems then leave the phases alone.
  explicit Harness(const platform::gpu::Limits& limits = {}, bool with_buffer = true)
      : gpu(testing::null_gpu(platform::gpu::null::Preset::Full, {}, limits)) {
    kelvra_ecs::Schedule schedule(Render{});
    schedule.set_executor_kind(kelvra_ecs::ExecutorKind::SingleThreaded);
    app.add_schedule(std::move(schedule));
    // Makes `update()` run the `Render` schedule, so one call is one batching pass. The tests call
    // it once per harness, and their expected record positions count from 0 on that basis.
    app.set_update_schedule(Render{});
    if (with_buffer) app.insert_resource(BatchedInstanceBuffer<Record>(gpu.device));
    app.insert_resource(BatchData{});
    app.init_resource<ViewBinnedRenderPhases<Opaque>>();
    app.init_resource<ViewSortedRenderPhases<Transparent>>();
    app.init_resource<ViewSortedRenderPhases<Transmissive>>();
    // The three registrations share one provider and one `Record` buffer. A phase's records
    // therefore start wherever the phases run before it stopped, not at 0.
    no_gpu_preprocessing::add_cpu_batching_systems<Opaque, Provider>(app);
    no_gpu_preprocessing::add_cpu_batching_systems<Transparent, Provider>(app);
    no_gpu_preprocessing::add_cpu_batching_systems<Transmissive, Provider>(app);
  }

  // Makes the entities known to the provider, each with its compare data.
  void know(std::initializer_list<std::pair<std::uint32_t, std::optional<std::uint32_t>>> entities) {
    // Assigning through the map's index operator means that a later call for the same entity
    // replaces its compare data.
    for (const auto& [index, compare] : entities)
      app.world().resource_mut<BatchData>().entities[main(index)] = {Record{index}, compare};
  }
  // `mode` counts only when the view has no phase yet: `try_emplace` returns an existing phase
  // unchanged. A phase created as `GpuBuilt` is thus still `GpuBuilt` when a test fetches it later
  // with the default argument.
  Phase& binned(std::uint32_t view, InstanceBuildMode mode = InstanceBuildMode::CpuBuilt) {
    auto& phases = app.world().resource_mut<ViewBinnedRenderPhases<Opaque>>().phases;
    return phases.try_emplace(view_of(view), mode).first->second;
  }
  template <class P>
  std::vector<P>& sorted(std::uint32_t view) {
    // Creates the view's phase on first use, so a test can assign or push items without setting it
    // up.
    return app.world().resource_mut<ViewSortedRenderPhases<P>>().phases[view_of(view)].items;
  }

  // Declared before `app` so that it is constructed first, since the buffer inserted into `app`
  // needs the device, and destroyed last.
  testing::NullGpu gpu;
  kelvra_app::SubApp app;
};

// The value stored with each entity is its own number again. No expected range is derived from it:
// entity 5, for instance, is expected at record 3 in the first test.
RenderBin bin_of(std::initializer_list<std::uint32_t> entities) {
  RenderBin bin;
  for (const std::uint32_t entity : entities) bin.insert(main(entity), entity);
  return bin;
}

UnbatchableBinnedEntities unbatchables_of(std::initializer_list<std::uint32_t> entities) {
  UnbatchableBinnedEntities bin;
  for (const std::uint32_t entity : entities)
    bin.entities.insert(main(entity), kelvra_ecs::Entity::from_index(entity));
  return bin;
}

// Works only for a phase whose batch sets hold the `DynamicUniform` form; `std::get` throws
// `std::bad_variant_access` for another form, so a `GpuBuilt` phase has to be read directly. The
// result refers into the phase and must not outlive it.
const std::vector<platform::base::SmallVector<BinnedRenderPhaseBatch, 1>>& batch_lists(const Phase& phase) {
  return std::get<render_phase::BinnedRenderPhaseBatchSets<BinKey>::DynamicUniform>(phase.frame_batches.value)
      .batch_lists;
}

// Copies into a `std::vector` so that the result can be compared with a vector literal.
std::vector<BinnedRenderPhaseBatch> list(
    const platform::base::SmallVector<BinnedRenderPhaseBatch, 1>& batches) {
  return {batches.begin(), batches.end()};
}

// The warnings and errors logged.
std::vector<std::string> errors_of(const platform::log::CaptureLogs& capture) {
  std::vector<std::string> lines;
  for (const auto& record : capture.records()) {
    if (record.level == platform::log::Level::Error || record.level == platform::log::Level::Warn)
      lines.push_back(record.message);
  }
  return lines;
}

// A sorted item of entity `entity` on pipeline `pipeline`, queued with the range `queued`.
template <class P>
P item(std::uint32_t entity, std::size_t pipeline, Range<std::uint32_t> queued = {0, 1}) {
  // The render entity's index is the main entity's plus 100, so entity 3 is drawn as render entity
  // 103. Code that looked up the provider's data by the wrong one of the two would find nothing.
  P made;
  made.pipeline = CachedRenderPipelineId{pipeline};
  made.drawn = {kelvra_ecs::Entity::from_index(entity + 100), main(entity)};
  made.range = queued;
  return made;
}

// Records are pushed bin by bin: entities 1, 2 and 3 take 0 to 2, entity 5 takes 3, and entity 3
// takes 4 in the last bin. An entity in two bins gets two records, and an unknown one uses up no
// position.
TEST(NoGpuPreprocessingBinned, BatchableBinsGetOneBatchListEachInBinOrder) {
  Harness harness;
  harness.know({{1, 0}, {2, 0}, {3, 0}, {5, 0}});
  Phase& phase = harness.binned(1);
  phase.batched_bins.insert(Keys{{1}, {1}}, bin_of({1, 2, 3}));
  // An entity the provider does not know is left out; the batch starts at the next one.
  phase.batched_bins.insert(Keys{{1}, {2}}, bin_of({4, 5}));
  // A bin of unknown entities still gets its (empty) list, keeping the lists aligned with the bins.
  phase.batched_bins.insert(Keys{{1}, {3}}, bin_of({6}));
  phase.batched_bins.insert(Keys{{1}, {4}}, bin_of({3}));
  // Has to be alive while `update()` runs, or the check for no warnings would pass without having
  // looked at anything.
  const platform::log::CaptureLogs capture;
  harness.app.update();

  const auto& lists = batch_lists(harness.binned(1));
  ASSERT_EQ(lists.size(), 4u);
  EXPECT_EQ(list(lists[0]), (std::vector{batch(1, {0, 3})}));
  EXPECT_EQ(list(lists[1]), (std::vector{batch(5, {3, 4})}));
  EXPECT_TRUE(lists[2].empty());
  EXPECT_EQ(list(lists[3]), (std::vector{batch(3, {4, 5})}));
  EXPECT_TRUE(errors_of(capture).empty());
}

TEST(NoGpuPreprocessingBinned, ABinSplitsWhereItsRecordsCrossIntoAnotherUniformBatch) {
  // Without storage buffers, 32-byte uniform bindings hold two records; each batch of records sits
  // in a 256-byte slot.
  platform::gpu::Limits limits = platform::gpu::Limits::downlevel_webgl2_defaults();
  limits.max_uniform_buffer_binding_size = 32;
  Harness harness(limits);
  // Guards the premise of the offsets below: 32 bytes divided by 16 per record. If the record
  // grew, this would fail first and point at the cause.
  ASSERT_EQ(BatchedInstanceBuffer<Record>::batch_size(harness.gpu.device.limits()), 2u);
  harness.know({{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}});
  Phase& phase = harness.binned(1);
  phase.batched_bins.insert(Keys{{1}, {1}}, bin_of({1, 2, 3}));
  phase.batched_bins.insert(Keys{{1}, {2}}, bin_of({4, 5, 6}));
  phase.single_bins.insert(Keys{{1}, {3}}, unbatchables_of({7, 8}));
  harness.app.update();

  // Pushed in order, entities 1 and 2 fill the slot at offset 0, 3 and 4 the one at 256, 5 and 6
  // the one at 512, and 7 and 8 the one at 768. Positions restart at 0 in each slot. The second
  // bin begins at position 1 because entity 3 of the first bin already holds position 0 there.
  const auto& lists = batch_lists(harness.binned(1));
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(list(lists[0]), (std::vector{batch(1, {0, 2}, ExtraIndex::uniform_offset(0)),
                                         batch(3, {0, 1}, ExtraIndex::uniform_offset(256))}));
  EXPECT_EQ(list(lists[1]), (std::vector{batch(4, {1, 2}, ExtraIndex::uniform_offset(256)),
                                         batch(5, {0, 2}, ExtraIndex::uniform_offset(512))}));
  // Unbatchable entities carry their offsets, one entry each.
  const auto& set = harness.binned(1).single_bins.get(Keys{{1}, {3}})->buffer_indices;
  EXPECT_EQ(set.indices_at(0), (UnbatchableBinnedEntityIndices{0, ExtraIndex::uniform_offset(768)}));
  EXPECT_EQ(set.indices_at(1), (UnbatchableBinnedEntityIndices{1, ExtraIndex::uniform_offset(768)}));
  // Entries with offsets are stored one by one, whereas a run of consecutive records without
  // offsets is kept as a single range, as the test of unknown entities shows.
  EXPECT_TRUE(std::holds_alternative<UnbatchableBinnedEntityIndexSet::Dense>(set.state()));
}

TEST(NoGpuPreprocessingBinned, TheListLogicStartsABatchOnAGapOrAnotherOffset) {
  using no_gpu_preprocessing::detail::extend_batch_list;
  using render_resource::GpuArrayBufferIndex;
  // Position 5 follows 4, so the first batch grows to {4, 6}; 7 leaves a gap and starts another.
  // Position 8 does follow 7, but its offset changes from none to 0, which also starts a batch. No
  // offset and offset 0 are different things here.
  no_gpu_preprocessing::detail::BatchList batches;
  extend_batch_list(batches, main(1), GpuArrayBufferIndex{4, std::nullopt});
  extend_batch_list(batches, main(2), GpuArrayBufferIndex{5, std::nullopt});
  extend_batch_list(batches, main(3), GpuArrayBufferIndex{7, std::nullopt});
  extend_batch_list(batches, main(4), GpuArrayBufferIndex{8, 0u});
  extend_batch_list(batches, main(5), GpuArrayBufferIndex{9, 0u});
  extend_batch_list(batches, main(6), GpuArrayBufferIndex{10, 256u});
  EXPECT_EQ(list(batches),
            (std::vector{batch(1, {4, 6}), batch(3, {7, 8}), batch(4, {8, 10}, ExtraIndex::uniform_offset(0)),
                         batch(6, {10, 11}, ExtraIndex::uniform_offset(256))}));
}

TEST(NoGpuPreprocessingBinned, UnbatchableBinsKeepPositionsForUnknownEntities) {
  Harness harness;
  harness.know({{1, 0}, {2, 0}, {3, 0}, {5, 0}});
  Phase& phase = harness.binned(1);
  phase.single_bins.insert(Keys{{1}, {1}}, unbatchables_of({1, 2}));
  phase.single_bins.insert(Keys{{1}, {2}}, unbatchables_of({3, 4, 5}));
  phase.single_bins.insert(Keys{{1}, {3}}, unbatchables_of({6}));
  const platform::log::CaptureLogs capture;
  harness.app.update();

  const Phase& done = harness.binned(1);
  EXPECT_EQ(done.single_bins.get(Keys{{1}, {1}})->buffer_indices.state(),
            (UnbatchableBinnedEntityIndexSet::State{
                // Two consecutive records need just the range {0, 2}: the entity at position 0
                // uses record 0, the one at position 1 uses record 1.
                UnbatchableBinnedEntityIndexSet::Sparse{{0, 2}, std::nullopt}}));
  // The unknown entity 4 leaves an empty entry: entity 5 is still found at position 2.
  UnbatchableBinnedEntityIndexSet::Dense dense;
  dense.indices = {UnbatchableBinnedEntityIndices{2, ExtraIndex::none()}, std::nullopt,
                   UnbatchableBinnedEntityIndices{3, ExtraIndex::none()}};
  const auto& set = done.single_bins.get(Keys{{1}, {2}})->buffer_indices;
  // Entity 3 takes record 2 and entity 5 takes record 3, because the unknown entity 4 pushes
  // nothing. Position in the bin and record number therefore drift apart, and the empty entry
  // keeps lookups by position correct.
  EXPECT_EQ(set.state(), UnbatchableBinnedEntityIndexSet::State{dense});
  EXPECT_EQ(set.indices_at(1), std::nullopt);
  EXPECT_EQ(set.indices_at(2), (UnbatchableBinnedEntityIndices{3, ExtraIndex::none()}));
  // With no known entity in the bin, looking up its position yields nothing, so no stale record
  // can be drawn.
  const auto& unknown = done.single_bins.get(Keys{{1}, {3}})->buffer_indices;
  EXPECT_EQ(unknown.indices_at(0), std::nullopt);
  // None of this is the demotion the index set warns about.
  EXPECT_TRUE(errors_of(capture).empty());
}

TEST(NoGpuPreprocessingBinned, PhasesOfAnotherFormDropTheirBatchesWithOneErrorPerBin) {
  Harness harness;
  harness.know({{1, 0}, {2, 0}, {3, 0}});
  // The mode must be given in this first call, which creates the phase. It selects the `Direct`
  // form of batch sets, which the CPU path does not fill.
  Phase& phase = harness.binned(1, InstanceBuildMode::GpuBuilt);
  phase.batched_bins.insert(Keys{{1}, {1}}, bin_of({1}));
  phase.batched_bins.insert(Keys{{1}, {2}}, bin_of({2}));
  phase.single_bins.insert(Keys{{1}, {3}}, unbatchables_of({3}));
  const platform::log::CaptureLogs capture;
  harness.app.update();

  // Two messages for the two batched bins; the bin of unbatchable entities adds none. The dropped
  // bins still push records 0 and 1, which is why entity 3 is found at record 2 below.
  EXPECT_EQ(errors_of(capture),
            (std::vector<std::string>(
                2, "Dynamic uniform batch sets should be used when GPU preprocessing is off")));
  for (const auto& record : capture.records()) {
    if (record.level == platform::log::Level::Error) {
      EXPECT_EQ(record.target, "kelvra_render::batching::no_gpu_preprocessing");
    }
  }
  const Phase& done = harness.binned(1);
  EXPECT_TRUE(std::get<render_phase::BinnedRenderPhaseBatchSets<BinKey>::Direct>(done.frame_batches.value)
                  .batches.empty());
  // The unbatchable bin is still prepared, after the dropped bins' records.
  EXPECT_EQ(done.single_bins.get(Keys{{1}, {3}})->buffer_indices.indices_at(0),
            (UnbatchableBinnedEntityIndices{2, ExtraIndex::none()}));
}

TEST(NoGpuPreprocessingBinned, ViewsAreVisitedInViewOrderAndNothingRunsWithoutTheBuffer) {
  {
    Harness harness;
    harness.know({{1, 0}, {2, 0}});
    // View 9 is filled before view 3 on purpose. View 3 still gets record 0 and view 9 record 1,
    // so numbering follows the order of the views and not that of insertion.
    harness.binned(9).batched_bins.insert(Keys{{1}, {1}}, bin_of({1}));
    harness.binned(3).batched_bins.insert(Keys{{1}, {1}}, bin_of({2}));
    harness.app.update();
    EXPECT_EQ(list(batch_lists(harness.binned(3))[0]), (std::vector{batch(2, {0, 1})}));
    EXPECT_EQ(list(batch_lists(harness.binned(9))[0]), (std::vector{batch(1, {1, 2})}));
  }
  Harness harness({}, false);
  harness.know({{1, 0}});
  harness.binned(1).batched_bins.insert(Keys{{1}, {1}}, bin_of({1}));
  // One item of each kind of phase is queued, so both the binned and the sorted systems are shown
  // to do nothing: the batch lists stay empty and the item keeps its queued range.
  harness.sorted<Transparent>(1).push_back(item<Transparent>(1, 1));
  harness.app.update();
  EXPECT_TRUE(batch_lists(harness.binned(1)).empty());
  EXPECT_EQ(harness.sorted<Transparent>(1)[0].range, (Range<std::uint32_t>{0, 1}));
}

template <class P>
std::vector<Range<std::uint32_t>> ranges_of(const std::vector<P>& items) {
  std::vector<Range<std::uint32_t>> ranges;
  for (const auto& made : items) ranges.push_back(made.range);
  return ranges;
}

TEST(NoGpuPreprocessingSorted, ConsecutiveItemsWithEqualMetasMerge) {
  Harness harness;
  // 1 and 2 compare equal; 3 differs in pipeline; 4 has no compare data; 5 is unknown; 6 and 7 are
  // equal again, after the unknown one; 8 differs from them in compare data alone.
  harness.know({{1, 7}, {2, 7}, {3, 7}, {4, std::nullopt}, {6, 7}, {7, 7}, {8, 9}});
  // Records go to the known items in order: 1 to 4 take positions 0 to 3, and 6, 7 and 8 take 4, 5
  // and 6. Item 5 takes none, so 6 and 7 are still adjacent to the earlier records, yet they form
  // a run of their own.
  auto& items = harness.sorted<Transparent>(1);
  items = {item<Transparent>(1, 1),           item<Transparent>(2, 1),
           item<Transparent>(3, 2),           item<Transparent>(4, 2),
           item<Transparent>(5, 2, {40, 41}), item<Transparent>(6, 2),
           item<Transparent>(7, 2),           item<Transparent>(8, 2)};
  // A leftover offset on the unknown item, to show that it is reset along with the range, which
  // shrinks from {40, 41} to the empty {40, 40}.
  items[4].extra = ExtraIndex::uniform_offset(99);
  harness.app.update();

  const auto& done = harness.sorted<Transparent>(1);
  // The head of a run covers the run; the others keep their own single ranges. The unknown item
  // draws nothing: the range it was queued with would name another entity's instance.
  EXPECT_EQ(ranges_of(done), (std::vector<Range<std::uint32_t>>{
                                 {0, 2}, {1, 2}, {2, 3}, {3, 4}, {40, 40}, {4, 6}, {5, 6}, {6, 7}}));
  EXPECT_EQ(done[0].extra, ExtraIndex::none());
  EXPECT_EQ(done[4].extra, ExtraIndex::none());
}

TEST(NoGpuPreprocessingSorted, OnlyItemTypesThatBatchAutomaticallyMerge) {
  // Both phases get the same entities, pipeline and compare data, so `AUTOMATIC_BATCHING` is the
  // one difference that can explain the different ranges.
  Harness harness;
  harness.know({{1, 7}, {2, 7}});
  harness.sorted<Transmissive>(1) = {item<Transmissive>(1, 1), item<Transmissive>(2, 1)};
  harness.sorted<Transparent>(1) = {item<Transparent>(1, 1), item<Transparent>(2, 1)};
  harness.app.update();
  // Each phase pushes its own records; which phase ran first decides whose come first.
  const auto transmissive = ranges_of(harness.sorted<Transmissive>(1));
  const auto transparent = ranges_of(harness.sorted<Transparent>(1));
  // Reading the starts back keeps the test independent of system order. If the transmissive phase
  // ran first, t would be 0 and p would be 2, giving {0, 1}, {1, 2} and {2, 4}, {3, 4}.
  const std::uint32_t t = transmissive[0].start;
  const std::uint32_t p = transparent[0].start;
  // Two draws of one instance each.
  EXPECT_EQ(transmissive, (std::vector<Range<std::uint32_t>>{{t, t + 1}, {t + 1, t + 2}}));
  // One draw of two instances; the second item lies inside the first's batch.
  EXPECT_EQ(transparent, (std::vector<Range<std::uint32_t>>{{p, p + 2}, {p + 1, p + 2}}));
}

TEST(NoGpuPreprocessingSorted, ItemsInAnotherUniformBatchOrWithAnotherDrawFunctionStayApart) {
  platform::gpu::Limits limits = platform::gpu::Limits::downlevel_webgl2_defaults();
  limits.max_uniform_buffer_binding_size = 32;
  Harness harness(limits);
  harness.know({{1, 7}, {2, 7}, {3, 7}, {4, 7}});
  auto& items = harness.sorted<Transparent>(1);
  items = {item<Transparent>(1, 1), item<Transparent>(2, 1), item<Transparent>(3, 1),
           item<Transparent>(4, 1)};
  // Items 3 and 4 share a uniform slot and have adjacent positions, equal pipelines and equal
  // compare data. The draw function is all that separates them, so a merge here would mean that it
  // was ignored.
  items[3].function = 1;
  harness.app.update();

  const auto& done = harness.sorted<Transparent>(1);
  // Records 0 and 1 share the first uniform batch; record 2 opens the second, at offset 256.
  EXPECT_EQ(ranges_of(done), (std::vector<Range<std::uint32_t>>{{0, 2}, {1, 2}, {0, 1}, {1, 2}}));
  EXPECT_EQ(done[2].extra, ExtraIndex::uniform_offset(256));
  EXPECT_EQ(done[3].extra, ExtraIndex::uniform_offset(256));
}

TEST(NoGpuPreprocessingBuffer, ClearedForTheFrameAndUploadedOnce) {
  kelvra_ecs::World world;
  const testing::NullGpu gpu = testing::null_gpu();
  gpu.install(world);
  // The two systems are initialized and run by hand, without a schedule, so the test alone decides
  // when each runs between pushes.
  auto clear = kelvra_ecs::into_system<&no_gpu_preprocessing::clear_batched_cpu_instance_buffers<Record>>();
  auto write = kelvra_ecs::into_system<&no_gpu_preprocessing::write_batched_instance_buffer<Record>>();
  (void)clear.initialize(world);
  (void)write.initialize(world);
  // Without the buffer the clear does nothing.
  ASSERT_TRUE(clear.run(world));

  world.insert_resource(BatchedInstanceBuffer<Record>(gpu.device));
  auto& buffer = world.resource_mut<BatchedInstanceBuffer<Record>>();
  EXPECT_EQ(buffer.push(Record{1}).index, 0U);
  EXPECT_EQ(buffer.push(Record{2}).index, 1U);
  // Must come after the pushes: it is this run that is expected to leave a GPU buffer behind,
  // which the next line looks for.
  ASSERT_TRUE(write.run(world));
  EXPECT_TRUE(world.resource<BatchedInstanceBuffer<Record>>().buffer().has_value());
  // Clearing discards the two records, so the next push gets index 0 and not 2. Without it,
  // positions would keep growing from frame to frame.
  ASSERT_TRUE(clear.run(world));
  // The next frame's records start at 0 again.
  EXPECT_EQ(world.resource_mut<BatchedInstanceBuffer<Record>>().push(Record{3}).index, 0U);
}

}  // namespace kelvra_render::batching::no_gpu_preprocessing_test
