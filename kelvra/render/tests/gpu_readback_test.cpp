#include "kelvra_render/gpu_readback.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <kelvra_ecs/observer/observer_component.hpp>
#include <kelvra_ecs/world/world.hpp>

#include "null_gpu_support.hpp"
#include "render_app_support.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/log/log.hpp"
#include "platform/testing/gpu.hpp"
#include "platform/testing/panic_text.hpp"

namespace kelvra_render::gpu_readback_test {

namespace gpu = platform::gpu;
using namespace gpu_readback;  // NOLINT
using platform::testing::panic_text;

bool logged(const platform::log::CaptureLogs& logs, platform::log::Level level, const std::string& text) {
  for (const platform::log::Record& record : logs.records())
    if (record.level == level && record.target == LOG_TARGET && record.message.find(text) != std::string::npos)
      return true;
  return false;
}

struct LayoutCase {
  gpu::Extent3d size;
  gpu::TextureFormat format;
  std::optional<std::uint32_t> bytes_per_row;
  std::optional<std::uint32_t> rows_per_image;
  std::uint64_t buffer_size;
};

TEST(GpuReadback, TextureRowsArePaddedTo256Bytes) {
  using F = gpu::TextureFormat;
  const std::vector<LayoutCase> cases = {
      {{100, 100, 1}, F::Rgba8Unorm, 512, std::nullopt, 51'200},
      {{64, 1, 1}, F::Rgba8Unorm, std::nullopt, std::nullopt, 256},
      {{16, 16, 6}, F::Rgba8Unorm, 256, 16, 24'576},
      {{65, 2, 1}, F::R32Float, 512, std::nullopt, 1'024},
      {{3, 3, 2}, F::R8Unorm, 256, 3, 1'536},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size.width << "x" << c.size.height << "x" << c.size.depth_or_array_layers);
    const gpu::TexelCopyBufferLayout layout = layout_data(c.size, c.format);
    EXPECT_EQ(layout.offset, 0U);
    EXPECT_EQ(layout.bytes_per_row, c.bytes_per_row);
    EXPECT_EQ(layout.rows_per_image, c.rows_per_image);
    EXPECT_EQ(texture_readback_size(c.size, c.format).value(), c.buffer_size);
  }
}

TEST(GpuReadback, FormatsWithoutBytesPerPixelAndEmptyOrHugeTexturesAreRefused) {
  using F = gpu::TextureFormat;
  for (F format : {F::Depth24Plus, F::Depth24PlusStencil8, F::Depth32FloatStencil8, F::NV12})
    EXPECT_EQ(texture_readback_size({4, 4, 1}, format).error(), TextureReadbackRefusal::NoByteLayout);
  EXPECT_EQ(texture_readback_size({8, 8, 1}, F::Bc1RgbaUnorm).error(), TextureReadbackRefusal::BlockCompressed);
  // The block-compressed layout has rows per image in blocks but no bytes per row.
  EXPECT_EQ(layout_data({8, 8, 2}, F::Bc1RgbaUnorm).rows_per_image, 2U);
  EXPECT_EQ(layout_data({8, 8, 2}, F::Bc1RgbaUnorm).bytes_per_row, std::nullopt);
  EXPECT_EQ(texture_readback_size({0, 4, 1}, F::Rgba8Unorm).error(), TextureReadbackRefusal::BadSize);
  // 16,384 rows of 65,536 bytes over 4 layers: 4 GiB.
  EXPECT_EQ(texture_readback_size({16'384, 16'384, 4}, F::Rgba8Unorm).error(), TextureReadbackRefusal::BadSize);
  EXPECT_EQ(texture_readback_size({16'384, 16'384, 3}, F::Rgba8Unorm).value(), std::uint64_t{3} << 30);
}

// A pool on a null device, with the ids of what it handed out.
struct PoolFixture {
  testing::NullGpu null = testing::null_gpu();
  GpuReadbackBufferPool pool;

  std::size_t count(std::uint64_t size) const {
    const auto found = pool.buffers_by_size().find(size);
    return found == pool.buffers_by_size().end() ? 0 : found->second.size();
  }
};

TEST(GpuReadback, PooledBuffersAreReusedOnlyOnceReturned) {
  PoolFixture f;
  const render_resource::Buffer a = f.pool.get(f.null.device, 24);
  const render_resource::Buffer b = f.pool.get(f.null.device, 24);
  EXPECT_NE(a.id(), b.id());
  EXPECT_EQ(a.value().size(), 24U);
  EXPECT_EQ(a.value().label(), "Readback Buffer");
  EXPECT_EQ(a.value().usage(), gpu::BufferUsages::MAP_READ | gpu::BufferUsages::COPY_DST);
  f.pool.return_buffer(a);
  f.pool.return_buffer(b);
  const std::set<render_resource::BufferId> first = {a.id(), b.id()};
  const std::set<render_resource::BufferId> again = {f.pool.get(f.null.device, 24).id(),
                                                     f.pool.get(f.null.device, 24).id()};
  EXPECT_EQ(again, first);
  EXPECT_EQ(f.count(24), 2U);
  // Another size is another list.
  EXPECT_EQ(f.pool.get(f.null.device, 28).value().size(), 28U);
  EXPECT_EQ(f.count(28), 1U);
}

TEST(GpuReadback, AnIdleBufferIsDroppedAtItsTenthUpdateAndTakingItRestartsTheCount) {
  PoolFixture f;
  const render_resource::BufferId id = f.pool.get(f.null.device, 64).id();
  f.pool.return_buffer(f.pool.buffers_by_size().at(64).front().buffer);
  for (int update = 1; update <= 9; ++update) f.pool.update(10);
  EXPECT_EQ(f.pool.buffers_by_size().at(64).front().idle_frames, 9U);
  // Taken again: the count starts over.
  EXPECT_EQ(f.pool.get(f.null.device, 64).id(), id);
  f.pool.return_buffer(f.pool.buffers_by_size().at(64).front().buffer);
  for (int update = 1; update <= 9; ++update) f.pool.update(10);
  EXPECT_EQ(f.count(64), 1U);
  f.pool.update(10);
  EXPECT_EQ(f.count(64), 0U);
  EXPECT_TRUE(f.pool.buffers_by_size().empty());
}

TEST(GpuReadback, ALimitOfZeroSparesBuffersInUse) {
  PoolFixture f;
  const render_resource::Buffer held = f.pool.get(f.null.device, 32);
  const render_resource::Buffer idle = f.pool.get(f.null.device, 32);
  f.pool.return_buffer(idle);
  f.pool.update(0);
  ASSERT_EQ(f.count(32), 1U);
  EXPECT_EQ(f.pool.buffers_by_size().at(32).front().buffer.id(), held.id());
  f.pool.return_buffer(held);
  f.pool.update(0);
  EXPECT_EQ(f.count(32), 0U);
}

TEST(GpuReadback, ReturningAForeignBufferStopsOrWarnsByItsSize) {
  PoolFixture f;
  (void)f.pool.get(f.null.device, 16);
  gpu::BufferDescriptor descriptor;
  descriptor.size = 16;
  descriptor.usage = gpu::BufferUsages::MAP_READ;
  const render_resource::Buffer stranger = f.null.device.create_buffer(descriptor);
  const platform::log::CaptureLogs logs;
  f.pool.return_buffer(stranger);
  EXPECT_TRUE(logged(logs, platform::log::Level::Warn, "Returned buffer that was not allocated"));
  EXPECT_TRUE(f.pool.buffers_by_size().at(16).front().in_use);
  descriptor.size = 20;
  const render_resource::Buffer untracked = f.null.device.create_buffer(descriptor);
  EXPECT_EQ(panic_text([&] { f.pool.return_buffer(untracked); }), "Returned buffer of untracked size");
}

// A render world with the readback resources and a null device, and a main world whose observer
// collects the events.
struct FlowFixture {
  testing::NullGpu null = testing::null_gpu();
  kelvra_ecs::World render;
  kelvra_ecs::World main;
  std::vector<ReadbackComplete> events;
  kelvra_ecs::Entity target = main.spawn_empty().id();

  FlowFixture() {
    render.init_resource<GpuReadbacks>();
    main.add_observer([this](kelvra_ecs::On<ReadbackComplete> done) { events.push_back(*done); });
  }

  GpuReadbacks& readbacks() { return render.resource_mut<GpuReadbacks>(); }

  // One frame's copies, submitted, then the mappings asked for and finished.
  void submit_and_map() {
    const gpu::CommandEncoder encoder = null.device.gpu_device().create_command_encoder();
    submit_readback_commands(render, encoder);
    const gpu::CommandBuffer commands = encoder.finish();
    (void)null.queue.value().submit(std::span<const gpu::CommandBuffer>(&commands, 1));
    map_readback_buffers(readbacks());
    (void)null.device.gpu_device().poll(gpu::PollType::Wait);
  }

  gpu::Buffer source(std::uint64_t size, gpu::BufferUsages usage = gpu::BufferUsages::COPY_SRC |
                                                                 gpu::BufferUsages::STORAGE) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
    gpu::BufferInitDescriptor descriptor;
    descriptor.contents = bytes;
    descriptor.usage = usage;
    return null.device.gpu_device().create_buffer_init(descriptor);
  }
};

TEST(GpuReadback, ARangeOfABufferArrivesAsItsBytesAndTheBufferGoesBackToThePool) {
  FlowFixture f;
  GpuReadbackBufferPool pool;
  const gpu::Buffer source = f.source(1'024);
  std::optional<GpuReadback> readback =
      make_buffer_readback(f.target, source, ReadbackRange{1'000, 24}, pool, f.null.device);
  ASSERT_TRUE(readback);
  EXPECT_EQ(readback->buffer.value().size(), 24U);
  f.readbacks().pending_copies.push_back(std::move(*readback));
  f.submit_and_map();
  EXPECT_TRUE(f.readbacks().pending_copies.empty());
  ASSERT_EQ(f.readbacks().awaiting_data.size(), 1U);

  deliver_readbacks(f.main, f.readbacks(), pool, 10);
  ASSERT_EQ(f.events.size(), 1U);
  EXPECT_EQ(f.events[0].entity, f.target);
  std::vector<std::uint8_t> expected;
  for (std::size_t i = 1'000; i < 1'024; ++i) expected.push_back(static_cast<std::uint8_t>(i % 251));
  EXPECT_EQ(f.events[0].data, expected);
  EXPECT_TRUE(f.readbacks().awaiting_data.empty());
  const GpuReadbackBuffer& pooled = pool.buffers_by_size().at(24).front();
  EXPECT_FALSE(pooled.in_use);
  EXPECT_EQ(pooled.idle_frames, 1U);
  EXPECT_EQ(pooled.buffer.value().map_state(), gpu::MapState::Unmapped);
}

TEST(GpuReadback, AReadbackNotYetMappedWaitsAndOthersKeepTheirOrder) {
  FlowFixture f;
  GpuReadbackBufferPool pool;
  const gpu::Buffer source = f.source(16);
  const kelvra_ecs::Entity second = f.main.spawn_empty().id();
  const kelvra_ecs::Entity third = f.main.spawn_empty().id();
  for (kelvra_ecs::Entity entity : {f.target, second})
    f.readbacks().pending_copies.push_back(*make_buffer_readback(entity, source, std::nullopt, pool, f.null.device));
  f.submit_and_map();
  // The third is mapped but its completion has not run: nothing polled or submitted since.
  f.readbacks().pending_copies.push_back(*make_buffer_readback(third, source, std::nullopt, pool, f.null.device));
  map_readback_buffers(f.readbacks());
  deliver_readbacks(f.main, f.readbacks(), pool, 10);
  ASSERT_EQ(f.events.size(), 2U);
  EXPECT_EQ(f.events[0].entity, f.target);
  EXPECT_EQ(f.events[1].entity, second);
  ASSERT_EQ(f.readbacks().awaiting_data.size(), 1U);
  (void)f.null.device.gpu_device().poll(gpu::PollType::Wait);
  deliver_readbacks(f.main, f.readbacks(), pool, 10);
  ASSERT_EQ(f.events.size(), 3U);
  EXPECT_EQ(f.events[2].entity, third);
  EXPECT_EQ(f.events[2].data.size(), 16U);
}

TEST(GpuReadback, AFailedMappingIsLoggedAndDropsTheReadbackWithoutStopping) {
  FlowFixture f;
  GpuReadbackBufferPool pool;
  const gpu::Buffer source = f.source(8);
  f.readbacks().pending_copies.push_back(*make_buffer_readback(f.target, source, std::nullopt, pool, f.null.device));
  const platform::log::CaptureLogs logs;
  // A destroyed buffer cannot be mapped: the completion runs with an error.
  f.readbacks().pending_copies.front().buffer.value().destroy();
  map_readback_buffers(f.readbacks());
  (void)f.null.device.gpu_device().poll(gpu::PollType::Wait);
  deliver_readbacks(f.main, f.readbacks(), pool, 10);
  EXPECT_TRUE(logged(logs, platform::log::Level::Error, "Failed to map buffer"));
  EXPECT_TRUE(f.events.empty());
  EXPECT_TRUE(f.readbacks().awaiting_data.empty());
  EXPECT_FALSE(pool.buffers_by_size().at(8).front().in_use);
}

TEST(GpuReadback, BufferRequestsPastTheEndStopAndEmptyOrUnfitOnesAreRefused) {
  FlowFixture f;
  GpuReadbackBufferPool pool;
  const gpu::Buffer source = f.source(1'024);
  EXPECT_EQ(panic_text([&] {
              (void)make_buffer_readback(f.target, source, ReadbackRange{1'000, 48}, pool, f.null.device);
            }),
            "Tried to read past the end of the buffer (start: 1000, size: 48, buffer size: 1024).");
  EXPECT_EQ(panic_text([&] {
              (void)make_buffer_readback(f.target, source, ReadbackRange{8, UINT64_MAX}, pool, f.null.device);
            }),
            "Tried to read past the end of the buffer (start: 8, size: 18446744073709551615, buffer size: 1024).");

  struct Refused {
    std::string name;
    gpu::Buffer buffer;
    std::optional<ReadbackRange> range;
    std::string warning;
  };
  const std::vector<Refused> cases = {
      {"empty range", source, ReadbackRange{1'024, 0}, "zero bytes"},
      {"empty buffer", f.source(0), std::nullopt, "zero bytes"},
      {"odd start", source, ReadbackRange{2, 8}, "multiples of 4"},
      {"odd size", source, ReadbackRange{0, 5}, "multiples of 4"},
      {"not a copy source", f.source(8, gpu::BufferUsages::STORAGE), std::nullopt, "COPY_SRC"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::log::CaptureLogs logs;
    EXPECT_FALSE(make_buffer_readback(f.target, c.buffer, c.range, pool, f.null.device));
    EXPECT_TRUE(logged(logs, platform::log::Level::Warn, c.warning));
  }
  EXPECT_TRUE(pool.buffers_by_size().empty());
}

TEST(GpuReadback, TexturesWithoutAByteLayoutAreRefusedWithAWarning) {
  FlowFixture f;
  GpuReadbackBufferPool pool;
  using F = gpu::TextureFormat;
  for (F format : {F::Depth24Plus, F::Depth24PlusStencil8, F::Depth32FloatStencil8}) {
    gpu::TextureDescriptor descriptor;
    descriptor.size = {4, 4, 1};
    descriptor.format = format;
    descriptor.usage = gpu::TextureUsages::COPY_SRC | gpu::TextureUsages::RENDER_ATTACHMENT;
    const gpu::Texture texture = f.null.device.gpu_device().create_texture(descriptor);
    const platform::log::CaptureLogs logs;
    EXPECT_FALSE(make_texture_readback(f.target, texture, pool, f.null.device));
    EXPECT_TRUE(logged(logs, platform::log::Level::Warn, "has no byte layout"));
  }
  EXPECT_TRUE(pool.buffers_by_size().empty());
}

TEST(GpuReadback, ATextureReadbackRecordsOnePaddedCopy) {
  FlowFixture f;
  GpuReadbackBufferPool pool;
  gpu::TextureDescriptor descriptor;
  descriptor.size = {100, 100, 1};
  descriptor.format = gpu::TextureFormat::Rgba8Unorm;
  descriptor.usage = gpu::TextureUsages::COPY_SRC | gpu::TextureUsages::TEXTURE_BINDING;
  const gpu::Texture texture = f.null.device.gpu_device().create_texture(descriptor);
  std::optional<GpuReadback> readback = make_texture_readback(f.target, texture, pool, f.null.device);
  ASSERT_TRUE(readback);
  EXPECT_EQ(readback->buffer.value().size(), 51'200U);
  f.readbacks().pending_copies.push_back(std::move(*readback));
  f.submit_and_map();
  deliver_readbacks(f.main, f.readbacks(), pool, 10);
  ASSERT_EQ(f.events.size(), 1U);
  EXPECT_EQ(f.events[0].data.size(), 51'200U);
}

}  // namespace kelvra_render::gpu_readback_test

namespace kelvra_render::gpu_readback_test {

// The render system records the pending copies on the frame's last encoder, after the graph.
TEST(GpuReadback, TheRenderSystemRecordsThePendingCopiesOfTheFrame) {
  kelvra_app::App app = testing::render_test_app();
  kelvra_ecs::World& render = app.get_sub_app_mut(RenderApp{})->world();
  const auto& device = render.resource<renderer::RenderDevice>();
  std::vector<std::uint8_t> bytes = {9, 8, 7, 6, 5, 4, 3, 2};
  gpu::BufferInitDescriptor descriptor;
  descriptor.contents = bytes;
  descriptor.usage = gpu::BufferUsages::COPY_SRC;
  const gpu::Buffer source = device.gpu_device().create_buffer_init(descriptor);
  GpuReadbackBufferPool pool;
  GpuReadbacks readbacks;
  readbacks.pending_copies.push_back(
      *make_buffer_readback(kelvra_ecs::PLACEHOLDER, source, ReadbackRange{4, 4}, pool, device));
  const gpu::Buffer target = readbacks.pending_copies.front().buffer.value();
  render.insert_resource(std::move(readbacks));

  app.update();
  EXPECT_EQ(platform::testing::read_mapped(device.gpu_device(), target), (std::vector<std::uint8_t>{5, 4, 3, 2}));
}

}  // namespace kelvra_render::gpu_readback_test
