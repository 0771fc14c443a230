/*
 * Checks how morph targets are packed into a 3D image of 32-bit floats, with one layer for each
 * target and nine components for each vertex, and how limits on targets and components are
 * enforced. lowest_2d picks the layer's width and height, and the image tests rely on it for the
 * expected size. Test records carry values computed from their target, vertex and component, so a
 * misplaced float shows up as a wrong number. A counting source shows how much the builder reads,
 * and that a refused request reads nothing. The remaining tests cover the weight lists, with their
 * limit and their hold on a mesh handle, and a system set.
 */
#include "kelvra_mesh/morph.hpp"

#include <kelvra_asset/handle.hpp>

#include <platform/gpu/descriptors.hpp>
#include <platform/gpu/format.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kelvra_mesh {
namespace morph_test {

using kelvra_asset::AssetHandleProvider;
using kelvra_asset::AssetIndex;
using kelvra_asset::AssetIndexAllocator;
using kelvra_asset::Handle;
using kelvra_asset::RenderAssetUsages;

// The float stored at byte offset `offset` of the pixel data, read as little-endian.
float f32_at(const std::vector<std::uint8_t>& data, std::size_t offset) {
  // Each byte is widened to 32 unsigned bits before the shift, so a high byte of 0x80 or more
  // cannot run into a sign bit. Bytes 00 00 80 3F become 0x3F800000, which is 1.0. Building the
  // number by shifts gives the same result on any host byte order, and the offset must leave four
  // bytes to read.
  const std::uint32_t bits = std::uint32_t{data[offset]} | std::uint32_t{data[offset + 1]} << 8 |
                             std::uint32_t{data[offset + 2]} << 16 | std::uint32_t{data[offset + 3]} << 24;
  return std::bit_cast<float>(bits);
}

// A record whose every component tells where it came from: 1000t + 10v + c + 1.
MorphAttributes tagged(std::size_t t, std::size_t v) {
  // Target 1, vertex 2, component 4 gives 1000 + 20 + 4 + 1 = 1025. The final + 1 keeps the
  // smallest value at 1, so no stored component can pass for zero fill.
  const auto at = [&](std::size_t c) { return static_cast<float>(1000 * t + 10 * v + c + 1); };
  return MorphAttributes{{at(0), at(1), at(2)}, {at(3), at(4), at(5)}, {at(6), at(7), at(8)}};
}

// The outer list runs over targets and the inner one over vertices, the nesting that make_from
// takes.
std::vector<std::vector<MorphAttributes>> tagged_targets(std::size_t targets, std::size_t vertices) {
  std::vector<std::vector<MorphAttributes>> out(targets);
  for (std::size_t t = 0; t < targets; ++t) {
    for (std::size_t v = 0; v < vertices; ++v) out[t].push_back(tagged(t, v));
  }
  return out;
}

// Counts what the image builder asks of it; every target yields `records` tagged records.
class CountingSource final : public MorphTargetSource {
 public:
  CountingSource(std::size_t targets, std::size_t records) : targets_(targets), records_(records) {}

  [[nodiscard]] std::size_t target_count() const override { return targets_; }
  // Must come before the first read of each target: read numbers its records from targets_started
  // - 1, and the position has to go back to the first record.
  void next_target() override {
    ++targets_started;
    at_ = 0;
  }
  // Fills as much of the span as there are records left and returns that number, so a short or
  // zero result means the target has run out. The position is kept between calls, and a target may
  // be read in several pieces.
  std::size_t read(std::span<MorphAttributes> out) override {
    std::size_t n = 0;
    for (; n < out.size() && at_ < records_; ++n, ++at_) out[n] = tagged(targets_started - 1, at_);
    records_read += n;
    return n;
  }

  std::size_t targets_started = 0;
  // Counts records handed over, not records asked for, summed over all targets.
  std::size_t records_read = 0;

 private:
  std::size_t targets_;
  std::size_t records_;
  // The next record to hand out within the current target.
  std::size_t at_ = 0;
};

TEST(MorphLowest2d, NarrowestGridWithLeastFill) {
  // Up to the limit a single column is enough, with the height equal to the count and nothing to
  // fill.
  for (std::uint32_t count = 1; count <= 2048; ++count) {
    ASSERT_EQ(lowest_2d(count, 2048), (Lowest2d{1, count, 0})) << count;
  }
  struct Case {
    std::uint32_t count;
    std::uint32_t max;
    std::optional<Lowest2d> expected;
  };
  // Expected values are width, height and spare cells. For 2049 a width of 2 would need height
  // 1025 and waste one cell, while 3 × 683 fits exactly. For 9000 the width must be at least 5,
  // since 4 × 2048 is only 8192. A count of 0 gives height 0, but a limit of 0 has no answer, even
  // for 0 cells.
  const Case cases[] = {
      {2049, 2048, Lowest2d{3, 683, 0}},
      {4096, 2048, Lowest2d{2, 2048, 0}},
      {9000, 2048, Lowest2d{5, 1800, 0}},
      {4194304, 2048, Lowest2d{2048, 2048, 0}},
      {4194297, 2048, Lowest2d{2048, 2048, 7}},
      {4194305, 2048, std::nullopt},
      {0xFFFFFFFFU, 2048, std::nullopt},
      {0, 2048, Lowest2d{1, 0, 0}},
      {0, 0, std::nullopt},
      {1, 0, std::nullopt},
      {9000, 0, std::nullopt},
      // 7 cells in sides of at most 6: 2 × 4 leaves one over, as 4 × 2 would; the narrower wins.
      {7, 6, Lowest2d{2, 4, 1}},
      // Products past 32 bits are no candidates.
      {0xFFFFFFFFU, 0xFFFFFFFFU, Lowest2d{1, 0xFFFFFFFFU, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lowest_2d(c.count, c.max), c.expected) << c.count << " max " << c.max;
  }
}

// Covers both weight types at the limit and just past it, and uses the handle's use count to show
// who still holds the mesh.
TEST(MorphWeights, SixtyFourWeightsAreTheLimit) {
  auto allocator = std::make_shared<AssetIndexAllocator>();
  const AssetHandleProvider provider(kelvra_reflect::type_id_of<Mesh>(), allocator);
  const Handle<Mesh> mesh(provider.get_handle(AssetIndex{0, 3}, false));

  auto accepted = MorphWeights::make(std::vector<float>(64, 0.5F), mesh);
  ASSERT_TRUE(accepted.has_value());
  EXPECT_EQ(accepted->weights.size(), 64U);
  EXPECT_EQ(accepted->first_mesh, mesh);
  // The two owners are the local handle and the first_mesh inside the accepted weights.
  EXPECT_EQ(mesh.strong().use_count(), 2);
  // Overwriting the accepted weights releases their handle, which leaves the local one as the sole
  // owner.
  accepted = MorphWeights{};
  EXPECT_EQ(mesh.strong().use_count(), 1);

  const auto refused = MorphWeights::make(std::vector<float>(65, 0.5F), mesh);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), MorphBuildError::too_many_targets(65));
  EXPECT_EQ(refused.error().to_string(),
            "Kelvra only supports up to 64 morph targets (individual poses), tried to create a model with 65 "
            "morph targets");
  EXPECT_EQ(refused.error().debug_string(), "TooManyTargets { target_count: 65 }");
  // The handle given to the failing call is gone.
  EXPECT_EQ(mesh.strong().use_count(), 1);

  // An empty list is accepted as well; there is no lower limit.
  EXPECT_TRUE(MeshMorphWeights::make({}).has_value());
  EXPECT_TRUE(MeshMorphWeights::make(std::vector<float>(64)).has_value());
  const auto refused_mesh = MeshMorphWeights::make(std::vector<float>(65));
  ASSERT_FALSE(refused_mesh.has_value());
  EXPECT_EQ(refused_mesh.error(), MorphBuildError::too_many_targets(65));
}

TEST(MorphWeights, ExtendWeightsAppendsPastTheLimit) {
  // Built directly and not through make, then taken to 60 + 10 = 70 weights. Only make applies the
  // limit of 64; extending a list does not.
  MeshMorphWeights weights{std::vector<float>(60, 1.0F)};
  const std::vector<float> more = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  weights.extend_weights(more);
  ASSERT_EQ(weights.weights.size(), 70U);
  EXPECT_EQ(weights.weights[59], 1.0F);
  // Skips the 60 old weights and expects the new ones after them in the order given.
  EXPECT_THAT(std::span(weights.weights).subspan(60), ::testing::ElementsAreArray(more));
}

TEST(MorphTargetImage, PacksComponentsLayerByLayerWithZeroFill) {
  // 2053 vertices need a 17 × 1087 layer with 2 cells over; the others fill their layers.
  for (const std::size_t vertices : {std::size_t{3}, std::size_t{230}, std::size_t{2053}}) {
    SCOPED_TRACE(vertices);
    // The three sizes give 27, 2070 and 18477 components. The first fits one column, the second
    // needs two columns of 1035, and the third takes 17 × 1087 = 18479 cells.
    const auto targets = tagged_targets(2, vertices);
    const auto built = MorphTargetImage::make_from(targets, vertices, RenderAssetUsages::MAIN_WORLD);
    ASSERT_TRUE(built.has_value());
    const kelvra_image::Image& image = built->image;
    const auto size = lowest_2d(static_cast<std::uint32_t>(9 * vertices), 2048);
    ASSERT_TRUE(size.has_value());
    if (vertices == 2053) {
      EXPECT_EQ(*size, (Lowest2d{17, 1087, 2}));
    }
    const auto& descriptor = image.texture_descriptor;
    EXPECT_EQ(descriptor.dimension, platform::gpu::TextureDimension::D3);
    EXPECT_EQ(descriptor.format, platform::gpu::TextureFormat::R32Float);
    // The depth is the number of targets, here 2.
    EXPECT_EQ(descriptor.size, (platform::gpu::Extent3d{size->width, size->height, 2}));
    EXPECT_EQ(image.asset_usage, RenderAssetUsages::MAIN_WORLD);
    ASSERT_TRUE(image.data.has_value());
    const std::vector<std::uint8_t>& data = *image.data;
    // Cells in one layer, spare ones included. Each layer starts at a multiple of this number, not
    // straight after the last component of the layer before.
    const std::size_t layer = std::size_t{size->width} * size->height;
    ASSERT_EQ(data.size(), 4 * layer * 2);
    for (std::size_t t = 0; t < 2; ++t) {
      for (std::size_t v = 0; v < vertices; ++v) {
        for (std::size_t c = 0; c < 9; ++c) {
          // The cell is t * layer + 9 * v + c, and four bytes make a cell. With 3 vertices a layer
          // has 27 cells, so target 1, vertex 2, component 4 is cell 27 + 18 + 4 = 49, byte 196.
          ASSERT_EQ(f32_at(data, 4 * (t * layer + 9 * v + c)), static_cast<float>(1000 * t + 10 * v + c + 1))
              << t << " " << v << " " << c;
        }
      }
      // Runs only for 2053 vertices, where the last two cells of each layer are spare and must
      // hold zeros.
      for (std::size_t i = 9 * vertices; i < layer; ++i)
        ASSERT_EQ(f32_at(data, 4 * (t * layer + i)), 0.0F) << i;
    }
  }
  // The sizes named for common meshes.
  const std::vector<std::vector<MorphAttributes>> one_empty(1);
  // The one target holds no records, which shows that the size follows the vertex count alone: 9 ×
  // 100 fits one column, and 9 × 1000 needs 5 × 1800.
  const auto hundred = MorphTargetImage::make_from(one_empty, 100, {});
  ASSERT_TRUE(hundred.has_value());
  EXPECT_EQ(hundred->image.texture_descriptor.size, (platform::gpu::Extent3d{1, 900, 1}));
  const auto thousand = MorphTargetImage::make_from(one_empty, 1000, {});
  ASSERT_TRUE(thousand.has_value());
  EXPECT_EQ(thousand->image.texture_descriptor.size, (platform::gpu::Extent3d{5, 1800, 1}));
}

TEST(MorphTargetImage, ReadsExactlyVertexCountRecordsAndZeroesMissingOnes) {
  // Longer targets: the records past the vertex count are neither read nor stored.
  CountingSource longer(3, 1000);
  // Each of the three targets offers 1000 records and 10 are wanted, so 30 are read in total and a
  // layer has 90 cells.
  const auto from_longer = MorphTargetImage::make(longer, 10, {});
  ASSERT_TRUE(from_longer.has_value());
  EXPECT_EQ(longer.targets_started, 3U);
  EXPECT_EQ(longer.records_read, 30U);
  EXPECT_EQ(from_longer->image.data->size(), 4U * 90 * 3);

  // Shorter targets: the image keeps its full size and the missing records are zeros.
  const std::vector<std::vector<MorphAttributes>> targets = {{tagged(0, 0), tagged(0, 1)}, {}};
  // The first target has two of its four records and the second has none. A layer has 36 cells, so
  // data fills cells 0 to 17, and cells 18 to 71 cover the rest of the first layer and the whole
  // second one.
  const auto from_shorter = MorphTargetImage::make_from(targets, 4, {});
  ASSERT_TRUE(from_shorter.has_value());
  const kelvra_image::Image& image = from_shorter->image;
  EXPECT_EQ(image.texture_descriptor.size, (platform::gpu::Extent3d{1, 36, 2}));
  const std::vector<std::uint8_t>& data = *image.data;
  ASSERT_EQ(data.size(), 4U * 36 * 2);
  EXPECT_EQ(f32_at(data, 4 * 17), 19.0F);  // component 8 of vertex 1
  for (std::size_t i = 18; i < 72; ++i) ASSERT_EQ(f32_at(data, 4 * i), 0.0F) << i;

  // The span form reads the same way.
  const std::vector<MorphAttributes> first = {tagged(0, 0), tagged(0, 1)};
  // The empty braces make an empty span, standing for the target without records.
  const std::span<const MorphAttributes> spans[] = {first, {}};
  const auto from_spans = MorphTargetImage::make(std::span(spans), 4, {});
  ASSERT_TRUE(from_spans.has_value());
  EXPECT_EQ(from_spans->image, image);
}

TEST(MorphTargetImage, LargestVertexCountFillsTheWholeLayer) {
  constexpr std::uint64_t largest = 4194304 / 9;  // 466033: 4194297 components, 7 left over
  CountingSource source(1, largest);
  const auto built = MorphTargetImage::make(source, largest, {});
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(built->image.texture_descriptor.size, (platform::gpu::Extent3d{2048, 2048, 1}));
  const std::vector<std::uint8_t>& data = *built->image.data;
  ASSERT_EQ(data.size(), 4U * 2048 * 2048);
  const std::size_t last_vertex = largest - 1;
  // The last component lies in cell 9 × 466032 + 8 = 4194296, just before the seven spare cells.
  // Its value, 4660329, is below 2^24, so a float holds it exactly.
  EXPECT_EQ(f32_at(data, 4 * (9 * last_vertex + 8)), static_cast<float>(10 * last_vertex + 9));
  for (std::size_t i = 4194297; i < 4194304; ++i) EXPECT_EQ(f32_at(data, 4 * i), 0.0F) << i;

  // One vertex more needs 4194306 components, two beyond 2048 × 2048. The count of started targets
  // below shows that the size is settled before the source is touched.
  CountingSource one_more(1, largest + 1);
  const auto refused = MorphTargetImage::make(one_more, largest + 1, {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), MorphBuildError::too_many_attributes(466034, 4194306));
  EXPECT_EQ(refused.error().to_string(),
            "Too many vertex×components in morph target, max is 4194304, got 466034×9 = 4194306");
  EXPECT_EQ(refused.error().debug_string(),
            "TooManyAttributes { vertex_count: 466034, component_count: 4194306 }");
  EXPECT_EQ(one_more.targets_started, 0U);
}

TEST(MorphTargetImage, RefusesHostileCountsBeforeReading) {
  // Too many targets wins over a vertex count that is too large as well.
  CountingSource many(65, 1);
  const auto too_many = MorphTargetImage::make(many, 1'000'000'000, {});
  ASSERT_FALSE(too_many.has_value());
  EXPECT_EQ(too_many.error(), MorphBuildError::too_many_targets(65));
  EXPECT_EQ(many.targets_started, 0U);

  // Vertex counts whose components pass 32 bits are refused, not wrapped into a small layer:
  // 9 × 477218589 wraps to 1.
  for (const std::uint64_t vertices : {std::uint64_t{477218589}, std::uint64_t{1} << 40, ~std::uint64_t{0}}) {
    CountingSource source(1, 1);
    const auto refused = MorphTargetImage::make(source, vertices, {});
    ASSERT_FALSE(refused.has_value()) << vertices;
    // The vertex count is reported in full, while the component count stops at the largest 32-bit
    // value. For the largest 64-bit vertex count the product would not fit 64 bits either, so the
    // same cap has to hold there.
    EXPECT_EQ(refused.error(), MorphBuildError::too_many_attributes(vertices, 0xFFFFFFFFU));
    EXPECT_EQ(source.targets_started, 0U);
  }
}

TEST(MorphTargetImage, EmptyInputsGiveEmptyImages) {
  const std::vector<std::vector<MorphAttributes>> none;
  // With no targets the layer is still sized for 5 vertices, 1 × 45, but the depth is 0 and the
  // data is empty.
  const auto no_targets = MorphTargetImage::make_from(none, 5, {});
  ASSERT_TRUE(no_targets.has_value());
  EXPECT_EQ(no_targets->image.texture_descriptor.size, (platform::gpu::Extent3d{1, 45, 0}));
  EXPECT_TRUE(no_targets->image.data->empty());

  const auto targets = tagged_targets(2, 3);
  // The targets hold three records each, yet with a vertex count of 0 none are stored. The size is
  // lowest_2d's answer for 0 cells, 1 × 0, with a depth of 2.
  const auto no_vertices = MorphTargetImage::make_from(targets, 0, {});
  ASSERT_TRUE(no_vertices.has_value());
  EXPECT_EQ(no_vertices->image.texture_descriptor.size, (platform::gpu::Extent3d{1, 0, 2}));
  EXPECT_TRUE(no_vertices->image.data->empty());
}

TEST(MorphTargetImage, AdaptsRangesYieldingTargetsByValue) {
  // An outer range whose elements are made on the fly, as an importer's accessor reader does.
  struct Generated {
    struct Iter {
      std::size_t t;
      // Returns a fresh vector, not a reference to a stored one. The adapter has to keep it alive
      // while its records are read, since a span into the temporary would dangle.
      std::vector<MorphAttributes> operator*() const { return {tagged(t, 0), tagged(t, 1)}; }
      Iter& operator++() {
        ++t;
        return *this;
      }
      bool operator!=(const Iter& other) const { return t != other.t; }
    };
    Iter begin() const { return {0}; }
    Iter end() const { return {3}; }
    // Gives the target count without walking the range, which would build each target.
    std::size_t size() const { return 3; }
  };
  const auto built = MorphTargetImage::make_from(Generated{}, 2, {});
  ASSERT_TRUE(built.has_value());
  // The same tagged records from stored vectors must give an equal image, so a lost or overwritten
  // temporary would show here.
  EXPECT_EQ(built->image, MorphTargetImage::make_from(tagged_targets(3, 2), 2, {})->image);
}

TEST(MorphInheritWeightSystems, IsAPlainNamedSet) {
  const InheritWeightSystems set;
  EXPECT_EQ(set.debug_text(), "InheritWeightSystems");
  EXPECT_FALSE(set.is_anonymous());
  EXPECT_FALSE(set.system_type().has_value());
  // The clone is a separate object owned by the pointer, and it still compares equal to the set it
  // came from.
  const std::unique_ptr<kelvra_ecs::SystemSet> copy = set.dyn_clone();
  EXPECT_TRUE(copy->dyn_eq(set));
  // Two separate instances intern to equal results, so the identity of the set does not depend on
  // which object is used.
  EXPECT_EQ(set.intern(), InheritWeightSystems{}.intern());
}

}  // namespace morph_test
}  // namespace kelvra_mesh
