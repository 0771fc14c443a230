// The views' GPU light blocks: where each field lands in the uniform buffer, and the default record
// of an unfilled directional slot.

#include "kelvra_pbr/render/light.hpp"
#include "kelvra_pbr/render/light/gpu_lights.hpp"
#include "kelvra_pbr/render/mesh_view_bind_groups.hpp"

#include "../render/render_device_support.hpp"
#include "light_block_support.hpp"

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/view/view.hpp>
#include <platform/gpu/null.hpp>
#include <platform/testing/gpu.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace kelvra_pbr::render::light {
namespace {

namespace gpu = platform::gpu;
using light_block_support::bits;
using light_block_support::default_directional_bytes;
using light_block_support::slice;
using light_block_support::word_at;

// A render world on a null device of alignment 256 with the view binding resources; the light buffer
// may also be copied from, so that the test can read it back.
class GpuLightBlocks : public ::testing::Test {
 protected:
  // Puts the device, adapter and queue into the world before the mesh view binding resources are
  // initialised from that world.
  GpuLightBlocks() {
    gpu::Limits limits;
    // Dynamic uniform offsets must be multiples of this alignment. A block of 4064 bytes is not
    // one, so a second block could start at 4096 at the earliest; the test writes a single block,
    // at offset 0.
    limits.min_uniform_buffer_offset_alignment = 256;
    gpu_.emplace(device_support::null_render_device(gpu::null::Preset::Full, {}, limits));
    world.insert_resource(gpu_->device);
    world.insert_resource(gpu_->adapter);
    world.insert_resource(gpu_->queue);
    LightMeta meta;
    // The usage is added while no buffer exists yet, because a GPU buffer's usages are fixed when
    // it is created. Without it the copy made for reading back would not be allowed.
    meta.gpu_lights_buffer.add_usages(gpu::BufferUsages::COPY_SRC);
    world.insert_resource(std::move(meta));
    mesh_view_bindings::init_mesh_view_binding_resources(world);
  }

  kelvra_render::render_resource::DynamicUniformBuffer<GpuLights>& buffer() {
    return world.resource_mut<LightMeta>().gpu_lights_buffer;
  }
  // The light buffer's bytes.
  std::vector<std::uint8_t> contents() {
    // The buffer handle is dereferenced unchecked and LightMeta starts without one, so a block has
    // to be written before this is called.
    return light_block_support::read_buffer(gpu_->device.gpu_device(), gpu_->queue.value(), buffer().buffer()->value());
  }

  // Held in an optional because the device is made in the constructor body, once the limits are
  // filled in.
  std::optional<device_support::TestRenderDevice> gpu_;
  kelvra_ecs::World world;
};

TEST_F(GpuLightBlocks, AFilledBlockPutsEveryFieldAtTheShadersOffset) {
  GpuLights block;
  // Slot 1 is filled instead of slot 0 so that a wrong record stride shows up in the offsets.
  // Cascade 2 does the same for the stride of the cascades.
  GpuDirectionalLight& light = block.directional_lights[1];
  // A scale matrix has distinct values on its diagonal, here 2, 3, 4 and 1, which land 20 bytes
  // apart: one column of 16 bytes plus one float of 4.
  light.cascades[2].clip_from_world = vecmath::Mat4::from_scale({2.0F, 3.0F, 4.0F});
  light.cascades[2].texel_size = 0.125F;
  light.cascades[2].far_bound = 40.0F;
  light.color = {1.0F, 2.0F, 3.0F, 4.0F};
  light.direction_to_light = {0.0F, 0.6F, 0.8F};
  // The two flags together are expected to read back as 5 at offset 748.
  light.flags = DIRECTIONAL_LIGHT_FLAGS_SHADOWS_ENABLED_BIT | DIRECTIONAL_LIGHT_FLAGS_AFFECTS_LIGHTMAPPED_MESH_DIFFUSE_BIT;
  light.soft_shadow_size = 0.5F;
  light.shadow_depth_bias = 0.02F;
  light.shadow_normal_bias = 2.5F;
  light.num_cascades = 3;
  light.cascades_overlap_proportion = 0.2F;
  light.depth_texture_base_index = 7;
  light.decal_index = 0xFFFF'FFFFU;
  light.sun_disk_angular_size = 0.0093F;
  light.sun_disk_intensity = 1.5F;
  block.ambient_color = {0.1F, 0.2F, 0.3F, 0.4F};
  block.cluster_dimensions = {16, 9, 24, 3456};
  block.cluster_factors = {0.01F, 0.02F, 5.5F, -1.25F};
  block.n_directional_lights = 2;
  block.spot_light_shadowmap_offset = -3;
  block.ambient_light_affects_lightmapped_meshes = 1;
  {
    // The inner scope ends the writer's life before the buffer is read back. The first block
    // written has the dynamic offset 0.
    auto writer = buffer().get_writer(1, gpu_->device, gpu_->queue);
    ASSERT_TRUE(writer.has_value());
    EXPECT_EQ(writer->write(block), 0U);
  }
  const auto bytes = contents();
  // Ten directional records of 400 bytes come first, then 64 bytes of shared fields: 4000 + 64 =
  // 4064. The buffer may be larger than one block, hence the lower bound.
  ASSERT_GE(bytes.size(), 4064U);

  struct Word {
    std::size_t offset;
    std::uint32_t expected;
    const char* field;
  };
  // A cascade takes 80 bytes: 64 for the matrix, two floats and 8 of padding. Four of them make
  // 320, so the colour of slot 1 is at 400 + 320 = 720. The direction fills 736 to 747 and flags
  // takes the word right after it. The last field ends at 788, leaving 12 bytes of padding up to
  // the next slot at 800.
  const Word words[] = {
      {4000, bits(0.1F), "ambient_color.x"},
      {4012, bits(0.4F), "ambient_color.w"},
      {4016, 16, "cluster_dimensions.x"},
      {4028, 3456, "cluster_dimensions.w"},
      {4032, bits(0.01F), "cluster_factors.x"},
      {4044, bits(-1.25F), "cluster_factors.w"},
      {4048, 2, "n_directional_lights"},
      {4052, bits(std::int32_t{-3}), "spot_light_shadowmap_offset"},
      {4056, 1, "ambient_light_affects_lightmapped_meshes"},
      {4060, 0, "padding"},
      // Slot 1 starts at 400; its cascade 2 at 400 + 160.
      {560, bits(2.0F), "cascade 2 clip_from_world[0][0]"},
      {560 + 20, bits(3.0F), "cascade 2 clip_from_world[1][1]"},
      {560 + 60, bits(1.0F), "cascade 2 clip_from_world[3][3]"},
      {624, bits(0.125F), "cascade 2 texel_size"},
      {628, bits(40.0F), "cascade 2 far_bound"},
      {632, 0, "cascade 2 padding"},
      {720, bits(1.0F), "color.x"},
      {732, bits(4.0F), "color.w"},
      {736, bits(0.0F), "direction_to_light.x"},
      {744, bits(0.8F), "direction_to_light.z"},
      {748, 5, "flags"},
      {752, bits(0.5F), "soft_shadow_size"},
      {756, bits(0.02F), "shadow_depth_bias"},
      {760, bits(2.5F), "shadow_normal_bias"},
      {764, 3, "num_cascades"},
      {768, bits(0.2F), "cascades_overlap_proportion"},
      {772, 7, "depth_texture_base_index"},
      {776, 0xFFFF'FFFFU, "decal_index"},
      {780, bits(0.0093F), "sun_disk_angular_size"},
      {784, bits(1.5F), "sun_disk_intensity"},
      {788, 0, "slot padding"},
  };
  for (const Word& w : words) EXPECT_EQ(word_at(bytes, w.offset), w.expected) << w.field << " at " << w.offset;

  // The slots left alone hold the default record.
  const auto record = default_directional_bytes();
  // These are both neighbours of the filled slot, one further on and the last of the ten, which
  // ends at 4000 where ambient_color begins. A default record is not all zeros, since its cascade
  // matrices are identities.
  for (const std::size_t slot : {0U, 2U, 3U, 9U}) {
    EXPECT_EQ(slice(bytes, slot * 400, 400), record) << "slot " << slot;
  }
}

// Needs no device or world, as it looks at a LightMeta that has not been written. The fixture is
// avoided because it adds COPY_SRC, which would break the usage comparison below.
TEST(GpuLights, LightMetaStartsWithoutABufferAsAnUnlabelledUniformCopyDestination) {
  const LightMeta meta;
  EXPECT_FALSE(meta.gpu_lights_buffer.buffer().has_value());
  EXPECT_FALSE(meta.gpu_lights_buffer.label().has_value());
  EXPECT_EQ(meta.gpu_lights_buffer.buffer_usage(), gpu::BufferUsages::COPY_DST | gpu::BufferUsages::UNIFORM);
}

}  // namespace
}  // namespace kelvra_pbr::render::light
