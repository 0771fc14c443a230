// Written modules run on the software Vulkan driver: what the validator accepts, the driver's
// compiler must accept too, and the shader must read and write the bound bytes where the layout says.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/gpu/gpu.hpp"
#include "platform/testing/gpu.hpp"
#include "platform/testing/gpu_leak_suppressions.hpp"

namespace spirv_writer_gpu_test {

namespace gpu = platform::gpu;
using Vec4 = std::array<float, 4>;

// Storage buffers of structures ending in runtime-sized arrays, two of them sharing the structure:
// lengths, fields before the arrays and elements are read, and written into the third.
constexpr const char* RUNTIME_ARRAYS = R"(
struct Object { position: vec4<f32>, id: u32 }
struct Objects { count: u32, data: array<Object> }
struct Results { length: u32, objects_count: u32, values: array<vec4<f32>> }
@group(0) @binding(0) var<storage> objects: Objects;
@group(0) @binding(1) var<storage> more: Objects;
@group(0) @binding(2) var<storage, read_write> out: Results;

@compute @workgroup_size(1)
fn main() {
  let n = arrayLength(&objects.data);
  for (var i = 0u; i < n; i++) {
    out.values[i] = objects.data[i].position * f32(objects.data[i].id);
  }
  out.values[n] = vec4<f32>(f32(n), f32(arrayLength(&more.data)), more.data[1].position.y, f32(more.count));
  out.length = arrayLength(&out.values);
  out.objects_count = objects.count;
}
)";

constexpr std::uint32_t HEADER = 16;  // the count, padded to the array's 16-byte alignment
constexpr std::uint32_t OBJECT = 32;  // a position and an id, padded to 16 bytes

// An `Objects` buffer: `count` and the records of `positions`, the ids 1, 2, 3, ...
std::vector<std::uint8_t> objects_bytes(std::uint32_t count, const std::vector<Vec4>& positions) {
  std::vector<std::uint8_t> bytes(HEADER + OBJECT * positions.size());
  std::memcpy(bytes.data(), &count, 4);
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const auto id = static_cast<std::uint32_t>(i + 1);
    std::memcpy(bytes.data() + HEADER + OBJECT * i, positions[i].data(), 16);
    std::memcpy(bytes.data() + HEADER + OBJECT * i + 16, &id, 4);
  }
  return bytes;
}

TEST(SpirvWriterGpu, StorageStructuresEndingInRuntimeArraysReadAndWrite) {
  const auto made = platform::testing::vulkan_device();
  if (!made) GTEST_SKIP() << "no Vulkan 1.3 driver";
  const gpu::Device& device = made->first;
  const gpu::Queue& queue = made->second;

  const std::vector<Vec4> positions{
      {1.0F, 2.0F, 3.0F, 4.0F}, {-1.0F, 0.5F, 0.25F, 1.0F}, {8.0F, -4.0F, 2.0F, 0.0F}};
  const auto objects_data = objects_bytes(42, positions);
  const auto more_data = objects_bytes(7, {{0.0F, 0.0F, 0.0F, 0.0F}, {0.0F, 9.5F, 0.0F, 0.0F}});
  const auto objects = device.create_buffer_init({"objects", objects_data, gpu::BufferUsages::STORAGE});
  const auto more = device.create_buffer_init({"more", more_data, gpu::BufferUsages::STORAGE});
  constexpr std::uint32_t VALUES = 5;
  constexpr std::uint64_t OUT_SIZE = HEADER + 16 * VALUES;

  for (const bool checked : {true, false}) {
    SCOPED_TRACE(checked ? "checked" : "trusted");
    // A driver that refuses the module raises an internal error and leaves zeros to read back.
    device.push_error_scope(gpu::ErrorFilter::Validation);
    device.push_error_scope(gpu::ErrorFilter::Internal);
    const gpu::ShaderModuleDescriptor source{"runtime arrays", gpu::ShaderSource::from_wgsl(RUNTIME_ARRAYS)};
    const gpu::ShaderModule module =
        checked ? device.create_shader_module(source)
                : device.create_shader_module_trusted(source, gpu::ShaderRuntimeChecks::unchecked());
    const auto pipeline =
        device.create_compute_pipeline({"runtime arrays", std::nullopt, module, std::nullopt, {}});
    const auto out = device.create_buffer(
        {"out", OUT_SIZE, gpu::BufferUsages::STORAGE | gpu::BufferUsages::COPY_SRC, false});
    const auto group = device.create_bind_group({"runtime arrays",
                                                 pipeline.get_bind_group_layout(0),
                                                 {{0, gpu::BufferBinding{objects, 0, std::nullopt}},
                                                  {1, gpu::BufferBinding{more, 0, std::nullopt}},
                                                  {2, gpu::BufferBinding{out, 0, std::nullopt}}}});
    const auto bytes = platform::testing::run_compute_probe(device, queue, pipeline, group, out, OUT_SIZE);
    for (int scope = 0; scope < 2; ++scope) {
      if (const auto error = device.pop_error_scope()) ADD_FAILURE() << error->message;
    }
    ASSERT_TRUE(bytes.has_value());

    std::array<std::uint32_t, 2> header{};
    std::memcpy(header.data(), bytes->data(), 8);
    EXPECT_EQ(header[0], VALUES) << "the length of the written array";
    EXPECT_EQ(header[1], 42U) << "the field before the read array";
    std::array<Vec4, VALUES> values{};
    std::memcpy(values.data(), bytes->data() + HEADER, sizeof values);
    for (std::size_t i = 0; i < positions.size(); ++i) {
      const auto id = static_cast<float>(i + 1);
      EXPECT_EQ(values[i], (Vec4{positions[i][0] * id, positions[i][1] * id, positions[i][2] * id,
                                 positions[i][3] * id}))
          << "element " << i;
    }
    EXPECT_EQ(values[3], (Vec4{3.0F, 2.0F, 9.5F, 7.0F})) << "the lengths and fields of both read buffers";
  }
}

}  // namespace spirv_writer_gpu_test
