/*
 * Follows a readback from request to event: a GPU buffer range or a texture is copied into a
 * pooled, mappable buffer, the buffer is mapped, and its bytes arrive in the main world as a
 * ReadbackComplete for the requesting entity. The first tests take the layout arithmetic, the pool
 * and the single steps apart on a null device, where the test decides when a mapping completes.
 * The later ones run whole apps, in which a request waits in pending_copies until its copy is
 * submitted, then in awaiting_data until its mapping is done. A pooled buffer is in use throughout
 * and goes back to the pool on delivery or failure.
 */
#include "kelvra_render/gpu_readback.hpp"
#include "kelvra_render/gpu_readback_reflect.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_ecs/observer/observer_component.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_image/image_plugin.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_registry.hpp>
#include <kelvra_time/time_plugin.hpp>
#include <kelvra_window/event/messages.hpp>

#include "kelvra_render/render_asset.hpp"
#include "kelvra_render/render_plugin.hpp"
#include "kelvra_render/storage.hpp"
#include "kelvra_render/texture/gpu_image.hpp"
#include "null_gpu_support.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/log/log.hpp"
#include "platform/testing/gpu.hpp"
#include "platform/testing/panic_text.hpp"
#include "platform/testing/wait.hpp"
#include "render_app_support.hpp"

namespace kelvra_render::gpu_readback_test {

namespace gpu = platform::gpu;
using namespace gpu_readback;  // NOLINT
using platform::testing::panic_text;

// Checks level and target as well as a part of the message, so an equal text from another module
// does not count.
bool logged(const platform::log::CaptureLogs& logs, platform::log::Level level, const std::string& text) {
  for (const platform::log::Record& record : logs.records())
    if (record.level == level && record.target == LOG_TARGET &&
        record.message.find(text) != std::string::npos)
      return true;
  return false;
}

struct LayoutCase {
  gpu::Extent3d size;
  gpu::TextureFormat format;
  // Unset when the copy is a single row, which has no next row to find.
  std::optional<std::uint32_t> bytes_per_row;
  // Unset when there is a single layer, since the distance between layers is then not needed.
  std::optional<std::uint32_t> rows_per_image;
  std::uint64_t buffer_size;
};

TEST(GpuReadback, TextureRowsArePaddedTo256Bytes) {
  using F = gpu::TextureFormat;
  // Rows are rounded up to a multiple of 256 bytes. A row of 100 pixels at 4 bytes is 400, padded
  // to 512, and 100 rows make 51,200; 65 pixels are 260 bytes and also need 512; 3 one-byte pixels
  // still take 256, and 3 rows in 2 layers make 1,536.
  const std::vector<LayoutCase> cases = {
      {{100, 100, 1}, F::Rgba8Unorm, 512, std::nullopt, 51'200},
      {{64, 1, 1}, F::Rgba8Unorm, std::nullopt, std::nullopt, 256},
      {{16, 16, 6}, F::Rgba8Unorm, 256, 16, 24'576},
      {{65, 2, 1}, F::R32Float, 512, std::nullopt, 1'024},
      {{3, 3, 2}, F::R8Unorm, 256, 3, 1'536},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.size.width << "x" << c.size.height << "x" << c.size.depth_or_array_layers);
    const gpu::TexelCopyBufferLayout layout = layout_data(c.size, c.format);
    EXPECT_EQ(layout.offset, 0U);
    EXPECT_EQ(layout.bytes_per_row, c.bytes_per_row);
    EXPECT_EQ(layout.rows_per_image, c.rows_per_image);
    // The size counts the padding even where the layout leaves the bytes per row unset, as in the
    // one-row case of 256 bytes.
    EXPECT_EQ(texture_readback_size(c.size, c.format).value(), c.buffer_size);
  }
}

TEST(GpuReadback, FormatsWithoutBytesPerPixelAndEmptyOrHugeTexturesAreRefused) {
  using F = gpu::TextureFormat;
  // These formats have no single number of bytes per pixel to compute a row from.
  for (F format : {F::Depth24Plus, F::Depth24PlusStencil8, F::Depth32FloatStencil8, F::NV12})
    EXPECT_EQ(texture_readback_size({4, 4, 1}, format).error(), TextureReadbackRefusal::NoByteLayout);
  EXPECT_EQ(texture_readback_size({8, 8, 1}, F::Bc1RgbaUnorm).error(),
            TextureReadbackRefusal::BlockCompressed);
  // The block-compressed layout has rows per image in blocks but no bytes per row.
  EXPECT_EQ(layout_data({8, 8, 2}, F::Bc1RgbaUnorm).rows_per_image, 2U);
  // Eight pixel rows are two rows of 4 x 4 blocks, which is where the 2 above comes from; the
  // bytes per row are left out for such formats.
  EXPECT_EQ(layout_data({8, 8, 2}, F::Bc1RgbaUnorm).bytes_per_row, std::nullopt);
  // A side of zero gives nothing to copy and is refused as a bad size.
  EXPECT_EQ(texture_readback_size({0, 4, 1}, F::Rgba8Unorm).error(), TextureReadbackRefusal::BadSize);
  // 16,384 rows of 65,536 bytes over 4 layers: 4 GiB.
  EXPECT_EQ(texture_readback_size({16'384, 16'384, 4}, F::Rgba8Unorm).error(),
            TextureReadbackRefusal::BadSize);
  // One layer is 16,384 rows of 65,536 bytes, or 1 GiB, so three layers are still accepted and the
  // fourth is what reaches the refused size.
  EXPECT_EQ(texture_readback_size({16'384, 16'384, 3}, F::Rgba8Unorm).value(), std::uint64_t{3} << 30);
}

// A pool on a null device, with the ids of what it handed out.
struct PoolFixture {
  testing::NullGpu null = testing::null_gpu();
  GpuReadbackBufferPool pool;

  // A size without a list counts as 0, so callers need not tell an emptied list from one that was
  // never made.
  std::size_t count(std::uint64_t size) const {
    const auto found = pool.buffers_by_size().find(size);
    return found == pool.buffers_by_size().end() ? 0 : found->second.size();
  }
};

TEST(GpuReadback, PooledBuffersAreReusedOnlyOnceReturned) {
  PoolFixture f;
  const render_resource::Buffer a = f.pool.get(f.null.device, 24);
  const render_resource::Buffer b = f.pool.get(f.null.device, 24);
  // The first buffer is still in use, so the second request of the same size has to make another.
  EXPECT_NE(a.id(), b.id());
  EXPECT_EQ(a.value().size(), 24U);
  EXPECT_EQ(a.value().label(), "Readback Buffer");
  // A buffer mapped for reading may otherwise only be the target of copies, which is why the data
  // is first copied into one of these.
  EXPECT_EQ(a.value().usage(), gpu::BufferUsages::MAP_READ | gpu::BufferUsages::COPY_DST);
  f.pool.return_buffer(a);
  f.pool.return_buffer(b);
  // Compared as sets because it does not matter which of the two free buffers is handed out first.
  const std::set<render_resource::BufferId> first = {a.id(), b.id()};
  const std::set<render_resource::BufferId> again = {f.pool.get(f.null.device, 24).id(),
                                                     f.pool.get(f.null.device, 24).id()};
  EXPECT_EQ(again, first);
  // Still two buffers: the repeated requests were served without making new ones.
  EXPECT_EQ(f.count(24), 2U);
  // Another size is another list.
  EXPECT_EQ(f.pool.get(f.null.device, 28).value().size(), 28U);
  EXPECT_EQ(f.count(28), 1U);
}

TEST(GpuReadback, AnIdleBufferIsDroppedAtItsTenthUpdateAndTakingItRestartsTheCount) {
  PoolFixture f;
  const render_resource::BufferId id = f.pool.get(f.null.device, 64).id();
  // Returns the buffer through the pool's own entry, as only its id was kept.
  f.pool.return_buffer(f.pool.buffers_by_size().at(64).front().buffer);
  // Nine updates leave the idle count at 9, one short of the limit of 10, so the buffer is still
  // there to be taken.
  for (int update = 1; update <= 9; ++update) f.pool.update(10);
  EXPECT_EQ(f.pool.buffers_by_size().at(64).front().idle_frames, 9U);
  // Taken again: the count starts over.
  EXPECT_EQ(f.pool.get(f.null.device, 64).id(), id);
  f.pool.return_buffer(f.pool.buffers_by_size().at(64).front().buffer);
  for (int update = 1; update <= 9; ++update) f.pool.update(10);
  EXPECT_EQ(f.count(64), 1U);
  f.pool.update(10);
  EXPECT_EQ(f.count(64), 0U);
  // The list of a size disappears together with its last buffer.
  EXPECT_TRUE(f.pool.buffers_by_size().empty());
}

TEST(GpuReadback, ALimitOfZeroSparesBuffersInUse) {
  PoolFixture f;
  const render_resource::Buffer held = f.pool.get(f.null.device, 32);
  const render_resource::Buffer idle = f.pool.get(f.null.device, 32);
  f.pool.return_buffer(idle);
  // With a limit of 0 a returned buffer is dropped at the next update, but a buffer in use is
  // never counted as idle and stays.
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
  // Made by the device directly, with a size the pool knows but an id it does not.
  const render_resource::Buffer stranger = or_panic(f.null.device.create_buffer(descriptor));
  const platform::log::CaptureLogs logs;
  f.pool.return_buffer(stranger);
  EXPECT_TRUE(logged(logs, platform::log::Level::Warn, "Returned buffer that was not allocated"));
  // The pool's own buffer of that size must not be marked as free in place of the foreign one, or
  // it would be handed out twice.
  EXPECT_TRUE(f.pool.buffers_by_size().at(16).front().in_use);
  // No buffer of 20 bytes was ever requested, so there is no list to search, and this case panics
  // instead of warning.
  descriptor.size = 20;
  const render_resource::Buffer untracked = or_panic(f.null.device.create_buffer(descriptor));
  EXPECT_EQ(panic_text([&] { f.pool.return_buffer(untracked); }), "Returned buffer of untracked size");
}

// A render world with the readback resources and a null device, and a main world whose observer
// collects the events.
struct FlowFixture {
  testing::NullGpu null = testing::null_gpu();
  kelvra_ecs::World render;
  kelvra_ecs::World main;
  std::vector<ReadbackComplete> events;
  // Initialised from `main`, so it must be declared after that world.
  kelvra_ecs::Entity target = main.spawn_empty().id();

  FlowFixture() {
    render.init_resource<GpuReadbacks>();
    // The observer holds a pointer to this fixture, so the fixture must not be copied or moved
    // while the world is in use.
    main.add_observer([this](kelvra_ecs::On<ReadbackComplete> done) { events.push_back(*done); });
  }

  GpuReadbacks& readbacks() { return render.resource_mut<GpuReadbacks>(); }

  // One frame's copies, submitted, then the mappings asked for and finished.
  void submit_and_map() {
    // The order matters: the copy is recorded and submitted before the mapping is requested,
    // because a buffer with a mapping pending may not be used by a submission. The waiting poll at
    // the end runs the completions.
    const gpu::CommandEncoder encoder = null.device.gpu_device().create_command_encoder();
    submit_readback_commands(render, encoder);
    const gpu::CommandBuffer commands = encoder.finish();
    (void)null.queue.value().submit(std::span<const gpu::CommandBuffer>(&commands, 1));
    map_readback_buffers(readbacks());
    (void)null.device.gpu_device().poll(gpu::PollType::Wait);
  }

  gpu::Buffer source(std::uint64_t size,
                     gpu::BufferUsages usage = gpu::BufferUsages::COPY_SRC | gpu::BufferUsages::STORAGE) {
    std::vector<std::uint8_t> bytes(size);
    // The period of 251 does not divide 256, so data read from an offset that is wrong by 256
    // bytes differs from what is expected.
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
  // The range ends exactly at byte 1,024, the largest end that is allowed.
  std::optional<GpuReadback> readback =
      make_buffer_readback(f.target, source, ReadbackRange{1'000, 24}, pool, f.null.device);
  ASSERT_TRUE(readback);
  EXPECT_EQ(readback->buffer.value().size(), 24U);
  // Queued by hand, in the place of the extraction step that does this in a whole app.
  f.readbacks().pending_copies.push_back(std::move(*readback));
  f.submit_and_map();
  EXPECT_TRUE(f.readbacks().pending_copies.empty());
  // The request has changed lists: it is no longer waiting for a copy but for its mapping.
  ASSERT_EQ(f.readbacks().awaiting_data.size(), 1U);

  deliver_readbacks(f.main, f.readbacks(), pool, 10);
  ASSERT_EQ(f.events.size(), 1U);
  EXPECT_EQ(f.events[0].entity, f.target);
  std::vector<std::uint8_t> expected;
  // The first expected byte is 1,000 % 251 = 247; after 250 the values start again at 0.
  for (std::size_t i = 1'000; i < 1'024; ++i) expected.push_back(static_cast<std::uint8_t>(i % 251));
  EXPECT_EQ(f.events[0].data, expected);
  EXPECT_TRUE(f.readbacks().awaiting_data.empty());
  const GpuReadbackBuffer& pooled = pool.buffers_by_size().at(24).front();
  EXPECT_FALSE(pooled.in_use);
  // Delivery returns the buffer and then updates the pool in the same call, so the buffer already
  // counts one idle frame.
  EXPECT_EQ(pooled.idle_frames, 1U);
  // Unmapped again, without which the next copy into it would be refused.
  EXPECT_EQ(pooled.buffer.value().map_state(), gpu::MapState::Unmapped);
}

TEST(GpuReadback, AReadbackNotYetMappedWaitsAndOthersKeepTheirOrder) {
  FlowFixture f;
  GpuReadbackBufferPool pool;
  const gpu::Buffer source = f.source(16);
  const kelvra_ecs::Entity second = f.main.spawn_empty().id();
  const kelvra_ecs::Entity third = f.main.spawn_empty().id();
  // Both requests read the same source but take a pooled buffer each.
  for (kelvra_ecs::Entity entity : {f.target, second})
    f.readbacks().pending_copies.push_back(
        *make_buffer_readback(entity, source, std::nullopt, pool, f.null.device));
  f.submit_and_map();
  // The third is mapped but its completion has not run: nothing polled or submitted since.
  f.readbacks().pending_copies.push_back(
      *make_buffer_readback(third, source, std::nullopt, pool, f.null.device));
  // Only the mapping is requested here. The copy was never submitted, so the test later checks the
  // third event's size and not its content.
  map_readback_buffers(f.readbacks());
  deliver_readbacks(f.main, f.readbacks(), pool, 10);
  ASSERT_EQ(f.events.size(), 2U);
  EXPECT_EQ(f.events[0].entity, f.target);
  EXPECT_EQ(f.events[1].entity, second);
  // An unfinished readback stays in the list and does not hold back those that are done.
  ASSERT_EQ(f.readbacks().awaiting_data.size(), 1U);
  (void)f.null.device.gpu_device().poll(gpu::PollType::Wait);
  // The poll before this ran the outstanding completion, so the same call now delivers the third.
  deliver_readbacks(f.main, f.readbacks(), pool, 10);
  ASSERT_EQ(f.events.size(), 3U);
  EXPECT_EQ(f.events[2].entity, third);
  EXPECT_EQ(f.events[2].data.size(), 16U);
}

TEST(GpuReadback, AFailedMappingIsLoggedAndDropsTheReadbackWithoutStopping) {
  FlowFixture f;
  GpuReadbackBufferPool pool;
  const gpu::Buffer source = f.source(8);
  f.readbacks().pending_copies.push_back(
      *make_buffer_readback(f.target, source, std::nullopt, pool, f.null.device));
  const platform::log::CaptureLogs logs;
  // A destroyed buffer cannot be mapped: the completion runs with an error.
  f.readbacks().pending_copies.front().buffer.value().destroy();
  map_readback_buffers(f.readbacks());
  (void)f.null.device.gpu_device().poll(gpu::PollType::Wait);
  // The failure is handled at delivery: it is logged, no event is sent, and the entry leaves the
  // list.
  deliver_readbacks(f.main, f.readbacks(), pool, 10);
  EXPECT_TRUE(logged(logs, platform::log::Level::Error, "Failed to map buffer"));
  EXPECT_TRUE(f.events.empty());
  EXPECT_TRUE(f.readbacks().awaiting_data.empty());
  // The pool gets the buffer back after a failure too, so it can expire like any other and is not
  // kept as in use forever.
  EXPECT_FALSE(pool.buffers_by_size().at(8).front().in_use);
}

TEST(GpuReadback, BufferRequestsPastTheEndStopAndEmptyOrUnfitOnesAreRefused) {
  FlowFixture f;
  GpuReadbackBufferPool pool;
  const gpu::Buffer source = f.source(1'024);
  // 1,000 + 48 is 1,048, which lies past the 1,024 bytes of the buffer.
  EXPECT_EQ(panic_text([&] {
              (void)make_buffer_readback(f.target, source, ReadbackRange{1'000, 48}, pool, f.null.device);
            }),
            "Tried to read past the end of the buffer (start: 1000, size: 48, buffer size: 1024).");
  // Added in 64 bits, 8 and the largest size wrap around to 7, which would look like a valid end.
  // The check has to notice this without relying on the plain sum.
  EXPECT_EQ(
      panic_text([&] {
        (void)make_buffer_readback(f.target, source, ReadbackRange{8, UINT64_MAX}, pool, f.null.device);
      }),
      "Tried to read past the end of the buffer (start: 8, size: 18446744073709551615, buffer size: 1024).");

  struct Refused {
    std::string name;
    gpu::Buffer buffer;
    // No range means the whole buffer.
    std::optional<ReadbackRange> range;
    std::string warning;
  };
  // An empty range at 1,024 does not reach past the end, so it is refused with a warning and does
  // not panic. The start and the size must each be a multiple of 4, which the rules for buffer
  // copies demand.
  const std::vector<Refused> cases = {
      {"empty range", source, ReadbackRange{1'024, 0}, "zero bytes"},
      {"empty buffer", f.source(0), std::nullopt, "zero bytes"},
      {"odd start", source, ReadbackRange{2, 8}, "multiples of 4"},
      {"odd size", source, ReadbackRange{0, 5}, "multiples of 4"},
      {"not a copy source", f.source(8, gpu::BufferUsages::STORAGE), std::nullopt, "COPY_SRC"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case, so that a warning from an earlier one cannot satisfy the check.
    const platform::log::CaptureLogs logs;
    EXPECT_FALSE(make_buffer_readback(f.target, c.buffer, c.range, pool, f.null.device));
    EXPECT_TRUE(logged(logs, platform::log::Level::Warn, c.warning));
  }
  // Requests are checked before a buffer is taken, so a refused one leaves nothing behind in the
  // pool.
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
    // The texture may be copied from, so the refusal can only come from its format.
    descriptor.usage = gpu::TextureUsages::COPY_SRC | gpu::TextureUsages::RENDER_ATTACHMENT;
    const gpu::Texture texture = f.null.device.gpu_device().create_texture(descriptor);
    const platform::log::CaptureLogs logs;
    EXPECT_FALSE(make_texture_readback(f.target, texture, pool, f.null.device));
    EXPECT_TRUE(logged(logs, platform::log::Level::Warn, "has no byte layout"));
  }
  // As with buffers, the refusal comes before the pool is asked.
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
  // 100 rows of 512 bytes, the 400 bytes of pixels plus the padding.
  EXPECT_EQ(readback->buffer.value().size(), 51'200U);
  f.readbacks().pending_copies.push_back(std::move(*readback));
  f.submit_and_map();
  deliver_readbacks(f.main, f.readbacks(), pool, 10);
  ASSERT_EQ(f.events.size(), 1U);
  // The event carries the padded rows as they are; whoever receives it has to skip the last 112
  // bytes of each row.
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
  // The entity is only a placeholder, because the test reads the target buffer itself and does not
  // look for an event.
  readbacks.pending_copies.push_back(
      *make_buffer_readback(kelvra_ecs::PLACEHOLDER, source, ReadbackRange{4, 4}, pool, device));
  // The handle is taken before the list is moved into the render world.
  const gpu::Buffer target = readbacks.pending_copies.front().buffer.value();
  render.insert_resource(std::move(readbacks));

  app.update();
  // The range starts at byte 4 and is 4 long, so the second half of the source arrives.
  EXPECT_EQ(platform::testing::read_mapped(device.gpu_device(), target),
            (std::vector<std::uint8_t>{5, 4, 3, 2}));
}

}  // namespace kelvra_render::gpu_readback_test

namespace kelvra_render::gpu_readback_test {

using storage::ShaderStorageBuffer;

// The render world of an app on a Vulkan device: the render test app's, with the device swapped.
struct VulkanGpu {
  gpu::Adapter adapter;
  renderer::RenderDevice device;
  renderer::RenderQueue queue;
};

// Gives nothing at each step where a driver, an adapter or a device cannot be had, so that the
// caller can skip its test.
std::optional<VulkanGpu> vulkan_gpu() {
  // Chooses the software driver and keeps it loaded.
  if (!platform::testing::vulkan_device()) return std::nullopt;
  gpu::InstanceDescriptor instance;
  instance.backends = gpu::Backends::VULKAN;
  const auto adapters = gpu::Instance(instance).enumerate_adapters(gpu::Backends::VULKAN);
  if (adapters.empty()) return std::nullopt;
  auto made = adapters.front().request_device(gpu::DeviceDescriptor{});
  if (!made) return std::nullopt;
  return VulkanGpu{adapters.front(), renderer::RenderDevice(made->first),
                   renderer::RenderQueue(made->second)};
}

// An app with storage buffers and readback, on the null device or the given one, whose observer
// collects every `ReadbackComplete`.
struct ReadbackApp {
  kelvra_app::App app = testing::render_test_app();
  // Shared with the observer, which keeps its own reference, so events have a place to go
  // independently of where this struct is moved.
  std::shared_ptr<std::vector<ReadbackComplete>> events = std::make_shared<std::vector<ReadbackComplete>>();

  explicit ReadbackApp(std::optional<VulkanGpu> gpu = std::nullopt, std::size_t max_unused_frames = 10) {
    kelvra_ecs::World& world = render();
    // The device is swapped before the plugins are added, so that what they create comes from the
    // same device as the queue and the pipeline cache.
    if (gpu) {
      world.insert_resource(PipelineCache(gpu->device, renderer::RenderAdapter(gpu->adapter), false));
      world.insert_resource(gpu->device);
      world.insert_resource(gpu->queue);
    }
    // Made from whichever device the render world holds by now, so this has to follow the swap. A
    // sampler of the null device would not work with the Vulkan one.
    world.insert_resource(texture::DefaultImageSampler{
        or_panic(world.resource<renderer::RenderDevice>().create_sampler(gpu::SamplerDescriptor{}))});
    app.add_plugins(kelvra_image::ImagePlugin{}, RenderAssetPlugin<texture::GpuImage>{},
                    storage::StoragePlugin{}, GpuReadbackPlugin{max_unused_frames});
    render_asset::install_render_asset_budget(app);
    app.world().add_observer(
        [events = events](kelvra_ecs::On<ReadbackComplete> done) { events->push_back(*done); });
  }

  kelvra_ecs::World& render() { return app.get_sub_app_mut(RenderApp{})->world(); }
  kelvra_asset::Assets<kelvra_image::Image>& images() {
    return app.world().resource_mut<kelvra_asset::Assets<kelvra_image::Image>>();
  }
  kelvra_asset::Assets<ShaderStorageBuffer>& buffers() {
    return app.world().resource_mut<kelvra_asset::Assets<ShaderStorageBuffer>>();
  }
  const GpuReadbackBufferPool& pool() { return render().resource<GpuReadbackBufferPool>(); }
  // Counts the buffers of all sizes, both those in use and the idle ones.
  std::size_t pooled() {
    std::size_t count = 0;
    for (const auto& [size, list] : pool().buffers_by_size()) count += list.size();
    return count;
  }
  // Sums both stages, so a request is counted from the moment it is queued until it is delivered
  // or dropped.
  std::size_t in_flight() {
    const auto& readbacks = render().resource<GpuReadbacks>();
    return readbacks.pending_copies.size() + readbacks.awaiting_data.size();
  }
  // A 1,024-byte storage buffer holding i % 251 at byte i, readable by copies.
  kelvra_asset::Handle<ShaderStorageBuffer> counting_buffer() {
    std::vector<std::uint8_t> bytes(1'024);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
    return buffers().add(ShaderStorageBuffer::from_bytes(
        std::move(bytes), gpu::BufferUsages::STORAGE | gpu::BufferUsages::COPY_SRC));
  }
};

// The same pattern as counting_buffer for the bytes from `from` up to but not including `to`.
std::vector<std::uint8_t> counting(std::size_t from, std::size_t to) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = from; i < to; ++i) bytes.push_back(static_cast<std::uint8_t>(i % 251));
  return bytes;
}

// On the null device a mapping asked for in one frame completes at the next frame's submission and
// is delivered at the extraction after it: from the third frame on, one event per frame, and two
// pooled buffers taking turns.
TEST(GpuReadback, AKeptReadbackDeliversOneEventPerFrameFromTwoPooledBuffers) {
  ReadbackApp f;
  const auto handle = f.counting_buffer();
  const kelvra_ecs::Entity entity = f.app.world().spawn(Readback::buffer_range(handle, 1'000, 24)).id();
  // Records the growth per frame and not only the total, because the test is about the delay of
  // two frames as well as the steady rate after it.
  std::vector<std::size_t> per_frame;
  for (int frame = 0; frame < 8; ++frame) {
    const std::size_t before = f.events->size();
    f.app.update();
    per_frame.push_back(f.events->size() - before);
  }
  EXPECT_EQ(per_frame, (std::vector<std::size_t>{0, 0, 1, 1, 1, 1, 1, 1}));
  for (const ReadbackComplete& event : *f.events) {
    EXPECT_EQ(event.entity, entity);
    EXPECT_EQ(event.data, counting(1'000, 1'024));
  }
  ASSERT_EQ(f.pool().buffers_by_size().size(), 1U);
  // Two requests are on their way at any time, so a third buffer would mean that returned ones are
  // not reused.
  EXPECT_EQ(f.pool().buffers_by_size().at(24).size(), 2U);
}

// Readbacks in flight when the component goes still arrive; then the idle buffers go at their tenth
// extraction without use.
TEST(GpuReadback, RemovingTheComponentLetsInFlightReadbacksFinishAndTheIdleBuffersExpire) {
  ReadbackApp f;
  const auto handle = f.counting_buffer();
  const kelvra_ecs::Entity entity = f.app.world().spawn(Readback::buffer(handle)).id();
  for (int frame = 0; frame < 4; ++frame) f.app.update();
  const std::size_t delivered = f.events->size();
  // Four frames made four requests and delivered two; those of the last two frames are still under
  // way.
  ASSERT_EQ(f.in_flight(), 2U);
  f.app.world().entity_mut(entity).remove<Readback>();
  // Without the component no new request is made, and these two updates deliver the two that are
  // left.
  f.app.update();
  f.app.update();
  EXPECT_EQ(f.events->size(), delivered + 2);
  EXPECT_EQ(f.events->back().data, counting(0, 1'024));
  EXPECT_EQ(f.in_flight(), 0U);
  // The last buffer came back at the last extraction, which counted it idle once: nine more.
  int extractions = 0;
  // The bound of 20 ends the loop should a buffer never expire; the exact count is checked below.
  while (f.pooled() > 0 && extractions < 20) {
    f.app.update();
    ++extractions;
  }
  EXPECT_EQ(extractions, 9);
  EXPECT_EQ(f.events->size(), delivered + 2);
}

TEST(GpuReadback, ALimitOfZeroUnusedFramesStillDeliversEveryReadback) {
  ReadbackApp f(std::nullopt, 0);
  const auto handle = f.counting_buffer();
  (void)f.app.world().spawn(Readback::buffer_range(handle, 0, 8));
  for (int frame = 0; frame < 6; ++frame) f.app.update();
  // Six frames less the two of delay give four events, so a limit of 0 does not drop buffers that
  // are still being read.
  EXPECT_EQ(f.events->size(), 4U);
  // Each buffer goes as soon as it comes back, so every request makes a new one.
  EXPECT_EQ(f.pooled(), 2U);
}

// An entity whose storage buffer is not prepared yet waits without a word.
TEST(GpuReadback, AnUnpreparedSourceIsSkippedUntilItExists) {
  ReadbackApp f;
  // A handle made from a fixed id, with no asset stored under it yet.
  const kelvra_asset::Handle<ShaderStorageBuffer> handle(kelvra_asset::Uuid::from_u128(0x5eed));
  (void)f.app.world().spawn(Readback::buffer(handle));
  for (int frame = 0; frame < 3; ++frame) f.app.update();
  EXPECT_TRUE(f.events->empty());
  // A skipped entity takes no pooled buffer, so waiting costs nothing however long it lasts.
  EXPECT_EQ(f.pooled(), 0U);
  // Kept in a variable because the event's data is compared with it at the end.
  std::vector<std::uint8_t> bytes = {1, 2, 3, 4};
  (void)f.buffers().insert(handle.id(), ShaderStorageBuffer::from_bytes(
                                            bytes, gpu::BufferUsages::STORAGE | gpu::BufferUsages::COPY_SRC));
  // Enough for the delay of two frames and the delivery that follows it.
  for (int frame = 0; frame < 4; ++frame) f.app.update();
  ASSERT_FALSE(f.events->empty());
  EXPECT_EQ(f.events->front().data, bytes);
}

// Updates, 2 ms apart, until `count` events arrived; false when the wait's time limit passed first.
// The software driver runs the copies on threads of its own, which a loaded machine may keep
// waiting for many frames.
bool update_until(ReadbackApp& f, std::size_t count, std::vector<std::size_t>* per_frame = nullptr) {
  return platform::testing::step_until(
      [&] {
        // Taken before the update, so the difference is what this one frame delivered.
        const std::size_t before = f.events->size();
        f.app.update();
        if (per_frame != nullptr) per_frame->push_back(f.events->size() - before);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      },
      [&] { return f.events->size() >= count; });
}

// Each frame asks for one readback, so by the end of frame k at most k have completed; a slow
// frame may deliver several at once, so a single frame's count says nothing.
void expect_no_more_completions_than_requests(const std::vector<std::size_t>& per_frame) {
  std::size_t completed = 0;
  for (std::size_t frame = 0; frame < per_frame.size(); ++frame) {
    completed += per_frame[frame];
    // For example, counts of 0, 0, 3 give a total of 3 after the third frame and pass, while 0, 2
    // would mean two completions from at most two requests and 2, 0 fails at the first frame.
    EXPECT_LE(completed, frame + 1) << "after frame " << frame;
  }
}

TEST(GpuReadback, OnTheSoftwareDriverABufferRangeReadsBackItsBytes) {
  std::optional<VulkanGpu> gpu = vulkan_gpu();
  if (!gpu) GTEST_SKIP() << "no Vulkan driver";
  ReadbackApp f(std::move(gpu));
  const auto handle = f.counting_buffer();
  const kelvra_ecs::Entity entity = f.app.world().spawn(Readback::buffer_range(handle, 1'000, 24)).id();
  std::vector<std::size_t> per_frame;
  // Waits for a number of events and not of frames, because a real driver finishes its copies in
  // its own time.
  ASSERT_TRUE(update_until(f, 4, &per_frame)) << f.events->size() << " of 4 readbacks delivered";
  expect_no_more_completions_than_requests(per_frame);
  for (const ReadbackComplete& event : *f.events) {
    EXPECT_EQ(event.entity, entity);
    EXPECT_EQ(event.data, counting(1'000, 1'024));
  }
  EXPECT_EQ(f.pool().buffers_by_size().at(24).front().buffer.value().size(), 24U);
  EXPECT_LE(f.pooled(), 4U);
}

// A 100 x 100 RGBA8 image reads back with 512-byte rows, each starting with the image's row.
TEST(GpuReadback, OnTheSoftwareDriverATextureReadsBackWithPaddedRows) {
  std::optional<VulkanGpu> gpu = vulkan_gpu();
  if (!gpu) GTEST_SKIP() << "no Vulkan driver";
  ReadbackApp f(std::move(gpu));
  constexpr std::uint32_t SIDE = 100;
  std::vector<std::uint8_t> pixels;
  // Each pixel holds its x, its y and their exclusive or, so a row or column that is out of place
  // does not compare equal.
  for (std::uint32_t y = 0; y < SIDE; ++y)
    for (std::uint32_t x = 0; x < SIDE; ++x)
      pixels.insert(pixels.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                                   static_cast<std::uint8_t>(x ^ y), 255});
  const auto image = f.images().add(kelvra_image::Image::new_image(
      {SIDE, SIDE, 1}, gpu::TextureDimension::D2, pixels, gpu::TextureFormat::Rgba8Unorm, {}));
  const kelvra_ecs::Entity entity = f.app.world().spawn(Readback::texture(image)).id();
  std::vector<std::size_t> per_frame;
  ASSERT_TRUE(update_until(f, 2, &per_frame)) << f.events->size() << " of 2 readbacks delivered";
  // Checked even though frames are uneven: an event without a request behind it would still be
  // caught.
  expect_no_more_completions_than_requests(per_frame);
  for (const ReadbackComplete& event : *f.events) {
    EXPECT_EQ(event.entity, entity);
    // An assertion, because the row comparison below would read past the end of shorter data.
    ASSERT_EQ(event.data.size(), 51'200U);
    for (std::uint32_t y = 0; y < SIDE; ++y) {
      // The two strides differ: row 1 starts at byte 512 in the event but at byte 400 in the
      // image. The 112 padding bytes are left out of the comparison, as their content is not
      // specified.
      const auto row = event.data.begin() + static_cast<std::ptrdiff_t>(y * 512);
      const auto expected = pixels.begin() + static_cast<std::ptrdiff_t>(y * SIDE * 4);
      ASSERT_TRUE(std::equal(expected, expected + SIDE * 4, row)) << "row " << y;
    }
  }
  EXPECT_EQ(f.pool().buffers_by_size().count(51'200), 1U);
}

}  // namespace kelvra_render::gpu_readback_test

namespace kelvra_render::gpu_readback_test {

TEST(GpuReadback, TheEventIsAReflectedStructOfItsEntityAndBytes) {
  using kelvra_reflect::as_partial_reflect;
  using kelvra_reflect::type_id_of;
  EXPECT_EQ(kelvra_reflect::TypePath<ReadbackComplete>::type_path(),
            "kelvra_render::gpu_readback::ReadbackComplete");
  EXPECT_EQ(kelvra_reflect::TypePath<ReadbackComplete>::short_type_path(), "ReadbackComplete");

  kelvra_reflect::TypeRegistry registry = kelvra_reflect::TypeRegistry::empty();
  registry.register_type<ReadbackComplete>();
  EXPECT_EQ(registry.len(), 4U);  // the event, the entity, the byte list and its element
  EXPECT_TRUE(registry.contains(type_id_of<kelvra_ecs::Entity>()));
  EXPECT_TRUE(registry.contains(type_id_of<std::vector<std::uint8_t>>()));
  EXPECT_TRUE(registry.get(type_id_of<ReadbackComplete>())->contains<kelvra_reflect::ReflectFromReflect>());
  // There is no default value for the event, which always belongs to an entity.
  EXPECT_FALSE(registry.get(type_id_of<ReadbackComplete>())->contains<kelvra_reflect::ReflectDefault>());

  kelvra_ecs::World world;
  const ReadbackComplete event{world.spawn_empty().id(), {1, 2}};
  // The doubled braces are how the format string writes single ones.
  EXPECT_EQ(kelvra_reflect::checks::debug_of(as_partial_reflect(event)),
            fmt::format("ReadbackComplete {{ entity: {}, data: [1, 2] }}", event.entity));
  kelvra_reflect::DynamicStruct dynamic;
  dynamic.insert("entity", event.entity);
  dynamic.insert("data", std::vector<std::uint8_t>{1, 2});
  EXPECT_EQ(kelvra_reflect::FromReflect<ReadbackComplete>::from_reflect(dynamic), std::optional(event));
  kelvra_reflect::DynamicStruct partial;
  partial.insert("entity", event.entity);
  // A missing byte list makes the conversion fail; nothing is filled in for it.
  EXPECT_FALSE(kelvra_reflect::FromReflect<ReadbackComplete>::from_reflect(partial).has_value());

  // Registered at start-up.
  kelvra_app::App app;
  // The app has no plugin added, so the type got into the registry just by creating the app.
  EXPECT_TRUE(app.world().resource<kelvra_ecs::reflect::AppTypeRegistry>().read()->contains(
      type_id_of<ReadbackComplete>()));
}

}  // namespace kelvra_render::gpu_readback_test

namespace kelvra_render::gpu_readback_test {

TEST(GpuReadback, TheRenderPluginInstallsStorageAndReadbackWithTenIdleFrames) {
  kelvra_app::App app;
  // No window plugin takes part in this app, so the message type is added by hand.
  app.add_message<kelvra_window::event::WindowClosing>();
  settings::GpuSettings settings;
  // The no-op backend lets the whole render plugin start on a machine without a graphics driver.
  settings.backends = gpu::Backends::NOOP;
  RenderPlugin plugin;
  plugin.creation = RenderCreation::Automatic{settings};
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_time::TimePlugin{}, kelvra_asset::AssetPlugin{},
                  std::move(plugin));
  EXPECT_TRUE(app.is_plugin_added("kelvra_render::storage::StoragePlugin"));
  // The test adds only the render plugin, so a count of one shows that it brings the readback
  // plugin along, and just once.
  const std::vector<const GpuReadbackPlugin*> readback = app.get_added_plugins<GpuReadbackPlugin>();
  ASSERT_EQ(readback.size(), 1U);
  EXPECT_EQ(readback.front()->max_unused_frames, 10U);
  // The limit set on the plugin reaches the render world as a resource, where the pool's update
  // can read it.
  EXPECT_EQ(app.get_sub_app(RenderApp{})->world().resource<GpuReadbackMaxUnusedFrames>().value, 10U);
  EXPECT_TRUE(app.world().contains_resource<kelvra_asset::Assets<ShaderStorageBuffer>>());
}

}  // namespace kelvra_render::gpu_readback_test

namespace kelvra_render::gpu_readback_test {

// Each request has its own events and buffers, even when two read the same bytes.
TEST(GpuReadback, TwoEntitiesReadingTheSameRangeEachGetOneEventPerFrame) {
  ReadbackApp f;
  const auto handle = f.counting_buffer();
  const kelvra_ecs::Entity first = f.app.world().spawn(Readback::buffer_range(handle, 0, 16)).id();
  const kelvra_ecs::Entity second = f.app.world().spawn(Readback::buffer_range(handle, 0, 16)).id();
  // The first two frames deliver nothing, as their requests are still on the way.
  for (int frame = 0; frame < 2; ++frame) f.app.update();
  for (int frame = 0; frame < 3; ++frame) {
    f.events->clear();
    f.app.update();
    // An assertion, since the two elements are accessed by index right after it.
    ASSERT_EQ(f.events->size(), 2U);
    // Either order is accepted, because the order in which the entities are visited is not
    // promised.
    const bool in_order = (*f.events)[0].entity == first && (*f.events)[1].entity == second;
    const bool swapped = (*f.events)[0].entity == second && (*f.events)[1].entity == first;
    EXPECT_TRUE(in_order || swapped);
  }
  // Two buffers in turn for each of the two entities; equal ranges do not share one.
  EXPECT_EQ(f.pool().buffers_by_size().at(16).size(), 4U);
}

// Without a render sub-app only the main-world parts are installed.
TEST(GpuReadback, WithoutARenderAppThePluginsInstallOnlyTheirMainWorldParts) {
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{}, sync_world::SyncWorldPlugin{},
                  storage::StoragePlugin{}, GpuReadbackPlugin{});
  EXPECT_TRUE(app.world().contains_resource<kelvra_asset::Assets<ShaderStorageBuffer>>());
  // The handle is kept to the end so that the asset can be looked up after the updates.
  const auto handle =
      app.world().resource_mut<kelvra_asset::Assets<ShaderStorageBuffer>>().add(ShaderStorageBuffer());
  (void)app.world().spawn(Readback::buffer(handle));
  // The request has nobody to serve it here; the frames must simply pass and leave the asset in
  // place.
  for (int frame = 0; frame < 2; ++frame) app.update();
  EXPECT_NE(app.world().resource<kelvra_asset::Assets<ShaderStorageBuffer>>().get(handle.id()), nullptr);
}

}  // namespace kelvra_render::gpu_readback_test
