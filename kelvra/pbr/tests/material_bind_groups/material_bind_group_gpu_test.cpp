// A material's bind group, as its allocator builds it, bound at group 3 of a test pipeline: on the
// software Vulkan driver the non-bindless form draws known pixels; on the null back end's full
// preset the bindless form passes validation and records.

#include "kelvra_pbr/material_bind_groups/systems.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <platform/testing/gpu.hpp>

#include "material_bind_groups_support.hpp"

namespace {

namespace mbg = kelvra_pbr::material_bind_groups;
namespace support = kelvra_pbr::material_bind_groups::test_support;
namespace rr = kelvra_render::render_resource;
namespace gpu = platform::gpu;
using kelvra_render::renderer::RenderDevice;
using kelvra_render::renderer::RenderQueue;

// The same number is written out as `@binding(10)` in the bindless shader, so a change here must
// be made there as well.
constexpr std::uint32_t DATA_BINDING = 10;

// A uniform colour (binding or bindless index 0) times a 2D texture (1) read through a sampler (2).
struct TintedTextureMaterial {
  // Four floats make 16 bytes, the size of the WGSL `vec4<f32>` and the element size that
  // `bindless_descriptor` states for the data buffer.
  std::array<float, 4> colour{};
  rr::TextureView texture;
  rr::Sampler sampler;

  static const char* label() { return "TintedTextureMaterial"; }
  static rr::BindlessSlabLimit bindless_slab_resource_limit() { return rr::BindlessSlabLimit::Default(); }
  // Both features are needed, since `contains` asks for the whole set. `layout_entries` uses this
  // test to choose its form, so the shader a test passes to `draw` has to match the answer.
  static bool bindless_supported(const RenderDevice& device) {
    return device.features().contains(
        gpu::Features(gpu::FeaturesNative::TEXTURE_BINDING_ARRAY | gpu::FeaturesNative::BUFFER_BINDING_ARRAY));
  }
  static rr::BindlessDescriptor bindless_descriptor() {
    rr::BindlessDescriptor descriptor;
    // A resource's position in this list is its bindless index: data 0, texture 1, sampler 2.
    // These are the numbers `unprepared_bind_group` gives its bindings.
    descriptor.resources = {rr::BindlessResourceType::DataBuffer, rr::BindlessResourceType::Texture2d,
                            rr::BindlessResourceType::SamplerFiltering};
    descriptor.buffers.push_back({DATA_BINDING, rr::BindlessIndex{0}, 16});
    // The range is half open: indexes 0 to 2, with the table at binding 0. A slot's row is
    // therefore three `u32` long, and slot 0 reads `indices[0]` to `indices[2]` in the shader.
    descriptor.index_tables.push_back({rr::BindlessIndex{0}, rr::BindlessIndex{3}, 0});
    return descriptor;
  }
  static std::vector<gpu::BindGroupLayoutEntry> layout_entries(const RenderDevice& device, bool force_no_bindless) {
    if (!force_no_bindless && bindless_supported(device)) {
      // The 3 must equal the end of the descriptor's index table range; 64 is the length of the
      // binding arrays.
      auto entries = rr::create_bindless_bind_group_layout_entries(3, 64, 0);
      // The data buffer gets an entry of its own because its binding number is the material's
      // choice. The shader reads it as `array<Colour>`, one element per material instance, which
      // is why it is a storage buffer and not a uniform.
      entries.push_back({DATA_BINDING, gpu::ShaderStages::FRAGMENT,
                         gpu::BindingType::storage_buffer(true, false, std::nullopt), std::nullopt});
      return entries;
    }
    // The plain form has one resource per binding, in the order `NON_BINDLESS_FRAGMENT` declares
    // them. Fragment visibility is enough because the vertex stage reads no material data.
    return {{0, gpu::ShaderStages::FRAGMENT, gpu::BindingType::uniform_buffer(), std::nullopt},
            {1, gpu::ShaderStages::FRAGMENT,
             gpu::BindingType::texture(gpu::TextureSampleType::Float, gpu::TextureViewDimension::D2, false),
             std::nullopt},
            {2, gpu::ShaderStages::FRAGMENT, gpu::BindingType::sampler_binding(gpu::SamplerBindingType::Filtering),
             std::nullopt}};
  }
  // One list serves both forms: 0, 1 and 2 are binding numbers in the plain layout and bindless
  // indexes in the other. It has no failing path, which is why `scene` dereferences the result
  // without a check.
  platform::base::Expected<rr::UnpreparedBindGroup, rr::AsBindGroupError> unprepared_bind_group(
      const rr::BindGroupLayout& /*layout*/, const RenderDevice& /*device*/, rr::NoBindGroupParam& /*param*/,
      bool /*force_no_bindless*/) const {
    // The colour is copied into bytes that the group owns, so the group does not depend on the
    // material's lifetime for it.
    std::vector<std::uint8_t> bytes(sizeof colour);
    std::memcpy(bytes.data(), colour.data(), sizeof colour);
    rr::UnpreparedBindGroup group;
    group.bindings.push_back({0, rr::OwnedData{std::move(bytes)}});
    group.bindings.push_back({1, texture});
    group.bindings.push_back({2, sampler});
    return group;
  }
  std::uint32_t bind_group_data() const { return 0; }
};

// A triangle over the whole target; texture coordinates run 0 to 1 across it, top to bottom.
constexpr const char* FULLSCREEN = R"(
struct VertexOutput {
    @builtin(position) position: vec4<f32>,
    @location(0) uv: vec2<f32>,
}

@vertex
fn vertex(@builtin(vertex_index) index: u32) -> VertexOutput {
    let uv = vec2<f32>(f32((index << 1u) & 2u), f32(index & 2u));
    var out: VertexOutput;
    out.position = vec4<f32>(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.0, 1.0);
    out.uv = uv;
    return out;
}
)";

// This is appended to `FULLSCREEN`, which declares `VertexOutput`, so it does not compile alone.
constexpr const char* NON_BINDLESS_FRAGMENT = R"(
@group(3) @binding(0) var<uniform> colour: vec4<f32>;
@group(3) @binding(1) var base: texture_2d<f32>;
@group(3) @binding(2) var base_sampler: sampler;

@fragment
fn fragment(in: VertexOutput) -> @location(0) vec4<f32> {
    return colour * textureSample(base, base_sampler, in.uv);
}
)";

// Slot 0's row of the index table names the elements of its colour, texture and sampler.
constexpr const char* BINDLESS_FRAGMENT = R"(
struct Colour {
    value: vec4<f32>,
}

@group(3) @binding(0) var<storage> indices: array<u32>;
@group(3) @binding(1) var samplers: binding_array<sampler>;
@group(3) @binding(5) var textures: binding_array<texture_2d<f32>>;
@group(3) @binding(10) var<storage> colours: array<Colour>;

@fragment
fn fragment(in: VertexOutput) -> @location(0) vec4<f32> {
    let colour = colours[indices[0]].value;
    return colour * textureSample(textures[indices[1]], samplers[indices[2]], in.uv);
}
)";

// Twice the checker's width, so each texel fills exactly 2 x 2 pixels. Pixel centres then have u =
// 0.125, 0.375, 0.625 and 0.875, and nearest sampling gives texels 0, 0, 1, 1 with no blending.
constexpr std::uint32_t TARGET = 4;

// Keeps what `draw` needs after `scene` returns. The pipeline has to be built from the same
// `material_layout` the instance was allocated with, and the bind group is looked up in
// `allocator` through `id`.
struct Scene {
  RenderDevice device;
  RenderQueue queue;
  rr::BindGroupLayout empty_layout;
  rr::BindGroupLayout material_layout;
  mbg::MaterialBindGroupAllocator allocator;
  mbg::MaterialBindingId id;
  gpu::Texture target;
};

// 2 x 2 texels: red, green / blue, white.
rr::TextureView checker(const RenderDevice& device, const RenderQueue& queue) {
  gpu::TextureDescriptor descriptor;
  descriptor.label = "checker";
  descriptor.size = {2, 2, 1};
  descriptor.format = gpu::TextureFormat::Rgba8Unorm;
  descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::COPY_DST;
  // Four bytes a texel and 8 bytes a row, top row first. Each channel is 0 or 255, so a drawn
  // channel is either 0 or the tint itself.
  const std::vector<std::uint8_t> texels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  return or_panic(or_panic(device.create_texture_with_data(queue, descriptor, gpu::TextureDataOrder::LayerMajor, texels))
                      .create_view({}));
}

// The material's allocator on `device`, holding one instance tinted (0.2, 0.6, 1, 1), prepared and
// written; the target the test pipeline draws into.
Scene scene(RenderDevice device, RenderQueue queue) {
  const TintedTextureMaterial material{{0.2F, 0.6F, 1.0F, 1.0F}, checker(device, queue), or_panic(device.create_sampler({}))};
  rr::BindGroupLayout empty(device.gpu_device().create_bind_group_layout({"empty", {}}));
  // The layout's form depends on the device, so the rest of this function is the same for both
  // tests.
  rr::BindGroupLayout layout = rr::bind_group_layout<TintedTextureMaterial>(device);
  auto allocator = mbg::material_bind_group_allocator<TintedTextureMaterial>(device);
  rr::NoBindGroupParam param;
  // Allocating only records the instance. The bind group that `draw` looks up exists after
  // `prepare_bind_groups`, so these calls must stay in the order allocate, prepare, write.
  const auto id = allocator.allocate_unprepared(*material.unprepared_bind_group(layout, device, param, false), layout);
  const support::Fallbacks fallbacks = support::make_fallbacks(device, queue);
  allocator.prepare_bind_groups(device, fallbacks.resources, fallbacks.image);
  allocator.write_buffers(device, queue);

  gpu::TextureDescriptor target;
  target.label = "material target";
  target.size = {TARGET, TARGET, 1};
  // A linear format stores the tint as it is: 0.2 * 255 = 51 and 0.6 * 255 = 153. An sRGB target
  // would encode these to other values and the expected pixels would not match.
  target.format = gpu::TextureFormat::Rgba8Unorm;
  // COPY_SRC lets the test read the pixels back after the draw.
  target.usage = gpu::TextureUsages::RENDER_ATTACHMENT | gpu::TextureUsages::COPY_SRC;
  // `device` is copied, not moved, because the last initializer still calls it, and a braced list
  // is evaluated from left to right.
  return Scene{device, queue, std::move(empty), std::move(layout), std::move(allocator), id,
               device.gpu_device().create_texture(target)};
}

// Draws the full-screen triangle with `fragment`, the material's group at 3 and empty groups at 0
// to 2.
void draw(const Scene& s, const std::string& fragment) {
  const gpu::Device& device = s.device.gpu_device();
  const gpu::ShaderModule module =
      device.create_shader_module({"material test", gpu::ShaderSource::from_wgsl(FULLSCREEN + fragment)});
  gpu::RenderPipelineDescriptor descriptor;
  descriptor.label = "material test";
  // The three empty layouts take indexes 0 to 2, which puts the material's layout at index 3,
  // where the shaders say `@group(3)`.
  descriptor.layout = device.create_pipeline_layout(
      {"material test", {s.empty_layout.value, s.empty_layout.value, s.empty_layout.value, s.material_layout.value}, {}});
  descriptor.vertex.module = module;
  descriptor.vertex.entry_point = "vertex";
  // The colour format must be that of `Scene::target`, or the pipeline cannot be used in the pass
  // below.
  descriptor.fragment = gpu::FragmentState{
      module, "fragment", {}, {gpu::ColorTargetState{gpu::TextureFormat::Rgba8Unorm, std::nullopt, gpu::ColorWrites::ALL}}};
  const gpu::RenderPipeline pipeline = device.create_render_pipeline(descriptor);
  const gpu::BindGroup empty = device.create_bind_group({"empty", s.empty_layout.value, {}});
  const auto slab = s.allocator.get(s.id.group);
  // A failed assertion returns from `draw` only. The calling test goes on, so it still pops its
  // error scope.
  ASSERT_TRUE(slab.has_value());
  ASSERT_NE(slab->bind_group(), nullptr);

  gpu::RenderPassDescriptor pass_descriptor;
  pass_descriptor.label = "material test";
  // Cleared to zero alpha, while each expected pixel has alpha 255, so a pixel the triangle missed
  // would show up as a failure.
  pass_descriptor.color_attachments.push_back(gpu::RenderPassColorAttachment{
      s.target.create_view({}), std::nullopt, {gpu::LoadOp<gpu::Color>::clear({0, 0, 0, 0}), gpu::StoreOp::Store}});
  const gpu::CommandEncoder encoder = device.create_command_encoder();
  {
    gpu::RenderPass pass = encoder.begin_render_pass(pass_descriptor);
    pass.set_pipeline(pipeline);
    // The pipeline layout names groups 0 to 2 as well, so each gets a group made from the same
    // empty layout.
    for (std::uint32_t g = 0; g < 3; ++g) pass.set_bind_group(g, empty, {});
    pass.set_bind_group(3, slab->bind_group()->value(), {});
    // Vertices 0, 1 and 2 get uv (0, 0), (2, 0) and (0, 2), hence positions (-1, 1), (3, 1) and
    // (-1, -3). The part inside the target has uv from 0 to 1.
    pass.draw(0, 3);
    pass.end();
  }
  s.queue.value().submit(encoder.finish());
}

TEST(MaterialBindGroupGpu, TheNonBindlessGroupDrawsTheTintedTexture) {
  auto made = platform::testing::vulkan_device();
  if (!made) GTEST_SKIP() << "no Vulkan 1.3 driver";
  const Scene s = scene(RenderDevice(made->first), RenderQueue(made->second));
  // The shader below declares plain bindings, so the test stops here if the device has led to the
  // bindless layout.
  ASSERT_FALSE(s.allocator.is_bindless());
  // Opened after `scene`, so it covers the pipeline, the pass and the submission, but not the
  // set-up of the material.
  s.device.gpu_device().push_error_scope(gpu::ErrorFilter::Validation);
  draw(s, NON_BINDLESS_FRAGMENT);
  const auto error = s.device.gpu_device().pop_error_scope();
  EXPECT_FALSE(error.has_value()) << (error ? error->message : "");
  const auto texels = platform::testing::read_texels(s.device.gpu_device(), s.queue.value(), s.target, 4);
  ASSERT_TRUE(texels.has_value());
  // Each texel covers a 2 x 2 quarter of the target, tinted by (0.2, 0.6, 1, 1).
  const std::array<std::array<std::uint8_t, 4>, 4> quarter = {{{51, 0, 0, 255},  // red
                                                              {0, 153, 0, 255},  // green
                                                              {0, 0, 255, 255},  // blue
                                                              {51, 153, 255, 255}}};
  for (std::uint32_t y = 0; y < TARGET; ++y) {
    for (std::uint32_t x = 0; x < TARGET; ++x) {
      // Halving maps a pixel to its texel: (3, 0) gives 0 * 2 + 1 = 1, green, and (1, 2) gives 1 *
      // 2 + 0 = 2, blue.
      const auto& expected = quarter[(y / 2) * 2 + x / 2];
      // Rows are read as tightly packed, 16 bytes each, so pixel (3, 0) starts at byte 12 and
      // pixel (0, 1) at byte 16.
      const std::size_t at = (std::size_t{y} * TARGET + x) * 4;
      for (std::uint32_t c = 0; c < 4; ++c) {
        // One step of tolerance allows for rounding when the float product is stored in 8 bits.
        EXPECT_NEAR((*texels)[at + c], expected[c], 1) << "pixel " << x << ", " << y << " channel " << c;
      }
    }
  }
}

TEST(MaterialBindGroupGpu, TheBindlessGroupValidatesAndRecordsOnTheFullPreset) {
  const support::TestRenderDevice full = support::full_device();
  const gpu::Device& device = full.device.gpu_device();
  // Opened before `scene`, so that errors from the layouts, the bind group and the buffer writes
  // are caught too.
  device.push_error_scope(gpu::ErrorFilter::Validation);
  const Scene s = scene(full.device, full.queue);
  ASSERT_TRUE(s.allocator.is_bindless());
  // Tracing starts once the scene is built, so the trace holds only what `draw` does.
  gpu::null::start_trace(device);
  draw(s, BINDLESS_FRAGMENT);
  const auto error = device.pop_error_scope();
  EXPECT_FALSE(error.has_value()) << (error ? error->message : "");
  const auto trace = gpu::null::take_trace(device);
  // No pixels are compared here; the recorded call is the evidence. The ranges are half open, so
  // `draw(0, 3)` shows as vertices 0..3 with the single default instance 0..1.
  EXPECT_TRUE(std::any_of(trace.begin(), trace.end(), [](const std::string& line) { return line.find("draw vertices 0..3 instances 0..1") != std::string::npos; }));
}

}  // namespace
