/*
 * Runs the Vulkan back end through the public GPU interface, from what an adapter reports to what
 * a device does with submitted work. The first two cases enumerate adapters themselves, because
 * they look at limits and features before a device exists; the others take a ready device and
 * queue from test_support. Results are judged by mapped bytes, by completed waits or by the
 * validation message that a scope catches. A case skips when it finds no suitable driver, so a run
 * without one checks nothing here.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gpu/gpu.hpp"
#include "platform/testing/gpu_leak_suppressions.hpp"
#include "test_support.hpp"


namespace platform::gpu::vulkan_device_test {

TEST(GpuVulkan, SoftwareAdapterReportsItselfHonestly) {
  test_support::choose_software_vulkan_driver();
  InstanceDescriptor descriptor;
  descriptor.backends = Backends::VULKAN;
  const auto adapters = Instance(descriptor).enumerate_adapters(Backends::VULKAN);
  if (adapters.empty()) GTEST_SKIP() << "no Vulkan 1.3 driver";
  const auto& adapter = adapters.front();
  EXPECT_EQ(adapter.get_info().backend, Backend::Vulkan);
  const auto limits = adapter.limits();
  EXPECT_GE(limits.min_uniform_buffer_offset_alignment, 32U);
  EXPECT_GE(limits.min_storage_buffer_offset_alignment, 32U);
  // The exact expectations below describe a software rasteriser, so they are tested only when the
  // adapter reports a CPU device. Any other adapter is checked for its backend and alignments
  // alone.
  if (adapter.get_info().device_type == DeviceType::Cpu) {
    // Mesa's software rasteriser: no binding arrays, 1 and 4 samples, no ETC2 or ASTC.
    EXPECT_FALSE(adapter.features().contains(FeaturesNative::TEXTURE_BINDING_ARRAY));
    EXPECT_FALSE(adapter.features().contains(FeaturesWebGpu::TEXTURE_COMPRESSION_ETC2));
    EXPECT_FALSE(adapter.features().contains(FeaturesWebGpu::TEXTURE_COMPRESSION_ASTC));
    const auto rgba = adapter.get_texture_format_features(TextureFormat::Rgba8Unorm);
    EXPECT_TRUE(rgba.sample_count_supported(4));
    EXPECT_FALSE(rgba.sample_count_supported(2));
    EXPECT_FALSE(rgba.sample_count_supported(8));
    // It lets fragment shaders write storage buffers.
    EXPECT_TRUE(contains(adapter.get_downlevel_capabilities().flags, DownlevelFlags::FRAGMENT_WRITABLE_STORAGE));
  }
}

// A device made with its adapter's limits, as the renderer makes its own, never aligns dynamic
// uniform or storage offsets finer than 32 bytes, even where the driver would allow 16; asking
// for a finer alignment is refused.
TEST(GpuVulkan, ADeviceOnTheAdaptersLimitsAlignsOffsetsToAtLeast32Bytes) {
  test_support::choose_software_vulkan_driver();
  InstanceDescriptor instance;
  instance.backends = Backends::VULKAN;
  const auto adapters = Instance(instance).enumerate_adapters(Backends::VULKAN);
  if (adapters.empty()) GTEST_SKIP() << "no Vulkan 1.3 driver";
  const auto& adapter = adapters.front();
  DeviceDescriptor descriptor;
  descriptor.required_limits = adapter.limits();
  const auto made = adapter.request_device(descriptor);
  ASSERT_TRUE(made.has_value()) << made.error().message;
  const Limits& limits = made->first.limits();
  for (const std::uint32_t alignment :
       {limits.min_uniform_buffer_offset_alignment, limits.min_storage_buffer_offset_alignment}) {
    EXPECT_GE(alignment, 32U);
    // Divisibility by 16 rules out a value such as 40, which would pass the check above.
    EXPECT_EQ(alignment % 16, 0U);
  }

  DeviceDescriptor finer;
  finer.required_limits = adapter.limits();
  // For an alignment, smaller is better, so 16 asks for more than the adapter's 32 or higher. The
  // other limits stay equal to the adapter's, which leaves this one as the only ground for refusal
  // and fixes the name in the message.
  finer.required_limits.min_uniform_buffer_offset_alignment = 16;
  const auto refused = adapter.request_device(finer);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message,
            "Limit 'min_uniform_buffer_offset_alignment' value is better than allowed");
}

TEST(GpuVulkan, QueueWritesCopiesAndMappingMoveBytes) {
  auto made = test_support::vulkan_device();
  if (!made) GTEST_SKIP() << "no Vulkan 1.3 driver";
  auto& device = made->first;
  auto& queue = made->second;
  const auto source = device.create_buffer({"source", 64, BufferUsages::COPY_SRC | BufferUsages::COPY_DST, false});
  const auto readback = device.create_buffer({"readback", 64, BufferUsages::MAP_READ | BufferUsages::COPY_DST, false});
  std::vector<std::uint8_t> bytes(64);
  // The largest value is 63 x 3 = 189, so nothing wraps and all 64 bytes differ; a copy from a
  // wrong offset cannot match by chance.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 3);
  queue.write_buffer(source, 0, bytes);
  const auto encoder = device.create_command_encoder({"copy"});
  // Source bytes 16..48 land at 0..32, so the first byte read back is 16 x 3 = 48. The clear
  // starts where the copy ends: if it reached below byte 32 it would wipe copied bytes.
  encoder.copy_buffer_to_buffer(source, 16, readback, 0, 32);
  encoder.clear_buffer(readback, 32, 32);
  queue.submit(encoder.finish());
  const auto view = platform::testing::read_mapped(device, readback);
  ASSERT_TRUE(view.has_value());
  ASSERT_EQ(view->size(), 64U);
  for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ((*view)[i], bytes[16 + i]) << i;
  for (std::size_t i = 32; i < 64; ++i) EXPECT_EQ((*view)[i], 0) << i;
}

// A wait for the newest submission leaves nothing in flight and completes the mapping behind it.
TEST(GpuVulkan, AWaitForASubmissionCompletesItsMappings) {
  auto made = test_support::vulkan_device();
  if (!made) GTEST_SKIP() << "no Vulkan 1.3 driver";
  auto& device = made->first;
  auto& queue = made->second;
  const auto readback = device.create_buffer({"readback", 64, BufferUsages::MAP_READ | BufferUsages::COPY_DST, false});
  const auto encoder = device.create_command_encoder({"clear"});
  encoder.clear_buffer(readback, 0, 64);
  const SubmissionIndex index = queue.submit(encoder.finish());
  bool mapped = false;
  // The clear just submitted still uses the buffer, so the mapping cannot complete before that
  // submission has. The callback sets the local flag, which shows whether it had run by the time
  // the wait returned.
  readback.map_async(MapMode::Read, 0, {}, [&](const MapResult& result) { mapped = result.has_value(); });
  EXPECT_TRUE(device.wait_for_submission(index));
  EXPECT_TRUE(mapped);
  EXPECT_EQ(readback.map_state(), MapState::Mapped);
}

}  // namespace platform::gpu::vulkan_device_test

namespace platform::gpu::vulkan_device_test {

// Statistics resolve to one value per counted statistic; queries never written resolve without
// stalling the queue.
TEST(GpuVulkan, QueryResolutionIsSizedPerStatisticAndNeverStalls) {
  auto made = test_support::vulkan_device(Features(FeaturesNative::PIPELINE_STATISTICS_QUERY, FeaturesWebGpu::TIMESTAMP_QUERY));
  if (!made) GTEST_SKIP() << "no Vulkan 1.3 driver with timestamps and pipeline statistics";
  auto& device = made->first;
  auto& queue = made->second;
  QuerySetDescriptor statistics;
  statistics.label = "statistics";
  statistics.kind = QueryKind::PipelineStatistics;
  statistics.statistics = PipelineStatisticsTypes::ALL;
  statistics.count = 4;
  const auto set = device.create_query_set(statistics);
  // With all statistics counted, one query resolves to five 8-byte values, 40 bytes. Four queries
  // need 160 bytes: too many for this buffer, but within the 512 of the next.
  const auto small = device.create_buffer({"small", 128, BufferUsages::QUERY_RESOLVE | BufferUsages::COPY_SRC, false});
  const auto enough = device.create_buffer({"enough", 512, BufferUsages::QUERY_RESOLVE | BufferUsages::COPY_SRC, false});
  const auto refused = test_support::error_of(device, [&] {
    const auto encoder = device.create_command_encoder();
    encoder.resolve_query_set(set, 0, 4, small, 0);  // 4 x 40 bytes do not fit in 128
  });
  // Destination offset 0 meets the alignment rule, so the refusal has to concern the size. The
  // second check fails if the alignment message turns up instead.
  EXPECT_NE(refused.find("resolve_query_set"), std::string::npos) << refused;
  EXPECT_EQ(refused.find("multiple of 256"), std::string::npos) << refused;

  QuerySetDescriptor timestamps;
  timestamps.label = "timestamps";
  timestamps.kind = QueryKind::Timestamp;
  timestamps.count = 4;
  const auto times = device.create_query_set(timestamps);
  EXPECT_EQ(test_support::error_of(device, [&] {
              const auto encoder = device.create_command_encoder();
              encoder.resolve_query_set(set, 0, 4, enough, 0);
              // The statistics fill bytes 0..160, and 256 is the next offset that is a multiple of
              // 256; the four 8-byte timestamps then take 256..288.
              encoder.resolve_query_set(times, 0, 4, enough, 256);  // never written
              queue.submit(encoder.finish());
            }),
            "");
  // Submitting does not wait for the GPU, so a resolve stuck on queries that have no result would
  // show here and not in the submit above.
  EXPECT_TRUE(device.poll(PollType::Wait));
}

}  // namespace platform::gpu::vulkan_device_test
