// Renderings of the Vulkan back end compared with golden images in tests/golden, and compute and
// copy results checked word by word. With KESTRY_UPDATE_GOLDEN=1 the image cases write their
// golden images instead of comparing.

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gpu/gpu.hpp"
#include "png_image.hpp"
#include "test_support.hpp"

namespace platform::gpu::vulkan_golden_test {

// Width and height of the rendered images. A row takes 64 x 4 = 256 bytes, which meets the
// 256-byte row alignment of texture-to-buffer copies without padding. read_target relies on that
// and takes the copied bytes as the image unchanged, so another SIZE needs another PITCH and
// possibly a step that strips padding.
constexpr std::uint32_t SIZE = 64;
constexpr std::uint32_t PITCH = 256;  // the copy row pitch: SIZE texels of 4 bytes

struct Gpu {
  Device device;
  Queue queue;
};

// Maps the buffer for reading and answers its bytes (none when it does not map).
std::vector<std::uint8_t> read_buffer(const Gpu& gpu, const Buffer& buffer) {
  // A failed mapping becomes an empty vector, so callers must check the size before they index
  // into the result.
  return platform::testing::read_mapped(gpu.device, buffer).value_or(std::vector<std::uint8_t>{});
}

Texture make_target(const Gpu& gpu, const char* label, TextureFormat format, std::uint32_t samples = 1) {
  TextureDescriptor d;
  d.label = label;
  d.size = {SIZE, SIZE, 1};
  d.sample_count = samples;
  d.format = format;
  // Multisampled textures cannot be copied to a buffer, so they get no COPY_SRC; their content is
  // read through a single-sampled resolve target instead.
  d.usage = TextureUsages::RENDER_ATTACHMENT | (samples == 1 ? TextureUsages::COPY_SRC : TextureUsages::NONE);
  return gpu.device.create_texture(d);
}

// The SIZE x SIZE rgba8 texture's texels, copied out at a 256-byte row pitch.
png_file::Image read_target(const Gpu& gpu, const Texture& texture) {
  const auto buffer = gpu.device.create_buffer(
      {"readback", std::uint64_t{PITCH} * SIZE, BufferUsages::COPY_DST | BufferUsages::MAP_READ, false});
  // The copy is a submission of its own. It sees the rendering because a queue runs submissions in
  // order, so the drawing must have been submitted before this is called.
  const auto encoder = gpu.device.create_command_encoder({"readback"});
  encoder.copy_texture_to_buffer({texture}, {buffer, {0, PITCH, SIZE}}, {SIZE, SIZE, 1});
  gpu.queue.submit(encoder.finish());
  png_file::Image image{SIZE, SIZE, read_buffer(gpu, buffer)};
  return image;
}

// Compares the rendering with tests/golden/<name>.png: every channel within 2, except at most
// 0.5% of the pixels (rasterisers differ on edges).
void expect_golden(const png_file::Image& image, const std::string& name) {
  // This check also catches the empty result of a failed mapping and keeps the indexing below in
  // range: 64 x 64 x 4 = 16384 bytes. A fatal assertion here leaves only this function; the
  // calling test carries on.
  ASSERT_EQ(image.rgba.size(), std::size_t{SIZE} * SIZE * 4) << name << ": the read-back failed";
  const std::string path = std::string(GPU_GOLDEN_DIR) + "/" + name + ".png";
  // Only the exact value "1" switches to writing. With "0" or an empty value the images are still
  // compared.
  if (const char* update = std::getenv("KESTRY_UPDATE_GOLDEN"); update != nullptr && std::string(update) == "1") {
    const auto written = png_file::write(path, image);
    ASSERT_TRUE(written.has_value()) << written.error();
    return;
  }
  const auto golden = png_file::read(path);
  ASSERT_TRUE(golden.has_value()) << golden.error() << " (KESTRY_UPDATE_GOLDEN=1 writes it)";
  // The loop below walks both images with the same index, so their dimensions must agree first.
  ASSERT_EQ(golden->width, image.width) << name;
  ASSERT_EQ(golden->height, image.height) << name;
  std::size_t off = 0;
  std::string first;
  for (std::size_t texel = 0; texel < std::size_t{SIZE} * SIZE; ++texel) {
    for (std::size_t c = 0; c < 4; ++c) {
      const int diff = std::abs(int{image.rgba[texel * 4 + c]} - int{golden->rgba[texel * 4 + c]});
      if (diff <= 2) continue;
      // Only the first differing pixel is described, to keep the failure message short. Texel 130,
      // for example, is reported as (2, 2), since 130 = 2 x 64 + 2.
      if (off == 0) {
        first = "(" + std::to_string(texel % SIZE) + ", " + std::to_string(texel / SIZE) + ") channel " +
                std::to_string(c) + ": " + std::to_string(image.rgba[texel * 4 + c]) + " vs golden " +
                std::to_string(golden->rgba[texel * 4 + c]);
      }
      ++off;
      // One channel that is off by more than 2 condemns the pixel; leaving the channel loop here
      // makes the count one of pixels, not of channels.
      break;
    }
  }
  // The 0.5% limit in whole numbers: 4096 x 5 = 20480, so 20 differing pixels pass (20000) and 21
  // fail (21000).
  EXPECT_LE(off * 1000, std::size_t{SIZE} * SIZE * 5) << name << ": " << off << " pixels differ, first " << first;
}

// The result is stored because the tests read the texture after the pass has ended. A caller that
// resolves into another texture changes the returned attachment before using it.
RenderPassColorAttachment cleared(const Texture& texture, Color color = {0, 0, 0, 1}) {
  return {texture.create_view({}), std::nullopt, {LoadOp<Color>::clear(color), StoreOp::Store}};
}

// A pipeline of the module's vs and fs with one vertex buffer of the given attributes.
RenderPipeline make_pipeline(const Gpu& gpu, const ShaderModule& module, std::uint64_t stride,
                             std::vector<VertexAttribute> attributes,
                             std::optional<DepthStencilState> depth = std::nullopt, std::uint32_t samples = 1) {
  // No layout is set, so it is derived from the shader's bindings. A test that binds resources
  // therefore asks the finished pipeline for its bind group layout.
  RenderPipelineDescriptor d;
  d.label = "golden";
  d.vertex.module = module;
  d.vertex.buffers = {{stride, VertexStepMode::Vertex, std::move(attributes)}};
  // The colour format is fixed, so these pipelines fit only passes whose colour target is
  // Rgba8Unorm, which is what the tests using them create.
  d.fragment = FragmentState{module, std::nullopt, {}, {ColorTargetState{TextureFormat::Rgba8Unorm, std::nullopt,
                                                                         ColorWrites::ALL}}};
  d.depth_stencil = std::move(depth);
  // Must equal the sample count of the pass's attachments, or the pipeline cannot be used in that
  // pass.
  d.multisample.count = samples;
  return gpu.device.create_render_pipeline(d);
}

Buffer vertex_buffer(const Gpu& gpu, const std::vector<float>& values, BufferUsages usage = BufferUsages::VERTEX) {
  // The span only points into the vector, which is enough because a temporary passed by the caller
  // lives until the whole call is over. Its length is in bytes: the 18 floats of TRIANGLE give 72.
  const std::span<const std::uint8_t> bytes{reinterpret_cast<const std::uint8_t*>(values.data()),
                                            values.size() * sizeof(float)};
  return gpu.device.create_buffer_init({"vertices", bytes, usage});
}

// Positions and colours: a triangle with its apex up (blue), red at the lower left, green at the
// lower right, so a flip of either axis shows.
constexpr const char* COLORED = R"(
struct Out { @builtin(position) position: vec4<f32>, @location(0) color: vec3<f32> }
@vertex
fn vs(@location(0) position: vec3<f32>, @location(1) color: vec3<f32>) -> Out {
  return Out(vec4<f32>(position, 1.0), color);
}
@fragment
fn fs(in: Out) -> @location(0) vec4<f32> { return vec4<f32>(in.color, 1.0); }
)";

// Six floats a vertex, position then colour, which makes the 24-byte stride that draw_triangle
// passes. The right corner lies higher than the left (-0.5 against -0.75), so a mirrored image
// differs in outline as well as in colour.
const std::vector<float> TRIANGLE = {
    0.0F, 0.75F, 0.5F, 0.0F, 0.0F, 1.0F,  -0.75F, -0.75F, 0.5F, 1.0F, 0.0F, 0.0F,
    0.75F, -0.5F, 0.5F, 0.0F, 1.0F, 0.0F,
};
// Each entry gives format, byte offset and shader location. The colour starts at byte 12, after
// three 4-byte floats, and locations 0 and 1 must match the inputs of COLORED's vertex function.
const std::vector<VertexAttribute> COLORED_ATTRIBUTES = {{VertexFormat::Float32x3, 0, 0},
                                                         {VertexFormat::Float32x3, 12, 1}};

// Runs each case between two open error scopes, so a validation or internal error fails the test
// even if the image matches its golden.
class GpuVulkanGolden : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = test_support::vulkan_device();
    if (!made) GTEST_SKIP() << "no Vulkan 1.3 driver";
    gpu_ = {made->first, made->second};
    // Scopes form a stack, so TearDown has to pop them in the reverse order: Internal first, then
    // Validation.
    gpu_.device.push_error_scope(ErrorFilter::Validation);
    gpu_.device.push_error_scope(ErrorFilter::Internal);
  }
  void TearDown() override {
    // TearDown also runs after SetUp has skipped. The device was never assigned then and no scope
    // was pushed, so there is nothing to pop.
    if (!gpu_.device.is_valid()) return;
    const auto internal = gpu_.device.pop_error_scope();
    // The streamed message is evaluated only when the expectation fails, so the empty optional is
    // not dereferenced on success.
    EXPECT_FALSE(internal.has_value()) << internal->message;
    const auto validation = gpu_.device.pop_error_scope();
    EXPECT_FALSE(validation.has_value()) << validation->message;
  }

  // A colored triangle drawn into `target` (resolved into `resolve` when given).
  void draw_triangle(const Texture& target, std::uint32_t samples, const Texture* resolve) {
    // `samples` must be the sample count `target` was created with, since it goes into the
    // pipeline while the attachment comes from the texture.
    const auto module = gpu_.device.create_shader_module({"colored", ShaderSource::from_wgsl(COLORED)});
    const auto pipeline = make_pipeline(gpu_, module, 24, COLORED_ATTRIBUTES, std::nullopt, samples);
    const auto vertices = vertex_buffer(gpu_, TRIANGLE);
    const auto encoder = gpu_.device.create_command_encoder({"triangle"});
    RenderPassDescriptor d;
    auto attachment = cleared(target);
    // When resolving, the averaged result goes to `resolve` and nobody reads the individual
    // samples afterwards, so they are discarded.
    if (resolve != nullptr) {
      attachment.resolve_target = resolve->create_view({});
      attachment.ops.store = StoreOp::Discard;
    }
    d.color_attachments.push_back(attachment);
    auto pass = encoder.begin_render_pass(d);
    pass.set_pipeline(pipeline);
    pass.set_vertex_buffer(0, vertices);
    pass.draw(0, 3);
    // The pass must be closed before the encoder can be finished.
    pass.end();
    gpu_.queue.submit(encoder.finish());
  }

  Gpu gpu_;
};

// The load operation alone fills the target; nothing is drawn. As 8-bit values the colour is about
// 64, 128, 191 and 255. The 0.5 lies at 127.5 and may round either way, which the tolerance of 2
// absorbs.
TEST_F(GpuVulkanGolden, Clear) {
  const auto target = make_target(gpu_, "clear", TextureFormat::Rgba8Unorm);
  const auto encoder = gpu_.device.create_command_encoder({"clear"});
  RenderPassDescriptor d;
  d.color_attachments.push_back(cleared(target, {0.25, 0.5, 0.75, 1.0}));
  encoder.begin_render_pass(d).end();
  gpu_.queue.submit(encoder.finish());
  expect_golden(read_target(gpu_, target), "clear");
}

TEST_F(GpuVulkanGolden, Triangle) {
  const auto target = make_target(gpu_, "triangle", TextureFormat::Rgba8Unorm);
  draw_triangle(target, 1, nullptr);
  expect_golden(read_target(gpu_, target), "triangle");
}

// The golden shows the resolved texture, whose edge pixels mix triangle and background, so this
// case has an image of its own apart from "triangle".
TEST_F(GpuVulkanGolden, MultisampledTriangleResolves) {
  const auto msaa = make_target(gpu_, "msaa", TextureFormat::Rgba8Unorm, 4);
  const auto target = make_target(gpu_, "resolved", TextureFormat::Rgba8Unorm);
  draw_triangle(msaa, 4, &target);
  expect_golden(read_target(gpu_, target), "msaa_triangle");
}

TEST_F(GpuVulkanGolden, IndexedTexturedQuad) {
  constexpr const char* SHADER = R"(
@group(0) @binding(0) var checker: texture_2d<f32>;
@group(0) @binding(1) var nearest: sampler;
struct Out { @builtin(position) position: vec4<f32>, @location(0) uv: vec2<f32> }
@vertex
fn vs(@location(0) position: vec2<f32>, @location(1) uv: vec2<f32>) -> Out {
  return Out(vec4<f32>(position, 0.0, 1.0), uv);
}
@fragment
fn fs(in: Out) -> @location(0) vec4<f32> { return textureSample(checker, nearest, in.uv); }
)";
  // A 4 x 4 checker of white and blue, its top-left texel red so the orientation shows.
  std::vector<std::uint8_t> texels;
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 0; x < 4; ++x) {
      // Even sums are white and odd ones blue: (1, 0) is blue, (1, 1) white. Texel (0, 0) would be
      // white too, but the red branch is tested first.
      const bool white = (x + y) % 2 == 0;
      if (x == 0 && y == 0) {
        texels.insert(texels.end(), {255, 0, 0, 255});
      } else if (white) {
        texels.insert(texels.end(), {255, 255, 255, 255});
      } else {
        texels.insert(texels.end(), {0, 0, 255, 255});
      }
    }
  }
  TextureDescriptor td;
  td.label = "checker";
  td.size = {4, 4, 1};
  td.usage = TextureUsages::TEXTURE_BINDING | TextureUsages::COPY_DST;
  const auto checker = gpu_.device.create_texture_with_data(gpu_.queue, td, TextureDataOrder::LayerMajor, texels);
  const auto sampler = gpu_.device.create_sampler({});
  const auto module = gpu_.device.create_shader_module({"quad", ShaderSource::from_wgsl(SHADER)});
  // A vertex is four floats, 16 bytes: the position at byte 0 and the uv at byte 8.
  const auto pipeline = make_pipeline(gpu_, module, 16, {{VertexFormat::Float32x2, 0, 0}, {VertexFormat::Float32x2, 8, 1}});
  const auto group = gpu_.device.create_bind_group(
      {"checker", pipeline.get_bind_group_layout(0), {{0, checker.create_view({})}, {1, sampler}}});
  // Corners top-left, top-right, bottom-left, bottom-right; uv (0, 0) at the top left.
  const auto vertices = vertex_buffer(gpu_, {-0.75F, 0.75F, 0, 0, 0.75F, 0.75F, 1, 0, -0.75F, -0.75F, 0, 1,
                                             0.75F, -0.75F, 1, 1});
  // Two triangles that share the diagonal from top right to bottom left. Both run
  // counter-clockwise, so reordering the indices of just one would make it face the other way.
  const std::vector<std::uint16_t> indices = {0, 2, 1, 1, 2, 3};
  const auto index_buffer = gpu_.device.create_buffer_init(
      {"indices", {reinterpret_cast<const std::uint8_t*>(indices.data()), indices.size() * 2}, BufferUsages::INDEX});
  const auto target = make_target(gpu_, "quad", TextureFormat::Rgba8Unorm);
  const auto encoder = gpu_.device.create_command_encoder({"quad"});
  RenderPassDescriptor d;
  d.color_attachments.push_back(cleared(target));
  auto pass = encoder.begin_render_pass(d);
  pass.set_bind_group(0, group, {});  // before the pipeline: bound once the draw knows the layout
  pass.set_pipeline(pipeline);
  pass.set_vertex_buffer(0, vertices);
  pass.set_index_buffer(index_buffer, IndexFormat::Uint16);
  pass.draw_indexed(0, 6);
  pass.end();
  gpu_.queue.submit(encoder.finish());
  expect_golden(read_target(gpu_, target), "textured_quad");
}

TEST_F(GpuVulkanGolden, DepthTestKeepsTheNearerTriangle) {
  // A red triangle near (depth 0.25) drawn first, a green one far (0.75) drawn over it: where they
  // overlap the red one stays.
  const std::vector<float> triangles = {
      -0.75F, -0.75F, 0.25F, 1, 0, 0,  0.75F, -0.75F, 0.25F, 1, 0, 0,  -0.75F, 0.75F, 0.25F, 1, 0, 0,
      0.75F,  0.75F,  0.75F, 0, 1, 0,  -0.75F, 0.0F,  0.75F, 0, 1, 0,  0.75F,  -0.75F, 0.75F, 0, 1, 0,
  };
  const auto module = gpu_.device.create_shader_module({"colored", ShaderSource::from_wgsl(COLORED)});
  DepthStencilState depth;
  depth.format = TextureFormat::Depth32Float;
  // Without depth writes the buffer would keep its cleared 1.0, and the green triangle, drawn
  // second, would cover the red one.
  depth.depth_write_enabled = true;
  // Against the cleared 1.0 the red 0.25 passes and is stored. In the overlap the green 0.75 is
  // then not less than 0.25 and is dropped; elsewhere it is less than 1.0 and is drawn.
  depth.depth_compare = CompareFunction::Less;
  const auto pipeline = make_pipeline(gpu_, module, 24, COLORED_ATTRIBUTES, depth);
  const auto vertices = vertex_buffer(gpu_, triangles);
  const auto target = make_target(gpu_, "depth colour", TextureFormat::Rgba8Unorm);
  // Attachments of one pass must agree in size and sample count, which using make_target for both
  // ensures.
  const auto depth_texture = make_target(gpu_, "depth", TextureFormat::Depth32Float);
  const auto encoder = gpu_.device.create_command_encoder({"depth"});
  RenderPassDescriptor d;
  d.color_attachments.push_back(cleared(target));
  // The last member stays empty because Depth32Float has no stencil part to load or store.
  d.depth_stencil_attachment =
      RenderPassDepthStencilAttachment{depth_texture.create_view({}), Operations<float>{LoadOp<float>::clear(1.0F), StoreOp::Store},
                                       std::nullopt};
  auto pass = encoder.begin_render_pass(d);
  pass.set_pipeline(pipeline);
  pass.set_vertex_buffer(0, vertices);
  pass.draw(0, 3);
  pass.draw(3, 3);
  pass.end();
  gpu_.queue.submit(encoder.finish());
  expect_golden(read_target(gpu_, target), "depth_test");
}

TEST_F(GpuVulkanGolden, ComputeFillsStorageBuffer) {
  constexpr const char* SHADER = R"(
@group(0) @binding(0) var<storage, read_write> cells: array<u32>;
@compute @workgroup_size(64)
fn fill(@builtin(global_invocation_id) id: vec3<u32>) { cells[id.x] = id.x * id.x + 7u; }
)";
  // Must stay a multiple of the shader's workgroup size of 64: the dispatch runs 256 / 64 = 4
  // groups, whose ids 0..255 write each cell once. A remainder would be cut off by the division
  // and leave the last cells unwritten.
  constexpr std::uint32_t COUNT = 256;
  const auto module = gpu_.device.create_shader_module({"fill", ShaderSource::from_wgsl(SHADER)});
  const auto pipeline = gpu_.device.create_compute_pipeline({"fill", std::nullopt, module, std::nullopt, {}});
  const auto cells = gpu_.device.create_buffer({"cells", COUNT * 4, BufferUsages::STORAGE | BufferUsages::COPY_SRC, false});
  // A buffer mapped for reading may otherwise only be a copy destination, so the storage buffer's
  // content has to be copied here first.
  const auto readback =
      gpu_.device.create_buffer({"readback", COUNT * 4, BufferUsages::COPY_DST | BufferUsages::MAP_READ, false});
  const auto group = gpu_.device.create_bind_group(
      {"cells", pipeline.get_bind_group_layout(0), {{0, BufferBinding{cells, 0, std::nullopt}}}});
  const auto encoder = gpu_.device.create_command_encoder({"fill"});
  {
    auto pass = encoder.begin_compute_pass({"fill", std::nullopt});
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, group, {});
    pass.dispatch_workgroups(COUNT / 64);
    pass.end();
  }
  encoder.copy_buffer_to_buffer(cells, 0, readback, 0, COUNT * 4);
  gpu_.queue.submit(encoder.finish());
  const auto bytes = read_buffer(gpu_, readback);
  ASSERT_EQ(bytes.size(), COUNT * 4U);
  for (std::uint32_t i = 0; i < COUNT; ++i) {
    std::uint32_t word = 0;
    std::memcpy(&word, bytes.data() + std::size_t{i} * 4, 4);
    // Cell 3 should hold 3 x 3 + 7 = 16. The added 7 keeps cell 0 from matching memory that was
    // never written.
    EXPECT_EQ(word, i * i + 7) << i;
  }
}

TEST_F(GpuVulkanGolden, TextureReadsBackAtAPaddedRowPitch) {
  // 100 x 3 rgba8: 400 bytes a row, written tightly and read at a 512-byte pitch.
  constexpr std::uint32_t WIDTH = 100;
  constexpr std::uint32_t HEIGHT = 3;
  // The next multiple of 256 above the 400 bytes of a row. Each row in the buffer is thus followed
  // by 112 bytes of padding.
  constexpr std::uint32_t READ_PITCH = 512;
  TextureDescriptor td;
  td.label = "strip";
  td.size = {WIDTH, HEIGHT, 1};
  td.usage = TextureUsages::COPY_DST | TextureUsages::COPY_SRC;
  const auto texture = gpu_.device.create_texture(td);
  std::vector<std::uint8_t> texels(std::size_t{WIDTH} * HEIGHT * 4);
  // Adding the row number i / 400 shifts the pattern from row to row: the three rows start with 0,
  // 241 and 226, so swapped or displaced rows show up.
  for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<std::uint8_t>(i * 7 + i / 400);
  // The 256-byte row alignment binds copies between buffers and textures, not queue writes, so the
  // tight 400-byte pitch is accepted here.
  gpu_.queue.write_texture({texture}, texels, {0, WIDTH * 4, HEIGHT}, {WIDTH, HEIGHT, 1});
  const auto readback = gpu_.device.create_buffer(
      {"readback", std::uint64_t{READ_PITCH} * HEIGHT, BufferUsages::COPY_DST | BufferUsages::MAP_READ, false});
  const auto encoder = gpu_.device.create_command_encoder({"strip"});
  encoder.copy_texture_to_buffer({texture}, {readback, {0, READ_PITCH, HEIGHT}}, {WIDTH, HEIGHT, 1});
  gpu_.queue.submit(encoder.finish());
  const auto bytes = read_buffer(gpu_, readback);
  ASSERT_EQ(bytes.size(), std::size_t{READ_PITCH} * HEIGHT);
  for (std::uint32_t row = 0; row < HEIGHT; ++row) {
    for (std::uint32_t i = 0; i < WIDTH * 4; ++i) {
      // Source and destination rows are indexed with their own pitch, and the padding is left out
      // because its content is not specified. The fatal form stops at the first wrong byte instead
      // of reporting up to 1200.
      ASSERT_EQ(bytes[std::size_t{row} * READ_PITCH + i], texels[std::size_t{row} * WIDTH * 4 + i]) << row << " " << i;
    }
  }
}

// The small frame of the command tests on Vulkan: the same commands, described the same, submitted
// without an error, and the dispatch's writes reach the buffer.
TEST_F(GpuVulkanGolden, SmallFrameRecordsAndRuns) {
  constexpr const char* SHADERS = R"(
struct Globals { tint: vec4<f32> }
@group(0) @binding(0) var<uniform> globals: Globals;
@group(0) @binding(1) var<storage, read_write> cells: array<u32>;
@vertex
fn vs(@location(0) position: vec2<f32>) -> @builtin(position) vec4<f32> { return vec4<f32>(position, 0.0, 1.0); }
@fragment
fn fs() -> @location(0) vec4<f32> { return globals.tint; }
@compute @workgroup_size(64)
fn fill(@builtin(global_invocation_id) id: vec3<u32>) { cells[id.x] = id.x; }
)";
  const auto& device = gpu_.device;
  // The module has one entry point for each of the three stages, so the pipelines below can leave
  // the entry point unnamed.
  const auto module = device.create_shader_module({"shaders", ShaderSource::from_wgsl(SHADERS)});
  // The layout is spelled out because a derived one would not give the uniform buffer a dynamic
  // offset, and because both pipelines must accept the same bind group, the render one for binding
  // 0 and the compute one for binding 1.
  const auto layout = device.create_bind_group_layout(
      {"globals", {{0, ShaderStages::FRAGMENT, BindingType::uniform_buffer(true), std::nullopt},
                   {1, ShaderStages::COMPUTE, BindingType::storage_buffer(false), std::nullopt}}});
  const auto pipeline_layout = device.create_pipeline_layout({"layout", {layout}, {}});
  RenderPipelineDescriptor rd;
  // Labels appear in the described commands, as does the 96-byte size of the vertex buffer, so a
  // change to either here needs the same change in small_frame_lines.
  rd.label = "triangle";
  rd.layout = pipeline_layout;
  rd.vertex.module = module;
  rd.vertex.buffers = {{8, VertexStepMode::Vertex, {{VertexFormat::Float32x2, 0, 0}}}};
  rd.fragment = FragmentState{module, std::nullopt, {}, {ColorTargetState{TextureFormat::Rgba8Unorm, std::nullopt,
                                                                          ColorWrites::ALL}}};
  const auto triangle = device.create_render_pipeline(rd);
  const auto fill = device.create_compute_pipeline({"fill", pipeline_layout, module, std::nullopt, {}});
  const auto globals = device.create_buffer({"globals", 512, BufferUsages::UNIFORM, false});
  const auto cells = device.create_buffer({"cells", 1024, BufferUsages::STORAGE | BufferUsages::COPY_SRC, false});
  // Neither the vertices nor the globals are filled with data: this case compares no image, only
  // the recorded commands and the output of the dispatch.
  const auto vertices = device.create_buffer({"vertices", 96, BufferUsages::VERTEX | BufferUsages::INDEX, false});
  // The uniform binding covers 16 bytes, one vec4<f32>. The dynamic offset moves that window, and
  // at 256 it ends at 272, inside the 512-byte buffer.
  const auto group = device.create_bind_group(
      {"globals", layout, {{0, BufferBinding{globals, 0, 16}}, {1, BufferBinding{cells, 0, std::nullopt}}}});
  TextureDescriptor td;
  td.label = "target";
  td.size = {SIZE, SIZE, 1};
  td.usage = TextureUsages::RENDER_ATTACHMENT | TextureUsages::COPY_SRC;
  TextureViewDescriptor vd;
  vd.label = "target";
  const auto target = device.create_texture(td).create_view(vd);
  const auto readback = device.create_buffer({"readback", 1024, BufferUsages::COPY_DST | BufferUsages::MAP_READ, false});

  auto encoder = device.create_command_encoder({"frame"});
  {
    RenderPassDescriptor d;
    d.label = "frame";
    d.color_attachments.push_back(
        RenderPassColorAttachment{target, std::nullopt, {LoadOp<Color>::clear({0, 0, 0, 1}), StoreOp::Store}});
    // This pass has no call to end(): leaving the block has to close it, since the expected lines
    // contain "end_render_pass" and the encoder opens a compute pass next.
    auto pass = encoder.begin_render_pass(d);
    const std::uint32_t offset = 256;
    pass.set_pipeline(triangle);
    pass.set_bind_group(0, group, {&offset, 1});
    pass.set_vertex_buffer(0, vertices);
    pass.draw(0, 3);
  }
  {
    auto pass = encoder.begin_compute_pass({"fill", std::nullopt});
    pass.set_pipeline(fill);
    // The group's layout has one dynamic binding, so one offset must be given even though `fill`
    // never reads the uniform buffer.
    pass.set_bind_group(0, group, std::vector<std::uint32_t>{0});
    pass.dispatch_workgroups(4);
    pass.end();
  }
  const auto commands = encoder.finish();
  const auto lines = test_support::small_frame_lines();
  EXPECT_EQ(commands.describe(), lines);
  // Indices count the device's submissions, so this must remain the first one in the test.
  EXPECT_EQ(gpu_.queue.submit(commands), 1U);
  // The read-back uses an encoder of its own, which keeps the copy out of the commands compared
  // above.
  const auto copy = device.create_command_encoder({"copy"});
  copy.copy_buffer_to_buffer(cells, 0, readback, 0, 1024);
  gpu_.queue.submit(copy.finish());
  const auto bytes = read_buffer(gpu_, readback);
  ASSERT_EQ(bytes.size(), 1024U);
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t word = 0;
    std::memcpy(&word, bytes.data() + std::size_t{i} * 4, 4);
    EXPECT_EQ(word, i) << i;
  }
}

// ---- The PNG helper ----

std::vector<std::uint8_t> file_bytes(const std::string& path) {
  // A file that cannot be opened yields no bytes, which the caller's size check then catches.
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(GpuGoldenPng, RoundTripsAndRefusesBadFiles) {
  // The process id keeps test processes that run at the same time out of each other's files.
  const auto dir = std::filesystem::temp_directory_path() / ("gpu_png_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = (dir / "image.png").string();
  png_file::Image image{3, 2, {}};
  // 3 x 2 texels of 4 bytes. The largest value is 23 x 11 = 253, so no value wraps and all 24
  // differ.
  for (std::uint8_t i = 0; i < 24; ++i) image.rgba.push_back(static_cast<std::uint8_t>(i * 11));
  ASSERT_TRUE(png_file::write(path, image).has_value());
  const auto back = png_file::read(path);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->width, 3U);
  EXPECT_EQ(back->height, 2U);
  EXPECT_EQ(back->rgba, image.rgba);

  const auto good = file_bytes(path);
  // The edits below reach byte 32: a PNG starts with 8 signature bytes and a 25-byte header chunk,
  // made of 4 for length, 4 for type, 13 of data and 4 of checksum.
  ASSERT_GT(good.size(), 33U);
  // The header's width set to 5000 with a correct checksum: refused before any texel is allocated.
  auto huge = good;
  // The width is stored big-endian in bytes 16..19, and 0x1388 is 5000.
  huge[16] = 0;
  huge[17] = 0;
  huge[18] = 0x13;
  huge[19] = 0x88;
  // The checksum covers the chunk's type and data, 4 + 13 = 17 bytes from byte 12, and is stored
  // big-endian at 29..32. Were it left stale, the file would be refused as corrupt and the size
  // limit would not be reached.
  const auto crc = crc32(0, huge.data() + 12, 17);
  for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  auto corrupt = good;
  corrupt[20] ^= 0xFF;  // the header's checksum no longer matches
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"empty", {}, "bad signature"},
      {"not a PNG", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, "bad signature"},
      {"signature only", {good.begin(), good.begin() + 8}, "decode: "},
      {"truncated", {good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)}, "decode: "},
      {"corrupt header", corrupt, "decode: "},
      {"huge", huge, "outside 1..4096"},
  };
  // Each message fragment names the check that should refuse the input, so a file turned down for
  // another reason still fails the test.
  for (const auto& c : cases) {
    const auto decoded = png_file::decode(c.bytes);
    ASSERT_FALSE(decoded.has_value()) << c.what;
    EXPECT_NE(decoded.error().find(c.message), std::string::npos) << c.what << ": " << decoded.error();
  }
  EXPECT_NE(png_file::read((dir / "missing.png").string()).error().find("cannot open"), std::string::npos);
  // A 2 x 2 image needs 16 bytes, so 3 must be refused. The next line expects a failure because
  // the parent directories do not exist and writing does not create them.
  EXPECT_FALSE(png_file::write(path, {2, 2, {1, 2, 3}}).has_value());
  EXPECT_FALSE(png_file::write((dir / "no" / "such" / "dir.png").string(), image).has_value());
  std::filesystem::remove_all(dir);
}

}  // namespace platform::gpu::vulkan_golden_test
