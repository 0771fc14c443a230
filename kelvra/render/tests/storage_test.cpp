/*
 * Follows a storage buffer from its asset description to the GPU buffer made from it. The first
 * tests call `create_gpu_storage_buffer` directly on a null device and check size, mapping and
 * contents. Later ones run a whole app through `StorageApp`: they change assets in the main world,
 * run frames, and look at what the render world has prepared. Since preparation happens during
 * `update`, a change shows in `prepared()` after a frame has run. The last tests cover the
 * reflection data that the plugin registers and how reflected values are applied.
 */
#include "kelvra_render/storage.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <kelvra_app/app.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/reflect/reflect_asset.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include "kelvra_render/render_app.hpp"
#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/storage_reflect.hpp"
#include "null_gpu_support.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/log/log.hpp"
#include "platform/testing/panic_text.hpp"
#include "render_app_support.hpp"

namespace kelvra_render::storage_test {

namespace gpu = platform::gpu;
using kelvra_asset::RenderAssetUsages;
using storage::ShaderStorageBuffer;

// One source with the size and map state expected of its GPU buffer. Usage and label have no
// fields here because they are compared with the source itself.
struct CreationCase {
  std::string name;
  ShaderStorageBuffer source;
  std::uint64_t size;
  gpu::MapState map_state;
};

// Builds a source with a fixed label and usage. The size and mapped flag can be set against the
// data on purpose, to show which one wins. COPY_SRC is needed by the test that copies the buffer
// out to read it back.
ShaderStorageBuffer described(std::optional<std::vector<std::uint8_t>> data, std::uint64_t size,
                              bool mapped) {
  ShaderStorageBuffer source;
  source.data = std::move(data);
  source.buffer_description.label = "storage";
  source.buffer_description.size = size;
  source.buffer_description.usage = gpu::BufferUsages::STORAGE | gpu::BufferUsages::COPY_SRC;
  source.buffer_description.mapped_at_creation = mapped;
  return source;
}

// With data the buffer is as long as the bytes rounded up to 4 and the description's size and
// mapped-at-creation flag play no part; without data the description is taken as it is.
TEST(Storage, TheGpuBufferIsSizedByTheDataOrElseByTheDescription) {
  // Five bytes round up to 8, and neither the 256 nor the mapped flag has an effect. An empty
  // vector still counts as data, so it gives size 0 and not 256; nullopt alone makes the
  // description's size count.
  const std::vector<CreationCase> cases = {
      {"default", ShaderStorageBuffer(), 0, gpu::MapState::Unmapped},
      {"five bytes", described(std::vector<std::uint8_t>{1, 2, 3, 4, 5}, 256, true), 8,
       gpu::MapState::Unmapped},
      {"empty bytes", described(std::vector<std::uint8_t>{}, 256, true), 0, gpu::MapState::Unmapped},
      {"no data, mapped", described(std::nullopt, 64, true), 64, gpu::MapState::Mapped},
      {"no data", described(std::nullopt, 64, false), 64, gpu::MapState::Unmapped},
  };
  const testing::NullGpu null = testing::null_gpu();
  for (const CreationCase& c : cases) {
    SCOPED_TRACE(c.name);
    const storage::GpuShaderStorageBuffer made = render_resource::or_panic(storage::create_gpu_storage_buffer(c.source, null.device));
    const gpu::Buffer& buffer = made.buffer.value();
    ASSERT_TRUE(buffer.is_valid());
    EXPECT_EQ(buffer.size(), c.size);
    EXPECT_EQ(buffer.usage(), c.source.buffer_description.usage);
    // A description without a label gives a buffer whose label reads as an empty string.
    EXPECT_EQ(buffer.label(), c.source.buffer_description.label.value_or(""));
    EXPECT_EQ(buffer.map_state(), c.map_state);
  }
}

TEST(Storage, ABufferMadeFromBytesHoldsThemFollowedByZeros) {
  const testing::NullGpu null = testing::null_gpu();
  const storage::GpuShaderStorageBuffer made = render_resource::or_panic(storage::create_gpu_storage_buffer(
      described(std::vector<std::uint8_t>{1, 2, 3, 4, 5}, 256, true), null.device));
  // The storage buffer has no MAP_READ usage, so its bytes cannot be read directly. They are
  // copied into a second buffer that can be mapped.
  gpu::CommandEncoder encoder = null.device.gpu_device().create_command_encoder();
  gpu::BufferDescriptor read;
  // Eight is the padded length of the five bytes, so the copy takes in the padding as well.
  read.size = 8;
  read.usage = gpu::BufferUsages::MAP_READ | gpu::BufferUsages::COPY_DST;
  const gpu::Buffer target = null.device.gpu_device().create_buffer(read);
  encoder.copy_buffer_to_buffer(made.buffer.value(), 0, target, 0, 8);
  const gpu::CommandBuffer commands = encoder.finish();
  (void)null.queue.value().submit(std::span<const gpu::CommandBuffer>(&commands, 1));
  // The callback sets this flag by reference while `poll` waits below. The range may be read once
  // mapping has succeeded, hence the assertion before `get_mapped_range`.
  bool mapped = false;
  target.map_async(gpu::MapMode::Read, 0, std::nullopt,
                   [&](const gpu::MapResult& result) { mapped = result.has_value(); });
  (void)null.device.gpu_device().poll(gpu::PollType::Wait);
  ASSERT_TRUE(mapped);
  const auto bytes = target.get_mapped_range();
  // Bytes 5 to 7 are the padding from rounding 5 up to 8, and they must be zero rather than left
  // undefined.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
            (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 0, 0, 0}));
}

TEST(Storage, AMappedDescriptionWithoutDataGivesAllItsBytesMapped) {
  const testing::NullGpu null = testing::null_gpu();
  const storage::GpuShaderStorageBuffer made =
      render_resource::or_panic(storage::create_gpu_storage_buffer(described(std::nullopt, 64, true), null.device));
  // No `map_async` call comes first: the buffer is already mapped when it is created, and the
  // range spans the full 64 bytes of the description.
  EXPECT_EQ(made.buffer.value().get_mapped_range_mut().size(), 64U);
}

TEST(Storage, DebugFormNamesEveryField) {
  EXPECT_EQ(
      ShaderStorageBuffer().debug_string(),
      "ShaderStorageBuffer { data: None, buffer_description: BufferDescriptor { label: None, size: 0, usage: "
      "BufferUsages(STORAGE), mapped_at_creation: false }, asset_usage: RenderAssetUsages(MAIN_WORLD | "
      "RENDER_WORLD) }");
  ShaderStorageBuffer source = described(std::vector<std::uint8_t>{7, 255}, 2, true);
  // 6 is 2 | 4: bit 2 prints as RENDER_WORLD, and bit 4, which has no name, prints as 0x4.
  // `from_bits_retain` keeps that unnamed bit.
  source.asset_usage = RenderAssetUsages::from_bits_retain(6);
  // Bit 12 has no name among the buffer usages, so it prints as 0x1000 after the named ones.
  source.buffer_description.usage =
      source.buffer_description.usage | static_cast<gpu::BufferUsages>(1U << 12);
  EXPECT_EQ(source.debug_string(),
            "ShaderStorageBuffer { data: Some([7, 255]), buffer_description: BufferDescriptor { label: "
            "Some(\"storage\"), size: 2, usage: BufferUsages(COPY_SRC | STORAGE | 0x1000), "
            "mapped_at_creation: true "
            "}, asset_usage: RenderAssetUsages(RENDER_WORLD | 0x4) }");
}

// An app with the storage plugin on a null device.
struct StorageApp {
  // Initialised before the constructor body runs, so the app already exists when the storage
  // plugin is added to it.
  kelvra_app::App app = testing::render_test_app();

  StorageApp() {
    app.add_plugins(storage::StoragePlugin{});
    render_asset::install_render_asset_budget(app);
  }

  // Main world side: tests add, change and look up source assets here. The resource is fetched
  // from the world again on each call.
  kelvra_asset::Assets<ShaderStorageBuffer>& assets() {
    return app.world().resource_mut<kelvra_asset::Assets<ShaderStorageBuffer>>();
  }
  // Render world side: the GPU buffers by the id of their source asset. The entries can be
  // replaced or removed by an update, so tests look them up again after running frames.
  const RenderAssets<storage::GpuShaderStorageBuffer>& prepared() {
    return app.get_sub_app(RenderApp{})->world().resource<RenderAssets<storage::GpuShaderStorageBuffer>>();
  }
};

// Usage decides: main world only is never prepared, render world only moves out of the main world
// (even with handles held), and the render world with any other bit, named or not, is copied.
TEST(Storage, UsageDecidesWhereTheAssetLives) {
  StorageApp f;
  const auto main_only = f.assets().add(
      ShaderStorageBuffer::with_size(16, gpu::BufferUsages::STORAGE, RenderAssetUsages::MAIN_WORLD));
  // The data is five bytes, so the prepared buffer below has size 8 even though the source has
  // left the main world by then.
  const auto render_only = f.assets().add(ShaderStorageBuffer::from_bytes(
      {1, 2, 3, 4, 5}, gpu::BufferUsages::STORAGE, RenderAssetUsages::RENDER_WORLD));
  // The value is RENDER_WORLD plus a bit without a name. It is not equal to RENDER_WORLD alone, so
  // the asset is copied and stays in the main world.
  const auto render_and_unnamed = f.assets().add(ShaderStorageBuffer::with_size(
      32, gpu::BufferUsages::STORAGE, *RenderAssetUsages::parse("RENDER_WORLD | 0x4")));
  // A default buffer is marked for both worlds, and its size of 0 does not keep it from being
  // prepared.
  const auto both = f.assets().add(ShaderStorageBuffer());
  for (int frame = 0; frame < 2; ++frame) f.app.update();

  EXPECT_EQ(f.prepared().get(main_only.id()), nullptr);
  EXPECT_NE(f.assets().get(main_only.id()), nullptr);

  // The handle `render_only` is still alive here, so the entry is gone because it was moved out,
  // not because it was dropped.
  EXPECT_EQ(f.assets().get(render_only.id()), nullptr);
  ASSERT_NE(f.prepared().get(render_only.id()), nullptr);
  EXPECT_EQ(f.prepared().get(render_only.id())->buffer.value().size(), 8U);

  EXPECT_NE(f.assets().get(render_and_unnamed.id()), nullptr);
  ASSERT_NE(f.prepared().get(render_and_unnamed.id()), nullptr);
  EXPECT_EQ(f.prepared().get(render_and_unnamed.id())->buffer.value().size(), 32U);

  ASSERT_NE(f.prepared().get(both.id()), nullptr);
  EXPECT_NE(f.assets().get(both.id()), nullptr);
  const gpu::Buffer& made = f.prepared().get(both.id())->buffer.value();
  EXPECT_EQ(made.size(), 0U);
  EXPECT_EQ(made.usage(), gpu::BufferUsages::STORAGE);
  EXPECT_EQ(made.label(), "");
}

// Every change makes a new GPU buffer, and the last handle's drop releases the entry.
TEST(Storage, AChangeMakesANewBufferAndDroppingTheAssetReleasesIt) {
  StorageApp f;
  // Kept in an optional so that the test can drop its handle with `reset` while the rest of the
  // fixture lives on.
  std::optional<kelvra_asset::Handle<ShaderStorageBuffer>> handle =
      f.assets().add(ShaderStorageBuffer::with_size(4));
  // Copied out first, because the lookups after the handle is gone still need the id.
  const auto id = handle->id();
  f.app.update();
  ASSERT_NE(f.prepared().get(id), nullptr);
  // Taken by value before the change, since the next update replaces the prepared entry it came
  // from.
  const render_resource::BufferId first = f.prepared().get(id)->buffer.id();
  // Changing the description through `get_mut` is enough to have the asset prepared again: the
  // next frame gives a buffer of 12 bytes with another id.
  f.assets().get_mut(id)->buffer_description.size = 12;
  f.app.update();
  ASSERT_NE(f.prepared().get(id), nullptr);
  EXPECT_NE(f.prepared().get(id)->buffer.id(), first);
  EXPECT_EQ(f.prepared().get(id)->buffer.value().size(), 12U);
  handle.reset();
  // Two frames are run so that the drop can reach the render world before the entry is looked up.
  for (int frame = 0; frame < 2; ++frame) f.app.update();
  EXPECT_EQ(f.prepared().get(id), nullptr);
}

// A buffer past the device's `max_buffer_size` makes no GPU object and no GPU error: it is left
// out with one warning naming it, its size and the limit; the others are prepared, and a change
// that makes it fit prepares it.
TEST(Storage, ABufferPastTheDeviceLimitIsLeftOutWithOneWarningUntilItFits) {
  StorageApp f;
  kelvra_ecs::World& render = f.app.get_sub_app_mut(RenderApp{})->world();
  const gpu::Device& device = render.resource<renderer::RenderDevice>().gpu_device();
  std::vector<std::string> gpu_errors;
  // Collects errors the device reports by itself. The list must still be empty at the end, which
  // shows that an oversized buffer is turned down before the device is asked to make it.
  device.on_uncaptured_error([&](const gpu::Error& error) { gpu_errors.push_back(error.message); });
  const std::uint64_t limit = device.limits().max_buffer_size;
  // Stays within the limit and must remain prepared while its oversized neighbour is left out.
  const auto small = f.assets().add(ShaderStorageBuffer::with_size(16));
  // `limit + 1` is the smallest size that fails, and 2^62 is one far beyond it. Both are spelled
  // as 64-bit values because the list needs a single element type.
  for (const std::uint64_t size : {limit + 1, std::uint64_t{1} << 62}) {
    SCOPED_TRACE(size);
    const auto handle = f.assets().add(ShaderStorageBuffer::with_size(size));
    std::vector<std::string> warnings;
    {
      const platform::log::CaptureLogs logs;
      // Three frames, and still a single warning is expected: the buffer that does not fit must
      // not be reported again in each frame.
      for (int frame = 0; frame < 3; ++frame) f.app.update();
      // The comparison takes in Warn and the levels ordered before it, so another message at those
      // levels would break the count of one.
      for (const auto& record : logs.records())
        if (record.level <= platform::log::Level::Warn) warnings.push_back(record.message);
    }
    EXPECT_EQ(f.prepared().get(handle.id()), nullptr);
    EXPECT_NE(f.prepared().get(small.id()), nullptr);
    ASSERT_EQ(warnings.size(), 1U);
    EXPECT_EQ(warnings[0],
              fmt::format("Storage buffer {} of {} bytes cannot be made on this device: the size {} "
                          "exceeds the limit max_buffer_size ({}); it is left out",
                          handle.id().to_string(), size, size, limit));
    // The same asset and handle are kept. Lowering the size to 64 is an ordinary change, and one
    // frame is enough to prepare the buffer.
    f.assets().get_mut(handle.id())->buffer_description.size = 64;
    f.app.update();
    ASSERT_NE(f.prepared().get(handle.id()), nullptr);
    EXPECT_EQ(f.prepared().get(handle.id())->buffer.value().size(), 64U);
  }
  EXPECT_TRUE(gpu_errors.empty());
}

TEST(Storage, ThePluginRegistersTheAssetForReflection) {
  StorageApp f;
  const auto registry = f.app.world().resource<kelvra_ecs::reflect::AppTypeRegistry>().read();
  using kelvra_reflect::type_id_of;
  // The asset type and its handle type are linked both ways: `ReflectAsset` on the buffer type
  // names the handle type, and the handle type carries `ReflectHandle`.
  const auto* asset = registry->get_type_data<kelvra_asset::ReflectAsset>(type_id_of<ShaderStorageBuffer>());
  ASSERT_NE(asset, nullptr);
  EXPECT_EQ(asset->handle_type_id(), type_id_of<kelvra_asset::Handle<ShaderStorageBuffer>>());
  EXPECT_NE(registry->get_type_data<kelvra_asset::ReflectHandle>(
                type_id_of<kelvra_asset::Handle<ShaderStorageBuffer>>()),
            nullptr);
  EXPECT_TRUE(registry->get(type_id_of<ShaderStorageBuffer>())->contains<kelvra_reflect::ReflectDefault>());
  // Registration creates the asset store but puts nothing into it.
  EXPECT_EQ(f.app.world().resource<kelvra_asset::Assets<ShaderStorageBuffer>>().len(), 0U);
}

TEST(Storage, ReflectionTakesInOnlyAConcreteStorageBuffer) {
  using kelvra_reflect::as_partial_reflect;
  using kelvra_reflect::as_partial_reflect_mut;
  EXPECT_EQ(kelvra_reflect::TypePath<ShaderStorageBuffer>::type_path(),
            "kelvra_render::storage::ShaderStorageBuffer");
  EXPECT_EQ(kelvra_reflect::TypePath<ShaderStorageBuffer>::short_type_path(), "ShaderStorageBuffer");
  ShaderStorageBuffer value;
  const ShaderStorageBuffer source = described(std::vector<std::uint8_t>{3}, 4, false);
  kelvra_reflect::DynamicStruct dynamic;
  // The dynamic struct uses a real field name, yet it is refused as a whole: the error names
  // ShaderStorageBuffer as the target type, not the field.
  dynamic.insert("data", std::uint32_t{1});
  const auto mismatch = kelvra_reflect::checks::error_as<kelvra_reflect::ApplyError::MismatchedTypes>(
      as_partial_reflect_mut(value).try_apply(dynamic));
  EXPECT_EQ(mismatch.to_type, "kelvra_render::storage::ShaderStorageBuffer");
  // A refused apply leaves the target as it was, here still equal to a default buffer.
  EXPECT_EQ(value, ShaderStorageBuffer());
  EXPECT_FALSE(kelvra_reflect::FromReflect<ShaderStorageBuffer>::from_reflect(dynamic).has_value());
  // A source of the concrete type is accepted, and the target then equals it in full.
  ASSERT_TRUE(as_partial_reflect_mut(value).try_apply(as_partial_reflect(source)));
  EXPECT_EQ(value, source);
  EXPECT_EQ(kelvra_reflect::checks::debug_of(as_partial_reflect(source)), source.debug_string());
}

}  // namespace kelvra_render::storage_test
