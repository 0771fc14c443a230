/*
 * Checks what pipeline and shader module creation accept and refuse on null devices, and the
 * messages they give. The helpers at the top build a valid scene pipeline out of SCENE, its bind
 * group layouts and its vertex buffers; tests start from that or from short WGSL snippets and
 * change one thing at a time. error_of wraps the call under test and yields its error message,
 * which is empty when nothing went wrong. Some checks read the internal state() of a handle, to
 * compare derived layouts and runtime checks. Objects have to be used with the device that made
 * them, so tests with two devices build modules and layouts for each.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../src/core.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/gpu/null.hpp"
#include "platform/shader/ir/module.hpp"
#include "test_support.hpp"

namespace platform::gpu::pipeline_test {

using test_support::error_of;
using test_support::null_device;

// The label is the same for each module made here, and the expected "ShaderModule 'shader'"
// message relies on it. The result may be invalid; callers check that themselves.
ShaderModule wgsl(const Device& device, const char* text) {
  ShaderModuleDescriptor descriptor;
  descriptor.label = "shader";
  descriptor.source = ShaderSource::from_wgsl(text);
  return device.create_shader_module(descriptor);
}

BindGroupLayoutEntry entry(std::uint32_t binding, ShaderStages visibility, BindingType ty) {
  BindGroupLayoutEntry e;
  e.binding = binding;
  e.visibility = visibility;
  e.ty = ty;
  return e;
}

// The position in the outer list becomes the group number: groups[1] serves @group(1). An empty
// inner list gives a group without bindings.
PipelineLayout pipeline_layout(const Device& device, const std::vector<std::vector<BindGroupLayoutEntry>>& groups) {
  PipelineLayoutDescriptor descriptor;
  for (const auto& entries : groups) {
    BindGroupLayoutDescriptor group;
    group.entries = entries;
    descriptor.bind_group_layouts.push_back(device.create_bind_group_layout(group));
  }
  return device.create_pipeline_layout(descriptor);
}

// The shader and the helpers below have to change together: scene_buffers feeds locations 0 and 1
// of vs, and scene_groups lists the three resources. The camera matrix takes 64 bytes, a size one
// of the refusal cases depends on.
constexpr const char* SCENE = R"(
struct Camera { view_proj: mat4x4<f32>, }
@group(0) @binding(0) var<uniform> camera: Camera;
@group(1) @binding(1) var tint: texture_2d<f32>;
@group(1) @binding(2) var tint_sampler: sampler;

struct Out {
  @builtin(position) position: vec4<f32>,
  @location(0) uv: vec2<f32>,
}

@vertex
fn vs(@location(0) position: vec3<f32>, @location(1) uv: vec2<f32>) -> Out {
  var out: Out;
  out.position = camera.view_proj * vec4<f32>(position, 1.0);
  out.uv = uv;
  return out;
}

@fragment
fn fs(in: Out) -> @location(0) vec4<f32> {
  return textureSample(tint, tint_sampler, in.uv);
}
)";

// One interleaved buffer: a position of three floats fills bytes 0..12 and a uv of two floats
// fills 12..20, hence the stride of 20. The last number of each attribute is the shader location
// it feeds.
std::vector<VertexBufferLayout> scene_buffers() {
  VertexBufferLayout buffer;
  buffer.array_stride = 20;
  buffer.attributes = {{VertexFormat::Float32x3, 0, 0}, {VertexFormat::Float32x2, 12, 1}};
  return {buffer};
}

ColorTargetState target(TextureFormat format = TextureFormat::Rgba8Unorm) {
  ColorTargetState t;
  t.format = format;
  return t;
}

// Gives a pipeline that is accepted as it stands when module and layout match, so a test can blame
// a refusal on its own edit. The one colour target matches the single output of fs.
RenderPipelineDescriptor scene_pipeline(const ShaderModule& module, std::optional<PipelineLayout> layout) {
  RenderPipelineDescriptor d;
  d.label = "scene";
  d.layout = std::move(layout);
  d.vertex.module = module;
  d.vertex.buffers = scene_buffers();
  FragmentState fragment;
  fragment.module = module;
  fragment.targets = {target()};
  d.fragment = fragment;
  return d;
}

// Group 1 starts at binding 1, as in SCENE, so an entry's index in its list is one less than its
// binding: [1][0] is the texture and [1][1] the sampler.
std::vector<std::vector<BindGroupLayoutEntry>> scene_groups() {
  return {{entry(0, ShaderStages::VERTEX, BindingType::uniform_buffer())},
          {entry(1, ShaderStages::FRAGMENT, BindingType::texture(TextureSampleType::Float, TextureViewDimension::D2)),
           entry(2, ShaderStages::FRAGMENT, BindingType::sampler_binding(SamplerBindingType::Filtering))}};
}

TEST(GpuPipeline, WgslScenePipelineWithVertexBuffersIsValid) {
  const auto device = null_device(null::Preset::Full);
  const auto module = wgsl(device, SCENE);
  ASSERT_TRUE(module.is_valid()) << module.error()->message;
  const auto layout = pipeline_layout(device, scene_groups());
  RenderPipeline pipeline;
  EXPECT_EQ(error_of(device, [&] { pipeline = device.create_render_pipeline(scene_pipeline(module, layout)); }), "");
  EXPECT_TRUE(pipeline.is_valid());
  // Compares the addresses of the internal states, so the pipeline has to hand back the very
  // layout it was given and not an equal copy.
  EXPECT_EQ(pipeline.get_bind_group_layout(1).state(), layout.state()->bind_group_layouts[1].get());
}

// Table-driven: each case applies one edit to a fresh scene descriptor and names a part of the
// message it must cause. A new rule for creation needs a new row here, with an edit that breaks no
// other rule checked earlier.
TEST(GpuPipeline, RenderPipelineMisuseIsRefusedAtCreation) {
  const auto device = null_device(null::Preset::Full);
  const auto lavapipe = null_device(null::Preset::Lavapipe, {}, null::preset_limits(null::Preset::Lavapipe));
  const auto module = wgsl(device, SCENE);
  const auto lavapipe_module = wgsl(lavapipe, SCENE);
  const auto layout = pipeline_layout(device, scene_groups());
  const auto lavapipe_layout = pipeline_layout(lavapipe, scene_groups());
  ASSERT_TRUE(module.is_valid() && layout.is_valid());
  using Edit = std::function<void(RenderPipelineDescriptor&)>;
  // The inner lambda copies groups, since it is stored in the table and runs after this call has
  // returned. The layout is made on the first device, so these edits belong in rows with
  // on_lavapipe false.
  const auto with_groups = [&](std::vector<std::vector<BindGroupLayoutEntry>> groups) {
    return [&device, groups](RenderPipelineDescriptor& d) { d.layout = pipeline_layout(device, groups); };
  };
  auto no_tint = scene_groups();
  // Removes the texture at binding 1 and keeps the sampler at binding 2, so the error can name
  // just 'tint'.
  no_tint[1].erase(no_tint[1].begin());
  auto vertex_only_tint = scene_groups();
  // The texture stays in the layout but is shown to the wrong stage, which must give a different
  // error from a missing binding.
  vertex_only_tint[1][0].visibility = ShaderStages::VERTEX;
  auto uint_tint = scene_groups();
  uint_tint[1][0].ty.sample_type = TextureSampleType::Uint;
  auto small_camera = scene_groups();
  // The camera needs 64 bytes, so a declared minimum of 16 would let a buffer be bound that is too
  // small for it.
  small_camera[0][0].ty.min_binding_size = 16;
  struct Case {
    const char* name;
    bool on_lavapipe;
    Edit edit;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"binding missing from layout", false, with_groups(no_tint),
       "the fragment stage uses @group(1) @binding(1) ('tint'), which the pipeline layout lacks"},
      {"group missing from layout", false, with_groups({scene_groups()[0]}), "@group(1) @binding(1) ('tint'), which the pipeline layout lacks"},
      {"visibility lacks the stage", false, with_groups(vertex_only_tint), "does not make visible to the fragment stage"},
      {"sample type differs", false, with_groups(uint_tint), "the sample types differ"},
      {"min size below the type", false, with_groups(small_camera), "min_binding_size (16) is below the 64 bytes"},
      {"sample count 8 on lavapipe", true, [](RenderPipelineDescriptor& d) { d.multisample.count = 8; },
       "colour target 0 has the format Rgba8Unorm, which cannot have 8 samples"},
      {"sample count 3", true, [](RenderPipelineDescriptor& d) { d.multisample.count = 3; },
       "its sample count 3 is not 1, 2, 4, 8 or 16"},
      {"format that cannot multisample", false,
       [](RenderPipelineDescriptor& d) {
         // Four is an accepted sample count in itself; it is the format that rules it out.
         d.multisample.count = 4;
         d.fragment->targets = {target(TextureFormat::Rgba32Uint)};
       },
       "cannot have 4 samples"},
      {"too many colour targets", false,
       [](RenderPipelineDescriptor& d) { d.fragment->targets.assign(9, target(TextureFormat::R8Unorm)); },
       "9 colour targets, more than the limit max_color_attachments (8)"},
      {"target without output", false,
       [](RenderPipelineDescriptor& d) { d.fragment->targets = {target(), target()}; },
       "colour target 1 is written but the fragment stage has no output at @location(1)"},
      {"bytes per sample", false,
       [](RenderPipelineDescriptor& d) {
         // Three targets of 16 bytes make 48 bytes per sample. The fragment stage writes location
         // 0 only, so the extra two have an empty write mask; otherwise the missing outputs would
         // also be an error. Targets with an empty mask still count towards the byte limit.
         auto unwritten = target(TextureFormat::Rgba32Float);
         unwritten.write_mask = ColorWrites::NONE;
         d.fragment->targets = {target(TextureFormat::Rgba32Float), unwritten, unwritten};
       },
       "max_color_attachment_bytes_per_sample"},
      {"depth format as target", false,
       [](RenderPipelineDescriptor& d) { d.fragment->targets = {target(TextureFormat::Depth32Float)}; },
       "cannot be rendered to"},
      {"blend on unblendable format", false,
       [](RenderPipelineDescriptor& d) {
         // The format is changed first and the blend state added afterwards, because assigning the
         // list replaces the whole target, blend included.
         d.fragment->targets = {target(TextureFormat::R32Uint)};
         d.fragment->targets[0]->blend = BlendState::alpha_blending();
       },
       "cannot be blended"},
      {"dual source without feature", false,
       [](RenderPipelineDescriptor& d) { d.fragment->targets[0]->blend = BlendState{{BlendFactor::Src1, BlendFactor::Zero, BlendOperation::Add}, {}}; },
       "DUAL_SOURCE_BLENDING"},
      {"alpha to coverage with one sample", false,
       [](RenderPipelineDescriptor& d) { d.multisample.alpha_to_coverage_enabled = true; }, "alpha to coverage"},
      {"attribute missing", false, [](RenderPipelineDescriptor& d) { d.vertex.buffers[0].attributes.pop_back(); },
       "reads @location(1), which no vertex attribute feeds"},
      {"attribute kind", false,
       [](RenderPipelineDescriptor& d) { d.vertex.buffers[0].attributes[1].format = VertexFormat::Uint32x2; },
       "reads @location(1) as float values, but its attribute gives u32 values"},
      {"unknown vertex format", false,
       [](RenderPipelineDescriptor& d) { d.vertex.buffers[0].attributes[1].format = static_cast<VertexFormat>(200); },
       "has an unknown format"},
      {"duplicate location", false,
       [](RenderPipelineDescriptor& d) { d.vertex.buffers[0].attributes[1].shader_location = 0; }, "two vertex attributes"},
      {"unaligned stride", false, [](RenderPipelineDescriptor& d) { d.vertex.buffers[0].array_stride = 22; },
       "not a multiple of 4"},
      {"attribute beyond stride", false, [](RenderPipelineDescriptor& d) { d.vertex.buffers[0].array_stride = 16; },
       "ends beyond the stride"},
      {"unaligned attribute", false, [](RenderPipelineDescriptor& d) { d.vertex.buffers[0].attributes[1].offset = 14; },
       "not aligned to its format"},
      {"too many buffers", false, [](RenderPipelineDescriptor& d) { d.vertex.buffers.resize(17); }, "max_vertex_buffers"},
      {"strip index format on list", false,
       [](RenderPipelineDescriptor& d) { d.primitive.strip_index_format = IndexFormat::Uint16; }, "strip index format"},
      {"unclipped depth without feature", false, [](RenderPipelineDescriptor& d) { d.primitive.unclipped_depth = true; },
       "DEPTH_CLIP_CONTROL"},
      {"line mode without feature", false, [](RenderPipelineDescriptor& d) { d.primitive.polygon_mode = PolygonMode::Line; },
       "POLYGON_MODE_LINE"},
      {"conservative without feature", false, [](RenderPipelineDescriptor& d) { d.primitive.conservative = true; },
       "CONSERVATIVE_RASTERIZATION"},
      {"colour depth-stencil format", false,
       [](RenderPipelineDescriptor& d) { d.depth_stencil = DepthStencilState{}; d.depth_stencil->format = TextureFormat::Rgba8Unorm; },
       "is not one"},
      {"depth format of an absent feature", false,
       [](RenderPipelineDescriptor& d) { d.depth_stencil = DepthStencilState{}; d.depth_stencil->format = TextureFormat::Depth32FloatStencil8; },
       "needs a feature the device lacks"},
      {"depth write on stencil-only format", false,
       [](RenderPipelineDescriptor& d) {
         // The descriptor has no depth-stencil state to start with, so one is created before its
         // fields are set. Stencil8 has no depth to write.
         d.depth_stencil = DepthStencilState{};
         d.depth_stencil->format = TextureFormat::Stencil8;
         d.depth_stencil->depth_write_enabled = true;
       },
       "need a depth aspect"},
      {"stencil ops on depth-only format", false,
       [](RenderPipelineDescriptor& d) {
         // The format is left at its default, which has no stencil aspect, so a stencil operation
         // other than the default is enough for a refusal.
         d.depth_stencil = DepthStencilState{};
         d.depth_stencil->stencil.front.pass_op = StencilOperation::Replace;
       },
       "need a stencil aspect"},
  };
  for (const auto& c : cases) {
    // Device, module and layout are picked by the same flag, so that all three belong together.
    const auto& dev = c.on_lavapipe ? lavapipe : device;
    // Built anew for each case, so the edits do not pile up.
    auto descriptor = scene_pipeline(c.on_lavapipe ? lavapipe_module : module, c.on_lavapipe ? lavapipe_layout : layout);
    c.edit(descriptor);
    RenderPipeline pipeline;
    const auto message = error_of(dev, [&] { pipeline = dev.create_render_pipeline(descriptor); });
    EXPECT_FALSE(pipeline.is_valid()) << c.name;
    // Two searches: the first makes sure the error comes from creating this pipeline, the second
    // that it was refused for the expected reason. The case name is printed on failure, as all
    // rows share these lines.
    EXPECT_NE(message.find("create_render_pipeline: RenderPipeline 'scene' is invalid: "), std::string::npos)
        << c.name << ": " << message;
    EXPECT_NE(message.find(c.expected), std::string::npos) << c.name << ": " << message;
  }
}

// Without an explicit layout the pipeline works one out from the resources its entry points use.
// The shader leaves group 1 out and skips bindings 1 and 2 in group 0, to show how gaps are
// treated.
TEST(GpuPipeline, DerivedLayoutsMergeWhatTheStagesUse) {
  const auto device = null_device(null::Preset::Full);
  const auto module = wgsl(device, R"(
@group(0) @binding(0) var<uniform> shared_value: vec4<f32>;
@group(0) @binding(3) var depth_map: texture_depth_2d;
@group(0) @binding(4) var shadow: sampler_comparison;
@group(2) @binding(0) var<storage, read> lights: array<vec4<f32>>;

@vertex
fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
  return shared_value * f32(i);
}

@fragment
fn fs(@builtin(position) p: vec4<f32>) -> @location(0) vec4<f32> {
  let d = textureSampleCompare(depth_map, shadow, p.xy, 0.5);
  return shared_value * d + lights[0];
}
)");
  ASSERT_TRUE(module.is_valid()) << module.error()->message;
  // The layout is left unset, which is what asks for a derived one.
  RenderPipelineDescriptor d;
  d.label = "derived";
  d.vertex.module = module;
  FragmentState fragment;
  fragment.module = module;
  fragment.targets = {target()};
  d.fragment = fragment;
  RenderPipeline pipeline;
  EXPECT_EQ(error_of(device, [&] { pipeline = device.create_render_pipeline(d); }), "");
  ASSERT_TRUE(pipeline.is_valid());
  const auto group0 = pipeline.get_bind_group_layout(0);
  ASSERT_TRUE(group0.is_valid());
  const auto& entries = group0.state()->entries;
  // The entries are in binding order and close up: bindings 0, 3 and 4 sit at indices 0, 1 and 2.
  ASSERT_EQ(entries.size(), 3U);
  EXPECT_EQ(entries[0].binding, 0U);
  // Both stages read shared_value, so the two uses become one entry visible to both. The depth
  // texture and the sampler are used by fs alone and stay fragment-only.
  EXPECT_EQ(entries[0].visibility, ShaderStages::VERTEX_FRAGMENT);
  // The minimum size comes from the shader type: a vec4<f32> takes 16 bytes.
  EXPECT_EQ(entries[0].ty, BindingType::uniform_buffer(false, 16));
  EXPECT_EQ(entries[1].ty, BindingType::texture(TextureSampleType::Depth, TextureViewDimension::D2));
  EXPECT_EQ(entries[1].visibility, ShaderStages::FRAGMENT);
  EXPECT_EQ(entries[2].ty, BindingType::sampler_binding(SamplerBindingType::Comparison));
  // Group 1 is a gap: an empty layout; group 2 the storage buffer.
  EXPECT_TRUE(pipeline.get_bind_group_layout(1).state()->entries.empty());
  // The array has no fixed length, so the minimum is room for one element, again 16 bytes. The
  // access mode read becomes the read-only flag.
  EXPECT_EQ(pipeline.get_bind_group_layout(2).state()->entries.at(0).ty, BindingType::storage_buffer(true, false, 16));
  // Groups 0 to 2 exist, so 3 is the first index past the end. The call returns an invalid layout
  // and raises an error.
  EXPECT_NE(error_of(device, [&] { EXPECT_FALSE(pipeline.get_bind_group_layout(3).is_valid()); }).find("no bind group 3"),
            std::string::npos);

  // A bind group made against the derived layout is valid.
  BufferDescriptor buffer;
  // Exactly the derived minimum, one element of lights, so the binding passes with nothing to
  // spare.
  buffer.size = 16;
  buffer.usage = BufferUsages::UNIFORM;
  BindGroupDescriptor group;
  group.layout = pipeline.get_bind_group_layout(2);
  buffer.usage = BufferUsages::STORAGE;
  BufferBinding binding;
  binding.buffer = device.create_buffer(buffer);
  group.entries = {{0, binding}};
  EXPECT_EQ(error_of(device, [&] { EXPECT_TRUE(device.create_bind_group(group).is_valid()); }), "");

  // One binding used as two different resources, and a group beyond the limit.
  const auto clash = wgsl(device, R"(
@group(0) @binding(0) var<uniform> a: vec4<f32>;
@group(0) @binding(0) var<storage, read> b: vec4<f32>;
@vertex fn vs() -> @builtin(position) vec4<f32> { return a; }
@fragment fn fs() -> @location(0) vec4<f32> { return b; }
)");
  // The module on its own is valid, since neither entry point uses both variables. The conflict
  // appears only when one pipeline joins the two stages.
  ASSERT_TRUE(clash.is_valid()) << clash.error()->message;
  d.vertex.module = clash;
  d.fragment->module = clash;
  EXPECT_NE(error_of(device, [&] { (void)device.create_render_pipeline(d); }).find("another stage uses as a different resource"),
            std::string::npos);
  // With a limit of 4 the usable groups are 0 to 3, so group 4 is the first one beyond it.
  const auto far = wgsl(device, R"(
@group(4) @binding(0) var<storage, read_write> out: array<u32>;
@compute @workgroup_size(1) fn main() { out[0] = 1u; }
)");
  ComputePipelineDescriptor compute;
  compute.module = far;
  EXPECT_NE(error_of(device, [&] { (void)device.create_compute_pipeline(compute); }).find("@group(4) @binding(0) ('out'), beyond the limit max_bind_groups (4)"),
            std::string::npos);
}

// The shader's block is one vec4<f32>, bytes 0..16. A range has to name the stage that reads it
// and cover all of those bytes.
TEST(GpuPipeline, PushConstantsNeedARangeForTheStage) {
  // Push constants are an optional feature, so the device has to ask for it, along with limits
  // that leave room for them.
  const auto device = null_device(null::Preset::Full, FeaturesNative::PUSH_CONSTANTS, null::preset_limits(null::Preset::Full));
  const auto module = wgsl(device, R"(
var<push_constant> offset: vec4<f32>;
@vertex fn vs() -> @builtin(position) vec4<f32> { return offset; }
)");
  ASSERT_TRUE(module.is_valid()) << module.error()->message;
  RenderPipelineDescriptor d;
  d.vertex.module = module;
  // The end comes before the start in the parameters, so that start can default to 0. The layout
  // is made outside error_of, so the returned message speaks of the pipeline alone.
  const auto with_range = [&](ShaderStages stages, std::uint32_t end, std::uint32_t start = 0) {
    PipelineLayoutDescriptor layout;
    PushConstantRange range;
    range.stages = stages;
    range.start = start;
    range.end = end;
    layout.push_constant_ranges = {range};
    d.layout = device.create_pipeline_layout(layout);
    return error_of(device, [&] { (void)device.create_render_pipeline(d); });
  };
  EXPECT_EQ(with_range(ShaderStages::VERTEX, 16), "");
  // The bytes are covered but the range belongs to the fragment stage, which this vertex-only
  // pipeline does not have.
  EXPECT_NE(with_range(ShaderStages::FRAGMENT, 16).find("no push constant range of the layout gives it"), std::string::npos);
  // The range 0..8 holds only the first half of the 16 bytes.
  EXPECT_NE(with_range(ShaderStages::VERTEX, 8).find("push-constant bytes 0..16, outside its range (0..8)"),
            std::string::npos);
  // The block starts at byte 0, so a range that starts later does not cover it.
  EXPECT_NE(with_range(ShaderStages::VERTEX, 80, 64).find("outside its range (64..80)"), std::string::npos);
}

TEST(GpuPipeline, ComputePipelinesKeepWithinWorkgroupLimits) {
  const auto device = null_device(null::Preset::Full);
  // The module must be valid in each case, so that a limit is found exceeded when the pipeline is
  // made and not when the shader is. The constants set values for the shader's overrides.
  const auto pipeline_error = [&](const char* text, std::vector<std::pair<std::string, double>> constants = {}) {
    const auto module = wgsl(device, text);
    EXPECT_TRUE(module.is_valid()) << text;
    ComputePipelineDescriptor d;
    d.label = "c";
    d.module = module;
    d.compilation_options.constants = std::move(constants);
    return error_of(device, [&] { (void)device.create_compute_pipeline(d); });
  };
  // 16 × 16 gives 256 invocations, which is still accepted.
  EXPECT_EQ(pipeline_error("@compute @workgroup_size(16, 16) fn main() {}"), "");
  EXPECT_NE(pipeline_error("@compute @workgroup_size(512) fn main() {}").find("max_compute_workgroup_size_x (256)"),
            std::string::npos);
  // Each dimension is below 256, but 32 × 16 multiplies to 512, so the total needs a check of its
  // own.
  EXPECT_NE(pipeline_error("@compute @workgroup_size(32, 16) fn main() {}").find("512 invocations"), std::string::npos);
  // 2048 elements of 16 bytes give the 32768 bytes in the message.
  EXPECT_NE(pipeline_error("var<workgroup> big: array<vec4<f32>, 2048>;\n"
                           "@compute @workgroup_size(1) fn main() { big[0] = vec4<f32>(1.0); }")
                .find("32768 bytes of workgroup memory"),
            std::string::npos);
  // Holds one override without a default and one with a default and a numeric id, to cover both
  // ways a constant can be named.
  constexpr const char* OVERRIDES =
      "override scale: f32;\n@id(7) override bias: f32 = 1.0;\n"
      "@group(0) @binding(0) var<storage, read_write> out: f32;\n"
      "@compute @workgroup_size(1) fn main() { out = scale + bias; }";
  EXPECT_NE(pipeline_error(OVERRIDES).find("the override 'scale' has no default"), std::string::npos);
  // An override with an @id goes by that number written as text, so "7" sets bias, while scale
  // goes by its name.
  EXPECT_EQ(pipeline_error(OVERRIDES, {{"scale", 2.0}, {"7", 0.5}}), "");
  // Supplying scale removes the missing-value error, so the unknown key is the only thing left to
  // refuse.
  EXPECT_NE(pipeline_error(OVERRIDES, {{"scale", 2.0}, {"nothing", 1.0}}).find("'nothing' names no override"),
            std::string::npos);
}

TEST(GpuPipeline, ComputePipelinesNeedTheDownlevelFlag) {
  // No preset lacks compute shaders; a device state edited to lack it stands in for one.
  const auto device = null_device(null::Preset::Full);
  // The flags are replaced as a whole, so BASE_VERTEX alone means COMPUTE_SHADERS is gone. The
  // change reaches only this test's own device and has to come before the pipeline is created.
  const_cast<DownlevelCapabilities&>(device.state()->downlevel).flags = DownlevelFlags::BASE_VERTEX;
  ComputePipelineDescriptor d;
  d.module = wgsl(device, "@compute @workgroup_size(1) fn main() {}");
  EXPECT_NE(error_of(device, [&] { (void)device.create_compute_pipeline(d); }).find("COMPUTE_SHADERS"), std::string::npos);
}

TEST(GpuPipeline, ShaderModulesAreValidatedForTheDevice) {
  const auto device = null_device(null::Preset::Lavapipe);  // no features requested
  const auto with_f64 = null_device(null::Preset::Lavapipe, FeaturesNative::SHADER_F64);
  // The same text goes to both devices, so the requested feature is the one thing that decides
  // between refusal and success.
  constexpr const char* F64 = "@compute @workgroup_size(1) fn main() { var x: f64 = 1.0; }";
  ShaderModule module;
  // The module is assigned inside the lambda, so both the message and the invalid handle can be
  // checked afterwards.
  const auto message = error_of(device, [&] { module = wgsl(device, F64); });
  EXPECT_FALSE(module.is_valid());
  EXPECT_NE(message.find("create_shader_module: ShaderModule 'shader' is invalid: "), std::string::npos) << message;
  EXPECT_NE(message.find("Capability FLOAT64 is required"), std::string::npos) << message;
  EXPECT_EQ(error_of(with_f64, [&] { EXPECT_TRUE(wgsl(with_f64, F64).is_valid()); }), "");

  ShaderModuleDescriptor descriptor;
  descriptor.source = ShaderSource::from_wgsl("@compute @workgroup_size(1) fn main() {}");
  const auto checked = device.create_shader_module(descriptor);
  // A module from the ordinary call has both runtime checks on.
  EXPECT_TRUE(checked.state()->checks.bounds_checks && checked.state()->checks.force_loop_bounding);
  // The values go to bounds_checks and force_loop_bounding in that order. One is off and one on,
  // so swapped or ignored fields would show.
  const auto trusted = device.create_shader_module_trusted(descriptor, ShaderRuntimeChecks{false, true});
  EXPECT_FALSE(trusted.state()->checks.bounds_checks);
  EXPECT_TRUE(trusted.state()->checks.force_loop_bounding);

  // Hostile IR: a global of a type the module does not have, and no module at all.
  const auto hostile = test_support::dangling_global_module();
  // IR skips the WGSL parser, so the refusal has to come from validating the module itself.
  descriptor.source = ShaderSource::from_ir(hostile);
  EXPECT_FALSE(error_of(device, [&] { EXPECT_FALSE(device.create_shader_module(descriptor).is_valid()); }).empty());
  // A null module must end in an ordinary error and an invalid handle.
  descriptor.source = ShaderSource::from_ir(nullptr);
  EXPECT_NE(error_of(device, [&] { EXPECT_FALSE(device.create_shader_module(descriptor).is_valid()); }).find("no module"),
            std::string::npos);
  // A parse error takes the same route as a validation error: a message and an invalid module.
  descriptor.source = ShaderSource::from_wgsl("fn main( {");
  EXPECT_FALSE(error_of(device, [&] { EXPECT_FALSE(device.create_shader_module(descriptor).is_valid()); }).empty());
}

}  // namespace platform::gpu::pipeline_test
