// The device's cluster settings and the clusterable-object buffer.

#include "kelvra_pbr/cluster.hpp"

#include "cluster_support.hpp"
#include "render/render_device_support.hpp"

#include <kelvra_ecs/world/world.hpp>
#include <kelvra_light/cluster/config.hpp>
#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cluster_buffer_test {

using kelvra_pbr::cluster::GpuClusterableObject;
using kelvra_pbr::cluster::GpuClusterableObjectBuffer;
using kelvra_pbr::cluster::ViewClusterBindings;
using kelvra_pbr::cluster_support::binding_type;
using kelvra_pbr::cluster_support::bound_size;
using kelvra_pbr::render::device_support::null_render_device_with_storage_buffers;
using kelvra_pbr::render::device_support::TestRenderDevice;

// Stamps a number into a record's flags and position, so that a test can tell from which list a
// slot was last written. Runs of such records go through replace_all in either form of the buffer,
// and write_buffer then creates the binding whose size is checked. The settings are tested apart
// from this, from a world that holds the device and the adapter.
GpuClusterableObject record(std::uint32_t tag) {
  GpuClusterableObject object;
  object.flags = tag;
  object.position_radius = vecmath::Vec4{static_cast<float>(tag), 0.0F, 0.0F, 1.0F};
  return object;
}

// Tags run on from `first`, so slot i holds first + i: records(1000, 10) ends with tag 1009.
std::vector<GpuClusterableObject> records(std::uint32_t first, std::size_t count) {
  std::vector<GpuClusterableObject> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(record(first + static_cast<std::uint32_t>(i)));
  return out;
}

}  // namespace cluster_buffer_test

using namespace cluster_buffer_test;

TEST(ClusterSettings, FollowTheDevicesStorageBuffersAndAlwaysCarryTheUniformLimits) {
  // Two and three lie on either side of the limit: with fewer than three storage buffers per stage
  // the clusters fall back to the uniform form.
  for (const std::uint32_t storage_buffers : {2U, 3U}) {
    TestRenderDevice gpu = null_render_device_with_storage_buffers(storage_buffers);
    kelvra_ecs::World world;
    world.insert_resource(gpu.device);
    world.insert_resource(gpu.adapter);
    const auto settings = kelvra_pbr::cluster::make_global_cluster_settings(world);
    EXPECT_EQ(settings.storage_buffers_supported, storage_buffers == 3) << storage_buffers;
    EXPECT_FALSE(settings.clustered_decals_usable);
    // A uniform table of 16320 bytes holds 204 records of 80 bytes. The limit is reported even
    // where storage buffers are supported.
    EXPECT_EQ(settings.max_uniform_buffer_clusterable_objects, 204U);
    EXPECT_EQ(settings.max_view_cluster_indices, 16384U);
  }
  kelvra_ecs::World without_adapter;
  // The settings need the adapter as well as the device, and a missing resource stops the program
  // with a message rather than giving default settings.
  without_adapter.insert_resource(null_render_device_with_storage_buffers(3).device);
  EXPECT_NE(platform::testing::panic_text([&] { (void)kelvra_pbr::cluster::make_global_cluster_settings(without_adapter); })
                .find("does not exist in the `World`"),
            std::string::npos);
}

TEST(ClusterableObjectBuffer, MinimumSizesFollowTheForm) {
  // The uniform form is bound as a whole, 204 x 80 bytes, while the storage form asks for room for
  // a single record.
  EXPECT_EQ(GpuClusterableObjectBuffer::min_binding_size(binding_type(false)), 16320U);
  EXPECT_EQ(GpuClusterableObjectBuffer::min_binding_size(binding_type(true)), 80U);
  EXPECT_EQ(ViewClusterBindings::index_lists_min_size(binding_type(false)), 16384U);
  EXPECT_EQ(ViewClusterBindings::index_lists_min_size(binding_type(true)), 4U);
  EXPECT_EQ(ViewClusterBindings::offsets_and_counts_min_size(binding_type(false)), 16384U);
  EXPECT_EQ(ViewClusterBindings::offsets_and_counts_min_size(binding_type(true)), 32U);
}

TEST(ClusterableObjectBuffer, UniformKeepsTheFirst204AndOlderRecordsPastAShorterList) {
  TestRenderDevice gpu = null_render_device_with_storage_buffers(2);
  GpuClusterableObjectBuffer buffer(gpu.device.get_supported_read_only_binding_type(3));
  ASSERT_FALSE(buffer.is_storage());
  // A reference into the buffer itself, so the checks below see what each later replace_all leaves
  // there.
  const auto& held = *std::get<GpuClusterableObjectBuffer::Uniform>(buffer.form()).buffer.get();
  EXPECT_EQ(held[0], GpuClusterableObject{});

  // Slots 0 to 203 are filled and the last 46 records are dropped.
  buffer.replace_all(records(0, 250));
  EXPECT_EQ(held[203], record(203));
  buffer.replace_all(records(1000, 10));
  // Slots past the end of a list are not cleared. After these two calls, slots 0 to 2 come from
  // the third list, 3 to 9 from the second, and 10 onwards from the first.
  buffer.replace_all(records(2000, 3));
  EXPECT_EQ(held[0], record(2000));
  EXPECT_EQ(held[2], record(2002));
  for (std::size_t i = 3; i < 10; ++i) EXPECT_EQ(held[i], record(1000 + static_cast<std::uint32_t>(i))) << i;
  EXPECT_EQ(held[10], record(10));

  // Replacing the records changes the CPU copy; a binding appears once write_buffer has run.
  EXPECT_FALSE(buffer.binding().has_value());
  buffer.write_buffer(gpu.device, gpu.queue);
  EXPECT_EQ(bound_size(buffer.binding()), 16320U);
}

TEST(ClusterableObjectBuffer, StorageTakesTheWholeListAndUploadsOneRecordWhenEmpty) {
  TestRenderDevice gpu = null_render_device_with_storage_buffers(3);
  GpuClusterableObjectBuffer buffer(gpu.device.get_supported_read_only_binding_type(3));
  ASSERT_TRUE(buffer.is_storage());
  EXPECT_FALSE(buffer.binding().has_value());
  buffer.write_buffer(gpu.device, gpu.queue);
  // An empty list still uploads one record of 80 bytes, so there is a buffer to bind.
  EXPECT_EQ(bound_size(buffer.binding()), 80U);

  buffer.replace_all(records(0, 300));
  EXPECT_EQ(std::get<GpuClusterableObjectBuffer::Storage>(buffer.form()).buffer.get().size(), 300U);
  buffer.write_buffer(gpu.device, gpu.queue);
  // The binding follows the list when it grows: 24000 bytes after the 80 of the empty upload.
  EXPECT_EQ(bound_size(buffer.binding()), 300U * 80U);
}
