/*
 * Runs the GPU batch preparation for binned and sorted phases on a small world and checks the
 * buffers it fills. A fixture sets up one view and the phase's resources, and a provider resource
 * maps entities to input indices. A test queues entities, runs the schedule once, then reads back
 * the work items, indirect records, batch sets and the batches stored in the phase. Entities must
 * be queued before the run, and the view's work item buffers can be read only after it. The last
 * test goes through a render app instead, to check when the installed systems run.
 */
#include <gtest/gtest.h>

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <platform/base/hash.hpp>

#include <kelvra_app/app.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>

#include "render_app_support.hpp"

#include "kelvra_render/render_phase/binned_phase_impl.hpp"
#include "kelvra_render/render_phase/sorted_phase_impl.hpp"
#include "kelvra_render/batching/gpu_preprocessing_batching.hpp"
#include "kelvra_render/render_resource/pipeline_cache.hpp"
#include "platform/log/log.hpp"

namespace kelvra_render::batching::gpu_preprocessing::gpu_preprocessing_batching_test {

using kelvra_ecs::Entity;
using platform::base::Range;
using render_phase::BinnedRenderPhase;
using render_phase::BinnedRenderPhaseBatch;
using render_phase::DrawnEntity;
using render_phase::ExtraIndex;
using render_phase::InstanceBuildMode;
using render_phase::RenderBin;
using render_phase::UnbatchableBinnedEntityIndices;
using sync_world::MainEntity;
using Metadata = IndirectParametersCpuMetadata;

MainEntity main_entity(std::uint32_t index) { return MainEntity{Entity::from_index(index)}; }

// ---- Test items and provider

struct TestBatchSetKey {
  std::uint32_t pipeline = 0;
  bool is_indexed = true;
  // Defaulting the three-way comparison also declares equality. Keys order by pipeline first, then
  // by the indexed flag.
  friend auto operator<=>(const TestBatchSetKey&, const TestBatchSetKey&) = default;
  // The flag takes the lowest bit, so pipeline 1 hashes to 3 when indexed and 2 when not, and the
  // two classes don't collide.
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return pipeline * 2U + (is_indexed ? 1U : 0U); }
  [[nodiscard]] bool indexed() const noexcept { return is_indexed; }
};

struct TestBinKey {
  std::uint32_t mesh = 0;
  friend auto operator<=>(const TestBinKey&, const TestBinKey&) = default;
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return mesh; }
};

// The common part of both test items. TestBinned initialises it as an aggregate from entity, range
// and extra index, so the first three fields must keep this order.
struct Item {
  DrawnEntity drawn{kelvra_ecs::PLACEHOLDER, MainEntity{kelvra_ecs::PLACEHOLDER}};
  Range<std::uint32_t> range{};
  ExtraIndex extra = ExtraIndex::none();
  render_resource::CachedRenderPipelineId pipeline{};
  bool is_indexed = true;

  [[nodiscard]] Entity entity() const { return drawn.first; }
  [[nodiscard]] MainEntity main_entity() const { return drawn.second; }
  [[nodiscard]] render_phase::DrawFunctionId draw_function() const { return 0; }
  Range<std::uint32_t>& batch_range() { return range; }
  [[nodiscard]] const Range<std::uint32_t>& batch_range() const { return range; }
  [[nodiscard]] ExtraIndex extra_index() const { return extra; }
  ExtraIndex& extra_index_mut() { return extra; }
};

struct TestBinned : Item {
  using BatchSetKey = TestBatchSetKey;
  using BinKey = TestBinKey;
  // The two keys are dropped: the bins of the phase already hold them and the item has no use for
  // them here.
  TestBinned(const TestBatchSetKey&, const TestBinKey&, DrawnEntity entity, Range<std::uint32_t> batch_range,
             ExtraIndex extra_index)
      : Item{entity, batch_range, extra_index} {}
};

// Sorting does nothing and the sort key is constant, so items are batched in the order a test
// pushes them. The pipeline and indexed flag can be set per item to force a batch to break.
struct TestSorted : Item {
  static constexpr bool AUTOMATIC_BATCHING = true;
  [[nodiscard]] float sort_key() const { return 0.0F; }
  static void sort(std::span<TestSorted>) {}
  [[nodiscard]] bool indexed() const { return is_indexed; }
  [[nodiscard]] render_resource::CachedRenderPipelineId cached_pipeline() const { return pipeline; }
};

// Checks the test types against the phase concepts here, where a mismatch is easier to read than
// inside the batching templates. The fixture also picks its branch by the first concept.
static_assert(render_phase::BinnedPhaseItem<TestBinned>);
static_assert(render_phase::SortedPhaseItem<TestSorted>);

// What the provider knows: each entity's input index and, for sorted items, its compare data.
struct ProviderData {
  platform::base::HashMap<MainEntity, std::pair<InputUniformIndex, std::optional<std::uint32_t>>,
                      sync_world::MainEntityHash>
      entities;
};

struct Provider {
  using Param = kelvra_ecs::Res<ProviderData>;
  using CompareData = std::uint32_t;

  // There are two levels of absence. No outer value means the entity is unknown and can't be
  // drawn. A value with an empty second part means it is drawn but has no data to compare, so it
  // must not be merged.
  static std::optional<std::pair<InputUniformIndex, std::optional<CompareData>>> get_index_and_compare_data(
      const Param& param, MainEntity entity) {
    const auto found = param->entities.find(entity);
    if (found == param->entities.end()) return std::nullopt;
    return found->second;
  }
  // Binned phases group by bin key, so the compare data is left out and just the input index is
  // returned.
  static std::optional<InputUniformIndex> get_binned_index(const Param& param, MainEntity entity) {
    const auto found = param->entities.find(entity);
    if (found == param->entities.end()) return std::nullopt;
    return found->second.first;
  }
};

using Sets = render_phase::BinnedRenderPhaseBatchSets<TestBinKey>;

// Copies the list into a plain vector so that a whole list can be compared in one expectation. The
// two functions after it do the same for the indexed class only; non-indexed records are read
// directly in the tests.
std::vector<PreprocessWorkItem> items_of(const render_resource::RawBufferVec<PreprocessWorkItem>& list) {
  return {list.values().begin(), list.values().end()};
}
std::vector<Metadata> metadata_of(
    const MeshClassIndirectParametersBuffers<IndirectParametersIndexed>& buffers) {
  return {buffers.cpu_metadata.values().begin(), buffers.cpu_metadata.values().end()};
}
std::vector<IndirectBatchSet> sets_of(
    const MeshClassIndirectParametersBuffers<IndirectParametersIndexed>& buffers) {
  return {buffers.batch_sets.values().begin(), buffers.batch_sets.values().end()};
}
// Keeps warnings as well as errors: the level comparison takes Warn and whatever ranks before it.
std::vector<std::string> errors_of(const platform::log::CaptureLogs& capture) {
  std::vector<std::string> lines;
  for (const auto& record : capture.records())
    if (record.level <= platform::log::Level::Warn) lines.push_back(record.message);
  return lines;
}

view::RetainedViewEntity retained(std::uint32_t index) {
  return view::RetainedViewEntity{main_entity(index)};
}

// A render world with one view (1000) of phase type P, the provider's data, and P's batch
// preparation in a schedule.
template <class P>
struct Fixture {
  kelvra_ecs::World world;
  kelvra_ecs::Schedule schedule{Render{}};

  explicit Fixture(bool direct_view, bool occlusion_culling = false) {
    // The system takes these resources as parameters, so they go in before the first run.
    world.insert_resource(PhaseBatchedInstanceBuffers<P>(64));
    world.insert_resource(PhaseIndirectParametersBuffers<P>(false));
    world.init_resource<ProviderData>();
    view::ExtractedView extracted;
    extracted.retained_view_entity = retained(1000);
    auto view = world.spawn(extracted);
    // This marker moves the view to the direct path: its work items land in the direct list and no
    // indirect records are made.
    if (direct_view) view.insert(view::NoIndirectDrawing{});
    // With this component the indirect work items gain the late lists that the first binned test
    // reads.
    if (occlusion_culling) view.insert(experimental::occlusion_culling::OcclusionCulling{});
    // The branch has to be chosen at compile time, because each system accepts just its own kind
    // of phase item and the other one would not compile for P.
    if constexpr (render_phase::BinnedPhaseItem<P>) {
      world.init_resource<render_phase::ViewBinnedRenderPhases<P>>();
      schedule.add_systems(kelvra_ecs::into_system<&batch_and_prepare_binned_render_phase<P, Provider>>());
    } else {
      world.init_resource<render_phase::ViewSortedRenderPhases<P>>();
      schedule.add_systems(kelvra_ecs::into_system<&batch_and_prepare_sorted_render_phase<P, Provider>>());
    }
  }

  // Gives entity `index` an input index (its index + 100) and, optionally, compare data.
  MainEntity known(std::uint32_t index, std::optional<std::uint32_t> compare = std::nullopt) {
    // The offset of 100 keeps input indices apart from entity indices and output slots. Entity 1
    // gets 101, so a 101 in a work item can't be mistaken for anything else.
    world.resource_mut<ProviderData>().entities[main_entity(index)] = {index + 100, compare};
    return main_entity(index);
  }
  UntypedPhaseBatchedInstanceBuffers& instances() {
    return world.resource_mut<PhaseBatchedInstanceBuffers<P>>().buffers;
  }
  UntypedPhaseIndirectParametersBuffers& indirect() {
    return world.resource_mut<PhaseIndirectParametersBuffers<P>>().buffers;
  }
  // Needs an entry for view 1000, which the run makes when that view has a phase. Call it after
  // run.
  PreprocessWorkItemBuffers& work_items() { return instances().work_items_by_view.at(retained(1000)); }
  void run() { schedule.run(world); }
};

// Puts a phase for view 1000 into the world and returns a reference to it there, so what the
// system writes during the run is visible through the same reference. The mode decides which form
// the frame's batches take.
BinnedRenderPhase<TestBinned>& binned_phase(Fixture<TestBinned>& f, InstanceBuildMode mode) {
  auto& phases = f.world.resource_mut<render_phase::ViewBinnedRenderPhases<TestBinned>>().phases;
  return phases.emplace(retained(1000), BinnedRenderPhase<TestBinned>(mode)).first->second;
}

// Makes the entities known and adds them to the bin with the same input index that known stores,
// in the order given. The first one later stands for the whole batch.
RenderBin bin_of(Fixture<TestBinned>& f, std::initializer_list<std::uint32_t> entities) {
  RenderBin bin;
  for (const std::uint32_t index : entities) bin.insert(f.known(index), index + 100);
  return bin;
}

// ---- Binned phases

TEST(GpuBatchingBinned, AMultiDrawBatchSetDrawsOneIndirectRecordPerBin) {
  // An indirect view with occlusion culling.
  Fixture<TestBinned> f(false, true);
  // Ten output slots, four indirect records and one batch set already taken by earlier phases.
  f.instances().output_buffer.add_multiple(10);
  (void)f.indirect().allocate(true, 4);
  // The first batch set is now taken, so the one made by the run must get index 1.
  f.indirect().add_batch_set(true, 0);
  BinnedRenderPhase<TestBinned>& phase = binned_phase(f, InstanceBuildMode::GpuBuiltCulled);
  render_phase::BinnedRenderPhase<TestBinned>::OrderedMap<TestBinKey, RenderBin> bins;
  bins.insert(TestBinKey{7}, bin_of(f, {1, 2, 3}));
  bins.insert(TestBinKey{8}, bin_of(f, {4, 5}));
  phase.multi_draw_bins.insert(TestBatchSetKey{1, true}, std::move(bins));
  phase.multi_draw_bins.insert(TestBatchSetKey{2, true}, {});  // no bins: no batch set
  f.run();

  const auto& work = *f.work_items().get_indirect();
  // The second number is the indirect record of the bin, not an output slot. Records 0 to 3 are
  // taken, so bin 7 uses record 4 for its three entities and bin 8 uses record 5 for its two.
  EXPECT_EQ(items_of(work.indexed),
            (std::vector<PreprocessWorkItem>{{101, 4}, {102, 4}, {103, 4}, {104, 5}, {105, 5}}));
  EXPECT_TRUE(work.non_indexed.is_empty());
  const std::vector<Metadata> metadata = metadata_of(f.indirect().indexed);
  ASSERT_EQ(metadata.size(), 6U);
  // Each record holds the first output slot of its bin and the index of its batch set. Bin 7
  // starts at slot 10 and has three entities, so bin 8 starts at 13. Both belong to set 1.
  EXPECT_EQ(metadata[4], (Metadata{10, 1}));
  EXPECT_EQ(metadata[5], (Metadata{13, 1}));
  EXPECT_EQ(f.indirect().indexed.parameters.len(), 6U);
  EXPECT_EQ(f.indirect().indexed.gpu_metadata.len(), 6U);
  // The second number is the first record of the set: 0 for the set made by hand, 4 for the new
  // one. The key without bins adds no third entry.
  EXPECT_EQ(sets_of(f.indirect().indexed), (std::vector<IndirectBatchSet>{{0, 0}, {0, 4}}));
  // Ten slots taken before, plus three and two for the bins.
  EXPECT_EQ(f.instances().output_buffer.len(), 15U);
  // The late lists count every work item; the view has one late dispatch per class.
  EXPECT_EQ(work.occlusion->late_indexed.len(), 5U);
  EXPECT_EQ(work.occlusion->late_non_indexed.len(), 0U);
  EXPECT_EQ(f.instances().late_indexed_dispatch.len(), 1U);

  const auto& sets = std::get<Sets::Multidraw>(phase.frame_batches.value).batch_sets;
  ASSERT_EQ(sets.size(), 1U);
  // The first batch describes bin 7 alone: slots 10 to 13 and record 4. That the set goes on to a
  // second record shows only in batch_count below.
  EXPECT_EQ(sets[0].first_batch,
            (BinnedRenderPhaseBatch{
                {kelvra_ecs::PLACEHOLDER, main_entity(1)}, {10, 13}, ExtraIndex::indirect({4, 5})}));
  EXPECT_EQ(sets[0].bin_key, TestBinKey{7});
  EXPECT_EQ(sets[0].batch_count, 2U);
  EXPECT_EQ(sets[0].index, 1U);
}

TEST(GpuBatchingBinned, ABatchableBinIsOneBatchInTheFormOfThePhase) {
  struct Case {
    const char* name;
    bool direct_view;
    InstanceBuildMode mode;
    // The second number of a work item changes its meaning with the view. For an indirect view it
    // is the record, 0 for all three entities; for a direct view it is the output slot, so it
    // counts 0, 1, 2.
    std::vector<PreprocessWorkItem> work_items;
    ExtraIndex extra;
  };
  const std::vector<Case> cases = {
      {"indirect view",
       false,
       InstanceBuildMode::GpuBuilt,
       {{101, 0}, {102, 0}, {103, 0}},
       ExtraIndex::indirect({0, 1})},
      {"direct view", true, InstanceBuildMode::GpuBuilt, {{101, 0}, {102, 1}, {103, 2}}, ExtraIndex::none()},
      {"indirect view, multi-draw form",
       false,
       InstanceBuildMode::GpuBuiltCulled,
       {{101, 0}, {102, 0}, {103, 0}},
       ExtraIndex::indirect({0, 1})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh world for each case, so slots and records start from 0 again.
    Fixture<TestBinned> f(c.direct_view);
    BinnedRenderPhase<TestBinned>& phase = binned_phase(f, c.mode);
    // The key is non-indexed, so the counts and lists below are those of the non-indexed class.
    phase.batched_bins.insert({TestBatchSetKey{1, false}, TestBinKey{7}}, bin_of(f, {1, 2, 3}));
    f.run();

    // Three entities fill slots 0 to 3, with the end left out, and entity 1 stands for them as the
    // first in the bin. Only the extra index differs between the cases.
    const BinnedRenderPhaseBatch expected{{kelvra_ecs::PLACEHOLDER, main_entity(1)}, {0, 3}, c.extra};
    if (c.direct_view) {
      EXPECT_EQ(items_of(f.work_items().get_direct()->items), c.work_items);
      EXPECT_EQ(f.indirect().batch_count(false), 0U);
    } else {
      EXPECT_EQ(items_of(f.work_items().get_indirect()->non_indexed), c.work_items);
      EXPECT_EQ(f.indirect().batch_count(false), 1U);
      EXPECT_EQ(f.indirect().non_indexed.cpu_metadata.values()[0], (Metadata{0, 0}));
      EXPECT_EQ(f.indirect().batch_set_count(false), 0U);  // no batch set is written for it
    }
    // The mode picks the alternative held by frame_batches, and std::get throws if it holds
    // another one.
    if (c.mode == InstanceBuildMode::GpuBuilt) {
      EXPECT_EQ(std::get<Sets::Direct>(phase.frame_batches.value).batches,
                (std::vector<BinnedRenderPhaseBatch>{expected}));
    } else {
      const auto& sets = std::get<Sets::Multidraw>(phase.frame_batches.value).batch_sets;
      ASSERT_EQ(sets.size(), 1U);
      EXPECT_EQ(sets[0].first_batch, expected);
      EXPECT_EQ(sets[0].bin_key, TestBinKey{7});
      EXPECT_EQ(sets[0].batch_count, 1U);
      EXPECT_EQ(sets[0].index, 0U);
    }
    // Direct or indirect, one output slot is taken per entity.
    EXPECT_EQ(f.instances().output_buffer.len(), 3U);
  }
}

TEST(GpuBatchingBinned, DynamicUniformBatchSetsAreReportedOncePerBinAndDropped) {
  Fixture<TestBinned> f(false);
  // The CPU-built mode gives the phase its dynamic uniform form, which this GPU path reports
  // instead of filling.
  BinnedRenderPhase<TestBinned>& phase = binned_phase(f, InstanceBuildMode::CpuBuilt);
  phase.batched_bins.insert({TestBatchSetKey{1, true}, TestBinKey{7}}, bin_of(f, {1, 2}));
  phase.batched_bins.insert({TestBatchSetKey{1, true}, TestBinKey{8}}, bin_of(f, {3}));
  // The capture has to exist before the run, or the messages would be missed.
  const platform::log::CaptureLogs capture;
  f.run();
  // Three entities sit in two bins and two messages come out, so the report is per bin and not per
  // entity.
  EXPECT_EQ(errors_of(capture),
            (std::vector<std::string>(2, "Dynamic uniform batch sets shouldn't be used here")));
  EXPECT_TRUE(std::get<Sets::DynamicUniform>(phase.frame_batches.value).batch_lists.empty());
}

TEST(GpuBatchingBinned, AnUnknownEntityOfAnUnbatchableBinLeavesAnEmptyEntryAndItsRecordUnused) {
  for (const bool direct_view : {false, true}) {
    SCOPED_TRACE(direct_view ? "direct view" : "indirect view");
    Fixture<TestBinned> f(direct_view);
    BinnedRenderPhase<TestBinned>& phase = binned_phase(f, InstanceBuildMode::GpuBuilt);
    render_phase::UnbatchableBinnedEntities bin;
    for (const std::uint32_t index : {1U, 2U, 3U, 4U}) {
      // Entity 3 goes into the bin without an input index, so the provider has no answer for it.
      if (index != 3) (void)f.known(index);
      // The offset of 50 keeps the render entity distinct from the main entity that serves as the
      // key.
      bin.entities.insert(main_entity(index), Entity::from_index(50 + index));
    }
    phase.single_bins.insert({TestBatchSetKey{1, true}, TestBinKey{7}}, std::move(bin));
    const platform::log::CaptureLogs capture;
    f.run();

    const auto& indices = phase.single_bins.begin()->second.buffer_indices;
    // Entity 4 keeps position 3; the unknown entity 3 has no indices.
    EXPECT_EQ(indices.indices_at(2), std::nullopt);
    // Output slots are taken by known entities only, so four entries use three slots.
    EXPECT_EQ(f.instances().output_buffer.len(), 3U);
    if (direct_view) {
      EXPECT_EQ(indices.indices_at(0), (UnbatchableBinnedEntityIndices{0, ExtraIndex::none()}));
      // Position and slot drift apart after the gap: entity 4 sits at position 3 but gets slot 2.
      // Indices must therefore be looked up by position in the bin.
      EXPECT_EQ(indices.indices_at(3), (UnbatchableBinnedEntityIndices{2, ExtraIndex::none()}));
      EXPECT_EQ(items_of(f.work_items().get_direct()->items),
                (std::vector<PreprocessWorkItem>{{101, 0}, {102, 1}, {104, 2}}));
      EXPECT_EQ(f.indirect().batch_count(true), 0U);
    } else {
      // Unbatchable entities get one record each, so the range covers a single record: entity 2
      // has record 1, and entity 4 has record 2.
      EXPECT_EQ(indices.indices_at(1), (UnbatchableBinnedEntityIndices{1, ExtraIndex::indirect({1, 2})}));
      EXPECT_EQ(indices.indices_at(3), (UnbatchableBinnedEntityIndices{2, ExtraIndex::indirect({2, 3})}));
      // Here the second number is the record again. It matches the slot because both advance only
      // for known entities.
      EXPECT_EQ(items_of(f.work_items().get_indirect()->indexed),
                (std::vector<PreprocessWorkItem>{{101, 0}, {102, 1}, {104, 2}}));
      // Four records reserved, three used; the fourth keeps its (0, 0) metadata and draws nothing.
      EXPECT_EQ(f.indirect().batch_count(true), 4U);
      EXPECT_EQ(metadata_of(f.indirect().indexed),
                (std::vector<Metadata>{{0, NO_BATCH_SET}, {1, NO_BATCH_SET}, {2, NO_BATCH_SET}, {0, 0}}));
      // Each drawn entity has a batch set of its own, naming records 0, 1 and 2. No set points to
      // the reserved fourth record.
      EXPECT_EQ(sets_of(f.indirect().indexed), (std::vector<IndirectBatchSet>{{0, 0}, {0, 1}, {0, 2}}));
    }
    EXPECT_TRUE(errors_of(capture).empty());  // an empty entry is no demotion
  }
}

TEST(GpuBatchingBinned, ViewsWithoutAPhaseAreSkipped) {
  Fixture<TestBinned> f(false);
  f.run();
  // The fixture spawned the view, but no phase was queued for it, so not even an empty entry is
  // made.
  EXPECT_TRUE(f.instances().work_items_by_view.empty());
}

// ---- Sorted phases

std::vector<TestSorted>& sorted_items(Fixture<TestSorted>& f) {
  auto& phases = f.world.resource_mut<render_phase::ViewSortedRenderPhases<TestSorted>>().phases;
  // The subscript creates the phase on first use, which is how a sorted test gives its view a
  // phase at all.
  return phases[retained(1000)].items;
}

TestSorted sorted_item(MainEntity entity, std::size_t pipeline, bool indexed = true) {
  TestSorted item;
  // The render entity is offset by 500 so that it differs from the main entity, which is the one
  // the provider looks up.
  item.drawn = {Entity::from_index(entity.entity.index() + 500), entity};
  // A recognisable range that batching wouldn't produce here, so an item left untouched can be
  // told from one that was written.
  item.range = {77, 78};  // as queued
  item.pipeline = render_resource::CachedRenderPipelineId{pipeline};
  item.is_indexed = indexed;
  return item;
}

TEST(GpuBatchingSorted, ItemsWithEqualMetasShareABatchCarriedByTheFirst) {
  Fixture<TestSorted> f(false);
  std::vector<TestSorted>& items = sorted_items(f);
  // All three items carry the compare value 9, so it is not what keeps the third apart. That one
  // differs in pipeline and in being non-indexed.
  items.push_back(sorted_item(f.known(1, 9), 1));
  items.push_back(sorted_item(f.known(2, 9), 1));
  items.push_back(sorted_item(f.known(3, 9), 2, false));  // another pipeline
  f.run();

  // The first item carries the batch for both: two output slots and the single record 0.
  EXPECT_EQ(items[0].range, (Range<std::uint32_t>{0, 2}));
  EXPECT_EQ(items[0].extra, ExtraIndex::indirect({0, 1}));
  EXPECT_EQ(items[1].range, (Range<std::uint32_t>{77, 78}));  // merged: keeps what it was queued with
  EXPECT_EQ(items[1].extra, ExtraIndex::none());
  // Output slots run on across the two classes, so the third item takes slot 2, while record
  // numbers start from 0 in each class.
  EXPECT_EQ(items[2].range, (Range<std::uint32_t>{2, 3}));
  EXPECT_EQ(items[2].extra, ExtraIndex::indirect({0, 1}));  // the first non-indexed record

  const auto& work = *f.work_items().get_indirect();
  EXPECT_EQ(items_of(work.indexed), (std::vector<PreprocessWorkItem>{{101, 0}, {102, 0}}));
  EXPECT_EQ(items_of(work.non_indexed), (std::vector<PreprocessWorkItem>{{103, 0}}));
  EXPECT_EQ(metadata_of(f.indirect().indexed), (std::vector<Metadata>{{0, NO_BATCH_SET}}));
  // The record's own first slot is 2, after the two slots of the indexed batch.
  EXPECT_EQ(f.indirect().non_indexed.cpu_metadata.values()[0], (Metadata{2, NO_BATCH_SET}));
  EXPECT_EQ(sets_of(f.indirect().indexed), (std::vector<IndirectBatchSet>{{0, 0}}));
  // Unlike a batchable bin, a sorted batch gets a batch set for its record, one per class here.
  EXPECT_EQ(f.indirect().batch_set_count(false), 1U);
}

TEST(GpuBatchingSorted, AnUnknownItemClosesTheBatchAndItemsWithoutCompareDataStayAlone) {
  Fixture<TestSorted> f(true);
  std::vector<TestSorted>& items = sorted_items(f);
  items.push_back(sorted_item(f.known(1, 9), 1));
  items.push_back(sorted_item(main_entity(2), 1));  // unknown
  items.push_back(sorted_item(f.known(3, 9), 1));   // same meta as the first, after the gap
  items.push_back(sorted_item(f.known(4), 1));      // no compare data
  // Same pipeline as the item before it and equally without compare data. Two absent values must
  // not count as equal, or these two would be merged.
  items.push_back(sorted_item(f.known(5), 1));
  f.run();

  const std::vector<Range<std::uint32_t>> ranges = {items[0].range, items[1].range, items[2].range,
                                                    items[3].range, items[4].range};
  // The unknown item draws nothing: its queued range would name another entity's instance.
  EXPECT_EQ(ranges, (std::vector<Range<std::uint32_t>>{{0, 1}, {77, 77}, {1, 2}, {2, 3}, {3, 4}}));
  for (const TestSorted& item : items) EXPECT_EQ(item.extra, ExtraIndex::none());
  // In a direct view the second number is the output slot. It has no gap for the unknown item, so
  // entity 3 follows entity 1 with slot 1.
  EXPECT_EQ(items_of(f.work_items().get_direct()->items),
            (std::vector<PreprocessWorkItem>{{101, 0}, {103, 1}, {104, 2}, {105, 3}}));
  EXPECT_EQ(f.indirect().batch_count(true), 0U);
  EXPECT_EQ(f.instances().output_buffer.len(), 4U);
}

// ---- Installation

TEST(GpuBatchingSystems, RunOnlyWhileBatchedInstanceBuffersExistAndCollectTheirPhase) {
  kelvra_app::App app = testing::render_test_app();
  kelvra_app::SubApp& render = *app.get_sub_app_mut(RenderApp{});
  // BatchedInstanceBuffers is left out on purpose at this point: its absence is what keeps the
  // batching systems idle during the first update.
  render.world().insert_resource(IndirectParametersBuffers{});
  render.world().init_resource<ProviderData>();
  render.world().init_resource<render_phase::ViewSortedRenderPhases<TestSorted>>();
  add_gpu_batching_systems<TestSorted, Provider>(render);
  // The per-phase resources come from installing the systems and are there before any update.
  ASSERT_TRUE(render.world().contains_resource<PhaseBatchedInstanceBuffers<TestSorted>>());
  ASSERT_TRUE(render.world().contains_resource<PhaseIndirectParametersBuffers<TestSorted>>());

  view::ExtractedView extracted;
  extracted.retained_view_entity = retained(1000);
  // A direct view, so the check after the second update needs just the range and no indirect
  // record.
  render.world().spawn(std::tuple{extracted, view::NoIndirectDrawing{}});
  // The same mapping that the fixture's known function makes, entity 1 to input index 101, written
  // out because there is no fixture here.
  render.world().resource_mut<ProviderData>().entities[main_entity(1)] = {101, std::nullopt};
  render.world()
      .resource_mut<render_phase::ViewSortedRenderPhases<TestSorted>>()
      .phases[retained(1000)]
      .items.push_back(sorted_item(main_entity(1), 1));

  app.update();
  const auto& item = render.world()
                         .resource<render_phase::ViewSortedRenderPhases<TestSorted>>()
                         .phases.at(retained(1000))
                         .items[0];
  EXPECT_EQ(item.range, (Range<std::uint32_t>{77, 78}));  // the CPU path: not batched here

  // From now on the run condition holds. The view and the queued item stay from the first update,
  // so nothing needs to be queued again.
  render.world().insert_resource(BatchedInstanceBuffers(64, 16));
  app.update();
  // The item is looked up afresh after the update instead of reading through the earlier
  // reference, which may no longer point at it.
  const auto& batched = render.world()
                            .resource<render_phase::ViewSortedRenderPhases<TestSorted>>()
                            .phases.at(retained(1000))
                            .items[0];
  // One item takes slot 0, which replaces the queued 77 to 78.
  EXPECT_EQ(batched.range, (Range<std::uint32_t>{0, 1}));
  const auto& per_phase = render.world().resource<BatchedInstanceBuffers>().per_phase;
  // The collected buffers are keyed by the phase item's type, and this check must pass before the
  // lookups below.
  ASSERT_TRUE(per_phase.contains(kelvra_ecs::type_id<TestSorted>()));
  // Made before `BatchedInstanceBuffers`, the phase's slots take its output record size when collected.
  EXPECT_EQ(per_phase.at(kelvra_ecs::type_id<TestSorted>()).output_buffer.len(), 1U);
  EXPECT_EQ(per_phase.at(kelvra_ecs::type_id<TestSorted>()).output_buffer.item_size(), 64U);
  // The phase's own resource is checked too: after its buffers are collected it must hold buffers
  // with the same record size, ready for the next frame.
  EXPECT_EQ(
      render.world().resource<PhaseBatchedInstanceBuffers<TestSorted>>().buffers.output_buffer.item_size(),
      64U);
}

}  // namespace kelvra_render::batching::gpu_preprocessing::gpu_preprocessing_batching_test
