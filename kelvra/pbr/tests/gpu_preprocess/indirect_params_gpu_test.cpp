// The indirect-parameters builder and the batch-set reset on the software driver, recorded in one
// compute pass as a phase's build is: the instance counts and first instances of each phase, the
// fixed slot per batch without multi-draw-indirect-count, and the packed slots of the batch sets
// with it.

#include "preprocess_gpu_support.hpp"
#include "preprocess_shader_support.hpp"

#include "kelvra_pbr/render/shader_sources.hpp"

#include <platform/gpu/gpu.hpp>
#include <platform/shader/ir/module.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelvra_pbr::render::gpu_preprocess::indirect_params_gpu_test {
namespace {

namespace gpu = platform::gpu;
using preprocess_testing::CpuMetadata;
using preprocess_testing::GpuMetadata;
using preprocess_testing::IndirectBatchSet;
using preprocess_testing::IndirectParametersIndexed;
using preprocess_testing::IndirectParametersNonIndexed;
using preprocess_testing::MeshInput;
using preprocess_testing::NONE;
using preprocess_testing::read_only;
using preprocess_testing::read_write;
using preprocess_testing::whole;

constexpr std::uint32_t INDEXED = 1;
constexpr std::uint32_t MULTI_DRAW_INDIRECT_COUNT = 2;
constexpr std::uint32_t EARLY = 4 + 8;
constexpr std::uint32_t LATE = 4 + 16;
constexpr std::uint32_t MAIN = 4 + 32;
constexpr std::uint32_t UNWRITTEN = 0xDEADBEEFU;

const platform::shader::ir::Module* builder(std::uint32_t key) {
  static std::map<std::uint32_t, std::optional<platform::shader::ir::Module>> composed;
  auto found = composed.find(key);
  if (found == composed.end()) {
    found =
        composed
            .emplace(key, preprocess_testing::compose_preprocess(
                              build_indirect_params_shader_source(), preprocess_testing::build_defs_of(key),
                              "build_indirect_params_" + std::to_string(key)))
            .first;
  }
  return found->second ? &*found->second : nullptr;
}

const platform::shader::ir::Module* reset() {
  static const auto composed = preprocess_testing::compose_preprocess(
      reset_indirect_batch_sets_shader_source(), {}, "reset_indirect_batch_sets");
  return composed ? &*composed : nullptr;
}

// Two meshes: input 0 indexed (36 indices from index 120, vertices from 40), input 1 with 24
// vertices from vertex 300.
std::vector<MeshInput> meshes() {
  std::vector<MeshInput> out(2);
  out[0].first_vertex_index = 40;
  out[0].first_index_index = 120;
  out[0].index_count = 36;
  out[1].first_vertex_index = 300;
  out[1].index_count = 24;
  return out;
}

// The batches: 0 has 3 early and 2 late instances from output 10, in batch set 0; 1 is empty, in
// set 0; 2 is empty and in no set; 3 has 1 late instance from output 20, in set 1; 4 has 2 early
// instances from output 30, in set 0.
const std::vector<CpuMetadata> CPU_METADATA{{10, 0}, {15, 0}, {18, NONE}, {20, 1}, {30, 0}};
const std::vector<GpuMetadata> GPU_METADATA{{0, 3, 2}, {1, 0, 0}, {0, 0, 0}, {1, 0, 1}, {1, 2, 0}};

struct Built {
  std::vector<std::uint32_t> words;
  std::vector<IndirectBatchSet> sets;
};

// Resets the batch sets (their counts start at garbage) and builds the commands of `key`; the
// commands start as UNWRITTEN words.
Built build(const preprocess_testing::PreprocessGpu& g, std::uint32_t key) {
  const gpu::Buffer sets = g.storage(std::vector<IndirectBatchSet>{{7, 4}, {9, 6}});
  const gpu::Buffer commands = g.storage(std::vector<std::uint32_t>(8 * 5, UNWRITTEN));
  const std::vector<preprocess_testing::Binding> bindings{{0, read_only(), whole(g.storage(meshes()))},
                                                          {1, read_only(), whole(g.storage(CPU_METADATA))},
                                                          {2, read_only(), whole(g.storage(GPU_METADATA))},
                                                          {3, read_write(), whole(sets)},
                                                          {4, read_write(), whole(commands)}};
  g.run({{reset(), {{0, read_write(), whole(sets)}}, std::nullopt, 1},
         {builder(key), bindings, std::nullopt, 1}},
        "build " + std::to_string(key));
  return {g.read<std::uint32_t>(commands), g.read<IndirectBatchSet>(sets)};
}

IndirectParametersIndexed indexed_at(const Built& built, std::uint32_t slot) {
  const auto* w = &built.words[slot * 5];
  return {w[0], w[1], w[2], w[3], w[4]};
}

IndirectParametersNonIndexed non_indexed_at(const Built& built, std::uint32_t slot) {
  const auto* w = &built.words[slot * 4];
  return {w[0], w[1], w[2], w[3]};
}

TEST(GpuPreprocessIndirectParametersGpu, EachPhaseDrawsItsInstancesFromTheBatchSlot) {
  auto g = preprocess_testing::preprocess_gpu();
  if (!g) GTEST_SKIP() << "no software Vulkan driver";
  struct Case {
    std::uint32_t phase;
    std::uint32_t instances;
    std::uint32_t first;
  };
  // The late instances follow the early ones; the main phase draws both, like the frustum-culling
  // builder without a phase.
  for (const Case c : {Case{EARLY, 3, 10}, Case{LATE, 2, 13}, Case{MAIN, 5, 10}, Case{0, 5, 10}}) {
    SCOPED_TRACE("phase key " + std::to_string(c.phase));
    ASSERT_NE(builder(c.phase | INDEXED), nullptr);
    ASSERT_NE(builder(c.phase), nullptr);
    ASSERT_NE(reset(), nullptr);
    const Built indexed = build(*g, c.phase | INDEXED);
    EXPECT_EQ(indexed_at(indexed, 0), (IndirectParametersIndexed{36, c.instances, 120, 40, c.first}));
    // Without the count feature an empty batch still writes its own slot, which draws nothing.
    EXPECT_EQ(indexed_at(indexed, 1), (IndirectParametersIndexed{24, 0, 0, 300, 15}));
    EXPECT_EQ(indexed_at(indexed, 2).instance_count, 0U);
    // The reset leaves every set at zero and nothing counts into it.
    EXPECT_EQ(indexed.sets[0].indirect_parameters_count, 0U);
    EXPECT_EQ(indexed.sets[1].indirect_parameters_count, 0U);
    EXPECT_EQ(indexed.sets[1].indirect_parameters_base, 6U);
    // Slots past the batches are left alone.
    EXPECT_EQ(indexed.words[5 * 5], UNWRITTEN);

    // A non-indexed mesh draws the vertex count held in its index count.
    const Built non_indexed = build(*g, c.phase);
    EXPECT_EQ(non_indexed_at(non_indexed, 0), (IndirectParametersNonIndexed{36, c.instances, 40, c.first}));
    EXPECT_EQ(non_indexed_at(non_indexed, 3).vertex_count, 24U);
    EXPECT_EQ(non_indexed_at(non_indexed, 3).base_vertex, 300U);
    EXPECT_EQ(non_indexed.words[5 * 4], UNWRITTEN);
  }
}

TEST(GpuPreprocessIndirectParametersGpu, WithTheCountFeatureTheSetsPackTheirNonEmptyBatches) {
  auto g = preprocess_testing::preprocess_gpu();
  if (!g) GTEST_SKIP() << "no software Vulkan driver";
  const std::uint32_t key = MAIN | MULTI_DRAW_INDIRECT_COUNT | INDEXED;
  ASSERT_NE(builder(key), nullptr);
  ASSERT_NE(reset(), nullptr);
  const Built built = build(*g, key);
  // Set 0 (from slot 4) holds batches 0 and 4 in either order; its empty batch 1 takes no slot.
  EXPECT_EQ(built.sets[0].indirect_parameters_count, 2U);
  std::vector<std::uint32_t> firsts{indexed_at(built, 4).first_instance, indexed_at(built, 5).first_instance};
  std::sort(firsts.begin(), firsts.end());
  EXPECT_EQ(firsts, (std::vector<std::uint32_t>{10, 30}));
  for (const std::uint32_t slot : {4U, 5U}) {
    const auto command = indexed_at(built, slot);
    EXPECT_EQ(command.instance_count, command.first_instance == 10 ? 5U : 2U);
  }
  // Batch 3, alone in set 1 (from slot 6).
  EXPECT_EQ(built.sets[1].indirect_parameters_count, 1U);
  EXPECT_EQ(indexed_at(built, 6), (IndirectParametersIndexed{24, 1, 0, 300, 20}));
  // Batch 2 is in no set: it writes its own slot though it is empty.
  EXPECT_EQ(indexed_at(built, 2), (IndirectParametersIndexed{36, 0, 120, 40, 18}));
  for (const std::uint32_t slot : {0U, 1U, 3U, 7U})
    EXPECT_EQ(indexed_at(built, slot).index_count, UNWRITTEN) << slot;
}

}  // namespace
}  // namespace kelvra_pbr::render::gpu_preprocess::indirect_params_gpu_test
