#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <kelvra_camera/visibility/range_reflect.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <platform/base/range.hpp>

#include "null_gpu_support.hpp"
#include "render_app_support.hpp"

#include "kelvra_render/render_app.hpp"
#include "kelvra_render/view/visibility/range.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/gpu/null.hpp"

namespace kelvra_render::view::visibility::range::range_test {

namespace gpu = platform::gpu;
using kelvra_ecs::Entity;
using platform::base::Range;
using sync_world::MainEntity;
using Entry = std::array<float, 4>;

constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();

VisibilityRange band(float a, float b, float c, float d, bool aabb = false) {
  return VisibilityRange(Range<float>{a, b}, Range<float>{c, d}, aabb);
}

// The entries of the CPU copy, as the GPU buffer receives them.
std::vector<Entry> entries(const RenderVisibilityRanges& ranges) {
  const auto bytes = ranges.buffer.bytes();
  std::vector<Entry> out(bytes.size() / sizeof(Entry));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(Entry));
  return out;
}

// Replaces the render world's device by one with `storage_buffers` storage buffers per stage.
void use_device_with_storage_buffers(kelvra_ecs::World& render, std::uint32_t storage_buffers) {
  gpu::InstanceDescriptor instance;
  instance.backends = gpu::Backends::NOOP;
  const gpu::Instance made_instance(instance);
  const gpu::Adapter adapter = gpu::null::adapter(made_instance, gpu::null::Preset::Lavapipe);
  gpu::DeviceDescriptor descriptor;
  descriptor.required_limits.max_storage_buffers_per_shader_stage = storage_buffers;
  auto made = adapter.request_device(descriptor);
  if (!made) throw std::runtime_error(made.error().message);
  render.insert_resource(renderer::RenderDevice(made->first));
  render.insert_resource(renderer::RenderQueue(made->second));
}

// The render test app with the range plugin; `storage_buffers` below 4 puts it in uniform mode.
struct RangeApp {
  kelvra_app::App app = testing::render_test_app();

  explicit RangeApp(std::optional<std::uint32_t> storage_buffers = std::nullopt) {
    app.add_plugins(RenderVisibilityRangePlugin{});
    if (storage_buffers) use_device_with_storage_buffers(render(), *storage_buffers);
    gpu::null::start_trace(device());
  }
  kelvra_ecs::World& main() { return app.world(); }
  kelvra_ecs::World& render() { return app.get_sub_app_mut(RenderApp{})->world(); }
  const gpu::Device& device() { return render().resource<renderer::RenderDevice>().gpu_device(); }
  const RenderVisibilityRanges& ranges() { return render().resource<RenderVisibilityRanges>(); }
  RenderVisibilityEntityInfo info(Entity e) {
    const RenderVisibilityEntityInfo* found = ranges().get(MainEntity{e});
    if (found == nullptr) throw std::logic_error("no record");
    return *found;
  }
  // This frame's calls about unlabelled buffers, the range buffer's.
  std::vector<std::string> buffer_calls() {
    std::vector<std::string> out;
    for (std::string& line : gpu::null::take_trace(device()))
      if (line.find("buffer (unlabelled)") != std::string::npos) out.push_back(std::move(line));
    return out;
  }
};

// Keys match when their bounds compare equal as floats and `use_aabb` matches: equal bands share
// one entry, a NaN band matches nothing (not even itself), zeros of either sign match.
TEST(RenderVisibilityRanges, EqualBandsShareAnEntryAndNaNBandsNever) {
  RenderVisibilityRanges ranges;
  for (std::uint32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(ranges.insert(MainEntity{Entity::from_index(i)}, band(1, 2, 3, 4)),
              (RenderVisibilityEntityInfo{0, false}));
  }
  EXPECT_EQ(entries(ranges), (std::vector<Entry>{{1, 2, 3, 4}}));
  EXPECT_EQ(ranges.entities.size(), 10U);

  // Only `use_aabb` differs: a second entry with the same contents.
  EXPECT_EQ(ranges.insert(MainEntity{Entity::from_index(20)}, band(1, 2, 3, 4, true)).buffer_index, 1U);
  // Zeros of either sign are one key.
  EXPECT_EQ(ranges.insert(MainEntity{Entity::from_index(21)}, band(0.0F, 1, 2, 3)).buffer_index, 2U);
  EXPECT_EQ(ranges.insert(MainEntity{Entity::from_index(22)}, band(-0.0F, 1, 2, 3)).buffer_index, 2U);
  // A NaN anywhere: an entry of its own every time.
  EXPECT_EQ(ranges.insert(MainEntity{Entity::from_index(23)}, band(1, 2, 3, NAN_F)).buffer_index, 3U);
  EXPECT_EQ(ranges.insert(MainEntity{Entity::from_index(24)}, band(1, 2, 3, NAN_F)).buffer_index, 4U);
  const float other_nan = std::bit_cast<float>(0xFFC0'1234U);
  EXPECT_EQ(ranges.insert(MainEntity{Entity::from_index(25)}, band(other_nan, 2, 3, 4)).buffer_index, 5U);
  EXPECT_EQ(ranges.buffer.len(), 6U);
  EXPECT_EQ(ranges.range_to_index.size(), 3U) << "bands with a NaN are never looked up again";

  // Equal keys hash alike, whatever the zero's sign or the NaN's bits.
  const VisibilityRangeHash hash;
  EXPECT_EQ(hash(band(0.0F, 1, 2, 3)), hash(band(-0.0F, 1, 2, 3)));
  EXPECT_EQ(hash(band(NAN_F, 1, 2, 3)), hash(band(other_nan, 1, 2, 3)));
  EXPECT_NE(hash(band(1, 2, 3, 4)), hash(band(1, 2, 3, 5)));

  ranges.clear();
  EXPECT_TRUE(ranges.entities.empty());
  EXPECT_TRUE(ranges.range_to_index.empty());
  EXPECT_TRUE(ranges.buffer.is_empty());
  EXPECT_TRUE(ranges.buffer_dirty);
  EXPECT_EQ(ranges.insert(MainEntity{Entity::from_index(1)}, band(5, 6, 7, 8)).buffer_index, 0U)
      << "a rebuild numbers from 0 again";
}

TEST(RenderVisibilityRanges, ABandIsAbruptWhenNeitherMarginFades) {
  struct Case {
    VisibilityRange range;
    bool abrupt;
  };
  for (const Case& c : std::vector<Case>{
           {band(10, 10, 20, 20), true},
           {band(10, 12, 20, 20), false},
           {band(10, 10, 20, 25), false},
           {band(-0.0F, 0.0F, 20, 20), true},
           {band(NAN_F, NAN_F, 20, 20), false},
           {band(10, 10, NAN_F, 20), false},
       }) {
    SCOPED_TRACE(c.range.start_margin.start);
    EXPECT_EQ(is_abrupt(c.range), c.abrupt);
    RenderVisibilityRanges ranges;
    EXPECT_EQ(ranges.insert(MainEntity{Entity::from_index(1)}, c.range).is_abrupt, c.abrupt);
  }
}

// Past 65,535 distinct bands the indices wrap to 16 bits, and 65535 itself is never handed out.
TEST(RenderVisibilityRanges, IndicesWrapToSixteenBitsAndSkip65535) {
  RenderVisibilityRanges ranges;
  std::vector<std::uint16_t> seen;
  for (std::uint32_t i = 0; i < 65'538; ++i) {
    const auto info =
        ranges.insert(MainEntity{Entity::from_index(i)}, band(static_cast<float>(i), 1e9F, 1e9F, 1e9F));
    if (i >= 65'534) seen.push_back(info.buffer_index);
  }
  EXPECT_EQ(seen, (std::vector<std::uint16_t>{65'534, 0, 0, 1}));
  EXPECT_EQ(ranges.buffer.len(), 65'538U);
}

TEST(RenderVisibilityRangePlugin, NeedsARenderSubApp) {
  EXPECT_EQ(RenderVisibilityRangePlugin{}.name(),
            "kelvra_render::view::visibility::range::RenderVisibilityRangePlugin");
  kelvra_app::App bare;
  bare.add_plugins(RenderVisibilityRangePlugin{});
  EXPECT_FALSE(bare.world().contains_resource<RenderVisibilityRanges>());

  // A resource already present is kept.
  kelvra_app::App app = testing::render_test_app();
  kelvra_ecs::World& render = app.get_sub_app_mut(RenderApp{})->world();
  render.insert_resource(RenderVisibilityRanges{});
  render.resource_mut<RenderVisibilityRanges>().insert(MainEntity{Entity::from_index(3)}, band(1, 2, 3, 4));
  app.add_plugins(RenderVisibilityRangePlugin{});
  EXPECT_EQ(render.resource<RenderVisibilityRanges>().entities.size(), 1U);
}

// Storage mode: the first frame uploads one zero entry; frames without changes upload nothing; a
// change rebuilds everything in query order; removing the last band leaves one zero entry.
TEST(RenderVisibilityRangePlugin, RebuildsOnlyWhenABandChangesAndUploadsOnce) {
  RangeApp app;
  const RenderVisibilityRanges& ranges = app.ranges();
  EXPECT_TRUE(ranges.buffer_dirty);
  EXPECT_FALSE(ranges.buffer.buffer().has_value());
  app.app.update();
  EXPECT_EQ(entries(ranges), (std::vector<Entry>{{0, 0, 0, 0}}));
  EXPECT_EQ(app.buffer_calls(), (std::vector<std::string>{"create_buffer (unlabelled) size 16",
                                                          "write_buffer (unlabelled) offset 0 size 16"}));
  ASSERT_TRUE(ranges.buffer.buffer().has_value());
  EXPECT_EQ(ranges.buffer.buffer()->value().usage(), gpu::BufferUsages::VERTEX | gpu::BufferUsages::UNIFORM |
                                                         gpu::BufferUsages::STORAGE |
                                                         gpu::BufferUsages::COPY_DST);
  app.app.update();
  EXPECT_TRUE(app.buffer_calls().empty());

  std::vector<Entity> same;
  for (int i = 0; i < 10; ++i) same.push_back(app.main().spawn(band(10, 10, 20, 20)).id());
  const Entity fading = app.main().spawn(band(1, 2, 30, 40)).id();
  app.app.update();
  EXPECT_EQ(entries(ranges), (std::vector<Entry>{{10, 10, 20, 20}, {1, 2, 30, 40}}));
  for (const Entity e : same) EXPECT_EQ(app.info(e), (RenderVisibilityEntityInfo{0, true}));
  EXPECT_EQ(app.info(fading), (RenderVisibilityEntityInfo{1, false}));
  EXPECT_EQ(app.buffer_calls(), (std::vector<std::string>{"create_buffer (unlabelled) size 32",
                                                          "write_buffer (unlabelled) offset 0 size 32"}));
  app.app.update();
  EXPECT_TRUE(app.buffer_calls().empty()) << "an unchanged frame uploads nothing";

  // Changing the first entity's band renumbers from it on: it gets 0, the nine others 1.
  *app.main().get_mut<VisibilityRange>(same[0]) = band(1, 2, 30, 40);
  app.app.update();
  EXPECT_EQ(entries(ranges), (std::vector<Entry>{{1, 2, 30, 40}, {10, 10, 20, 20}}));
  EXPECT_EQ(app.info(same[0]), (RenderVisibilityEntityInfo{0, false}));
  EXPECT_EQ(app.info(same[1]), (RenderVisibilityEntityInfo{1, true}));
  EXPECT_EQ(app.info(fading), (RenderVisibilityEntityInfo{0, false}));
  EXPECT_EQ(app.buffer_calls(), (std::vector<std::string>{"write_buffer (unlabelled) offset 0 size 32"}))
      << "a buffer that is large enough is kept";

  for (const Entity e : same) app.main().entity_mut(e).remove<VisibilityRange>();
  app.app.update();
  EXPECT_EQ(ranges.entities.size(), 1U);
  EXPECT_EQ(ranges.get(MainEntity{same[3]}), nullptr);
  app.main().despawn(fading);
  app.app.update();
  EXPECT_TRUE(ranges.entities.empty());
  EXPECT_TRUE(ranges.range_to_index.empty());
  EXPECT_EQ(entries(ranges), (std::vector<Entry>{{0, 0, 0, 0}}));
  EXPECT_EQ(ranges.buffer.buffer()->value().size(), 32U) << "the buffer is never shrunk";
}

// Uniform mode: the buffer always holds the 64 entries of the shaders' array. Bands past them
// keep their indices but are recorded as abrupt, so no shader reads past the array.
TEST(RenderVisibilityRangePlugin, UniformModeUploadsSixtyFourEntriesAndStopsFadingPastThem) {
  RangeApp app(3);
  app.app.update();
  EXPECT_EQ(entries(app.ranges()), std::vector<Entry>(64, Entry{0, 0, 0, 0}));
  EXPECT_EQ(app.buffer_calls(), (std::vector<std::string>{"create_buffer (unlabelled) size 1024",
                                                          "write_buffer (unlabelled) offset 0 size 1024"}));

  std::vector<Entity> spawned;
  for (int i = 0; i < 70; ++i)
    spawned.push_back(app.main().spawn(band(static_cast<float>(i), i + 1.0F, 100, 110)).id());
  app.app.update();
  const std::vector<Entry> uploaded = entries(app.ranges());
  ASSERT_EQ(uploaded.size(), 64U);
  EXPECT_EQ(uploaded[63], (Entry{63, 64, 100, 110}));
  EXPECT_EQ(app.buffer_calls(), (std::vector<std::string>{"write_buffer (unlabelled) offset 0 size 1024"}));
  for (std::size_t i = 0; i < spawned.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(app.info(spawned[i]), (RenderVisibilityEntityInfo{static_cast<std::uint16_t>(i), i >= 64}));
  }

  // The same rule holds when the write meets a table filled without knowing the device.
  RenderVisibilityRanges table;
  for (std::uint32_t i = 0; i < 66; ++i)
    table.insert(MainEntity{Entity::from_index(i)}, band(static_cast<float>(i), i + 1.0F, 9, 10));
  write_visibility_ranges(app.render().resource<renderer::RenderDevice>(),
                          app.render().resource<renderer::RenderQueue>(), table);
  EXPECT_EQ(table.buffer.len(), 64U);
  EXPECT_FALSE(table.buffer_dirty);
  EXPECT_EQ(*table.get(MainEntity{Entity::from_index(63)}), (RenderVisibilityEntityInfo{63, false}));
  EXPECT_EQ(*table.get(MainEntity{Entity::from_index(65)}), (RenderVisibilityEntityInfo{65, true}));

  // Four storage buffers are enough for storage mode: every entry is uploaded.
  RangeApp storage(4);
  for (int i = 0; i < 70; ++i) storage.main().spawn(band(static_cast<float>(i), i + 1.0F, 100, 110));
  storage.app.update();
  EXPECT_EQ(storage.ranges().buffer.len(), 70U);
}

// Bands read from scene data may hold NaN bounds: each such entity gets an entry of its own, fades
// (its margins are never equal), and nothing stops.
TEST(RenderVisibilityRangePlugin, NaNBandsFromSceneDataStayApart) {
  RangeApp app;
  kelvra_reflect::DynamicStruct scene;
  scene.insert("start_margin", Range<float>{NAN_F, NAN_F});
  scene.insert("end_margin", Range<float>{std::bit_cast<float>(0xFFFF'FFFFU), NAN_F});
  scene.insert("use_aabb", true);
  const std::optional<VisibilityRange> read =
      kelvra_reflect::FromReflect<VisibilityRange>::from_reflect(scene.as_partial());
  ASSERT_TRUE(read.has_value());
  std::vector<Entity> spawned;
  for (int i = 0; i < 300; ++i) spawned.push_back(app.main().spawn(*read).id());
  app.app.update();
  EXPECT_EQ(app.ranges().buffer.len(), 300U);
  for (std::size_t i = 0; i < spawned.size(); ++i) {
    EXPECT_EQ(app.info(spawned[i]), (RenderVisibilityEntityInfo{static_cast<std::uint16_t>(i), false}));
  }
  const auto first = entries(app.ranges())[0];
  EXPECT_TRUE(std::isnan(first[0]) && std::isnan(first[3]));
}

}  // namespace kelvra_render::view::visibility::range::range_test
