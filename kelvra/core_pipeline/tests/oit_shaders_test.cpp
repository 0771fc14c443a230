/*
 * Composes the transparency shaders and runs them on a Vulkan device to check packing, slot
 * assignment, counter limits and blending against values worked out on the CPU. A helper class
 * owns the storage buffers that the draw and resolve shaders share: draws append fragments to
 * per-pixel lists and raise the counters, and a resolve blends the lists into a colour target and
 * sets the counters back to 0. A test therefore draws first, reads the counters if it needs them,
 * then resolves, and must draw again before the next resolve. Tests that need a device are skipped
 * when none is found.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <shadeloom/compose/composer.hpp>

#include "gpu_draw_support.hpp"
#include "kelvra_core_pipeline/fullscreen_vertex_shader.hpp"
#include "kelvra_core_pipeline/oit/shader_sources.hpp"
#include "oit_test_shaders.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/shader/ir/module.hpp"
#include "platform/testing/gpu.hpp"
#include "shader_test_support.hpp"

namespace kelvra_core_pipeline::oit_shaders_test {

namespace gpu = platform::gpu;
using shader_test_support::compose;
using shader_test_support::expect_valid;
using shadeloom::compose::Composer;
using shadeloom::compose::ShaderDefs;
using shadeloom::compose::ShaderDefValue;
using Module = platform::shader::ir::Module;

// The shared libraries, the two stand-ins and the layer storage module.
Composer oit_composer() {
  return shader_test_support::shader_composer({
      {oit_test_shaders::MESH_VIEW_BINDINGS, "mesh_view_bindings.wgsl"},
      {oit_test_shaders::RGB9E5, "rgb9e5.wgsl"},
      {oit::oit_draw_shader_source(), "oit_draw.wgsl"},
  });
}

ShaderDefs oit_enabled() {
  ShaderDefs defs;
  defs.insert_or_assign("OIT_ENABLED", ShaderDefValue::Bool(true));
  return defs;
}

// The layer count is a compile-time definition of the resolve shader, so each count needs its own
// composed module and pipeline.
ShaderDefs layer_count(std::uint32_t count) {
  ShaderDefs defs;
  defs.insert_or_assign("LAYER_COUNT", ShaderDefValue::UInt(count));
  return defs;
}

// Takes the module by value and moves it into shared const storage, so callers give theirs up with
// std::move.
gpu::ShaderModule shader_module(const gpu::Device& device, Module module, const char* label) {
  return device.create_shader_module(
      {label, gpu::ShaderSource::from_ir(std::make_shared<const Module>(std::move(module)))});
}

// A transparent fragment shader as the forward material's is with OIT_ENABLED: it appends the
// fragment (its colour and depth from the group 1 uniform) and writes nothing.
constexpr const char* TRANSPARENT_FRAGMENT = R"(
#import kelvra_core_pipeline::fullscreen_vertex_shader::FullscreenVertexOutput
#import kelvra_core_pipeline::oit::oit_draw

struct TestFragment {
    color: vec4<f32>,
    depth: f32,
}

@group(1) @binding(0) var<uniform> test_fragment: TestFragment;

@fragment
fn fragment(in: FullscreenVertexOutput) -> @location(0) vec4<f32> {
    oit_draw(vec4<f32>(in.position.xy, test_fragment.depth, 1.0), test_fragment.color);
    discard;
}
)";

// The packing functions alone, without OIT_ENABLED: the library then imports no bindings.
constexpr const char* PACKING_PROBE = R"(
#import kelvra_core_pipeline::oit::{pack_24bit_depth_8bit_alpha, unpack_24bit_depth_8bit_alpha}

@group(0) @binding(0) var<storage, read_write> out: array<u32>;

@compute @workgroup_size(1)
fn main() {
    out[0] = pack_24bit_depth_8bit_alpha(0.0, 0.0);
    out[1] = pack_24bit_depth_8bit_alpha(0.5, 0.5);
    out[2] = pack_24bit_depth_8bit_alpha(0.25, 1.0);
    out[3] = pack_24bit_depth_8bit_alpha(-0.2, 1.7);
    let a = unpack_24bit_depth_8bit_alpha(0xFF000000u);
    let b = unpack_24bit_depth_8bit_alpha(0x00FFFFFFu);
    out[4] = bitcast<u32>(a.x);
    out[5] = bitcast<u32>(a.y);
    out[6] = bitcast<u32>(b.x);
    out[7] = bitcast<u32>(b.y);
}
)";

TEST(OitShaders, TheLibraryAndTheResolveComposeValidateAndPassSpirvVal) {
  Composer composer = oit_composer();
  const auto transparent = compose(composer, TRANSPARENT_FRAGMENT, "transparent.wgsl", oit_enabled());
  ASSERT_TRUE(transparent.has_value());
  expect_valid(*transparent, "transparent fragment with OIT_ENABLED");

  // Uses the same composer as the fragment above but passes no definitions: they belong to one
  // compose call and must not carry over from the earlier one.
  const auto packing = compose(composer, PACKING_PROBE, "packing.wgsl");
  ASSERT_TRUE(packing.has_value());
  expect_valid(*packing, "packing without OIT_ENABLED");

  // Covers one layer, the count of 8 that most device tests use, and a larger 32. The message
  // carries the count, since the three rounds share their assertions.
  for (const std::uint32_t layers : {1U, 8U, 32U}) {
    const auto resolve = compose(composer, oit::oit_resolve_shader_source(), "oit_resolve.wgsl", layer_count(layers));
    ASSERT_TRUE(resolve.has_value()) << layers;
    ASSERT_EQ(resolve->entry_points.size(), 1U);
    EXPECT_EQ(resolve->entry_points[0].name, "fragment");
    expect_valid(*resolve, fmt::format("resolve with {} layers", layers));
  }
}

// ---- On the software rasteriser ----------------------------------------------------------------

using gpu_draw_support::half_to_float;

// CPU counterpart of the shader's packing, used for expected values. Depth fills the low 24 bits
// and alpha the high 8, and adding 0.5 before truncation rounds to nearest. For 0.5 and 0.5, depth
// gives 8388607.5 + 0.5 = 0x800000 and alpha gives 127.5 + 0.5 = 0x80, which makes 0x80800000.
std::uint32_t pack_depth_alpha(float depth, float alpha) {
  const auto code = [](float v, float scale) {
    return static_cast<std::uint32_t>(std::clamp(v, 0.0F, 1.0F) * scale + 0.5F);
  };
  return (code(depth, 16777215.0F) & 0xFFFFFFU) | ((code(alpha, 255.0F) & 0xFFU) << 24U);
}

// The layers, the layer ids, the settings and the view uniform of one `width` x `height` view, as
// the transparency buffers hold them, on the first Vulkan device.
class OitGpu {
 public:
  // Creates the buffers for one view size and layer limit. Nothing here writes the counters, yet
  // the tests expect the first fragment to land in slot 0, so they rely on a new buffer reading as
  // zeros.
  OitGpu(gpu::Device device, gpu::Queue queue, std::uint32_t width, std::uint32_t height, std::int32_t layers,
         float alpha_threshold = 0.0F)
      : device_(std::move(device)), queue_(std::move(queue)), width_(width), height_(height) {
    const std::uint64_t pixels = std::uint64_t{width} * height;
    // Each stored fragment takes 8 bytes: a colour word, then a depth and alpha word. A 1280 x 720
    // view with 3 layers needs 921,600 x 3 x 8 = 22,118,400 bytes. The max keeps the buffer from
    // having size zero when a test asks for 0 layers.
    layers_ = device_.create_buffer({"layers", pixels * static_cast<std::uint64_t>(std::max(layers, 1)) * 8,
                                     gpu::BufferUsages::STORAGE | gpu::BufferUsages::COPY_SRC, false});
    ids_ = device_.create_buffer({"layer ids", pixels * 4,
                                  gpu::BufferUsages::STORAGE | gpu::BufferUsages::COPY_SRC | gpu::BufferUsages::COPY_DST,
                                  false});
    // The layer count sits at byte 0 and the threshold at byte 4. The count is written as passed,
    // so a test with 0 layers still shows the shader a 0 although the buffer has room for one.
    std::array<std::uint8_t, 16> settings{};
    std::memcpy(settings.data(), &layers, 4);
    std::memcpy(settings.data() + 4, &alpha_threshold, 4);
    settings_ = device_.create_buffer_init({"settings", settings, gpu::BufferUsages::UNIFORM});
    // The View record's viewport follows its seven matrices, world position and exposure.
    std::array<std::uint8_t, 768> view{};
    const std::array<float, 4> viewport{0.0F, 0.0F, static_cast<float>(width), static_cast<float>(height)};
    // Offset 464 is 7 matrices x 64 bytes, plus 12 for the position and 4 for the exposure. The
    // other bytes stay zero; if the record's layout changes, this offset must follow.
    std::memcpy(view.data() + 464, viewport.data(), sizeof viewport);
    view_ = device_.create_buffer_init({"view", view, gpu::BufferUsages::UNIFORM});
    composer_ = oit_composer();
  }

  const gpu::Device& device() const { return device_; }
  Composer& composer() { return composer_; }

  // Group 0 of a shader that imports the mesh view bindings with OIT_ENABLED.
  gpu::BindGroup draw_group(const gpu::BindGroupLayout& layout) const {
    // The numbers must match the bindings the shader declares, since the layout comes from the
    // pipeline itself. The settings binding covers 8 bytes, the two values written, and leaves out
    // the padding of the 16-byte buffer.
    return device_.create_bind_group({"oit draw",
                                      layout,
                                      {{0, gpu::BufferBinding{view_, 0, 768}},
                                       {26, gpu::BufferBinding{layers_, 0, std::nullopt}},
                                       {27, gpu::BufferBinding{ids_, 0, std::nullopt}},
                                       {28, gpu::BufferBinding{settings_, 0, 8}}}});
  }

  // Runs `body` (WGSL statements calling `oit_draw`) once in a compute invocation.
  void run_draws(const std::string& body) {
    // The statements run in order within a single invocation, so the first call takes slot 0, the
    // second slot 1 and so on. That lets a test name the exact slot it reads back.
    const std::string source =
        "#import kelvra_core_pipeline::oit::oit_draw\n@compute @workgroup_size(1)\nfn main() {\n" + body + "}\n";
    auto module = compose(composer_, source, "draws.wgsl", oit_enabled());
    // A fatal assertion in a helper leaves just the helper; the calling test goes on to its own
    // checks.
    ASSERT_TRUE(module.has_value());
    const auto pipeline = device_.create_compute_pipeline(
        {"draws", std::nullopt, shader_module(device_, std::move(*module), "draws"), std::nullopt, {}});
    const gpu::BindGroup group = draw_group(pipeline.get_bind_group_layout(0));
    const auto encoder = device_.create_command_encoder({"draws"});
    {
      // The inner scope ends the pass and destroys it before the encoder is finished below.
      auto pass = encoder.begin_compute_pass({"draws", std::nullopt});
      pass.set_pipeline(pipeline);
      pass.set_bind_group(0, group, {});
      pass.dispatch_workgroups(1);
      pass.end();
    }
    queue_.submit(encoder.finish());
  }

  // Draws one fullscreen fragment of `color` at `depth` into every pixel through the transparent
  // test shader.
  void draw_transparent(std::array<float, 4> color, float depth) {
    // The pipeline is built on the first draw and kept, since colour and depth arrive through a
    // uniform and need no new shader.
    if (!transparent_) {
      auto fragment = compose(composer_, TRANSPARENT_FRAGMENT, "transparent.wgsl", oit_enabled());
      ASSERT_TRUE(fragment.has_value());
      transparent_ = fullscreen_pipeline(std::move(*fragment), std::nullopt);
    }
    // Matches the WGSL struct: colour in bytes 0 to 15 and depth at 16. The vec4 gives the struct
    // an alignment of 16, which rounds its 20 bytes up to 32.
    std::array<std::uint8_t, 32> bytes{};
    std::memcpy(bytes.data(), color.data(), 16);
    std::memcpy(bytes.data() + 16, &depth, 4);
    const gpu::Buffer uniform = device_.create_buffer_init({"test fragment", bytes, gpu::BufferUsages::UNIFORM});
    const std::array groups{
        gpu_draw_support::BoundGroup{0, draw_group(transparent_->get_bind_group_layout(0)), {}},
        gpu_draw_support::BoundGroup{1,
                                     device_.create_bind_group({"test fragment",
                                                                transparent_->get_bind_group_layout(1),
                                                                {{0, gpu::BufferBinding{uniform, 0, 32}}}}),
                                     {}}};
    // The target is there because the pipeline needs a colour attachment of its format. The shader
    // discards its output, so the target is dropped unread and the result of the draw lies in the
    // layer and counter buffers.
    const gpu::Texture target =
        gpu_draw_support::color_target(device_, width_, height_, gpu::TextureFormat::Rgba16Float);
    gpu_draw_support::draw_triangle(device_, queue_, *transparent_, target.create_view({}), groups);
  }

  // Resolves over a transparent black target with an opaque depth of `opaque_depth` everywhere and
  // answers the target's texels (four floats each).
  std::vector<float> resolve(std::uint32_t layer_count, float opaque_depth) {
    // Rebuilds the pipeline when the layer count differs from the one it was composed with,
    // because the count is compiled into the shader.
    if (!resolve_ || resolve_layers_ != layer_count) {
      auto fragment =
          compose(composer_, oit::oit_resolve_shader_source(), "oit_resolve.wgsl", oit_shaders_test::layer_count(layer_count));
      // An empty vector signals failure; first_texel turns it into NaNs, which fail the
      // comparisons in the tests.
      if (!fragment) return {};
      // Premultiplied blending adds the shader's colour to the target scaled by 1 - alpha. Over
      // transparent black the target ends up holding the shader's own output, so tests can compare
      // texels with the blend sum directly.
      resolve_ = fullscreen_pipeline(std::move(*fragment), gpu::BlendState::premultiplied_alpha_blending());
      resolve_layers_ = layer_count;
    }
    gpu::TextureDescriptor depth_descriptor;
    depth_descriptor.label = "opaque depth";
    depth_descriptor.size = {width_, height_, 1};
    depth_descriptor.format = gpu::TextureFormat::Depth32Float;
    // Needs both usages: the clear below writes it as an attachment, then the resolve shader reads
    // it as a texture.
    depth_descriptor.usage = gpu::TextureUsages::RENDER_ATTACHMENT | gpu::TextureUsages::TEXTURE_BINDING;
    const gpu::Texture depth = device_.create_texture(depth_descriptor);
    {
      // A pass without draws: its load operation alone fills the texture with the opaque depth.
      gpu::RenderPassDescriptor clear;
      clear.label = "opaque depth";
      clear.depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment{
          depth.create_view({}), gpu::Operations<float>{gpu::LoadOp<float>::clear(opaque_depth), gpu::StoreOp::Store},
          std::nullopt};
      const gpu::CommandEncoder encoder = device_.create_command_encoder();
      gpu::RenderPass pass = encoder.begin_render_pass(clear);
      pass.end();
      queue_.submit(encoder.finish());
    }
    // The resolve sees the same buffers as the draws but at bindings 1 and 2 instead of 26 and 27.
    // The depth texture has a group of its own.
    const std::array groups{
        gpu_draw_support::BoundGroup{0,
                                     device_.create_bind_group({"oit_resolve_bind_group",
                                                                resolve_->get_bind_group_layout(0),
                                                                {{0, gpu::BufferBinding{view_, 0, 768}},
                                                                 {1, gpu::BufferBinding{layers_, 0, std::nullopt}},
                                                                 {2, gpu::BufferBinding{ids_, 0, std::nullopt}}}}),
                                     {}},
        gpu_draw_support::BoundGroup{1,
                                     device_.create_bind_group({"oit_resolve_depth_bind_group",
                                                                resolve_->get_bind_group_layout(1),
                                                                {{0, depth.create_view({})}}}),
                                     {}}};
    const gpu::Texture target =
        gpu_draw_support::color_target(device_, width_, height_, gpu::TextureFormat::Rgba16Float);
    gpu_draw_support::draw_triangle(device_, queue_, *resolve_, target.create_view({}), groups);
    // Eight bytes per texel: four channels of 16-bit floats.
    const auto bytes = platform::testing::read_texels(device_, queue_, target, 8);
    if (!bytes) return {};
    // One float for each two bytes. The copy through memcpy avoids reading the byte buffer through
    // a pointer of another type.
    std::vector<float> out(bytes->size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
      std::uint16_t half = 0;
      std::memcpy(&half, bytes->data() + i * 2, 2);
      out[i] = half_to_float(half);
    }
    return out;
  }

  // The words of `buffer` from element `first` on (four bytes each).
  std::vector<std::uint32_t> read_words(bool layers, std::uint64_t first_word, std::uint64_t count) const {
    const gpu::Buffer& source = layers ? layers_ : ids_;
    // The storage buffers are not created with MAP_READ, so the words go through a copy into a
    // mappable buffer. Offsets and sizes are in words here and are multiplied by 4 for the copy.
    const auto readback =
        device_.create_buffer({"readback", count * 4, gpu::BufferUsages::COPY_DST | gpu::BufferUsages::MAP_READ, false});
    const auto encoder = device_.create_command_encoder({"readback"});
    encoder.copy_buffer_to_buffer(source, first_word * 4, readback, 0, count * 4);
    queue_.submit(encoder.finish());
    const auto bytes = platform::testing::read_mapped(device_, readback);
    // The result has `count` elements even when the mapping yields no bytes; they then stay zero,
    // so callers can index it either way.
    std::vector<std::uint32_t> words(count);
    if (bytes) std::memcpy(words.data(), bytes->data(), count * 4);
    return words;
  }
  std::vector<std::uint32_t> counters() const { return read_words(false, 0, std::uint64_t{width_} * height_); }

 private:
  // Shared by the draw and the resolve pipelines, which differ in fragment module and blend state.
  // The Rgba16Float format here must equal that of the targets both methods create. Without
  // explicit layouts, the bind group layouts are asked of the finished pipeline.
  gpu::RenderPipeline fullscreen_pipeline(Module fragment, std::optional<gpu::BlendState> blend) {
    auto vertex = compose(composer_, fullscreen_vertex_shader::fullscreen_shader_source(), "fullscreen.wgsl");
    gpu::RenderPipelineDescriptor descriptor;
    descriptor.label = "oit test";
    descriptor.vertex.module = shader_module(device_, vertex ? std::move(*vertex) : Module{}, "fullscreen");
    descriptor.vertex.entry_point = "fullscreen_vertex_shader";
    descriptor.fragment = gpu::FragmentState{shader_module(device_, std::move(fragment), "fragment"),
                                             std::nullopt,
                                             {},
                                             {gpu::ColorTargetState{gpu::TextureFormat::Rgba16Float, blend,
                                                                    gpu::ColorWrites::ALL}}};
    return device_.create_render_pipeline(descriptor);
  }

  gpu::Device device_;
  gpu::Queue queue_;
  std::uint32_t width_;
  std::uint32_t height_;
  gpu::Buffer layers_;
  gpu::Buffer ids_;
  gpu::Buffer settings_;
  gpu::Buffer view_;
  Composer composer_;
  // Empty until the first draw_transparent call.
  std::optional<gpu::RenderPipeline> transparent_;
  std::optional<gpu::RenderPipeline> resolve_;
  // The layer count that resolve_ was composed with; the two must be set together, or a later call
  // would reuse a pipeline for the wrong count.
  std::uint32_t resolve_layers_ = 0;
};

// Gives nullopt when no Vulkan device can be made, which the tests turn into a skip rather than a
// failure.
std::optional<OitGpu> oit_gpu(std::uint32_t width, std::uint32_t height, std::int32_t layers,
                              float alpha_threshold = 0.0F) {
  auto made = platform::testing::vulkan_device();
  if (!made) return std::nullopt;
  return OitGpu(std::move(made->first), std::move(made->second), width, height, layers, alpha_threshold);
}

TEST(OitShaders, DepthAndAlphaPackRoundedAndClampedAndUnpack) {
  auto made = platform::testing::vulkan_device();
  if (!made) GTEST_SKIP() << "no Vulkan 1.3 driver";
  const auto& [device, queue] = *made;
  Composer composer = oit_composer();
  auto module = compose(composer, PACKING_PROBE, "packing.wgsl");
  ASSERT_TRUE(module.has_value());
  const auto pipeline = device.create_compute_pipeline(
      {"packing", std::nullopt, shader_module(device, std::move(*module), "packing"), std::nullopt, {}});
  // 32 bytes hold the eight words that the probe writes.
  const auto out = device.create_buffer({"out", 32, gpu::BufferUsages::STORAGE | gpu::BufferUsages::COPY_SRC, false});
  const auto group = device.create_bind_group(
      {"packing", pipeline.get_bind_group_layout(0), {{0, gpu::BufferBinding{out, 0, std::nullopt}}}});
  const auto bytes = platform::testing::run_compute_probe(device, queue, pipeline, group, out, 32);
  ASSERT_TRUE(bytes.has_value());
  std::array<std::uint32_t, 8> words{};
  std::memcpy(words.data(), bytes->data(), 32);
  EXPECT_EQ(words[0], 0U);
  EXPECT_EQ(words[1], 0x80800000U);
  // Depth 0.25 rounds to 0x400000 in the low 24 bits, and alpha 1.0 is 0xFF on top.
  EXPECT_EQ(words[2], 0xFF400000U);
  EXPECT_EQ(words[3], 0xFF000000U) << "clamped to (0, 1)";
  // The unpacked floats travel as raw bits through the u32 buffer, so exact comparison is
  // possible. The first input has alpha bits alone and gives depth 0 and alpha 1; the second has
  // depth bits alone and gives the reverse.
  EXPECT_EQ(std::bit_cast<float>(words[4]), 0.0F);
  EXPECT_EQ(std::bit_cast<float>(words[5]), 1.0F);
  EXPECT_EQ(std::bit_cast<float>(words[6]), 1.0F);
  EXPECT_EQ(std::bit_cast<float>(words[7]), 0.0F);
}

// Slot s of pixel p lies at p + s x width x height, one whole view per layer. With a width of
// 1280, pixel (10, 2) is 2 x 1280 + 10 = 2,570.
TEST(OitShaders, FragmentsTakeSlotsInPlanesOfTheViewAndClampColour) {
  // Pixel (10, 2) of a 1280 x 720 view: counter 2,570, the third fragment at 2,570 + 2 x 921,600.
  auto oit = oit_gpu(1280, 720, 3);
  if (!oit) GTEST_SKIP() << "no Vulkan 1.3 driver";
  oit->run_draws(
      "  oit_draw(vec4(10.5, 2.5, 0.25, 1.0), vec4(1.0, 0.0, 0.0, 0.5));\n"
      "  oit_draw(vec4(10.5, 2.5, 0.5, 1.0), vec4(0.0, 1.0, 0.0, 0.5));\n"
      "  oit_draw(vec4(10.5, 2.5, 0.75, 1.0), vec4(70000.0, -1.0, 0.5, 1.0));\n");
  EXPECT_EQ(oit->read_words(false, 2570, 1)[0], 3U);
  // 1,845,770 is 2,570 + 2 x 921,600. It is doubled because read_words counts 4-byte words and an
  // entry has two: word 0 is the colour, word 1 the depth and alpha.
  const auto third = oit->read_words(true, std::uint64_t{1845770} * 2, 2);
  EXPECT_EQ(third[1], pack_depth_alpha(0.75F, 1.0F));
  // The colour word: red clamped to 65,408 = 511 x 2^7 (biased exponent 31), green to 0.
  EXPECT_EQ(third[0] & 0x1FFU, 511U) << "red clamped to 65,408";
  EXPECT_EQ((third[0] >> 9U) & 0x1FFU, 0U) << "negative green stored as 0";
  // The shared exponent occupies the top 5 bits, above three 9-bit channels.
  EXPECT_EQ(third[0] >> 27U, 31U);
  // The first fragment is in plane 0, so its entry index equals the pixel index.
  const auto first = oit->read_words(true, std::uint64_t{2570} * 2, 2);
  EXPECT_EQ(first[1], pack_depth_alpha(0.25F, 0.5F));
}

// One row of the counter test: the limits to set, the fragments to send and the count expected in
// the pixel afterwards.
struct CounterCase {
  const char* name;
  std::int32_t layers;
  float threshold;
  std::vector<float> alphas;  // one fragment of pixel (1, 1) each
  std::uint32_t counter;
};

TEST(OitShaders, CountersStopAtTheLayerCountAndSkipFragmentsBelowTheThreshold) {
  // The counter itself must stop at the limit: ten fragments against 8 layers leave 8, not 10. The
  // second row shows that an alpha equal to the threshold is kept.
  const std::vector<CounterCase> cases{
      {"the ninth and tenth of 8 layers dropped", 8, 0.0F, std::vector<float>(10, 1.0F), 8},
      {"alpha 0.5 is stored, 0.49 is not", 8, 0.5F, {0.5F, 0.49F}, 1},
      {"0 layers store nothing", 0, 0.0F, {1.0F, 1.0F}, 0},
  };
  for (const CounterCase& c : cases) {
    // A new set of buffers for each case, so counts do not carry over; no resolve runs here to
    // reset them.
    auto oit = oit_gpu(4, 4, c.layers, c.threshold);
    if (!oit) GTEST_SKIP() << "no Vulkan 1.3 driver";
    std::string body;
    // The alpha is printed as the shortest text that reads back as the same float, so 0.49 reaches
    // the shader as 0.49.
    for (const float alpha : c.alphas) body += fmt::format("  oit_draw(vec4(1.5, 1.5, 0.5, 1.0), vec4(1.0, 1.0, 1.0, {}));\n", alpha);
    oit->run_draws(body);
    // Pixel (1, 1) of a view 4 wide has index 1 x 4 + 1 = 5.
    EXPECT_EQ(oit->read_words(false, 5, 1)[0], c.counter) << c.name;
  }
}

// The texel of pixel 0 of a resolve's output.
std::array<float, 4> first_texel(const std::vector<float>& texels) {
  // NaN compares unequal to everything, so a resolve that returned nothing fails the checks
  // instead of passing as black.
  if (texels.size() < 4) return {NAN, NAN, NAN, NAN};
  return {texels[0], texels[1], texels[2], texels[3]};
}

// A larger depth is nearer here, so 0.7 is blended before 0.5 and 0.3, and the opaque surface
// hides fragments with a smaller depth than its own.
TEST(OitShaders, TheResolveBlendsNearestFirstAndStopsAtTheOpaqueSurface) {
  auto oit = oit_gpu(4, 4, 8);
  if (!oit) GTEST_SKIP() << "no Vulkan 1.3 driver";
  // Three fragments drawn out of depth order, each with alpha 0.5 and a colour naming its depth.
  const auto draw_three = [&] {
    oit->draw_transparent({0.3F, 0.0F, 0.0F, 0.5F}, 0.3F);
    oit->draw_transparent({0.7F, 0.0F, 0.0F, 0.5F}, 0.7F);
    oit->draw_transparent({0.5F, 0.0F, 0.0F, 0.5F}, 0.5F);
  };
  draw_three();
  // Each draw covers the whole view, so every pixel must hold three fragments before the blend is
  // worth checking.
  for (const std::uint32_t counter : oit->counters()) ASSERT_EQ(counter, 3U);
  // In the order 0.7, 0.5, 0.3: 0.7 x 0.5 + 0.5 x 0.5 x 0.5 + 0.3 x 0.5 x 0.25; alpha 0.875.
  const auto all = first_texel(oit->resolve(8, 0.0F));
  // The terms add up to 0.5125. The alpha is 1 - 0.5 x 0.5 x 0.5 = 0.875.
  EXPECT_NEAR(all[0], 0.35F + 0.125F + 0.0375F, 2e-3F);
  EXPECT_NEAR(all[3], 0.875F, 2e-3F);
  for (const std::uint32_t counter : oit->counters()) EXPECT_EQ(counter, 0U) << "reset for the next frame";

  // The resolve above emptied the lists, so the fragments have to be drawn again.
  draw_three();
  const auto in_front = first_texel(oit->resolve(8, 0.6F));
  EXPECT_NEAR(in_front[0], 0.35F, 2e-3F) << "only the fragment at 0.7 lies in front of the opaque 0.6";
  // Alpha 0.5 is stored as 128 / 255, about 0.50196, which is nearly 0.002 off. The tolerance has
  // to allow for that 8-bit step.
  EXPECT_NEAR(in_front[3], 0.5F, 2e-3F);

  // A pixel without fragments is discarded: the target keeps its transparent black.
  const auto empty = first_texel(oit->resolve(8, 0.0F));
  EXPECT_EQ(empty, (std::array<float, 4>{0.0F, 0.0F, 0.0F, 0.0F}));
}

TEST(OitShaders, RedAndBlueAtAlphaPointTwoOverBlackAndEqualDepthsInSlotOrder) {
  auto oit = oit_gpu(4, 4, 8);
  if (!oit) GTEST_SKIP() << "no Vulkan 1.3 driver";
  // The farther blue is drawn first, so slot order alone would give the wrong blend; the resolve
  // has to sort by depth.
  oit->draw_transparent({0.0F, 0.0F, 1.0F, 0.2F}, 0.4F);
  oit->draw_transparent({1.0F, 0.0F, 0.0F, 0.2F}, 0.8F);
  const auto texel = first_texel(oit->resolve(8, 0.1F));
  EXPECT_NEAR(texel[0], 0.2F, 2e-3F);
  EXPECT_NEAR(texel[1], 0.0F, 2e-3F);
  // Red in front lets 1 - 0.2 = 0.8 through, so blue adds 0.8 x 0.2 = 0.16. The alpha is 1 - 0.8 x
  // 0.8 = 0.36.
  EXPECT_NEAR(texel[2], 0.16F, 2e-3F);
  EXPECT_NEAR(texel[3], 0.36F, 2e-3F);

  // Equal depths blend in slot order: red (slot 0) in front of blue.
  oit->draw_transparent({1.0F, 0.0F, 0.0F, 0.5F}, 0.5F);
  oit->draw_transparent({0.0F, 0.0F, 1.0F, 0.5F}, 0.5F);
  const auto tied = first_texel(oit->resolve(8, 0.1F));
  // Red takes 0.5 and leaves 0.5 for blue, which adds 0.5 x 0.5 = 0.25. The reverse order would
  // swap the two values.
  EXPECT_NEAR(tied[0], 0.5F, 2e-3F);
  EXPECT_NEAR(tied[2], 0.25F, 2e-3F);
}

TEST(OitShaders, TheNinthFragmentOfEightLayersIsDroppedAndAnOpaqueFrontEndsTheBlend) {
  auto oit = oit_gpu(4, 4, 8);
  if (!oit) GTEST_SKIP() << "no Vulkan 1.3 driver";
  // Eight faint fragments, then a ninth, nearest and opaque white one that finds the list full.
  for (int i = 0; i < 8; ++i) oit->draw_transparent({0.0F, 1.0F, 0.0F, 0.1F}, 0.1F + 0.05F * static_cast<float>(i));
  // Being nearest does not help: a full list is not reordered to make room, so arrival order
  // decides what is stored.
  oit->draw_transparent({1.0F, 1.0F, 1.0F, 1.0F}, 0.9F);
  for (const std::uint32_t counter : oit->counters()) ASSERT_EQ(counter, 8U);
  const auto full = first_texel(oit->resolve(8, 0.0F));
  // Red tells the two colours apart, as the stored green fragments have none. The alpha check
  // below uses the stored 26 / 255 because eight layers magnify the rounding: about 0.577 against
  // 0.570 for an exact 0.1, more than the tolerance.
  EXPECT_NEAR(full[0], 0.0F, 2e-3F) << "the white ninth fragment was dropped";
  // Alpha 0.1 is stored as 26 / 255.
  EXPECT_NEAR(full[3], 1.0F - std::pow(1.0F - 26.0F / 255.0F, 8.0F), 2e-3F);

  // An opaque nearest fragment replaces the target and ends the blend after it.
  oit->draw_transparent({0.0F, 0.0F, 1.0F, 0.5F}, 0.5F);
  // Drawn after the blue one but nearer, so it is blended first. With alpha 1 nothing is left for
  // the blue fragment behind it, and the texel is plain white.
  oit->draw_transparent({1.0F, 1.0F, 1.0F, 1.0F}, 0.9F);
  const auto opaque = first_texel(oit->resolve(8, 0.0F));
  EXPECT_NEAR(opaque[0], 1.0F, 2e-3F);
  EXPECT_NEAR(opaque[2], 1.0F, 2e-3F);
  EXPECT_NEAR(opaque[3], 1.0F, 2e-3F);
}

}  // namespace kelvra_core_pipeline::oit_shaders_test
