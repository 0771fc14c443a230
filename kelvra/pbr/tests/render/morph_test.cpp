/*
 * Runs the morph weight systems on small worlds and checks what each leaves behind. Extraction
 * reads morphed entities from the main world and packs their weights into one float vector of
 * fixed-size blocks, while tables keep the entities' byte offsets for the current and the previous
 * frame. The upload step turns that vector into a GPU buffer and is tested alone, on a null device
 * with made-up values. Another system marks morphed entities in the main world to keep them out of
 * automatic batching.
 */
#include "kelvra_pbr/render/morph.hpp"

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/main_world.hpp>

#include <platform/gpu/gpu.hpp>
#include <platform/gpu/null.hpp>

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace kelvra_pbr::render::morph {
namespace {

using kelvra_camera::visibility::ViewVisibility;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_mesh::MeshMorphWeights;
using kelvra_render::MainEntity;

MeshMorphWeights weights(std::size_t count, float first = 1.0F) {
  MeshMorphWeights out;
  out.weights.resize(count);
  std::iota(out.weights.begin(), out.weights.end(), first);
  return out;
}

// A render world lending a main world, with the extraction system initialised on it.
class Morphs : public ::testing::Test {
 protected:
  // Declared before render so that it is destroyed after it, because the render world only borrows
  // main.
  World main;
  World render;
  decltype(kelvra_ecs::into_system<&extract_morphs>()) extract = kelvra_ecs::into_system<&extract_morphs>();

  Morphs() {
    render.insert_resource(MorphIndices{});
    render.insert_resource(MorphUniforms{});
    render.insert_resource(kelvra_render::MainWorld(main));
    (void)extract.initialize(render);
  }

  void frame() { ASSERT_TRUE(extract.run(render)); }

  Entity morphed(std::size_t count, float first = 1.0F, bool visible = true) {
    return main.spawn(std::tuple{weights(count, first), ViewVisibility{visible}}).id();
  }
  const std::vector<float>& values() { return render.resource_mut<MorphUniforms>().current_weights.values_mut(); }
  const MorphIndices& indices() { return render.resource<MorphIndices>(); }
  // A byte offset is four times the index of the block's first float. The lookup throws for an
  // entity without a current block.
  std::uint32_t offset(Entity e) { return indices().current_offsets.at(MainEntity{e}).byte_offset; }
};

TEST_F(Morphs, EachVisibleEntityGetsItsOwnZeroPaddedBlock) {
  const Entity a = morphed(10);
  const Entity b = morphed(10);
  const Entity c = morphed(10);
  const Entity hidden = morphed(10, 1.0F, false);
  frame();
  // Three visible entities with blocks of 64 floats make 192, and each block spans 256 bytes. The
  // hidden entity takes no space.
  ASSERT_EQ(values().size(), 192U);
  EXPECT_EQ((std::vector<std::uint32_t>{offset(a), offset(b), offset(c)}), (std::vector<std::uint32_t>{0, 256, 512}));
  EXPECT_FALSE(indices().current_offsets.contains(MainEntity{hidden}));
  EXPECT_EQ(values()[0], 1.0F);
  EXPECT_EQ(values()[9], 10.0F);
  for (std::size_t i = 10; i < 64; ++i) EXPECT_EQ(values()[i], 0.0F) << i;
}

TEST_F(Morphs, BlocksHoldAtMostSixtyFourWeights) {
  const Entity long_list = morphed(70);
  const Entity full = morphed(64, 100.0F);
  const Entity empty = morphed(0);
  const Entity after = morphed(1, 7.0F);
  frame();
  EXPECT_EQ(offset(long_list), 0U);
  // The list of 70 is cut to its first 64 weights: the last one kept is 64, and the next float
  // already belongs to the following block.
  EXPECT_EQ(values()[63], 64.0F);
  EXPECT_EQ(offset(full), 256U);
  EXPECT_EQ(values()[64], 100.0F);
  // No weights: a block of zeros of its own, so its window stays inside the data.
  EXPECT_EQ(offset(empty), 512U);
  for (std::size_t i = 128; i < 192; ++i) EXPECT_EQ(values()[i], 0.0F);
  // Three blocks precede it, the one without weights included: 3 * 256 = 768 bytes, or float 192.
  EXPECT_EQ(offset(after), 768U);
  EXPECT_EQ(values()[192], 7.0F);
  EXPECT_EQ(values().size(), 256U);
}

TEST_F(Morphs, LastFramesOffsetsSurviveTheSwap) {
  const Entity a = morphed(3);
  frame();
  const Entity late = morphed(3);
  // The second run makes the first frame's table the previous one, so late, spawned in between, is
  // only in the current table.
  frame();
  EXPECT_TRUE(indices().previous_offsets.contains(MainEntity{a}));
  EXPECT_FALSE(indices().previous_offsets.contains(MainEntity{late}));
  EXPECT_EQ(indices().current_offsets.size(), 2U);
  // No visible entity: nothing current, and the next frame has no previous offsets.
  main.get_mut<ViewVisibility>(a)->value = false;
  main.get_mut<ViewVisibility>(late)->value = false;
  frame();
  EXPECT_TRUE(values().empty());
  EXPECT_TRUE(indices().current_offsets.empty());
  // A frame that shows nothing still swaps, but it takes one more run for its empty table to
  // become the previous one.
  frame();
  EXPECT_TRUE(indices().previous_offsets.empty());
}

TEST(MorphUpload, BuffersGrowOnlyPastTheirCapacity) {
  platform::gpu::InstanceDescriptor instance;
  instance.backends = platform::gpu::Backends::NOOP;
  auto made = platform::gpu::null::adapter(platform::gpu::Instance(instance), platform::gpu::null::Preset::Full)
                  .request_device({});
  if (!made) throw std::runtime_error(made.error().message);
  World render;
  render.insert_resource(kelvra_render::renderer::RenderDevice(made->first));
  render.insert_resource(kelvra_render::renderer::RenderQueue(made->second));
  render.insert_resource(MorphUniforms{});
  auto prepare = kelvra_ecs::into_system<&prepare_morphs>();
  (void)prepare.initialize(render);

  // Nothing to write: no buffer is made.
  ASSERT_TRUE(prepare.run(render));
  EXPECT_FALSE(render.resource<MorphUniforms>().current_weights.buffer().has_value());

  const auto upload = [&](std::size_t count) {
    render.resource_mut<MorphUniforms>().current_weights.values_mut().assign(count, 0.5F);
    ASSERT_TRUE(prepare.run(render));
  };
  // 448 floats of four bytes are 1792 bytes. The 320 floats uploaded later need only 1280, so the
  // buffer keeps its size. Capacity counts floats, size counts bytes.
  upload(448);
  const auto& current = render.resource<MorphUniforms>().current_weights;
  ASSERT_TRUE(current.buffer().has_value());
  EXPECT_EQ(current.buffer()->value().size(), 1792U);
  upload(320);
  EXPECT_EQ(current.buffer()->value().size(), 1792U);
  EXPECT_EQ(current.capacity(), 448U);
  // The previous vector is never written.
  EXPECT_FALSE(render.resource<MorphUniforms>().previous_weights.buffer().has_value());
}

TEST(MorphBatching, EveryMorphedEntityLeavesAutomaticBatching) {
  World main;
  // Visibility plays no part: the hidden entity is marked because it has weights, and the visible
  // one without weights is not.
  const Entity hidden = main.spawn(std::tuple{weights(2), ViewVisibility{false}}).id();
  const Entity plain = main.spawn(ViewVisibility{true}).id();
  auto system = kelvra_ecs::into_system<&no_automatic_morph_batching>();
  (void)system.initialize(main);
  ASSERT_TRUE(system.run(main));
  // The marker is added through deferred commands, so the entity has it only after this call.
  system.apply_deferred(main);
  EXPECT_NE(main.get<kelvra_render::batching::NoAutomaticBatching>(hidden), nullptr);
  EXPECT_EQ(main.get<kelvra_render::batching::NoAutomaticBatching>(plain), nullptr);
}

}  // namespace
}  // namespace kelvra_pbr::render::morph
