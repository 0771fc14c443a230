/*
 * Tests a binned render phase with a small item type whose keys are plain integers, so bins, cache
 * positions and draws can be compared as numbers. Adding an entity files it in a bin and notes
 * that bin in a cache, and a bit set indexed by cache position marks the entries confirmed this
 * frame. A frame has a fixed order: prepare clears the marks, adding or validating sets them, then
 * the sweep removes whatever stayed unmarked. The drawing tests write the batches by hand and
 * compare the logged draws with expected items.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "../render_app_support.hpp"
#include "kelvra_render/render_phase/binned_phase.hpp"
#include "kelvra_render/render_phase/binned_phase_impl.hpp"
#include "kelvra_render/render_phase/phase_plugins.hpp"
#include "phase_test_support.hpp"
#include "platform/base/hash.hpp"
#include "platform/base/panic.hpp"

namespace kelvra_render::render_phase::binned_phase_test {

using kelvra_ecs::Entity;
using platform::base::Range;
using Type = BinnedRenderPhaseType;
using Mode = InstanceBuildMode;
using phase_test_support::DrawnItem;
using phase_test_support::PhaseWorld;
using phase_test_support::ResMutOf;

// The outer key of a bin. The defaulted comparison goes by the order of declaration, draw function
// first and pipeline second, so {0, 5} sorts before {1, 0}. The sort test depends on this order,
// so swapping the two fields would change its expected results.
struct BatchSetKey {
  DrawFunctionId draw_function = 0;
  std::uint32_t pipeline = 0;

  friend auto operator<=>(const BatchSetKey&, const BatchSetKey&) = default;
  [[nodiscard]] bool indexed() const { return true; }
  // Puts the draw function in the upper 32 bits and the pipeline in the lower 32, so that swapped
  // values do not meet: {0, 1} hashes the number 1, while {1, 0} hashes 4294967296. The result
  // depends on the two fields alone, which keeps it in step with the defaulted equality.
  [[nodiscard]] std::uint64_t fixed_hash() const {
    return platform::base::hash_u64((std::uint64_t{draw_function} << 32) | pipeline);
  }
};

// The inner key: within one batch set, entities with the same mesh number share a bin. It is
// compared and hashed by that one number.
struct BinKey {
  std::uint32_t mesh = 0;

  friend auto operator<=>(const BinKey&, const BinKey&) = default;
  [[nodiscard]] std::uint64_t fixed_hash() const { return platform::base::hash_u64(mesh); }
};

// A binned item that is only its keys and what the phase gives it.
class Item {
 public:
  using BatchSetKey = binned_phase_test::BatchSetKey;
  using BinKey = binned_phase_test::BinKey;

  // The phase builds an item from exactly these five arguments when it draws, so their order and
  // types are part of what the phase template demands. Only the extra index is moved; the others
  // are small values or references that are copied.
  Item(const BatchSetKey& batch_set_key, const BinKey& bin_key, DrawnEntity entity,
       Range<std::uint32_t> batch_range, ExtraIndex extra_index)
      : batch_set_key_(batch_set_key),
        bin_key_(bin_key),
        entity_(entity),
        batch_range_(batch_range),
        extra_index_(std::move(extra_index)) {}

  // The entity pair holds the render-side entity first and the main-world entity second; for
  // drawn(1) these are the indices 1001 and 1.
  [[nodiscard]] Entity entity() const { return entity_.first; }
  [[nodiscard]] MainEntity main_entity() const { return entity_.second; }
  [[nodiscard]] DrawFunctionId draw_function() const { return batch_set_key_.draw_function; }
  // The range and the extra index can also be reached for writing, through this overload and
  // extra_index_mut, while the keys and the entity stay fixed after construction.
  [[nodiscard]] Range<std::uint32_t>& batch_range() { return batch_range_; }
  [[nodiscard]] const Range<std::uint32_t>& batch_range() const { return batch_range_; }
  [[nodiscard]] ExtraIndex extra_index() const { return extra_index_; }
  [[nodiscard]] ExtraIndex& extra_index_mut() { return extra_index_; }
  // pipeline * 100 + mesh, for the draw log.
  [[nodiscard]] std::uint64_t log_key() const {
    // Widened to 64 bits before the multiplication, so a large pipeline number cannot wrap.
    // Pipeline 7 with mesh 70 gives 770. Two items can be told apart by this number only while
    // meshes stay below 100, and the draw function is not part of it, which is why the log
    // compares that separately.
    return std::uint64_t{batch_set_key_.pipeline} * 100 + bin_key_.mesh;
  }

 private:
  BatchSetKey batch_set_key_;
  BinKey bin_key_;
  DrawnEntity entity_;
  Range<std::uint32_t> batch_range_;
  ExtraIndex extra_index_;
};

}  // namespace kelvra_render::render_phase::binned_phase_test

// Instantiates the phase's definitions for Item, which must be a complete type by now. An explicit
// instantiation has to stand in a namespace that encloses its template, so the test namespace is
// closed before it and opened again after it.
template struct kelvra_render::render_phase::BinnedPhaseDefinitions<
    kelvra_render::render_phase::binned_phase_test::Item>;

namespace kelvra_render::render_phase::binned_phase_test {

using Phase = BinnedRenderPhase<Item>;
using Phases = ViewBinnedRenderPhases<Item>;
using Key = CachedBinKey<BatchSetKey, BinKey>;
using Keys = BinnedKeys<BatchSetKey, BinKey>;
using Sets = BinnedRenderPhaseBatchSets<BinKey>;

// Inside a namespace this is an ordinary helper and not the program's entry point. The three
// helpers from here on use separate index ranges, so a main entity, a render entity and a view are
// not mistaken for each other: index 1 gives 1, 1001 and 501.
MainEntity main(std::uint32_t index) { return MainEntity{Entity::from_index(index)}; }
// Returns the pair that add expects, render entity first. A test that mixed up the two halves
// would see an index off by 1000.
DrawnEntity drawn(std::uint32_t index) { return {Entity::from_index(1000 + index), main(index)}; }
RetainedViewEntity view(std::uint32_t index) { return RetainedViewEntity{main(500 + index)}; }

// Lists the main-entity indices of a map in iteration order and does not sort them. The tests rely
// on that, because the order shows which entry was moved into a gap after a removal.
template <class Map>
std::vector<std::uint32_t> entities_of(const Map& map) {
  std::vector<std::uint32_t> out;
  for (const auto& entry : map) out.push_back(entry.first.entity.index());
  return out;
}

// The place of an entity in this list is its cache position, which is also its bit number in
// confirmed_entity_bins.
std::vector<std::uint32_t> cached_entities(const Phase& phase) { return entities_of(phase.entity_bins); }

// ---- adding and the cache ---------------------------------------------------------------------

TEST(RenderPhaseBinned, AddFilesEachTypeInItsCollectionAndMultiDrawOnlyWhenCulled) {
  // One row per build mode: multi_draw says whether an entity added as multi-drawable really lands
  // in the multi-draw bins, or falls back to the batchable ones.
  struct Case {
    Mode mode;
    bool multi_draw;
  };
  for (const Case c :
       {Case{Mode::CpuBuilt, false}, Case{Mode::GpuBuilt, false}, Case{Mode::GpuBuiltCulled, true}}) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    Phase phase(c.mode);
    phase.add({0, 1}, {10}, drawn(1), 7, Type::MultidrawableMesh);
    phase.add({0, 2}, {20}, drawn(2), 8, Type::BatchableMesh);
    phase.add({0, 3}, {30}, drawn(3), 9, Type::UnbatchableMesh);
    phase.add({0, 4}, {40}, drawn(4), 0, Type::NonMesh);

    // The cached key must carry the type the entity was filed under and not the one it was added
    // with. A later removal picks the collection by this type, so a cached MultidrawableMesh in a
    // mode without multi-draw bins would leave the entity behind in its batchable bin.
    const Type multi_as = c.multi_draw ? Type::MultidrawableMesh : Type::BatchableMesh;
    if (c.multi_draw) {
      ASSERT_EQ(phase.multi_draw_bins.size(), 1U);
      const auto* bins = phase.multi_draw_bins.get({0, 1});
      ASSERT_NE(bins, nullptr);
      ASSERT_NE(bins->get({10}), nullptr);
      // Multi-draw and batchable bins map a main entity to its input index, here the 7 given to
      // add.
      EXPECT_EQ(*bins->get({10})->entities().get(main(1)), 7U);
      EXPECT_EQ(phase.batched_bins.size(), 1U);
    } else {
      EXPECT_TRUE(phase.multi_draw_bins.empty());
      // Two bins, because the fallen-back entity 1 joins entity 2's collection under its own key.
      ASSERT_EQ(phase.batched_bins.size(), 2U);
      ASSERT_NE(phase.batched_bins.get(Keys{{0, 1}, {10}}), nullptr);
      EXPECT_EQ(*phase.batched_bins.get(Keys{{0, 1}, {10}})->entities().get(main(1)), 7U);
    }
    ASSERT_NE(phase.batched_bins.get(Keys{{0, 2}, {20}}), nullptr);
    EXPECT_EQ(*phase.batched_bins.get(Keys{{0, 2}, {20}})->entities().get(main(2)), 8U);

    const auto* single = phase.single_bins.get(Keys{{0, 3}, {30}});
    ASSERT_NE(single, nullptr);
    // Unbatchable and non-mesh bins map a main entity to its render entity instead, so the index 9
    // passed to add is not what comes back here.
    EXPECT_EQ(*single->entities.get(main(3)), drawn(3).first);
    // Adding an entity only files it. The buffer indices are filled separately during batching, so
    // the set has no form yet.
    EXPECT_TRUE(
        std::holds_alternative<UnbatchableBinnedEntityIndexSet::Empty>(single->buffer_indices.state()));
    const auto* other = phase.other_items.get(Keys{{0, 4}, {40}});
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(*other->entities.get(main(4)), drawn(4).first);

    // The cache names the collection the entity went to.
    EXPECT_EQ(cached_entities(phase), (std::vector<std::uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(phase.entity_bins.get(main(1))->cached_bin_key, (Key{{0, 1}, {10}, multi_as}));
    EXPECT_EQ(phase.entity_bins.get(main(3))->cached_bin_key, (Key{{0, 3}, {30}, Type::UnbatchableMesh}));
    // Adding confirms as well: four new entries took the positions 0 to 3 and each had its bit
    // set.
    EXPECT_EQ(phase.confirmed_entity_bins.ones(), (std::vector<std::size_t>{0, 1, 2, 3}));
    // A first filing is no move, since there is no old bin to leave.
    EXPECT_TRUE(phase.moved_entities.empty());
  }
}

// Covers the three outcomes of adding an entity in a later frame: the same bin again, a different
// bin, and an entity the cache has not seen.
TEST(RenderPhaseBinned, AddingAgainConfirmsAndAMoveIsRecordedWithTheOldEntry) {
  Phase phase(Mode::GpuBuiltCulled);
  phase.add({0, 1}, {10}, drawn(1), 3, Type::BatchableMesh);
  phase.add({0, 1}, {10}, drawn(2), 4, Type::BatchableMesh);
  Phases phases;
  // The phase is filled before it enters the map, and from here on it must be reached through the
  // map, because the local variable has been moved from.
  phases.phases.emplace(view(0), std::move(phase));
  // The mode equals the one the phase was built with. With another mode the phase would be made
  // anew and both entities would be gone.
  phases.prepare_for_new_frame(view(0), Mode::GpuBuiltCulled);
  Phase& p = *phases.get(view(0));
  EXPECT_TRUE(p.confirmed_entity_bins.ones().empty());

  // The same bin: confirmed only; the bin takes the new input index in place.
  p.add({0, 1}, {10}, drawn(2), 9, Type::BatchableMesh);
  EXPECT_TRUE(p.moved_entities.empty());
  // Entity 2 was cached second, so its bit is 1. Entity 1 at position 0 is still unconfirmed, and
  // a sweep at this point would remove it.
  EXPECT_EQ(p.confirmed_entity_bins.ones(), (std::vector<std::size_t>{1}));
  const RenderBin& bin = *p.batched_bins.get(Keys{{0, 1}, {10}});
  EXPECT_EQ(entities_of(bin.entities()), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(*bin.entities().get(main(2)), 9U);

  // Another bin (and collection): filed there, the move recorded with the entry as it was.
  p.add({0, 1}, {11}, drawn(1), 3, Type::UnbatchableMesh);
  // The record has to keep the old key, because the cache entry is overwritten by the new one and
  // nothing else would tell the sweep which bin to clear.
  ASSERT_EQ(p.moved_entities.size(), 1U);
  EXPECT_EQ(p.moved_entities[0].main_entity, main(1));
  EXPECT_EQ(p.moved_entities[0].old_cached_binned_entity.cached_bin_key,
            (Key{{0, 1}, {10}, Type::BatchableMesh}));
  EXPECT_EQ(p.entity_bins.get(main(1))->cached_bin_key, (Key{{0, 1}, {11}, Type::UnbatchableMesh}));
  EXPECT_EQ(p.confirmed_entity_bins.ones(), (std::vector<std::size_t>{0, 1}));

  // A new entity past the bit set's end grows it.
  for (std::uint32_t e = 10; e < 80; ++e) p.add({0, 1}, {10}, drawn(e), e, Type::BatchableMesh);
  // Two old entries plus the 70 new ones with indices 10 to 79 make 72, so the last cache position
  // is 71. The bit set had been sized for two entries when the frame began.
  EXPECT_EQ(p.confirmed_entity_bins.count_ones(), 72U);
  EXPECT_TRUE(p.confirmed_entity_bins.contains(71));
}

// ---- the per-view maps ------------------------------------------------------------------------

template <class Form>
bool has_form(const Phase& phase) {
  // The per-frame batches are a variant whose alternative follows the build mode. Checking the
  // alternative first matters, since std::get on the wrong one throws.
  return std::holds_alternative<Form>(phase.frame_batches.value);
}

// Ties each build mode to its form of frame batches: CpuBuilt to DynamicUniform, GpuBuilt to
// Direct and GpuBuiltCulled to Multidraw. It also shows when a phase is kept and when it is
// replaced.
TEST(RenderPhaseBinned, ANewViewsPhaseTakesTheModesFormAndAModeChangeMakesItAnew) {
  Phases phases;
  phases.prepare_for_new_frame(view(0), Mode::CpuBuilt);
  phases.prepare_for_new_frame(view(1), Mode::GpuBuilt);
  phases.prepare_for_new_frame(view(2), Mode::GpuBuiltCulled);
  EXPECT_TRUE(has_form<Sets::DynamicUniform>(*phases.get(view(0))));
  EXPECT_TRUE(has_form<Sets::Direct>(*phases.get(view(1))));
  EXPECT_TRUE(has_form<Sets::Multidraw>(*phases.get(view(2))));
  // Looking up a view that was not prepared gives null and does not create a phase, through the
  // const and the non-const overload alike.
  EXPECT_EQ(phases.get(view(3)), nullptr);
  EXPECT_EQ(std::as_const(phases).get(view(3)), nullptr);

  // The same mode keeps the bins from frame to frame.
  phases.get(view(2))->add({0, 1}, {10}, drawn(1), 0, Type::MultidrawableMesh);
  phases.prepare_for_new_frame(view(2), Mode::GpuBuiltCulled);
  EXPECT_EQ(phases.get(view(2))->multi_draw_bins.size(), 1U) << "bins persist across frames";

  // The camera loses indirect drawing, then gets it back: each time a new, empty phase of the
  // mode, as for a view that comes back.
  phases.prepare_for_new_frame(view(2), Mode::GpuBuilt);
  // The phase is looked up again after every change of mode, and no reference from before the
  // change is used.
  const Phase& direct = *phases.get(view(2));
  EXPECT_EQ(direct.build_mode, Mode::GpuBuilt);
  EXPECT_TRUE(has_form<Sets::Direct>(direct));
  EXPECT_TRUE(direct.is_empty());
  EXPECT_TRUE(direct.entity_bins.empty());
  // Gives the direct phase something to lose, so that the emptiness checked after the next change
  // of mode proves a replacement.
  phases.get(view(2))->add({0, 1}, {10}, drawn(1), 0, Type::BatchableMesh);
  phases.prepare_for_new_frame(view(2), Mode::GpuBuiltCulled);
  const Phase& culled = *phases.get(view(2));
  EXPECT_EQ(culled.build_mode, Mode::GpuBuiltCulled);
  EXPECT_TRUE(has_form<Sets::Multidraw>(culled));
  EXPECT_TRUE(culled.is_empty());
  EXPECT_TRUE(culled.entity_bins.empty());
}

TEST(RenderPhaseBinned, PrepareForNewFrameResetsOnlyThePerFrameState) {
  Phases phases;
  phases.prepare_for_new_frame(view(0), Mode::CpuBuilt);
  Phase& phase = *phases.get(view(0));
  // Fills three bins, since e % 3 is 0, 1 or 2. The 70 entities here and the two unbatchable ones
  // below make 72 cache entries.
  for (std::uint32_t e = 0; e < 70; ++e) phase.add({0, 1}, {e % 3}, drawn(e), e, Type::BatchableMesh);
  phase.add({0, 1}, {5}, drawn(100), 0, Type::UnbatchableMesh);
  phase.add({0, 1}, {6}, drawn(101), 0, Type::UnbatchableMesh);
  // An entry without an extra index puts the set in its sparse form, while the uniform offset in
  // the next line puts the other set in its dense form. The two forms are reset differently, so
  // both are needed.
  phase.single_bins.get(Keys{{0, 1}, {5}})->buffer_indices.add({7, ExtraIndex::none()});
  phase.single_bins.get(Keys{{0, 1}, {6}})->buffer_indices.add({7, ExtraIndex::uniform_offset(256)});
  // Batches left over from a frame, written by hand: three lists, the first with four batches. All
  // of them have to be gone after the next prepare.
  auto& lists = std::get<Sets::DynamicUniform>(phase.frame_batches.value).batch_lists;
  lists.resize(3);
  lists[0].resize(4);
  // A leftover move with an empty old entry. If it survived the prepare, the next sweep would act
  // on a record from an earlier frame.
  phase.moved_entities.push_back({main(3), {}});
  // Pretend an earlier frame left a longer bit set behind.
  phase.confirmed_entity_bins.grow(200);

  // The mode is unchanged, so the phase is reset in place and the reference taken above can still
  // be used below.
  phases.prepare_for_new_frame(view(0), Mode::CpuBuilt);
  EXPECT_TRUE(has_form<Sets::DynamicUniform>(phase));
  EXPECT_TRUE(std::get<Sets::DynamicUniform>(phase.frame_batches.value).batch_lists.empty());
  EXPECT_TRUE(phase.moved_entities.empty());
  // The 72 cached positions read as not confirmed, the ones past them as set.
  std::vector<std::size_t> expected;
  for (std::size_t i = 72; i < 200; ++i) expected.push_back(i);
  EXPECT_EQ(phase.confirmed_entity_bins.ones(), expected);
  // The bit set is not shrunk to the cache: it keeps its 200 bits although there are 72 entries.
  // Code that walks the bits must therefore not assume that each one has a cache entry.
  EXPECT_EQ(phase.confirmed_entity_bins.len(), 200U);
  EXPECT_TRUE(std::holds_alternative<UnbatchableBinnedEntityIndexSet::Empty>(
      phase.single_bins.get(Keys{{0, 1}, {5}})->buffer_indices.state()));
  // The dense set keeps its form and only loses its indices, while the sparse one above went back
  // to Empty.
  const auto& dense = phase.single_bins.get(Keys{{0, 1}, {6}})->buffer_indices.state();
  ASSERT_TRUE(std::holds_alternative<UnbatchableBinnedEntityIndexSet::Dense>(dense));
  EXPECT_TRUE(std::get<UnbatchableBinnedEntityIndexSet::Dense>(dense).indices.empty());
  // Bins and cache belong to the state that lasts: the three batchable bins and the 72 entries are
  // all still there.
  EXPECT_EQ(phase.batched_bins.size(), 3U);
  EXPECT_EQ(phase.entity_bins.size(), 72U);

  // A bit set shorter than the cache grows to it.
  phase.confirmed_entity_bins = {};
  phases.prepare_for_new_frame(view(0), Mode::CpuBuilt);
  EXPECT_EQ(phase.confirmed_entity_bins.len(), 72U);
  // Here is_empty means that no bit is set, not that the length is zero, as the length of 72 in
  // the line before shows.
  EXPECT_TRUE(phase.confirmed_entity_bins.is_empty());
}

// A view survives only if it is in the list given to retain_views. Dropping its phase drops bins
// and cache with it, so a view that returns has to be queued from nothing.
TEST(RenderPhaseBinned, VanishedViewsArePhasesDroppedAndComeBackNew) {
  Phases phases;
  for (std::uint32_t v = 0; v < 3; ++v) phases.prepare_for_new_frame(view(v), Mode::GpuBuiltCulled);
  phases.get(view(1))->add({0, 1}, {10}, drawn(1), 0, Type::BatchableMesh);
  phases.retain_views({view(0), view(2)});
  EXPECT_EQ(phases.phases.size(), 2U);
  EXPECT_EQ(phases.get(view(1)), nullptr);

  // View 1 returns in another mode, and a fresh phase simply takes that mode.
  phases.prepare_for_new_frame(view(1), Mode::CpuBuilt);
  const Phase& back = *phases.get(view(1));
  EXPECT_TRUE(back.is_empty());
  EXPECT_TRUE(back.entity_bins.empty());
  EXPECT_EQ(back.build_mode, Mode::CpuBuilt);

  // An empty list means no view is left, not that there is nothing to do.
  phases.retain_views({});
  EXPECT_TRUE(phases.phases.empty());
}

// ---- the sweep and the removal from bins ------------------------------------------------------

TEST(RenderPhaseBinned, TheSweepRemovesUnconfirmedEntitiesFromTheHighestPositionDown) {
  Phases phases;
  phases.prepare_for_new_frame(view(0), Mode::GpuBuiltCulled);
  Phase& phase = *phases.get(view(0));
  // a..e = 1..5 at cache positions 0..4: a, b in one multi-draw bin, c alone in a second batch
  // set, d batchable, e unbatchable.
  phase.add({0, 1}, {10}, drawn(1), 0, Type::MultidrawableMesh);
  phase.add({0, 1}, {10}, drawn(2), 1, Type::MultidrawableMesh);
  phase.add({0, 2}, {20}, drawn(3), 2, Type::MultidrawableMesh);
  phase.add({0, 3}, {30}, drawn(4), 3, Type::BatchableMesh);
  phase.add({0, 4}, {40}, drawn(5), 4, Type::UnbatchableMesh);
  // The sweep and the sort are systems that take a mutable resource; this helper makes such a
  // parameter from a local value, so they can be called without a schedule.
  ResMutOf<Phases> res;
  // Adding has confirmed all five entries, so the first sweep must leave the cache and its order
  // alone.
  sweep_old_entities<Item>(res(phases));
  EXPECT_EQ(cached_entities(phase), (std::vector<std::uint32_t>{1, 2, 3, 4, 5})) << "all confirmed";

  // Next frame only b and d come back. Removing positions 4, 2, 0 in that order leaves d, b; an
  // ascending walk would keep e.
  phases.prepare_for_new_frame(view(0), Mode::GpuBuiltCulled);
  phase.add({0, 1}, {10}, drawn(2), 1, Type::MultidrawableMesh);
  phase.add({0, 3}, {30}, drawn(4), 3, Type::BatchableMesh);
  sweep_old_entities<Item>(res(phases));
  // A removal moves the last entry into the gap. From 1, 2, 3, 4, 5, taking position 4 leaves 1,
  // 2, 3, 4; taking position 2 gives 1, 2, 4; taking position 0 gives 4, 2. Going upwards,
  // position 0 would pull entity 5 forward to the front, and position 4 would no longer exist when
  // its turn came.
  EXPECT_EQ(cached_entities(phase), (std::vector<std::uint32_t>{4, 2}));
  ASSERT_EQ(phase.multi_draw_bins.size(), 1U) << "the batch set left without bins is removed";
  EXPECT_EQ(entities_of(phase.multi_draw_bins.get({0, 1})->get({10})->entities()),
            (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(phase.batched_bins.size(), 1U);
  EXPECT_TRUE(phase.single_bins.empty()) << "a bin left empty is removed";

  // The positions past the shrunken cache stay set: the sweep does not take them for entities.
  phases.prepare_for_new_frame(view(0), Mode::GpuBuiltCulled);
  // Added in the order 4, 2, but each entity finds its existing entry, so the positions do not
  // depend on the order of adding.
  phase.add({0, 3}, {30}, drawn(4), 3, Type::BatchableMesh);
  phase.add({0, 1}, {10}, drawn(2), 1, Type::MultidrawableMesh);
  sweep_old_entities<Item>(res(phases));
  EXPECT_EQ(cached_entities(phase), (std::vector<std::uint32_t>{4, 2}));
}

// A moved entity is confirmed in the cache, so the check for unconfirmed entries does not touch
// it. Its old bin is cleared through the move records instead, and without them the entity would
// sit in two bins.
TEST(RenderPhaseBinned, TheSweepTakesMovedEntitiesOutOfTheirOldBins) {
  Phases phases;
  phases.prepare_for_new_frame(view(0), Mode::GpuBuiltCulled);
  Phase& phase = *phases.get(view(0));
  phase.add({0, 1}, {10}, drawn(1), 0, Type::BatchableMesh);
  phase.add({0, 1}, {10}, drawn(2), 1, Type::BatchableMesh);
  phase.add({0, 2}, {20}, drawn(3), 2, Type::NonMesh);
  phases.prepare_for_new_frame(view(0), Mode::GpuBuiltCulled);
  phase.add({0, 1}, {11}, drawn(1), 0, Type::BatchableMesh);  // moves to another bin
  phase.add({0, 1}, {10}, drawn(2), 1, Type::BatchableMesh);
  phase.add({0, 1}, {12}, drawn(3), 2, Type::UnbatchableMesh);  // and to another collection
  phase.moved_entities.push_back({main(9), {}});                // a record without a key is dropped
  ResMutOf<Phases> res;
  sweep_old_entities<Item>(res(phases));
  EXPECT_TRUE(phase.moved_entities.empty());
  // Entity 1 has left the shared bin, and the bin stays because entity 2 still uses it.
  EXPECT_EQ(entities_of(phase.batched_bins.get(Keys{{0, 1}, {10}})->entities()),
            (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(entities_of(phase.batched_bins.get(Keys{{0, 1}, {11}})->entities()),
            (std::vector<std::uint32_t>{1}));
  // Entity 3 was alone in its non-mesh bin, so the bin goes with it.
  EXPECT_TRUE(phase.other_items.empty());
  EXPECT_EQ(phase.single_bins.size(), 1U);
  // Moving rewrites an entry in place, so the cache order is the one from the first frame.
  EXPECT_EQ(cached_entities(phase), (std::vector<std::uint32_t>{1, 2, 3}));
}

TEST(RenderPhaseBinned, RemovingFromABinTheKeyDoesNotHoldChangesNothing) {
  Phase phase(Mode::GpuBuiltCulled);
  phase.add({0, 1}, {10}, drawn(1), 0, Type::MultidrawableMesh);
  phase.add({0, 1}, {11}, drawn(2), 0, Type::MultidrawableMesh);
  // The next three calls each miss at another level: entity 1 is not in the batchable collection,
  // batch set {0, 9} does not exist, and bin {10} exists but does not hold entity 2. Each must
  // return without creating or removing anything.
  remove_entity_from_bin<Item>(main(1), Key{{0, 1}, {10}, Type::BatchableMesh}, phase);
  remove_entity_from_bin<Item>(main(1), Key{{0, 9}, {10}, Type::MultidrawableMesh}, phase);
  remove_entity_from_bin<Item>(main(2), Key{{0, 1}, {10}, Type::MultidrawableMesh}, phase);
  // The size of a batch set counts its bins, not its entities; both bins are still there after the
  // three misses.
  EXPECT_EQ(phase.multi_draw_bins.get({0, 1})->size(), 2U);
  // The bin goes, its batch set stays while it holds another bin.
  remove_entity_from_bin<Item>(main(1), Key{{0, 1}, {10}, Type::MultidrawableMesh}, phase);
  EXPECT_EQ(phase.multi_draw_bins.get({0, 1})->size(), 1U);
  remove_entity_from_bin<Item>(main(2), Key{{0, 1}, {11}, Type::MultidrawableMesh}, phase);
  EXPECT_TRUE(phase.multi_draw_bins.empty());
}

TEST(RenderPhaseBinned, TheBinSortOrdersEveryMapByKey) {
  Phases phases;
  phases.prepare_for_new_frame(view(0), Mode::GpuBuiltCulled);
  Phase& phase = *phases.get(view(0));
  std::uint32_t e = 0;
  // Sets and meshes are listed out of order on purpose. Three sets, three meshes and four types
  // give 36 entities, each alone in its bin.
  for (const BatchSetKey set : {BatchSetKey{1, 0}, BatchSetKey{0, 5}, BatchSetKey{0, 2}}) {
    for (const std::uint32_t mesh : {3U, 1U, 2U}) {
      for (const Type type :
           {Type::MultidrawableMesh, Type::BatchableMesh, Type::UnbatchableMesh, Type::NonMesh}) {
        // The type goes into the tens digit of the mesh, so the same mesh has a different bin key
        // in each collection; the remainder by 10 further down gives the plain mesh back.
        phase.add(set, {mesh + 10 * static_cast<std::uint32_t>(type)}, drawn(e++), 0, type);
      }
    }
  }
  ResMutOf<Phases> res;
  // Sorts on two levels for multi-draw: the batch sets by their key, and the bins inside each set
  // by theirs. The other three collections are flat maps sorted by the combined key.
  sort_binned_render_phase<Item>(res(phases));

  std::vector<BatchSetKey> sets;
  for (const auto& [set, bins] : phase.multi_draw_bins) {
    sets.push_back(set);
    std::vector<std::uint32_t> meshes;
    for (const auto& entry : bins) meshes.push_back(entry.first.mesh);
    EXPECT_EQ(meshes, (std::vector<std::uint32_t>{1, 2, 3}));
  }
  EXPECT_EQ(sets, (std::vector<BatchSetKey>{{0, 2}, {0, 5}, {1, 0}}));
  // Folds each key into a pair that is easy to list: batch set {0, 5} becomes 5 and {1, 0} becomes
  // 10. The set counts before the mesh, so (2, 3) comes before (5, 1).
  const auto keys_of = [](const auto& map) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> keys;
    for (const auto& entry : map)
      keys.emplace_back(entry.first.batch_set_key.draw_function * 10 + entry.first.batch_set_key.pipeline,
                        entry.first.bin_key.mesh % 10);
    return keys;
  };
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> sorted{{2, 1}, {2, 2},  {2, 3},  {5, 1}, {5, 2},
                                                                    {5, 3}, {10, 1}, {10, 2}, {10, 3}};
  EXPECT_EQ(keys_of(phase.batched_bins), sorted);
  EXPECT_EQ(keys_of(phase.single_bins), sorted);
  EXPECT_EQ(keys_of(phase.other_items), sorted);
  // The index still finds every bin after the reorder.
  EXPECT_NE(phase.single_bins.get(Keys{{1, 0}, {23}}), nullptr);
}

// ---- the queueing's cache checks --------------------------------------------------------------

using kelvra_ecs::Tick;

TEST(RenderPhaseBinned, ValidationConfirmsOnlyAnEntryOfTheSameTickAndTheSweepKeepsItsBin) {
  Phases phases;
  phases.prepare_for_new_frame(view(0), Mode::GpuBuilt);
  Phase& phase = *phases.get(view(0));
  // 1..3 share a batchable bin, 4 is unbatchable, 5 was handled without a bin; all at tick 5.
  for (std::uint32_t e = 1; e <= 3; ++e) phase.add({0, 1}, {10}, drawn(e), e, Type::BatchableMesh, Tick{5});
  phase.add({0, 2}, {20}, drawn(4), 4, Type::UnbatchableMesh, Tick{5});
  // Caches entity 5 without a bin. This remembers that the entity was looked at and needs no
  // drawing, so it does not have to be examined again while its tick holds.
  phase.update_cache(main(5), std::nullopt, Tick{5});
  phases.prepare_for_new_frame(view(0), Mode::GpuBuilt);

  struct Case {
    std::uint32_t entity;
    std::uint32_t tick;
    bool valid;
  };
  // The tick has to be equal: both a later one (entity 2 asked with 6) and an earlier one (entity
  // 3 asked with 4) are refused. An entry without a bin is still valid, and entity 9 was never
  // cached.
  for (const Case c : {Case{1, 5, true}, Case{2, 6, false}, Case{3, 4, false}, Case{4, 5, true},
                       Case{5, 5, true}, Case{9, 5, false}}) {
    SCOPED_TRACE(c.entity);
    // The call is more than a question: when it succeeds it also sets the entry's confirmation
    // bit. After a refusal the caller has to add the entity again or lose it in the sweep.
    EXPECT_EQ(phase.validate_cached_entity(main(c.entity), Tick{c.tick}), c.valid);
  }
  // Only the entries that passed are confirmed; a refused one keeps its tick, nothing moved and the
  // unknown entity was not cached.
  EXPECT_EQ(phase.confirmed_entity_bins.ones(), (std::vector<std::size_t>{0, 3, 4}));
  EXPECT_EQ(phase.entity_bins.get(main(2))->change_tick, Tick{5});
  EXPECT_TRUE(phase.moved_entities.empty());
  EXPECT_EQ(cached_entities(phase), (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));

  // 2 and 3 were neither confirmed nor added again: they leave the shared bin, which keeps 1 with
  // its input index; 4 keeps its bin without being added.
  ResMutOf<Phases> res;
  sweep_old_entities<Item>(res(phases));
  // Entity 3 at position 2 goes first and entity 5 fills its place, giving 1, 2, 5, 4. Then entity
  // 2 at position 1 goes and entity 4 fills that place, giving 1, 4, 5.
  EXPECT_EQ(cached_entities(phase), (std::vector<std::uint32_t>{1, 4, 5}));
  const RenderBin& shared = *phase.batched_bins.get(Keys{{0, 1}, {10}});
  EXPECT_EQ(entities_of(shared.entities()), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(*shared.entities().get(main(1)), 1U);
  ASSERT_NE(phase.single_bins.get(Keys{{0, 2}, {20}}), nullptr);
  EXPECT_EQ(entities_of(phase.single_bins.get(Keys{{0, 2}, {20}})->entities), (std::vector<std::uint32_t>{4}));

  // A frame that validates nothing sweeps every entry, the one without a bin too.
  phases.prepare_for_new_frame(view(0), Mode::GpuBuilt);
  // An entry without a bin has nothing to clear in the collections but must still leave the cache.
  sweep_old_entities<Item>(res(phases));
  EXPECT_TRUE(phase.entity_bins.empty());
  EXPECT_TRUE(phase.is_empty());
}

TEST(RenderPhaseBinned, UpdateCacheRecordsAMoveOnlyWhenTheKeyChangesAndAlwaysTakesTheTick) {
  const Key filed{{0, 1}, {10}, Type::BatchableMesh};
  // One row per change of the cached key. The key is optional, so going from a bin to no bin
  // counts as a move, while going from no bin to no bin does not.
  struct Case {
    const char* name;
    bool cached;               // whether entity 1 has an entry from the frame before
    std::optional<Key> before;  // that entry's bin
    std::optional<Key> after;
    bool moved;
  };
  const Case cases[] = {
      {"same key", true, filed, filed, false},
      {"another bin", true, filed, Key{{0, 1}, {11}, Type::BatchableMesh}, true},
      {"another batch set", true, filed, Key{{0, 2}, {10}, Type::BatchableMesh}, true},
      {"another collection", true, filed, Key{{0, 1}, {10}, Type::UnbatchableMesh}, true},
      {"no bin any more", true, filed, std::nullopt, true},
      {"still no bin", true, std::nullopt, std::nullopt, false},
      {"never binned", false, std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Phases phases;
    phases.prepare_for_new_frame(view(0), Mode::GpuBuilt);
    Phase& phase = *phases.get(view(0));
    // Entity 2 shares entity 1's bin and is confirmed every frame, so the bin outlives 1's move.
    phase.add({0, 1}, {10}, drawn(2), 2, Type::BatchableMesh, Tick{5});
    if (c.cached && c.before) {
      phase.add(c.before->batch_set_key, c.before->bin_key, drawn(1), 1, c.before->phase_type, Tick{5});
    } else if (c.cached) {
      // Builds the entry that has no bin; adding the entity would always give it one.
      phase.update_cache(main(1), std::nullopt, Tick{5});
    }
    phases.prepare_for_new_frame(view(0), Mode::GpuBuilt);
    // Confirms entity 2 for this frame without adding it. Were it unconfirmed, the sweep would
    // empty the shared bin and the lookup at the end would find nothing.
    ASSERT_TRUE(phase.validate_cached_entity(main(2), Tick{5}));

    phase.update_cache(main(1), c.after, Tick{7});
    // The entry takes the new key and tick 7 in all seven rows, also where the key is the same.
    // Otherwise an unchanged entity would fail validation at tick 7 in the next frame.
    EXPECT_EQ(*phase.entity_bins.get(main(1)), (Phase::CachedEntity{c.after, Tick{7}}));
    // The position is looked up and not assumed, because entity 1 is a new entry in the row where
    // it was not cached before.
    EXPECT_TRUE(phase.confirmed_entity_bins.contains(*phase.entity_bins.index_of(main(1))));
    if (c.moved) {
      ASSERT_EQ(phase.moved_entities.size(), 1U);
      EXPECT_EQ(phase.moved_entities[0].main_entity, main(1));
      // The record holds the whole old entry, with its old tick 5, and not just the key.
      EXPECT_EQ(phase.moved_entities[0].old_cached_binned_entity, (Phase::CachedEntity{c.before, Tick{5}}));
    } else {
      EXPECT_TRUE(phase.moved_entities.empty());
    }

    // Entity 1 stays in the shared bin only under the same key; a moved one is taken out of it.
    ResMutOf<Phases> res;
    sweep_old_entities<Item>(res(phases));
    EXPECT_NE(phase.entity_bins.get(main(1)), nullptr);
    // Entity 2 was added first, so the order is 2, 1 when entity 1 stays. In the rows without a
    // bin, entity 1 was never in this one, and the result is the same as after a move.
    const std::vector<std::uint32_t> shared = c.after == filed ? std::vector<std::uint32_t>{2, 1}
                                                               : std::vector<std::uint32_t>{2};
    EXPECT_EQ(entities_of(phase.batched_bins.get(Keys{{0, 1}, {10}})->entities()), shared);

    // The entry carries the new tick from now on.
    phases.prepare_for_new_frame(view(0), Mode::GpuBuilt);
    EXPECT_FALSE(phase.validate_cached_entity(main(1), Tick{5}));
    EXPECT_TRUE(phase.validate_cached_entity(main(1), Tick{7}));
  }
}

// The cache generation moves exactly when an entry is added, rewritten or removed, so that a caller
// may confirm remembered positions again while it holds; a confirmed position survives the sweep.
TEST(BinnedRenderPhase, TheCacheGenerationFollowsEveryEditOfTheCacheAndOnlyThose) {
  Phases phases;
  phases.prepare_for_new_frame(view(0), Mode::GpuBuilt);
  Phase& phase = *phases.get(view(0));
  // A second set of phases with the same view and mode, to show that the generation tells phases
  // apart even when both are new and empty. A caller holding positions for one phase cannot take
  // another for it.
  Phases other;
  other.prepare_for_new_frame(view(0), Mode::GpuBuilt);
  EXPECT_NE(phase.cache_generation(), other.get(view(0))->cache_generation())
      << "phases never share a generation";

  ResMutOf<Phases> res;
  std::uint64_t generation = phase.cache_generation();
  // Compares with the last generation seen and then takes the current one as the new base, so each
  // call judges only what happened since the call before it.
  const auto edited = [&](const char* what, bool expected) {
    EXPECT_EQ(phase.cache_generation() != generation, expected) << what;
    generation = phase.cache_generation();
  };
  phase.add({0, 1}, {10}, drawn(1), 1, Type::BatchableMesh, Tick{5});
  edited("an added entity", true);
  phase.add({0, 1}, {10}, drawn(2), 2, Type::BatchableMesh, Tick{5});
  edited("another added entity", true);
  sweep_old_entities<Item>(res(phases));
  edited("a sweep that removes nothing", false);

  phases.prepare_for_new_frame(view(0), Mode::GpuBuilt);
  edited("a new frame", false);
  // This form of validation returns the cache position instead of a plain yes, so a caller can
  // keep it and skip the lookup next time. Entity 1 was cached first and has position 0, so the
  // optional must be tested for a value and not for a nonzero number.
  const std::optional<std::size_t> first = phase.validate_cached_entity_at(main(1), Tick{5});
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(phase.validate_cached_entity_at(main(2), Tick{6}).has_value());
  edited("validation", false);
  // Rewrites entity 2 in place. No position changes, but the generation moves all the same,
  // because the entry no longer says what a caller may have remembered.
  phase.update_cache(main(2), std::nullopt, Tick{6});
  edited("a rewritten entry", true);
  // Entity 1 was confirmed by validation and entity 2 by the rewrite. The sweep does take entity 2
  // out of its old bin, but that edits a bin and not the cache, so the generation holds.
  sweep_old_entities<Item>(res(phases));
  edited("a sweep that keeps every confirmed entry", false);

  // Entity 1 confirmed from its remembered position stays; entity 2, not confirmed, goes.
  phases.prepare_for_new_frame(view(0), Mode::GpuBuilt);
  // Sets the bit by position, with no check of entity or tick. The position still belongs to
  // entity 1 although the generation has moved, because entity 2 was only rewritten and nothing
  // was removed; after a removal another entity could be at that place.
  phase.confirm_cached_position(*first);
  sweep_old_entities<Item>(res(phases));
  edited("a sweep that removes an entry", true);
  EXPECT_NE(phase.entity_bins.get(main(1)), nullptr);
  EXPECT_EQ(phase.entity_bins.get(main(2)), nullptr);
  EXPECT_EQ(entities_of(phase.batched_bins.get(Keys{{0, 1}, {10}})->entities()),
            std::vector<std::uint32_t>{1});
}

// ---- drawing ---------------------------------------------------------------------------------

namespace gpu = platform::gpu;
using Drawn = std::vector<DrawnItem>;
using Lines = phase_test_support::Lines;

// Builds an expected log line. The arguments are ordered by how often a test needs them, so the
// draw function comes last here but first in the result, and it defaults to function 0.
DrawnItem item(std::uint64_t key, std::uint32_t entity, Range<std::uint32_t> range,
               ExtraIndex extra = ExtraIndex::none(), DrawFunctionId function = 0) {
  return {function, key, main(entity), range, extra};
}

// A batch as the batching step would leave it: the entity that represents it, its instance range
// and its extra index.
BinnedRenderPhaseBatch batch(std::uint32_t entity, Range<std::uint32_t> range,
                             ExtraIndex extra = ExtraIndex::none()) {
  return {drawn(entity), range, extra};
}

// Records one render call into a pass and returns the outcome together with the lines the pass
// recorded. The view entity, index 900, only has to be passed along.
auto render(PhaseWorld<Item>& w, const Phase& phase) {
  return w.record(
      [&](TrackedRenderPass& pass) { return phase.render(pass, w.world, Entity::from_index(900)); });
}

TEST(RenderPhaseBinnedDraw, AnEmptyPhasePreparesEveryFunctionAndDrawsNothing) {
  PhaseWorld<Item> w(3);
  const auto [result, lines] = render(w, Phase(Mode::GpuBuiltCulled));
  EXPECT_TRUE(result.has_value());
  // Preparation runs once for each registered function, whether or not an item uses it, so three
  // functions give 3 even for an empty phase.
  EXPECT_EQ(w.log->prepared, 3);
  EXPECT_TRUE(w.log->drawn.empty());
  EXPECT_TRUE(lines.empty());
}

TEST(RenderPhaseBinnedDraw, BatchSetsPairWithTheMultiDrawKeysThenTheBatchableBins) {
  PhaseWorld<Item> w;
  Phase phase(Mode::GpuBuiltCulled);
  phase.add({0, 1}, {10}, drawn(1), 0, Type::MultidrawableMesh);
  phase.add({0, 2}, {20}, drawn(2), 0, Type::MultidrawableMesh);
  for (std::uint32_t b = 3; b <= 6; ++b) phase.add({0, b}, {b * 10}, drawn(b), 0, Type::BatchableMesh);
  phase.add({0, 7}, {70}, drawn(7), 0, Type::NonMesh);
  // Five sets for six bins: the last batchable bin has no partner and is not drawn; the non-mesh
  // step still runs.
  auto& sets = std::get<Sets::Multidraw>(phase.frame_batches.value).batch_sets;
  // Each set names its own bin key, and the drawn item takes that one and not the key of the
  // paired bin. For set 3 the log shows 303, from BinKey{3}, where the bin's own mesh 30 would
  // give 330.
  for (std::uint32_t s = 1; s <= 5; ++s) sets.push_back({batch(s, {s * 10, s * 10 + 1}), BinKey{s}, 1, s});

  const auto [result, lines] = render(w, phase);
  ASSERT_TRUE(result.has_value());
  // Sets 1 and 2 go to the two multi-draw keys and sets 3 to 5 to the batchable bins 3 to 5,
  // purely by position. The non-mesh item needs no batch: it is drawn with the range 0..1 and its
  // own key, 7 * 100 + 70 = 770.
  EXPECT_EQ(w.log->drawn, (Drawn{item(101, 1, {10, 11}), item(202, 2, {20, 21}), item(303, 3, {30, 31}),
                                 item(404, 4, {40, 41}), item(505, 5, {50, 51}), item(770, 7, {0, 1})}));
  // One draw function, prepared once per call.
  EXPECT_EQ(w.log->prepared, 1);
  // The draws reach the pass on the null device.
  ASSERT_EQ(lines.size(), 6U);
  EXPECT_EQ(lines[0], "draw vertices 0..3 instances 10..11");
  EXPECT_EQ(lines[5], "draw vertices 0..3 instances 0..1");
}

TEST(RenderPhaseBinnedDraw, ABatchSetsIndirectRangeCoversItsBatchesAndNamesTheSetWhenTheGpuCounts) {
  struct Case {
    const char* name;
    gpu::Features features;
    gpu::Backend backend;
    bool counts;
  };
  // Naming the set takes the count feature, but the feature is not enough: the last row has it on
  // DirectX 12 and still expects no set.
  const gpu::Features count =
      gpu::FeaturesNative::MULTI_DRAW_INDIRECT | gpu::FeaturesNative::MULTI_DRAW_INDIRECT_COUNT;
  for (const Case& c :
       {Case{"no count feature", gpu::FeaturesNative::MULTI_DRAW_INDIRECT, gpu::Backend::Vulkan, false},
        Case{"count on Vulkan", count, gpu::Backend::Vulkan, true},
        Case{"count on DirectX 12", count, gpu::Backend::Dx12, false}}) {
    SCOPED_TRACE(c.name);
    PhaseWorld<Item> w(1, c.features, c.backend);
    Phase phase(Mode::GpuBuiltCulled);
    for (std::uint32_t s = 1; s <= 4; ++s) phase.add({0, s}, {s}, drawn(s), 0, Type::MultidrawableMesh);
    auto& sets = std::get<Sets::Multidraw>(phase.frame_batches.value).batch_sets;
    // Only the first batch's indirect range, 10..11, is stored. With four batches in the set it is
    // drawn as 10..14, and the set index 7 is added when the GPU does the counting.
    sets.push_back({batch(1, {0, 4}, ExtraIndex::indirect({10, 11})), BinKey{1}, 4, 7});
    // A set whose first batch is not indirect is drawn with its extra index as it is; the batch
    // count and the set index play no part. The same holds for the next set, which has no extra
    // index.
    sets.push_back({batch(2, {4, 5}, ExtraIndex::uniform_offset(256)), BinKey{2}, 1, 8});
    sets.push_back({batch(3, {5, 6}), BinKey{3}, 1, 9});
    // An all-ones index cannot be named.
    sets.push_back({batch(4, {6, 7}, ExtraIndex::indirect({20, 21})), BinKey{4}, 2, 0xFFFFFFFFU});

    ASSERT_TRUE(render(w, phase).first.has_value());
    // The same expectation serves all three rows, and only the name of the set in the first draw
    // depends on the device.
    const std::optional<std::uint32_t> set = c.counts ? std::optional<std::uint32_t>(7) : std::nullopt;
    EXPECT_EQ(w.log->drawn,
              (Drawn{item(101, 1, {0, 4}, ExtraIndex::indirect({10, 14}, set)),
                     item(202, 2, {4, 5}, ExtraIndex::uniform_offset(256)), item(303, 3, {5, 6}),
                     item(404, 4, {6, 7}, ExtraIndex::indirect({20, 22}))}));
  }
}

TEST(RenderPhaseBinnedDraw, PerBinListsAndDirectBatchesPairWithTheBatchableBinsInOrder) {
  {
    SCOPED_TRACE("per-bin lists");
    PhaseWorld<Item> w;
    Phase phase(Mode::CpuBuilt);
    for (std::uint32_t b = 1; b <= 3; ++b) phase.add({0, b}, {b}, drawn(b), 0, Type::BatchableMesh);
    auto& lists = std::get<Sets::DynamicUniform>(phase.frame_batches.value).batch_lists;
    lists.resize(2);  // the third bin has no list
    // One bin may need several batches on this path. Both are drawn for bin 1, in list order, with
    // the offsets 0 and 256.
    lists[0].push_back(batch(1, {0, 1}, ExtraIndex::uniform_offset(0)));
    lists[0].push_back(batch(1, {0, 1}, ExtraIndex::uniform_offset(256)));
    lists[1].push_back(batch(2, {3, 5}));
    ASSERT_TRUE(render(w, phase).first.has_value());
    EXPECT_EQ(w.log->drawn,
              (Drawn{item(101, 1, {0, 1}, ExtraIndex::uniform_offset(0)),
                     item(101, 1, {0, 1}, ExtraIndex::uniform_offset(256)), item(202, 2, {3, 5})}));
  }
  {
    SCOPED_TRACE("direct batches");
    PhaseWorld<Item> w;
    Phase phase(Mode::GpuBuilt);
    for (std::uint32_t b = 1; b <= 3; ++b) phase.add({0, b}, {b}, drawn(b), 0, Type::BatchableMesh);
    // On this path there is one batch per bin instead of a list, and the third bin has none, so it
    // is left out without an error.
    auto& batches = std::get<Sets::Direct>(phase.frame_batches.value).batches;
    batches.push_back(batch(1, {0, 2}));
    // An indirect range in a direct batch is passed on as it is, 4..5, and not widened by a batch
    // count as in a multi-draw set.
    batches.push_back(batch(2, {2, 3}, ExtraIndex::indirect({4, 5})));
    ASSERT_TRUE(render(w, phase).first.has_value());
    EXPECT_EQ(w.log->drawn,
              (Drawn{item(101, 1, {0, 2}), item(202, 2, {2, 3}, ExtraIndex::indirect({4, 5}))}));
  }
}

TEST(RenderPhaseBinnedDraw, UnbatchableEntitiesAreDrawnByTheirPositionInTheBin) {
  PhaseWorld<Item> w;
  Phase phase(Mode::GpuBuiltCulled);
  // Adds the entities to one unbatchable bin and returns its index set for the test to fill. Each
  // returned pointer is used up before the next call adds another bin, so none has to outlive an
  // insertion.
  const auto fill = [&](std::uint32_t bin, std::vector<std::uint32_t> entities) {
    for (const std::uint32_t e : entities) phase.add({0, 1}, {bin}, drawn(e), 0, Type::UnbatchableMesh);
    return &phase.single_bins.get(Keys{{0, 1}, {bin}})->buffer_indices;
  };
  // Sparse from instance 7 with indirect records from 20.
  auto* sparse = fill(1, {11, 12, 13});
  // The entries run on without gaps, so the one at position p is instance 7 + p with the indirect
  // record 20 + p. For entity 13 at position 2 that is instance 9 and record 22.
  for (std::uint32_t i = 0; i < 3; ++i) sparse->add({7 + i, ExtraIndex::indirect({20 + i, 21 + i})});
  // Sparse without indirect records.
  auto* plain = fill(2, {21, 22});
  plain->add({3, ExtraIndex::none()});
  plain->add({4, ExtraIndex::none()});
  // Empty: nothing drawn, no error.
  (void)fill(3, {31, 32});
  // Dense with an entry for an entity the batching could not place: it is skipped and the entity
  // after it keeps its own entry.
  auto* dense = fill(4, {41, 42, 43});
  dense->add({4, ExtraIndex::uniform_offset(0)});
  // Holds the place of entity 42 at position 1. Without it the entry for instance 6 would slide
  // forward, and entity 42 would be drawn with the data of entity 43.
  dense->add_empty();
  dense->add({6, ExtraIndex::uniform_offset(512)});

  ASSERT_TRUE(render(w, phase).first.has_value());
  // There is no key 103, since the third bin has entities but no indices, and no item for entity
  // 42.
  EXPECT_EQ(w.log->drawn,
            (Drawn{item(101, 11, {7, 8}, ExtraIndex::indirect({20, 21})),
                   item(101, 12, {8, 9}, ExtraIndex::indirect({21, 22})),
                   item(101, 13, {9, 10}, ExtraIndex::indirect({22, 23})), item(102, 21, {3, 4}),
                   item(102, 22, {4, 5}), item(104, 41, {4, 5}, ExtraIndex::uniform_offset(0)),
                   item(104, 43, {6, 7}, ExtraIndex::uniform_offset(512))}));
}

// A missing entry differs from an empty one: an empty entry skips its entity, while a list that
// ends before the bin does means that bin and batching disagree, and rendering panics.
TEST(RenderPhaseBinnedDraw, ADenseListShorterThanItsBinStopsTheProgram) {
  PhaseWorld<Item> w;
  Phase phase(Mode::CpuBuilt);
  phase.add({0, 1}, {1}, drawn(1), 0, Type::UnbatchableMesh);
  phase.add({0, 1}, {1}, drawn(2), 0, Type::UnbatchableMesh);
  phase.single_bins.get(Keys{{0, 1}, {1}})->buffer_indices.add({0, ExtraIndex::uniform_offset(0)});
  // The panic is caught by hand because its text is checked too: it has to name the position that
  // failed and the length of the list.
  try {
    (void)render(w, phase);
    FAIL() << "drew past the index list";
  } catch (const platform::base::Panic& panic) {
    EXPECT_NE(panic.message().find("position 1"), std::string::npos) << panic.message();
    EXPECT_NE(panic.message().find("has 1 entries"), std::string::npos) << panic.message();
  }
  // Entity 1 at position 0 had its entry and was drawn before the panic at position 1.
  EXPECT_EQ(w.log->drawn.size(), 1U);
}

TEST(RenderPhaseBinnedDraw, AnUnregisteredDrawFunctionIsSkippedInEveryStep) {
  // Two functions are registered, so the valid ids are 0 and 1.
  PhaseWorld<Item> w(2);
  Phase phase(Mode::GpuBuilt);
  // Draw function 2 is one past the registry.
  phase.add({2, 1}, {1}, drawn(1), 0, Type::BatchableMesh);
  phase.add({1, 2}, {2}, drawn(2), 0, Type::BatchableMesh);
  phase.add({2, 3}, {3}, drawn(3), 0, Type::UnbatchableMesh);
  phase.add({1, 4}, {4}, drawn(4), 0, Type::UnbatchableMesh);
  phase.add({2, 5}, {5}, drawn(5), 0, Type::NonMesh);
  phase.add({0, 6}, {6}, drawn(6), 0, Type::NonMesh);
  auto& batches = std::get<Sets::Direct>(phase.frame_batches.value).batches;
  // Bins are in insertion order: function 2's bin first.
  batches.push_back(batch(1, {0, 1}));
  // The skipped bin still uses up its batch. Bin 2 must therefore get the second batch with the
  // range 1..2; if the skip did not advance, it would be drawn with 0..1.
  batches.push_back(batch(2, {1, 2}));
  phase.single_bins.get(Keys{{2, 3}, {3}})->buffer_indices.add({5, ExtraIndex::none()});
  phase.single_bins.get(Keys{{1, 4}, {4}})->buffer_indices.add({6, ExtraIndex::none()});

  ASSERT_TRUE(render(w, phase).first.has_value());
  EXPECT_EQ(w.log->drawn, (Drawn{item(202, 2, {1, 2}, ExtraIndex::none(), 1),
                                 item(404, 4, {6, 7}, ExtraIndex::none(), 1), item(606, 6, {0, 1})}));
}

TEST(RenderPhaseBinnedDraw, ADrawErrorReturnsAtOnce) {
  // fail_at counts draws from zero, and drawn is the number of draws that succeed before the
  // failure. Failing at 2 means that both batchable bins are drawn and the first unbatchable
  // entity fails.
  struct Case {
    std::size_t fail_at;
    std::size_t drawn;
  };
  // The first batchable bin's draw, then the first unbatchable entity's.
  for (const Case c : {Case{0, 0}, Case{2, 2}}) {
    SCOPED_TRACE(c.fail_at);
    PhaseWorld<Item> w;
    w.log->fail_at = c.fail_at;
    Phase phase(Mode::GpuBuilt);
    phase.add({0, 1}, {1}, drawn(1), 0, Type::BatchableMesh);
    phase.add({0, 2}, {2}, drawn(2), 0, Type::BatchableMesh);
    phase.add({0, 3}, {3}, drawn(3), 0, Type::UnbatchableMesh);
    phase.add({0, 3}, {3}, drawn(4), 0, Type::UnbatchableMesh);
    phase.add({0, 4}, {4}, drawn(5), 0, Type::NonMesh);
    auto& batches = std::get<Sets::Direct>(phase.frame_batches.value).batches;
    batches.push_back(batch(1, {0, 1}));
    batches.push_back(batch(2, {1, 2}));
    auto& indices = phase.single_bins.get(Keys{{0, 3}, {3}})->buffer_indices;
    indices.add({2, ExtraIndex::none()});
    indices.add({3, ExtraIndex::none()});

    const auto [result, lines] = render(w, phase);
    ASSERT_FALSE(result.has_value());
    // The draw function's own error comes back unchanged.
    EXPECT_EQ(result.error(), DrawError::render_command_failure("recorded failure"));
    // Nothing after the failing draw may run: neither the second unbatchable entity nor the
    // non-mesh item is in the log, and the pass has no further lines.
    EXPECT_EQ(w.log->drawn.size(), c.drawn);
    EXPECT_EQ(lines.size(), c.drawn);
    // The registry's lock was let go: it can be taken again.
    EXPECT_TRUE(render(w, Phase(Mode::GpuBuilt)).first.has_value());
  }
}

TEST(RenderPhaseBinnedDraw, MissingResourcesStopTheProgram) {
  PhaseWorld<Item> w;
  // The phase is empty, so the panics below come from looking up the resources and not from
  // drawing an item.
  const Phase phase(Mode::GpuBuilt);
  (void)w.world.remove_resource<renderer::RenderAdapterInfo>();
  EXPECT_THROW((void)render(w, phase), platform::base::Panic);
  EXPECT_EQ(w.log->prepared, 1) << "the functions were prepared before the adapter was looked up";
  (void)w.world.remove_resource<DrawFunctions<Item>>();
  // With the draw functions gone as well, the call already fails before it can prepare anything.
  EXPECT_THROW((void)render(w, phase), platform::base::Panic);
}

// ---- the plugin -------------------------------------------------------------------------------

using Provider = phase_test_support::NoBatchData;

TEST(RenderPhaseBinnedPlugin, ThePhasesAreSweptAndSortedInTheRenderSchedule) {
  using Plugin = BinnedRenderPhasePlugin<Item, Provider>;
  kelvra_app::App app = testing::render_test_app();
  app.add_plugins(Plugin{});
  // The phases are kept in the render sub-app's world, so that is the world to look in.
  kelvra_ecs::World& world = app.get_sub_app_mut(RenderApp{})->world();
  ASSERT_TRUE(world.contains_resource<Phases>());
  EXPECT_NE(Plugin{}.name().find("BinnedRenderPhasePlugin"), std::string::npos) << Plugin{}.name();

  // Entity 1 is not added again this frame; the bins were queued out of order.
  auto& phases = world.resource_mut<Phases>();
  phases.prepare_for_new_frame(view(0), Mode::GpuBuilt);
  Phase& phase = *phases.get(view(0));
  phase.add({0, 1}, {10}, drawn(1), 0, Type::BatchableMesh);
  phases.prepare_for_new_frame(view(0), Mode::GpuBuilt);
  phase.add({0, 3}, {30}, drawn(3), 0, Type::BatchableMesh);
  phase.add({0, 2}, {20}, drawn(2), 0, Type::BatchableMesh);
  // One update runs the plugin's systems on the bins queued above; the test calls neither the
  // sweep nor the sort itself.
  app.update();

  const Phase& swept = *world.resource<Phases>().get(view(0));
  std::vector<std::uint32_t> meshes;
  for (const auto& entry : swept.batched_bins) meshes.push_back(entry.first.bin_key.mesh);
  // Bin 10 is gone because entity 1 was not confirmed, and the other two, queued as 30 and 20, are
  // now in key order.
  EXPECT_EQ(meshes, (std::vector<std::uint32_t>{20, 30}));
  // Before the sweep the cache held 1, 3, 2; removing position 0 moves the last entry, entity 2,
  // to the front.
  EXPECT_EQ(cached_entities(swept), (std::vector<std::uint32_t>{2, 3})) << "entity 2 took the gap entity 1 left";

  // A plain app without the render test setup: the plugin can still be added, and it puts no
  // phases in the main world.
  kelvra_app::App bare;
  bare.add_plugins(Plugin{});
  EXPECT_FALSE(bare.world().contains_resource<Phases>());
}

}  // namespace kelvra_render::render_phase::binned_phase_test
