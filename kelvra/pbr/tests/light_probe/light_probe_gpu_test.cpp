// The light-probe lookup on the software Vulkan driver against a CPU evaluation of the same test:
// a position is held by a probe when each of its probe-space coordinates lies within +-0.5; the
// first holding probe wins, met in the view's nearest-first arrays (fewer than 3 storage buffers)
// or in the cluster's index list (3 or more).

#include "kelvra_pbr/light_probe/buffers.hpp"

#include "../render/gpu_compute_support.hpp"
#include "light_probe_shader_support.hpp"

#include <platform/buffer_layout/buffer_layout.hpp>
#include <platform/gpu/gpu.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvra_pbr::light_probe::light_probe_gpu_test {
namespace {

namespace gpu = platform::gpu;
using render::gpu_compute::as;
using render::gpu_compute::bytes_of;
using render::gpu_compute::Entries;

constexpr std::uint32_t QUERY_COUNT = 16;

// Each query: the position (w 1 for irradiance volumes) and the cluster ranges (the first
// reflection probe, irradiance volume and decal offsets); per query two vec4 out: (texture index,
// intensity, affects flag, 0) and the position in the found probe's space.
constexpr const char* LOOKUP_COMPUTE = R"(
#import kelvra_pbr::light_probe::query_light_probe
#import kelvra_pbr::clustered_forward::ClusterableObjectIndexRanges

struct Query {
    position: vec4<f32>,
    ranges: vec4<u32>,
}

@group(3) @binding(0) var<storage, read_write> out: array<vec4<f32>>;
@group(3) @binding(1) var<storage> queries: array<Query, 16>;

@compute @workgroup_size(1)
fn main() {
    for (var i = 0u; i < 16u; i += 1u) {
        let query = queries[i];
        var ranges = ClusterableObjectIndexRanges(0u, 0u, query.ranges.x, query.ranges.y, query.ranges.z, query.ranges.z);
        let found = query_light_probe(query.position.xyz, query.position.w > 0.5, &ranges);
        var flag = 0.0;
        if found.affects_lightmapped_mesh_diffuse {
            flag = 1.0;
        }
        out[2u * i] = vec4<f32>(f32(found.texture_index), found.intensity, flag, 0.0);
        out[2u * i + 1u] = found.light_from_world * vec4<f32>(query.position.xyz, 1.0);
    }
}
)";

struct Query {
  std::array<float, 4> position;
  std::array<std::uint32_t, 4> ranges;
};

RenderLightProbe probe_record(const vecmath::Affine3A& transform, std::int32_t slot, float intensity, bool affects) {
  return RenderLightProbe{light_from_world_rows(transform), slot, intensity, affects ? 1U : 0U};
}

vecmath::Affine3A unit_probe_at(float x, float y, float z) {
  return vecmath::Affine3A::from_translation(vecmath::Vec3A(x, y, z));
}

// What the lookup gives for one query: the found record's fields and the probe-space position,
// or only -1.
struct Expected {
  std::int32_t texture_index = -1;
  float intensity = 0.0F;
  float affects = 0.0F;
  std::array<double, 3> local{};
};

std::array<double, 3> probe_space(const RenderLightProbe& probe, const std::array<float, 4>& position) {
  std::array<double, 3> local{};
  for (int i = 0; i < 3; ++i) {
    const vecmath::Vec4& row = probe.light_from_world_transposed[i];
    local[i] = double{row.x} * position[0] + double{row.y} * position[1] + double{row.z} * position[2] + row.w;
  }
  return local;
}

Expected cpu_lookup(const LightProbesUniform& uniform, const std::vector<std::uint32_t>& index_list, const Query& query,
                    bool clustered) {
  const bool volumes = query.position[3] > 0.5F;
  const auto& probes = volumes ? uniform.irradiance_volumes : uniform.reflection_probes;
  std::vector<std::uint32_t> candidates;
  if (clustered) {
    const std::uint32_t start = volumes ? query.ranges[1] : query.ranges[0];
    const std::uint32_t end = volumes ? query.ranges[2] : query.ranges[1];
    for (std::uint32_t offset = start; offset < end; ++offset) candidates.push_back(index_list[offset]);
  } else {
    const std::int32_t count = volumes ? uniform.irradiance_volume_count : uniform.reflection_probe_count;
    for (std::int32_t i = 0; i < count; ++i) candidates.push_back(static_cast<std::uint32_t>(i));
  }
  for (const std::uint32_t index : candidates) {
    const RenderLightProbe& probe = probes[index];
    const auto local = probe_space(probe, query.position);
    if (std::abs(local[0]) <= 0.5 && std::abs(local[1]) <= 0.5 && std::abs(local[2]) <= 0.5) {
      return {probe.cubemap_index, probe.intensity, probe.affects_lightmapped_mesh_diffuse != 0 ? 1.0F : 0.0F, local};
    }
  }
  return {};
}

struct Gpu : render::gpu_compute::ComputeGpu {};

TEST(LightProbeLookupGpu, FacesAreInsideTheFirstProbeWinsAndAScaledProbeTestsItsOwnBox) {
  const auto gpu_ = render::gpu_compute::software_gpu<Gpu>();
  if (!gpu_) GTEST_SKIP() << "no Vulkan device";

  // Reflection probes, nearest first: a unit cube at (0, 0, -5); a box 4 long on its own x, turned
  // a quarter about y (so 4 long along world z) at (10, 0, 0); a unit cube overlapping the first.
  LightProbesUniform uniform;
  uniform.reflection_probes[0] = probe_record(unit_probe_at(0.0F, 0.0F, -5.0F), 3, 2.0F, true);
  uniform.reflection_probes[1] = probe_record(
      vecmath::Affine3A::from_scale_rotation_translation(vecmath::Vec3(4.0F, 1.0F, 1.0F),
                                                         vecmath::Quat::from_rotation_y(std::acos(-1.0F) / 2.0F),
                                                         vecmath::Vec3(10.0F, 0.0F, 0.0F)),
      5, 0.5F, false);
  uniform.reflection_probes[2] = probe_record(unit_probe_at(0.25F, 0.0F, -5.0F), 6, 4.0F, true);
  uniform.reflection_probe_count = 3;
  uniform.irradiance_volumes[0] = probe_record(unit_probe_at(0.0F, 0.0F, 0.0F), 1, 8.0F, false);
  uniform.irradiance_volume_count = 1;

  // The cluster lists the third reflection probe before the first, then the scaled one, then the
  // volume: reflection probes at 0..3, irradiance volumes at 3..4.
  const std::vector<std::uint32_t> index_list{2, 0, 1, 0};
  const std::array<std::uint32_t, 4> empty_cluster{4, 4, 4, 0};
  const auto at = [&](float x, float y, float z, bool volume = false, std::array<std::uint32_t, 4> ranges = {0, 3, 4, 0}) {
    return Query{{x, y, z, volume ? 1.0F : 0.0F}, ranges};
  };
  std::vector<Query> queries{
      at(-0.5F, 0.0F, -5.0F),          // on the first probe's face: inside it alone
      at(-0.50390625F, 0.0F, -5.0F),   // just outside every probe
      at(0.1F, 0.2F, -4.6F),           // in both overlapping probes
      at(0.6F, 0.0F, -5.0F),           // in the overlapping one only
      at(10.0F, 0.0F, 1.5F),           // along the scaled box's long side
      at(10.0F, 0.0F, -1.9F),          // near the end of the scaled box
      at(11.0F, 0.0F, 0.0F),           // beyond its short side
      at(10.4F, 0.45F, 0.0F),          // in the box
      at(0.0F, 0.5F, 0.0F, true),      // a volume's face
      at(0.0F, 0.5F, 0.0F),            // no reflection probe there
      at(0.0F, 0.0F, 0.6F, true),      // outside the volume
      at(0.1F, 0.2F, -4.6F, false, empty_cluster),  // an empty cluster
      at(0.0F, 0.0F, 0.0F, true, empty_cluster),
      at(-0.3F, -0.4F, -5.4F),
      at(10.0F, 0.0F, 0.0F),
      at(0.7F, 0.5F, -4.5F),
  };
  ASSERT_EQ(queries.size(), QUERY_COUNT);

  namespace layout = platform::buffer_layout;
  std::vector<std::uint8_t> record(layout::layout_of<layout::AddressSpace::Uniform, LightProbesUniform>().size);
  layout::write<layout::AddressSpace::Uniform>(uniform, record.data());

  for (const std::uint32_t storage_buffers : {2U, 32U}) {
    const bool clustered = storage_buffers >= 3;
    const std::string name = "light probe lookup, storage " + std::to_string(storage_buffers);
    const auto module = shader_support::compose_light_probe_shader(LOOKUP_COMPUTE, {}, storage_buffers, name);
    ASSERT_TRUE(module.has_value()) << name;

    const gpu::Buffer probes = gpu_->buffer(record, gpu::BufferUsages::UNIFORM);
    const gpu::Buffer list = gpu_->buffer(bytes_of(index_list), gpu::BufferUsages::STORAGE);
    const gpu::Buffer input = gpu_->buffer(bytes_of(queries), gpu::BufferUsages::STORAGE);
    Entries entries;
    entries[0].push_back({13, gpu::BufferBinding{probes, 0, std::nullopt}});
    if (clustered) entries[0].push_back({9, gpu::BufferBinding{list, 0, std::nullopt}});
    entries[3].push_back({1, gpu::BufferBinding{input, 0, std::nullopt}});
    const auto out = as<float>(gpu_->run(*module, std::move(entries), QUERY_COUNT * 32, name));

    for (std::uint32_t i = 0; i < QUERY_COUNT; ++i) {
      const Expected expected = cpu_lookup(uniform, index_list, queries[i], clustered);
      const float* got = &out[i * 8];
      ASSERT_EQ(got[0], static_cast<float>(expected.texture_index)) << name << ", query " << i;
      if (expected.texture_index < 0) continue;
      EXPECT_NEAR(got[1], expected.intensity, 1.0 / 512) << name << ", query " << i;
      EXPECT_EQ(got[2], expected.affects) << name << ", query " << i;
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[4 + c], expected.local[c], 1.0 / 512) << name << ", query " << i;
    }
  }

  // The cases the table is built to show, as the CPU evaluation answers them.
  const auto slot = [&](std::size_t i, bool clustered) {
    return cpu_lookup(uniform, index_list, queries[i], clustered).texture_index;
  };
  EXPECT_EQ(slot(0, false), 3);  // a face is inside
  EXPECT_EQ(slot(1, false), -1);
  EXPECT_EQ(slot(2, false), 3);  // the nearest of two overlapping probes
  EXPECT_EQ(slot(2, true), 6);   // the cluster's first of the two
  EXPECT_EQ(slot(4, false), 5);
  EXPECT_EQ(slot(5, false), 5);
  EXPECT_EQ(slot(6, false), -1);
  EXPECT_EQ(slot(8, true), 1);
  EXPECT_EQ(slot(11, true), -1);
  EXPECT_EQ(slot(11, false), 3);  // without clusters the ranges are not read
}

}  // namespace
}  // namespace kelvra_pbr::light_probe::light_probe_gpu_test
