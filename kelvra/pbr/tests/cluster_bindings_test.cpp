// The per-view cluster tables and the walk that fills them from a view's extracted elements.

#include "kelvra_pbr/cluster.hpp"

#include "cluster_support.hpp"
#include "render/render_device_support.hpp"

#include <platform/log/log.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cluster_bindings_test {

using kelvra_ecs::Entity;
using kelvra_pbr::cluster::ClusterObjectCounts;
using kelvra_pbr::cluster::ViewClusterBindings;
using kelvra_pbr::cluster::ViewProbeEntities;
using Element = kelvra_pbr::cluster::ExtractedClusterableObjectElement;
using kelvra_pbr::cluster_support::binding_type;
using kelvra_pbr::cluster_support::bound_size;
using kelvra_pbr::render::device_support::null_render_device_with_storage_buffers;
using kelvra_pbr::render::device_support::TestRenderDevice;

// Feeds hand-written element streams to the walk and checks the two tables it leaves: the index
// lists, and one entry of offset and counts for a cluster. Plain numbers stand for entities, and
// equal numbers give equal entities, so the map, the probe lists and the elements agree without
// sharing a world. In a stream, a counts element comes first and the objects and probes of its
// cluster follow it. The choice of binding type decides whether the tables take the storage or the
// uniform form, and the accessors then reach into that form.
Entity entity(std::uint32_t index) { return Entity::from_index(index); }

// The order of the arguments is also the order in which the walk takes the elements that follow:
// points, spots, reflection probes, volumes, decals. counts(1, 0, 2, 1, 1) thus announces five
// elements, the second and third being reflection probes.
Element counts(std::uint32_t points, std::uint32_t spots, std::uint32_t probes = 0, std::uint32_t volumes = 0,
               std::uint32_t decals = 0) {
  return Element{Element::ClusterCounts{ClusterObjectCounts{points, spots, probes, volumes, decals}}};
}
Element object(std::uint32_t index) { return Element{Element::ObjectEntity{entity(index)}}; }
Element probe(std::uint32_t index) { return Element{Element::LightProbeEntity{entity(index)}}; }

// The 32-bit word `n` of a uniform table (four per vector).
std::uint32_t word(const std::array<vecmath::UVec4, 1024>& table, std::size_t n) {
  // Word 6 is table[1].z: 6 >> 2 is 1 and 6 & 3 is 2. The index is not checked, so `n` must stay
  // below 4096, four words for each of the 1024 vectors.
  const vecmath::UVec4& v = table[n >> 2U];
  const std::uint32_t components[4] = {v.x, v.y, v.z, v.w};
  return components[n & 3U];
}

// std::get throws if the bindings have the other form, so a caller must know which one it built.
// The reference points into the bindings, which have to outlive it.
const ViewClusterBindings::Uniform& uniform_of(const ViewClusterBindings& bindings) {
  return std::get<ViewClusterBindings::Uniform>(bindings.buffers());
}
const ViewClusterBindings::Storage& storage_of(const ViewClusterBindings& bindings) {
  return std::get<ViewClusterBindings::Storage>(bindings.buffers());
}

// The walk over `elements` with render entities 1 to 300 mapped to their own number, into fresh
// bindings of the given form.
ViewClusterBindings walk(bool storage, const std::vector<Element>& elements, const ViewProbeEntities& probes = {}) {
  // Built on the first call and shared by later ones. Numbers 0 and 301 have no entry, which gives
  // tests an object without an index, and since an entity maps to its own number the expected
  // lists can be read straight from the elements.
  static const kelvra_ecs::EntityHashMap<std::size_t> map = [] {
    kelvra_ecs::EntityHashMap<std::size_t> out;
    for (std::uint32_t i = 1; i <= 300; ++i) out.emplace(entity(i), i);
    return out;
  }();
  ViewClusterBindings bindings(binding_type(storage));
  bindings.reset();
  kelvra_pbr::cluster::fill_view_cluster_bindings(bindings, elements, map, probes);
  return bindings;
}

// Keeps warnings of the cluster target alone. A walk also creates a null device while the capture
// is running, and anything logged under another target must not upset the exact comparisons.
std::vector<std::string> messages(const platform::log::CaptureLogs& logs) {
  std::vector<std::string> out;
  for (const auto& r : logs.records()) {
    if (r.target == kelvra_pbr::cluster::LOG_TARGET && r.level == platform::log::Level::Warn) out.push_back(r.message);
  }
  return out;
}

}  // namespace cluster_bindings_test

using namespace cluster_bindings_test;

TEST(ClusterBindings, UniformPackingAndIndexPlacement) {
  using kelvra_pbr::cluster::pack_uniform_cluster_word;
  // Offset from bit 18, points in bits 9 to 17, spots in bits 0 to 8: 786432 + 1024 + 1 = 787457.
  EXPECT_EQ(pack_uniform_cluster_word(3, 2, 1), (3U << 18) | (2U << 9) | 1U);
  // 513 is 512 + 1, and nine bits keep the 1. The lost bit must not spill into the offset above
  // it.
  EXPECT_EQ(pack_uniform_cluster_word(0, 513, 0), 1U << 9);
  // An offset has 14 bits, so 16383 is the largest that fits; 1 << 14 moved up by 18 leaves the
  // 32-bit word altogether.
  EXPECT_EQ(pack_uniform_cluster_word(1U << 14, 0, 0), 0U);

  ViewClusterBindings bindings(binding_type(false));
  // Uniform indices take one byte each, four to a word and sixteen to a vector. Pushing zeros
  // around the two marked values makes a misplaced byte show up.
  for (std::uint32_t n = 0; n < 18; ++n) bindings.push_object_index(n == 6 ? 5 : n == 17 ? 0xAB : 0);
  const auto& lists = *uniform_of(bindings).index_lists.get();
  // Index 6 falls in word 1 (6 / 4), byte 2 (6 % 4), hence y and a shift of 16.
  EXPECT_EQ(lists[0].y, 5U << 16);
  // Index 17 is the second byte of the second vector: 17 - 16 = 1, hence x and a shift of 8.
  EXPECT_EQ(lists[1].x, 0xABU << 8);
  EXPECT_EQ(bindings.index_count(), 18U);
}

TEST(ClusterBindings, EachEntryCountsExactlyTheIndicesWrittenForIt) {
  // Cluster 0: points 1 and 2 (2 has no entry), spot 3. Cluster 1: nothing. Cluster 2: a point
  // with a value past one byte, probes 500 (second in view) and 900 (not in view), volume 700
  // (ninth in view), decal 4.
  const std::vector<Entity> reflection = {entity(400), entity(500)};
  std::vector<Entity> volumes;
  // Entities 600 to 607 take places 0 to 7 and 700 takes place 8. The results below show that a
  // volume at place 8 gets no index and is not counted.
  for (std::uint32_t i = 0; i < 9; ++i) volumes.push_back(entity(600 + 100 * (i / 8) + i % 8));
  const std::vector<Element> elements = {counts(2, 1),    object(1),   object(301), object(3),    counts(0, 0),
                                         counts(1, 0, 2, 1, 1), object(299), probe(500),  probe(900), probe(700),
                                         object(4)};
  const ViewProbeEntities probes{reflection, volumes};
  // 299 maps to 299: past one byte in the uniform form, kept in the storage form.
  const ViewClusterBindings storage = walk(true, elements, probes);
  const auto& entries = storage_of(storage).offsets_and_counts.get();
  ASSERT_EQ(entries.size(), 3U);
  // The first vector holds offset, points, spots and reflection probes, the second volumes and
  // decals. Two points were announced, but 301 has no index, so the count is 1.
  EXPECT_EQ(entries[0][0], (vecmath::UVec4{0, 1, 1, 0}));
  // An empty cluster still gets an entry, whose offset is the number of indices written before it.
  EXPECT_EQ(entries[1][0], (vecmath::UVec4{2, 0, 0, 0}));
  EXPECT_EQ(entries[2][0], (vecmath::UVec4{2, 1, 0, 1}));
  EXPECT_EQ(entries[2][1], (vecmath::UVec4{0, 1, 0, 0}));
  // Cluster 0 owns 1 and 3. Cluster 2 starts at offset 2 with point 299, then 1 as the place of
  // probe 500 in its list, then decal 4.
  EXPECT_EQ(storage_of(storage).index_lists.get(), (std::vector<std::uint32_t>{1, 3, 299, 1, 4}));

  const ViewClusterBindings uniform = walk(false, elements, probes);
  const auto& words = *uniform_of(uniform).offsets_and_counts.get();
  EXPECT_EQ(word(words, 0), kelvra_pbr::cluster::pack_uniform_cluster_word(0, 1, 1));
  EXPECT_EQ(word(words, 1), kelvra_pbr::cluster::pack_uniform_cluster_word(2, 0, 0));
  // Point 299 does not fit in a byte, so it is neither written nor counted. The packed word has
  // room for points and spots alone.
  EXPECT_EQ(word(words, 2), kelvra_pbr::cluster::pack_uniform_cluster_word(2, 0, 0));
  // One fewer than the five of the storage form, for point 299. The indices of the probe and the
  // decal are still in the list, though no count in the word covers them.
  EXPECT_EQ(uniform.index_count(), 4U);
  EXPECT_EQ(uniform.cluster_count(), 3U);
}

TEST(ClusterBindings, UniformOverflowOfClustersDropsEntriesAndOfIndicesEndsTheView) {
  {
    std::vector<Element> elements;
    for (int i = 0; i < 4097; ++i) elements.push_back(counts(0, 0));
    // The uniform table has 4096 words, so this header, number 4097, finds no place. It announces
    // a point to show that the index of object 7 is written all the same.
    elements.back() = counts(1, 0);
    elements.push_back(object(7));
    const platform::log::CaptureLogs logs;
    const ViewClusterBindings bindings = walk(false, elements);
    EXPECT_EQ(messages(logs), std::vector<std::string>{"cluster offset and count out of bounds!"});
    EXPECT_EQ(bindings.cluster_count(), 4096U);
    EXPECT_EQ(bindings.index_count(), 1U);
  }
  {
    // 16384 indices in one cluster, then one more, then a second cluster.
    std::vector<Element> elements = {counts(16385, 0)};
    // The index table holds 1024 vectors of 16 bytes, 16384 indices, so the last object of this
    // loop is the one that does not fit.
    for (int i = 0; i < 16385; ++i) elements.push_back(object(1));
    elements.push_back(counts(1, 0));
    elements.push_back(object(1));
    const platform::log::CaptureLogs logs;
    const ViewClusterBindings bindings = walk(false, elements);
    // Comparing with a list of one message also checks that the warning is given once.
    EXPECT_EQ(messages(logs),
              std::vector<std::string>{"Clusterable object index lists are full! The clusterable objects in the view "
                                       "are present in too many clusters."});
    EXPECT_EQ(bindings.index_count(), 16384U);
    // The walk stops at the index that does not fit, so the second header is not reached and its
    // word keeps the zero of the reset.
    EXPECT_EQ(bindings.cluster_count(), 1U);
    // 16384 does not fit 9 bits: the shader sees the low bits, as every count past 511.
    EXPECT_EQ(word(*uniform_of(bindings).offsets_and_counts.get(), 0),
              kelvra_pbr::cluster::pack_uniform_cluster_word(0, 16384, 0));
    EXPECT_EQ(word(*uniform_of(bindings).offsets_and_counts.get(), 1), 0U);
  }
  {
    // The storage lists grow as needed: 20000 indices pass the uniform limit of 16384 without a
    // warning.
    std::vector<Element> elements = {counts(20000, 0)};
    for (int i = 0; i < 20000; ++i) elements.push_back(object(1));
    const platform::log::CaptureLogs logs;
    EXPECT_EQ(walk(true, elements).index_count(), 20000U);
    EXPECT_TRUE(messages(logs).empty());
  }
}

TEST(ClusterBindings, AnEmptyViewUploadsOneZeroEntryOrTheZeroedTables) {
  TestRenderDevice gpu = null_render_device_with_storage_buffers(3);
  for (const bool storage : {true, false}) {
    ViewClusterBindings bindings(binding_type(storage));
    // No binding exists until write_buffers has created the buffers.
    EXPECT_FALSE(bindings.index_lists_binding().has_value());
    bindings.write_buffers(gpu.device, gpu.queue);
    // An empty storage list is uploaded as one element, 4 bytes for an index and 32 for an entry
    // of two vectors. The uniform tables are 1024 x 16 = 16384 bytes whatever they hold.
    EXPECT_EQ(bound_size(bindings.index_lists_binding()), storage ? 4U : 16384U);
    EXPECT_EQ(bound_size(bindings.offsets_and_counts_binding()), storage ? 32U : 16384U);
  }
  // Reset zeroes the uniform tables and empties the storage lists.
  ViewClusterBindings uniform(binding_type(false));
  // This word is not zero (5 << 18 | 1 << 9 | 1), nor is the first index word after 9 is pushed,
  // so the zeros checked below must come from the reset.
  uniform.push_cluster(5, ClusterObjectCounts{1, 1, 0, 0, 0});
  uniform.push_object_index(9);
  uniform.reset();
  EXPECT_EQ(word(*uniform_of(uniform).offsets_and_counts.get(), 0), 0U);
  EXPECT_EQ(word(*uniform_of(uniform).index_lists.get(), 0), 0U);
  ViewClusterBindings storage(binding_type(true));
  storage.push_cluster(5, ClusterObjectCounts{});
  storage.reset();
  EXPECT_TRUE(storage_of(storage).offsets_and_counts.get().empty());
}
