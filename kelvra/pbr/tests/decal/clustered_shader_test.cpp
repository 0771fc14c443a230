// The clustered-decal library composes with and without CLUSTERED_DECALS_ARE_USABLE, over the
// uniform and the storage cluster layouts, validates and writes SPIR-V that `spirv-val` accepts; and
// on the software Vulkan driver `apply_decal_base_color` hands back the colour it is given.

#include "render/compose_support.hpp"
#include "render/gpu_compute_support.hpp"
#include "render/mesh_shader_support.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvra_pbr::decal::clustered {
namespace {

// Calls every function of the library, the iterator's only where it exists.
constexpr const char* EVERY_DECAL_FUNCTION = R"(
#import kelvra_pbr::decal::clustered as decals
#import kelvra_pbr::clustered_forward::ClusterableObjectIndexRanges

@group(3) @binding(0) var<storage, read_write> out: array<vec4<f32>>;

@compute @workgroup_size(1)
fn main() {
    let p = out[0];
    var color = decals::apply_decal_base_color(p.xyz, p.xy, out[1]);
    color.z += decals::get_view_z(p.xyz);
    if decals::view_is_orthographic() {
        color.w += 1.0;
    }
#ifdef CLUSTERED_DECALS_ARE_USABLE
    var ranges = ClusterableObjectIndexRanges(0u, 0u, 0u, 0u, u32(p.w), u32(p.w) + 2u);
    var iterator = decals::clustered_decal_iterator_new(p.xyz, &ranges);
    while decals::clustered_decal_iterator_next(&iterator) {
        color += vec4<f32>(iterator.uv, f32(iterator.tag), f32(iterator.texture_index));
    }
#endif
    out[2] = color;
}
)";

// Two flags times two storage-buffer counts give four compositions, each under its own name, such
// as `clustered_decal_usable_32`. The count handed to `defs_of` picks the cluster layout, and 2
// and 32 lie on either side of the switch.
TEST(ClusteredDecalShader, ComposesWithAndWithoutDecalsOverBothClusterLayouts) {
  const std::vector<render::shader_testing::Library> libraries = render::shader_testing::pbr_libraries();
  auto composer = render::shader_testing::composer_of(libraries, render::shader_testing::library_defs());
  ASSERT_TRUE(composer.has_value());
  for (const bool usable : {false, true}) {
    for (const std::uint32_t storage_buffers : {2U, 32U}) {
      const std::string name = std::string("clustered_decal_") + (usable ? "usable_" : "off_") +
                               std::to_string(storage_buffers);
      SCOPED_TRACE(name);
      std::vector<std::string> defs;
      // The shader text wraps its iterator code in an `#ifdef` on this name, so without it the
      // iterator functions are neither called nor needed.
      if (usable) defs.push_back("CLUSTERED_DECALS_ARE_USABLE");
      // An expectation, not an assertion, so one failing variant does not hide the results of the
      // others.
      EXPECT_TRUE(render::shader_testing::compose_checked(*composer, EVERY_DECAL_FUNCTION,
                                                          render::shader_testing::defs_of(defs, storage_buffers), name)
                      .has_value());
    }
  }
}

// Without the decal bindings the colour comes back bit for bit, whatever the position.
constexpr const char* BASE_COLOR_ONLY = R"(
#import kelvra_pbr::decal::clustered::apply_decal_base_color

@group(3) @binding(0) var<storage, read_write> out: array<vec4<f32>, 4>;
@group(3) @binding(1) var<storage, read> inputs: array<vec4<f32>, 4>;

@compute @workgroup_size(1)
fn main() {
    for (var i = 0u; i < 4u; i += 1u) {
        out[i] = apply_decal_base_color(vec3<f32>(f32(i), -2.0, 0.5), vec2<f32>(3.0, 4.0), inputs[i]);
    }
}
)";

// Four colours go in at binding 1, the shader passes each through the library function, and the
// buffer read back from binding 0 must equal them.
TEST(ClusteredDecalShaderGpu, ApplyDecalBaseColorReturnsItsInputWithoutDecals) {
  const auto gpu = render::gpu_compute::software_gpu();
  if (!gpu) GTEST_SKIP() << "no software Vulkan driver";
  const std::vector<render::shader_testing::Library> libraries = render::shader_testing::pbr_libraries();
  // The empty define list leaves `CLUSTERED_DECALS_ARE_USABLE` unset, which selects the path that
  // has no decal bindings.
  const auto module = render::shader_testing::compose_checked(
      libraries, BASE_COLOR_ONLY, render::shader_testing::defs_of({}, 8), "decal_base_color",
      render::shader_testing::library_defs());
  ASSERT_TRUE(module.has_value());
  // The values reach outside 0 to 1 on purpose: a clamp would alter 2.0, -1.0 and the alpha of
  // 3.0, and rounding to few bits would lose 1e-7.
  const std::vector<std::array<float, 4>> colors{
      {0.25F, 0.5F, 0.75F, 1.0F}, {0.0F, 0.0F, 0.0F, 0.0F}, {2.0F, -1.0F, 1e-7F, 0.5F}, {1.0F, 1.0F, 1.0F, 3.0F}};
  const platform::gpu::Buffer in =
      gpu->buffer(render::gpu_compute::bytes_of(colors), platform::gpu::BufferUsages::STORAGE);
  render::gpu_compute::Entries entries;
  // Group 3, binding 1 is `inputs` in the shader. The output at binding 0 is not listed here;
  // `run` is given its size instead, 4 colours of 4 floats, 64 bytes.
  entries[3].push_back({1, platform::gpu::BufferBinding{in, 0, std::nullopt}});
  const auto bytes = gpu->run(*module, std::move(entries), sizeof(float) * 16, "decal_base_color");
  // Exact comparison without a tolerance, since the function has no arithmetic to do on this path.
  EXPECT_EQ((render::gpu_compute::as<std::array<float, 4>>(bytes)), colors);
}

}  // namespace
}  // namespace kelvra_pbr::decal::clustered
