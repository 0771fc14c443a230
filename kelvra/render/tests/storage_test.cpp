#include "kelvra_render/storage.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "null_gpu_support.hpp"
#include "platform/gpu/gpu.hpp"

namespace kelvra_render::storage_test {

namespace gpu = platform::gpu;
using kelvra_asset::RenderAssetUsages;
using storage::ShaderStorageBuffer;

struct CreationCase {
  std::string name;
  ShaderStorageBuffer source;
  std::uint64_t size;
  gpu::MapState map_state;
};

ShaderStorageBuffer described(std::optional<std::vector<std::uint8_t>> data, std::uint64_t size, bool mapped) {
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
  const std::vector<CreationCase> cases = {
      {"default", ShaderStorageBuffer(), 0, gpu::MapState::Unmapped},
      {"five bytes", described(std::vector<std::uint8_t>{1, 2, 3, 4, 5}, 256, true), 8, gpu::MapState::Unmapped},
      {"empty bytes", described(std::vector<std::uint8_t>{}, 256, true), 0, gpu::MapState::Unmapped},
      {"no data, mapped", described(std::nullopt, 64, true), 64, gpu::MapState::Mapped},
      {"no data", described(std::nullopt, 64, false), 64, gpu::MapState::Unmapped},
  };
  const testing::NullGpu null = testing::null_gpu();
  for (const CreationCase& c : cases) {
    SCOPED_TRACE(c.name);
    const storage::GpuShaderStorageBuffer made = storage::create_gpu_storage_buffer(c.source, null.device);
    const gpu::Buffer& buffer = made.buffer.value();
    ASSERT_TRUE(buffer.is_valid());
    EXPECT_EQ(buffer.size(), c.size);
    EXPECT_EQ(buffer.usage(), c.source.buffer_description.usage);
    EXPECT_EQ(buffer.label(), c.source.buffer_description.label.value_or(""));
    EXPECT_EQ(buffer.map_state(), c.map_state);
  }
}

TEST(Storage, ABufferMadeFromBytesHoldsThemFollowedByZeros) {
  const testing::NullGpu null = testing::null_gpu();
  const storage::GpuShaderStorageBuffer made = storage::create_gpu_storage_buffer(
      described(std::vector<std::uint8_t>{1, 2, 3, 4, 5}, 256, true), null.device);
  gpu::CommandEncoder encoder = null.device.gpu_device().create_command_encoder();
  gpu::BufferDescriptor read;
  read.size = 8;
  read.usage = gpu::BufferUsages::MAP_READ | gpu::BufferUsages::COPY_DST;
  const gpu::Buffer target = null.device.gpu_device().create_buffer(read);
  encoder.copy_buffer_to_buffer(made.buffer.value(), 0, target, 0, 8);
  const gpu::CommandBuffer commands = encoder.finish();
  (void)null.queue.value().submit(std::span<const gpu::CommandBuffer>(&commands, 1));
  bool mapped = false;
  target.map_async(gpu::MapMode::Read, 0, std::nullopt, [&](const gpu::MapResult& result) { mapped = result.has_value(); });
  (void)null.device.gpu_device().poll(gpu::PollType::Wait);
  ASSERT_TRUE(mapped);
  const auto bytes = target.get_mapped_range();
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 0, 0, 0}));
}

TEST(Storage, AMappedDescriptionWithoutDataGivesAllItsBytesMapped) {
  const testing::NullGpu null = testing::null_gpu();
  const storage::GpuShaderStorageBuffer made =
      storage::create_gpu_storage_buffer(described(std::nullopt, 64, true), null.device);
  EXPECT_EQ(made.buffer.value().get_mapped_range_mut().size(), 64U);
}

TEST(Storage, DebugFormNamesEveryField) {
  EXPECT_EQ(ShaderStorageBuffer().debug_string(),
            "ShaderStorageBuffer { data: None, buffer_description: BufferDescriptor { label: None, size: 0, usage: "
            "BufferUsages(STORAGE), mapped_at_creation: false }, asset_usage: RenderAssetUsages(MAIN_WORLD | "
            "RENDER_WORLD) }");
  ShaderStorageBuffer source = described(std::vector<std::uint8_t>{7, 255}, 2, true);
  source.asset_usage = RenderAssetUsages::from_bits_retain(6);
  source.buffer_description.usage = source.buffer_description.usage | static_cast<gpu::BufferUsages>(1U << 12);
  EXPECT_EQ(source.debug_string(),
            "ShaderStorageBuffer { data: Some([7, 255]), buffer_description: BufferDescriptor { label: "
            "Some(\"storage\"), size: 2, usage: BufferUsages(COPY_SRC | STORAGE | 0x1000), mapped_at_creation: true "
            "}, asset_usage: RenderAssetUsages(RENDER_WORLD | 0x4) }");
}

}  // namespace kelvra_render::storage_test
