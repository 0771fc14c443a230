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
#include "platform/testing/isolated.hpp"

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

namespace spirv_writer_gpu_test {
namespace {

// The pixel's ray through two matrices of one record, tested against a direction built from three
// records, guarding a texture read: the smallest fragment branch found on which the software
// driver's draw-time folding of uniform values overran its tables, with the view record as the
// fourth uniform buffer of the layout. With an identity view at (0, 1, 0) the rays of the bottom
// half point down and read the red texel; the top half keeps blue.
constexpr const char* RAY_BRANCH = R"(
struct Planet { bottom: f32, top: f32 }
struct Settings { scale: f32 }
struct View { clip_from_world: mat4x4<f32>, world_from_clip: mat4x4<f32>, world_position: vec3<f32> }
@group(0) @binding(0) var<uniform> planet: Planet;
@group(0) @binding(1) var<uniform> settings: Settings;
@group(0) @binding(3) var<uniform> view: View;
@group(0) @binding(5) var table: texture_2d<f32>;
@group(0) @binding(6) var table_sampler: sampler;

struct Out { @builtin(position) position: vec4<f32>, @location(0) uv: vec2<f32> }

@vertex
fn vertex(@builtin(vertex_index) i: u32) -> Out {
  let uv = vec2<f32>(f32((i << 1u) & 2u), f32(i & 2u));
  return Out(vec4<f32>(uv * 2.0 - 1.0, 0.0, 1.0), uv);
}

@fragment
fn fragment(in: Out) -> @location(0) vec4<f32> {
  let h = view.world_from_clip * vec4<f32>(in.uv * 2.0 - 1.0, 1.0, 1.0);
  let ray = normalize((view.clip_from_world * vec4<f32>(h.xyz / h.w, 0.0)).xyz);
  let p = view.world_position * settings.scale + vec3<f32>(0.0, planet.bottom, 0.0);
  var colour = vec3<f32>(0.0, 0.0, 1.0);
  if dot(ray, p / length(p)) < 0.0 {
    colour = textureSampleLevel(table, table_sampler, vec2<f32>(0.5), 0.0).rgb;
  }
  return vec4<f32>(colour, 1.0);
}
)";

constexpr std::uint32_t SIDE = 8;

std::vector<std::uint8_t> floats(std::initializer_list<float> values) {
  std::vector<std::uint8_t> bytes(values.size() * sizeof(float));
  std::memcpy(bytes.data(), std::data(values), bytes.size());
  return bytes;
}

// Draws RAY_BRANCH into an 8 x 8 rgba8 target over a layout of five dynamic uniform buffers
// (binding 2 and 4 unused by the shader, as in the engine's layouts); answers the texels.
std::vector<std::uint8_t> draw_ray_branch(const gpu::Device& device, const gpu::Queue& queue) {
  const auto uniform = [&](const char* label, const std::vector<std::uint8_t>& bytes) {
    return device.create_buffer_init({label, bytes, gpu::BufferUsages::UNIFORM});
  };
  const auto planet = uniform("planet", floats({0.0F, 0.0F, 0.0F, 0.0F}));
  const auto settings = uniform("settings", floats({1.0F, 0.0F, 0.0F, 0.0F}));
  const auto unused = uniform("unused", floats({0.0F, 0.0F, 0.0F, 0.0F}));
  const auto view = uniform("view", floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,  //
                                            1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,  //
                                            0, 1, 0, 0}));
  gpu::TextureDescriptor table_descriptor;
  table_descriptor.label = "table";
  table_descriptor.size = {1, 1, 1};
  table_descriptor.format = gpu::TextureFormat::Rgba8Unorm;
  table_descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::COPY_DST;
  const std::vector<std::uint8_t> red{255, 0, 0, 255};
  const auto table =
      device.create_texture_with_data(queue, table_descriptor, gpu::TextureDataOrder::LayerMajor, red);

  const gpu::ShaderStages stage = gpu::ShaderStages::FRAGMENT;
  const auto dynamic_uniform = [&](std::uint32_t binding) {
    return gpu::BindGroupLayoutEntry{binding, stage, gpu::BindingType::uniform_buffer(true), std::nullopt};
  };
  const auto layout = device.create_bind_group_layout(
      {"ray branch",
       {dynamic_uniform(0),
        dynamic_uniform(1),
        dynamic_uniform(2),
        dynamic_uniform(3),
        dynamic_uniform(4),
        {5, stage,
         gpu::BindingType::texture(gpu::TextureSampleType::Float, gpu::TextureViewDimension::D2, false),
         std::nullopt},
        {6, stage, gpu::BindingType::sampler_binding(gpu::SamplerBindingType::Filtering), std::nullopt}}});
  const auto module = device.create_shader_module({"ray branch", gpu::ShaderSource::from_wgsl(RAY_BRANCH)});
  gpu::RenderPipelineDescriptor descriptor;
  descriptor.label = "ray branch";
  descriptor.layout = device.create_pipeline_layout({"ray branch", {layout}, {}});
  descriptor.vertex.module = module;
  descriptor.vertex.entry_point = "vertex";
  descriptor.fragment = gpu::FragmentState{
      module,
      "fragment",
      {},
      {gpu::ColorTargetState{gpu::TextureFormat::Rgba8Unorm, std::nullopt, gpu::ColorWrites::ALL}}};
  const auto pipeline = device.create_render_pipeline(descriptor);
  const auto bound = [](const gpu::Buffer& buffer) { return gpu::BufferBinding{buffer, 0, std::nullopt}; };
  const auto group = device.create_bind_group({"ray branch",
                                               layout,
                                               {{0, bound(planet)},
                                                {1, bound(settings)},
                                                {2, bound(unused)},
                                                {3, bound(view)},
                                                {4, bound(unused)},
                                                {5, table.create_view({})},
                                                {6, device.create_sampler({})}}});

  gpu::TextureDescriptor target_descriptor;
  target_descriptor.label = "ray branch target";
  target_descriptor.size = {SIDE, SIDE, 1};
  target_descriptor.format = gpu::TextureFormat::Rgba8Unorm;
  target_descriptor.usage = gpu::TextureUsages::RENDER_ATTACHMENT | gpu::TextureUsages::COPY_SRC;
  const auto target = device.create_texture(target_descriptor);
  gpu::RenderPassDescriptor pass_descriptor;
  pass_descriptor.label = "ray branch";
  pass_descriptor.color_attachments.push_back(gpu::RenderPassColorAttachment{
      target.create_view({}),
      std::nullopt,
      {gpu::LoadOp<gpu::Color>::clear({0.0, 0.0, 0.0, 0.0}), gpu::StoreOp::Store}});
  const auto encoder = device.create_command_encoder({"ray branch"});
  gpu::RenderPass pass = encoder.begin_render_pass(pass_descriptor);
  pass.set_pipeline(pipeline);
  pass.set_bind_group(0, group, std::array<std::uint32_t, 5>{});  // every buffer from its start
  pass.draw(0, 3);
  pass.end();
  queue.submit(encoder.finish());
  return platform::testing::read_texels(device, queue, target, 4).value_or(std::vector<std::uint8_t>{});
}

// The branch is drawn in a child process, so that a driver fault fails this test alone.
TEST(SpirvWriterGpu, FragmentBranchOnRayAndUniformRecordsDrawsOnTheSoftwareDriver) {
  if (!platform::testing::vulkan_device()) GTEST_SKIP() << "no Vulkan 1.3 driver";
  const auto run = platform::testing::run_isolated([] {
    const auto made = platform::testing::vulkan_device();
    ASSERT_TRUE(made.has_value());
    made->first.push_error_scope(gpu::ErrorFilter::Validation);
    const auto texels = draw_ray_branch(made->first, made->second);
    if (const auto error = made->first.pop_error_scope()) ADD_FAILURE() << error->message;
    ASSERT_EQ(texels.size(), std::size_t{SIDE} * SIDE * 4);
    for (std::uint32_t y = 0; y < SIDE; ++y) {
      for (std::uint32_t x = 0; x < SIDE; ++x) {
        const std::uint8_t* texel = texels.data() + (std::size_t{y} * SIDE + x) * 4;
        const bool down = y >= SIDE / 2;
        EXPECT_EQ(texel[0], down ? 255 : 0) << "pixel (" << x << ", " << y << ")";
        EXPECT_EQ(texel[2], down ? 0 : 255) << "pixel (" << x << ", " << y << ")";
      }
    }
  });
  EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
}

}  // namespace
}  // namespace spirv_writer_gpu_test
