/*
 * Checks two containers used for binned phases: RenderBin, which maps entities to input uniform
 * indices in a definite order, and UnbatchableBinnedEntityIndexSet, which holds an instance index
 * and an extra index per position. The set starts empty, keeps a consecutive run as a range
 * (sparse) and goes over to a list (dense) when an entry breaks the run. The tests compare whole
 * states as well as lookups, because both forms can give the same answer for a position. Warnings
 * are captured too, since a demotion has to be reported and other changes must stay silent.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kelvra_render/render_phase/render_bin.hpp"
#include "platform/log/log.hpp"

namespace kelvra_render::render_phase::render_bin_test {

using Set = UnbatchableBinnedEntityIndexSet;
using Indices = UnbatchableBinnedEntityIndices;

Set::State dense(const std::vector<Indices>& entries) {
  Set::Dense dense;
  for (const auto& entry : entries) dense.indices.emplace_back(entry);
  return dense;
}

MainEntity entity(std::uint32_t index) { return MainEntity{kelvra_ecs::Entity::from_index(index)}; }

// Copies the entries in iteration order, so that a comparison checks positions and not just
// contents.
std::vector<std::pair<MainEntity, InputUniformIndex>> order_of(const RenderBin& bin) {
  return {bin.entities().begin(), bin.entities().end()};
}

std::vector<std::string> warnings_of(const platform::log::CaptureLogs& capture) {
  std::vector<std::string> lines;
  for (const auto& record : capture.records()) {
    if (record.level == platform::log::Level::Warn) lines.push_back(record.message);
  }
  return lines;
}

TEST(RenderBin, InsertAppendsAndRemoveSwapsTheLastEntityIn) {
  RenderBin bin = RenderBin::from_entity(entity(1), 10);
  bin.insert(entity(2), 20);
  bin.insert(entity(3), 30);
  bin.insert(entity(1), 11);  // present: keeps its place, takes the new index
  EXPECT_EQ(order_of(bin), (std::vector<std::pair<MainEntity, InputUniformIndex>>{
                               {entity(1), 11}, {entity(2), 20}, {entity(3), 30}}));
  // Entity 1 leaves position 0 and the last entity, 3, moves into it, which gives 3, 2 and not 2,
  // 3.
  bin.remove(entity(1));
  EXPECT_EQ(order_of(bin), (std::vector<std::pair<MainEntity, InputUniformIndex>>{{entity(3), 30}, {entity(2), 20}}));
  // The lookup has to follow the move: entity 3 was at position 2 before.
  EXPECT_EQ(bin.entities().index_of(entity(3)), 0u);
}

TEST(RenderBin, RemovingAnEntityNotInTheBinChangesNothing) {
  RenderBin bin = RenderBin::from_entity(entity(1), 10);
  bin.remove(entity(2));
  EXPECT_EQ(order_of(bin), (std::vector<std::pair<MainEntity, InputUniformIndex>>{{entity(1), 10}}));
  bin.remove(entity(1));
  EXPECT_TRUE(bin.is_empty());
  // Here the bin is already empty, so there is no last entity to swap in.
  bin.remove(entity(1));
  EXPECT_TRUE(bin.is_empty());
}

TEST(UnbatchableBinnedEntityIndexSet, ConsecutiveInstancesStaySparse) {
  const platform::log::CaptureLogs capture;
  Set set;
  for (std::uint32_t n : {7u, 8u, 9u}) set.add({n, ExtraIndex::none()});
  // The range is half-open: instances 7, 8 and 9 become {7, 10}. The second member is empty
  // because these entries have no indirect index.
  EXPECT_EQ(set.state(), Set::State(Set::Sparse{{7, 10}, std::nullopt}));
  // Position 2 is 7 + 2 = 9; position 3 would be 10, the excluded end, and so has no entry.
  EXPECT_EQ(set.indices_at(2), (Indices{9, ExtraIndex::none()}));
  EXPECT_EQ(set.indices_at(3), std::nullopt);

  Set indirect;
  indirect.add({4, ExtraIndex::indirect({20, 21})});
  indirect.add({5, ExtraIndex::indirect({21, 22})});
  // Only the first indirect index is kept. Position 1 then works out as instance 4 + 1 = 5 with
  // indirect range 20 + 1 = 21 to 22.
  EXPECT_EQ(indirect.state(), Set::State(Set::Sparse{{4, 6}, 20}));
  EXPECT_EQ(indirect.indices_at(1), (Indices{5, ExtraIndex::indirect({21, 22})}));
  EXPECT_TRUE(warnings_of(capture).empty());

  set.clear();
  EXPECT_EQ(set.state(), Set::State(Set::Empty{}));
  EXPECT_EQ(set.indices_at(0), std::nullopt);
}

TEST(UnbatchableBinnedEntityIndexSet, AGapDemotesToDenseWithOneWarning) {
  const platform::log::CaptureLogs capture;
  Set set;
  set.add({4, ExtraIndex::indirect({20, 21})});
  set.add({5, ExtraIndex::indirect({21, 22})});
  set.add({6, ExtraIndex::indirect({23, 24})});  // the indirect index skips 22
  set.add({7, ExtraIndex::indirect({24, 25})});  // already dense: appended, no second warning
  EXPECT_EQ(set.state(), dense({{4, ExtraIndex::indirect({20, 21})},
                                                {5, ExtraIndex::indirect({21, 22})},
                                                {6, ExtraIndex::indirect({23, 24})},
                                                {7, ExtraIndex::indirect({24, 25})}}));
  EXPECT_EQ(warnings_of(capture),
            (std::vector<std::string>{"Unbatchable binned entity index set was demoted from sparse to dense. This "
                                      "is a bug in the renderer. Please report it."}));
  for (const auto& record : capture.records()) EXPECT_EQ(record.target, "kelvra_render::render_phase");

  // A change of extra-index kind, or an instance gap, demotes too.
  Set mixed;
  mixed.add({1, ExtraIndex::none()});
  mixed.add({2, ExtraIndex::indirect({0, 1})});
  EXPECT_EQ(mixed.state(),
            dense({{1, ExtraIndex::none()}, {2, ExtraIndex::indirect({0, 1})}}));
  Set gap;
  gap.add({1, ExtraIndex::none()});
  gap.add({3, ExtraIndex::none()});
  EXPECT_EQ(gap.state(), dense({{1, ExtraIndex::none()}, {3, ExtraIndex::none()}}));
  // The capture spans the whole test, so the demotions add up: one each for set, mixed and gap.
  EXPECT_EQ(warnings_of(capture).size(), 3u);
}

TEST(UnbatchableBinnedEntityIndexSet, UniformOffsetsAreDenseAtOnceAndStayDenseAcrossClears) {
  const platform::log::CaptureLogs capture;
  Set set;
  // The sparse form has room for an instance range and a first indirect index but not for a
  // uniform offset, so even a first entry makes the set dense. Nothing is demoted, hence no
  // warning.
  set.add({0, ExtraIndex::uniform_offset(256)});
  EXPECT_EQ(set.state(), dense({{0, ExtraIndex::uniform_offset(256)}}));
  EXPECT_EQ(set.indices_at(0), (Indices{0, ExtraIndex::uniform_offset(256)}));
  EXPECT_EQ(set.indices_at(1), std::nullopt);

  set.clear();
  // Clearing a dense set empties its list but keeps the form, so the consecutive 7 and 8 below are
  // listed instead of becoming the range {7, 9}.
  EXPECT_EQ(set.state(), Set::State(Set::Dense{}));
  set.add({7, ExtraIndex::none()});
  set.add({8, ExtraIndex::none()});
  EXPECT_EQ(set.state(), dense({{7, ExtraIndex::none()}, {8, ExtraIndex::none()}}));
  EXPECT_TRUE(warnings_of(capture).empty());
}

// An entity without instance data keeps the positions of the ones after it, from any state and
// without the demotion warning.
TEST(UnbatchableBinnedEntityIndexSet, AnEmptyEntryKeepsPositions) {
  const platform::log::CaptureLogs capture;
  Set sparse;
  sparse.add({4, ExtraIndex::indirect({20, 21})});
  sparse.add_empty();
  // Instance 5 follows 4 but lands at position 2, because the empty entry holds position 1. A
  // plain range could not say so: 4 + 2 is 6.
  sparse.add({5, ExtraIndex::indirect({22, 23})});
  EXPECT_EQ(sparse.indices_at(0), (Indices{4, ExtraIndex::indirect({20, 21})}));
  EXPECT_EQ(sparse.indices_at(1), std::nullopt);
  EXPECT_EQ(sparse.indices_at(2), (Indices{5, ExtraIndex::indirect({22, 23})}));
  EXPECT_EQ(sparse.indices_at(3), std::nullopt);

  Set first;
  first.add_empty();
  first.add({0, ExtraIndex::none()});
  EXPECT_EQ(first.indices_at(0), std::nullopt);
  EXPECT_EQ(first.indices_at(1), (Indices{0, ExtraIndex::none()}));
  EXPECT_TRUE(warnings_of(capture).empty());
}

}  // namespace kelvra_render::render_phase::render_bin_test
