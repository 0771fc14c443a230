/*
 * Builds pipelines, layouts and bind groups on a Vulkan device and checks that they either come
 * out with a back-end object and no error, or fail with an error and no object. The fixture
 * registers an observer that copies the SPIR-V words written during a test into modules_. TearDown
 * then runs those copies through spirv-val, so a test can still fail after its body has passed.
 * Two tests rely on the same list being empty to show that nothing was written. Without a Vulkan
 * driver the tests skip, and without spirv-val only the final check is dropped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "../src/vulkan/vk_common.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/shader/ir/module.hpp"
#include "test_support.hpp"

namespace platform::gpu::vulkan_pipeline_test {

namespace vk = detail::vk;

// Every error any call raises, of any filter; "" when none.
std::string errors_of(const Device& device, const std::function<void()>& call) {
  // Scopes nest, so the pops below answer in reverse order: Internal, OutOfMemory, then
  // Validation. There must be exactly as many pops as pushes, or a scope would stay open and
  // swallow errors meant for a later caller.
  device.push_error_scope(ErrorFilter::Validation);
  device.push_error_scope(ErrorFilter::OutOfMemory);
  device.push_error_scope(ErrorFilter::Internal);
  call();
  std::string out;
  for (int i = 0; i < 3; ++i) {
    // Each message ends in a newline, so two errors of different filters stay apart in the test
    // output.
    if (const auto error = device.pop_error_scope()) out += error->message + "\n";
  }
  return out;
}

bool spirv_val_installed() {
  // The static runs the shell once per process and keeps the answer. A missing program makes the
  // shell exit with a non-zero status, which reads as not installed.
  static const bool installed = std::system("spirv-val --version > /dev/null 2>&1") == 0;
  return installed;
}

// Whether `spirv-val --target-env vulkan1.3` accepts the words; its complaint otherwise.
std::string spirv_val(const std::vector<std::uint32_t>& words, std::size_t index) {
  // The process id keeps test processes running at the same time from sharing a file, and the
  // index does the same for the modules of one test.
  const auto dir = std::filesystem::temp_directory_path();
  const auto path = dir / ("vulkan_pipeline_test_" + std::to_string(::getpid()) + "_" + std::to_string(index) + ".spv");
  const auto log = path.string() + ".log";
  {
    // The inner block closes the stream before the command runs. Otherwise spirv-val could read a
    // file whose last bytes are still in the buffer.
    std::ofstream out(path, std::ios::binary);
    // The size is in bytes, four to a word: a module of 300 words writes 1200 bytes, in the byte
    // order of the host.
    out.write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(words.size() * 4));
  }
  const auto command = "spirv-val --target-env vulkan1.3 " + path.string() + " > " + log + " 2>&1";
  // Both output streams of the command go to the log, so the complaint is found there whichever
  // stream it was printed on.
  const int status = std::system(command.c_str());
  std::string complaint;
  if (status != 0) {
    std::ifstream in(log);
    complaint.assign(std::istreambuf_iterator<char>(in), {});
    // An empty string means accepted to the caller, so a failure that printed nothing needs a text
    // of its own.
    if (complaint.empty()) complaint = "spirv-val failed";
  }
  // The files go on success and on failure alike; by now the complaint has been copied out of the
  // log.
  std::filesystem::remove(path);
  std::filesystem::remove(log);
  return complaint;
}

// A Vulkan device whose every written SPIR-V module is kept and, when the test ends, checked by
// spirv-val (when installed).
class GpuVulkanPipeline : public ::testing::Test {
 protected:
  // A skip here leaves made_ empty and no observer set. GoogleTest then leaves out the test body
  // but still calls TearDown, which copes because modules_ is empty.
  void SetUp() override {
    made_ = test_support::vulkan_device(FeaturesNative::PUSH_CONSTANTS, push_limits());
    if (!made_) GTEST_SKIP() << "no Vulkan 1.3 driver";
    // The words are copied because the span only views memory owned by the caller. The lambda
    // holds this, so it must be unregistered before the fixture is destroyed.
    vk::set_spirv_observer(
        [this](std::span<const std::uint32_t> words) { modules_.emplace_back(words.begin(), words.end()); });
  }
  void TearDown() override {
    // Clearing comes before the early return, so the observer is dropped even when spirv-val is
    // absent. Left in place, it would write into a destroyed fixture during a later test.
    vk::set_spirv_observer({});
    if (!spirv_val_installed()) return;
    // EXPECT lets the loop go on after a rejected module, so one run lists all the bad ones by
    // their order of writing.
    for (std::size_t i = 0; i < modules_.size(); ++i) EXPECT_EQ(spirv_val(modules_[i], i), "") << "module " << i;
  }
  // The device has to be requested with this limit for the compute test's push constant range,
  // bytes 0 to 8, to fit.
  static Limits push_limits() {
    Limits limits;
    limits.max_push_constant_size = 128;
    return limits;
  }

  // Only valid once SetUp has made the device, because the optional is dereferenced without a
  // check.
  const Device& device() const { return made_->first; }
  Queue& queue() { return made_->second; }

  // Returns the module even when it is invalid, after recording a failure: ASSERT cannot be used
  // in a function that returns a value. The caller's own checks on the pipeline then fail as well.
  ShaderModule wgsl(const char* text) {
    ShaderModuleDescriptor descriptor;
    descriptor.source = ShaderSource::from_wgsl(text);
    auto module = device().create_shader_module(descriptor);
    EXPECT_TRUE(module.is_valid()) << (module.is_valid() ? "" : module.error()->message);
    return module;
  }
  BindGroupLayout group_layout(std::vector<BindGroupLayoutEntry> entries) {
    BindGroupLayoutDescriptor descriptor;
    descriptor.entries = std::move(entries);
    return device().create_bind_group_layout(descriptor);
  }

  // Empty when the test was skipped; otherwise it owns the device and queue for the length of one
  // test.
  std::optional<std::pair<Device, Queue>> made_;
  // One entry for each observer call, in call order. The position is the number shown in a failed
  // validation and part of the temporary file's name.
  std::vector<std::vector<std::uint32_t>> modules_;
};

BindGroupLayoutEntry entry(std::uint32_t binding, ShaderStages visibility, BindingType ty) {
  BindGroupLayoutEntry e;
  e.binding = binding;
  e.visibility = visibility;
  e.ty = ty;
  return e;
}

// Tells a working object from one that merely exists on the front end. Validity is tested first,
// so raw is read only for a valid object, and a valid object without a back-end part still counts
// as a failure.
template <typename T>
bool has_raw(const T& object) {
  return object.is_valid() && object.state()->raw != nullptr;
}

// One module serves all the render cases, which pick entry points by name. vs takes locations 0
// and 1 per vertex and 2 per instance, fs uses both overrides, fs_two writes only location 2, and
// vs_depth needs a position and no binding.
constexpr const char* SCENE = R"(
struct Camera { view_proj: mat4x4<f32>, tint: vec4<f32>, }
@group(0) @binding(0) var<uniform> camera: Camera;
override brightness: f32 = 1.0;
@id(7) override use_tint: bool = true;

struct Out {
  @builtin(position) position: vec4<f32>,
  @location(0) colour: vec4<f32>,
}

@vertex
fn vs(@location(0) position: vec3<f32>, @location(1) colour: vec4<f32>, @location(2) shift: vec2<f32>) -> Out {
  var out: Out;
  out.position = camera.view_proj * vec4<f32>(position + vec3<f32>(shift, 0.0), 1.0);
  out.colour = colour;
  return out;
}

@fragment
fn fs(in: Out) -> @location(0) vec4<f32> {
  var colour = in.colour * brightness;
  if (use_tint) { colour = colour * camera.tint; }
  return colour;
}

@fragment
fn fs_two(in: Out) -> @location(2) vec4<f32> { return in.colour; }

@vertex
fn vs_depth(@location(0) position: vec3<f32>) -> @builtin(position) vec4<f32> { return vec4<f32>(position, 1.0); }
)";

TEST_F(GpuVulkanPipeline, RenderPipelinesOfEachStateAreMade) {
  const auto module = wgsl(SCENE);
  // The camera is visible to both stages because vs reads view_proj and fs reads tint from the
  // same binding.
  const auto camera = group_layout({entry(0, ShaderStages::VERTEX_FRAGMENT, BindingType::uniform_buffer())});
  PipelineLayoutDescriptor layout_descriptor;
  layout_descriptor.bind_group_layouts = {camera};
  const auto layout = device().create_pipeline_layout(layout_descriptor);
  ASSERT_TRUE(has_raw(layout));

  // Builds a fresh descriptor on each call, so a change made by one case cannot leak into the
  // next.
  const auto base = [&] {
    RenderPipelineDescriptor d;
    d.label = "scene";
    d.layout = layout;
    d.vertex.module = module;
    d.vertex.entry_point = "vs";
    // The stride of 28 is three floats for the position plus four for the colour, 12 + 16 bytes,
    // which is why the colour starts at offset 12. The instance buffer holds the two floats of
    // shift, 8 bytes. The last number of each attribute is the shader location it feeds.
    VertexBufferLayout vertices{28, VertexStepMode::Vertex, {{VertexFormat::Float32x3, 0, 0}, {VertexFormat::Float32x4, 12, 1}}};
    VertexBufferLayout instances{8, VertexStepMode::Instance, {{VertexFormat::Float32x2, 0, 2}}};
    d.vertex.buffers = {vertices, instances};
    FragmentState fragment;
    fragment.module = module;
    fragment.entry_point = "fs";
    fragment.targets = {ColorTargetState{TextureFormat::Rgba8Unorm, std::nullopt, ColorWrites::ALL}};
    d.fragment = fragment;
    return d;
  };
  struct Case {
    // Printed with a failed expectation, since all the cases share the same two checks.
    const char* name;
    // Edits the complete descriptor from base, so a case states only what differs from the plain
    // scene.
    std::function<void(RenderPipelineDescriptor&)> change;
  };
  const std::vector<Case> cases = {
      {"explicit layout", [](RenderPipelineDescriptor&) {}},
      {"derived layout", [](RenderPipelineDescriptor& d) { d.layout.reset(); }},
      {"overrides by name and by id",
       [](RenderPipelineDescriptor& d) { d.fragment->compilation_options.constants = {{"brightness", 0.5}, {"7", 0.0}}; }},
      {"alpha blending, a partial write mask and a hole",
       [](RenderPipelineDescriptor& d) {
         // fs_two writes only location 2, so the target list needs three places. Place 0 has a
         // target whose write mask lets nothing through, place 1 is the hole, and place 2 receives
         // the output with only its colour channels written.
         d.fragment->entry_point = "fs_two";
         d.fragment->targets = {ColorTargetState{TextureFormat::Bgra8Unorm, BlendState::alpha_blending(), ColorWrites::NONE},
                                std::nullopt,
                                ColorTargetState{TextureFormat::Rgba16Float, BlendState::premultiplied_alpha_blending(),
                                                 ColorWrites::COLOR}};
       }},
      {"depth test, stencil and bias",
       [](RenderPipelineDescriptor& d) {
         DepthStencilState ds;
         ds.format = TextureFormat::Depth24PlusStencil8;
         ds.depth_write_enabled = true;
         ds.depth_compare = CompareFunction::Less;
         // Front and back get different comparisons and operations, so a mix-up between the two
         // faces or between the three operations is not hidden by equal values.
         ds.stencil.front = {CompareFunction::Equal, StencilOperation::Keep, StencilOperation::IncrementWrap,
                             StencilOperation::Replace};
         ds.stencil.back = {CompareFunction::NotEqual, StencilOperation::Invert, StencilOperation::Zero,
                            StencilOperation::DecrementClamp};
         // The comparison reads all eight stencil bits, while writes reach only the low four:
         // writing 0xAB over 0x00 would leave 0x0B.
         ds.stencil.read_mask = 0xFF;
         ds.stencil.write_mask = 0x0F;
         ds.bias = {2, 1.5F, 0.0F};
         d.depth_stencil = ds;
         d.primitive.cull_mode = Face::Back;
         d.primitive.front_face = FrontFace::Cw;
       }},
      {"depth only, no fragment stage",
       [](RenderPipelineDescriptor& d) {
         // vs_depth takes location 0 alone, so the buffer shrinks to one attribute of three
         // floats, 12 bytes, and the instance buffer goes.
         d.vertex.entry_point = "vs_depth";
         d.vertex.buffers = {{12, VertexStepMode::Vertex, {{VertexFormat::Float32x3, 0, 0}}}};
         d.fragment.reset();
         // The entry point reads no binding, so the layout derived from it needs no camera group.
         d.layout.reset();
         DepthStencilState ds;
         ds.format = TextureFormat::Depth32Float;
         ds.depth_write_enabled = true;
         d.depth_stencil = ds;
       }},
      {"4x multisampling with alpha to coverage",
       [](RenderPipelineDescriptor& d) {
         d.multisample.count = 4;
         // The mask has one bit per sample: 0x5 is binary 0101, so of the four samples 0 and 2 can
         // be written and 1 and 3 cannot.
         d.multisample.mask = 0x5;
         d.multisample.alpha_to_coverage_enabled = true;
       }},
      {"triangle strips with restart",
       [](RenderPipelineDescriptor& d) {
         d.primitive.topology = PrimitiveTopology::TriangleStrip;
         // The index format is part of the pipeline for strips because it fixes the restart value,
         // 0xFFFF for 16-bit indices.
         d.primitive.strip_index_format = IndexFormat::Uint16;
       }},
      {"line strips", [](RenderPipelineDescriptor& d) { d.primitive.topology = PrimitiveTopology::LineStrip; }},
      {"points", [](RenderPipelineDescriptor& d) { d.primitive.topology = PrimitiveTopology::PointList; }},
  };
  // The checks are EXPECTs, so a failing case is reported by name and the remaining ones still
  // run.
  for (const auto& c : cases) {
    auto d = base();
    c.change(d);
    // Declared outside the call so that it outlives the error scopes and can be inspected after
    // they are popped.
    RenderPipeline pipeline;
    EXPECT_EQ(errors_of(device(), [&] { pipeline = device().create_render_pipeline(d); }), "") << c.name;
    EXPECT_TRUE(has_raw(pipeline)) << c.name;
  }
  // Guards the check in TearDown: if the observer were never called, the loop there would have
  // nothing to validate and would pass.
  EXPECT_FALSE(modules_.empty());
}

TEST_F(GpuVulkanPipeline, ComputePipelinesTakePushConstantsOverridesAndStorage) {
  // Params is an f32 and a u32, 8 bytes, which matches the push constant range below. The override
  // offset has no default, so a pipeline that gives it no value cannot be made.
  const auto module = wgsl(R"(
struct Params { scale: f32, count: u32, }
var<push_constant> params: Params;
@group(0) @binding(0) var<storage, read> input: array<f32>;
@group(0) @binding(1) var<storage, read_write> output: array<f32>;
@group(1) @binding(0) var<uniform> bias: vec4<f32>;
override width: u32 = 64;
override offset: i32;
var<workgroup> shared_values: array<f32, 64>;

@compute @workgroup_size(width)
fn main(@builtin(global_invocation_id) id: vec3<u32>, @builtin(local_invocation_index) local: u32) {
  shared_values[local % 64u] = input[id.x] * params.scale;
  workgroupBarrier();
  if (id.x < params.count) { output[u32(i32(id.x) + offset)] = shared_values[local % 64u] + bias.x; }
}
)");
  // The flag marks a read-only buffer and has to agree with the shader: true for input, declared
  // read, and false for output, declared read_write.
  const auto storage = group_layout({entry(0, ShaderStages::COMPUTE, BindingType::storage_buffer(true)),
                                     entry(1, ShaderStages::COMPUTE, BindingType::storage_buffer(false))});
  const auto uniforms = group_layout({entry(0, ShaderStages::COMPUTE, BindingType::uniform_buffer(true))});
  PipelineLayoutDescriptor layout_descriptor;
  // The position in this list is the group number, so storage serves @group(0) and uniforms serves
  // @group(1).
  layout_descriptor.bind_group_layouts = {storage, uniforms};
  layout_descriptor.push_constant_ranges = {{ShaderStages::COMPUTE, 0, 8}};
  const auto layout = device().create_pipeline_layout(layout_descriptor);
  ASSERT_TRUE(has_raw(layout));

  ComputePipelineDescriptor d;
  d.layout = layout;
  d.module = module;
  // Constants arrive as doubles and are converted to the type of the override. A width of 32
  // replaces the default 64 in the workgroup size, and -3 checks a signed value: invocation 5
  // would write output[2].
  d.compilation_options.constants = {{"width", 32}, {"offset", -3}};
  ComputePipeline pipeline;
  EXPECT_EQ(errors_of(device(), [&] { pipeline = device().create_compute_pipeline(d); }), "");
  EXPECT_TRUE(has_raw(pipeline));
  // The same descriptor is used again with only this option changed, so both ways of treating
  // shared_values go through the SPIR-V writer and, in TearDown, through spirv-val.
  d.compilation_options.zero_initialize_workgroup_memory = false;
  EXPECT_EQ(errors_of(device(), [&] { pipeline = device().create_compute_pipeline(d); }), "");
  EXPECT_TRUE(has_raw(pipeline));

  // Bind groups of the layout: storage buffers and a uniform buffer with a dynamic offset.
  const auto data = device().create_buffer({"data", 1024, BufferUsages::STORAGE | BufferUsages::UNIFORM, false});
  BindGroupDescriptor group;
  group.layout = storage;
  // Binding 0 covers bytes 0 to 256. Binding 1 gives no size and runs from 256 to the end, 1024 -
  // 256 = 768 bytes or 192 floats.
  group.entries = {{0, BufferBinding{data, 0, 256}}, {1, BufferBinding{data, 256, std::nullopt}}};
  BindGroup buffers;
  EXPECT_EQ(errors_of(device(), [&] { buffers = device().create_bind_group(group); }), "");
  EXPECT_TRUE(has_raw(buffers));
  group.layout = uniforms;
  // Sixteen bytes are just the vec4 called bias. This offset is the base to which a dynamic offset
  // is added when the group is set.
  group.entries = {{0, BufferBinding{data, 512, 16}}};
  EXPECT_EQ(errors_of(device(), [&] { buffers = device().create_bind_group(group); }), "");
  EXPECT_TRUE(has_raw(buffers));
}

TEST_F(GpuVulkanPipeline, AWriterRefusalIsAnInternalError) {
  // Valid for the layer, but an override with an id must start as a literal in SPIR-V.
  const auto module = wgsl(R"(
override base: u32 = 4u;
@id(3) override twice: u32 = base * 2u;
@group(0) @binding(0) var<storage, read_write> out: array<u32>;
@compute @workgroup_size(1) fn main() { out[0] = twice; }
)");
  ComputePipelineDescriptor d;
  d.label = "refused";
  d.module = module;
  // Only internal errors are caught here. A validation error would not land in this scope, and the
  // has_value check below would fail.
  device().push_error_scope(ErrorFilter::Internal);
  const auto pipeline = device().create_compute_pipeline(d);
  const auto error = device().pop_error_scope();
  ASSERT_TRUE(error.has_value());
  // rfind with position 0 can match only at the start, so a result of 0 means the message begins
  // with this text. What follows the colon is the writer's own reason, left open here.
  EXPECT_EQ(error->message.rfind("create_compute_pipeline: the SPIR-V writer refused the compute stage 'main': ", 0), 0U)
      << error->message;
  EXPECT_FALSE(pipeline.is_valid());
  // The refusal must come before the observer is called, so no partly written module is handed on.
  EXPECT_TRUE(modules_.empty());
}

TEST_F(GpuVulkanPipeline, DerivedLayoutsServeBindGroups) {
  // The groups used are 0 and 2, which leaves a gap at 1, and group 0 starts at binding 3. The
  // derived layout has to keep these numbers rather than close the gaps.
  const auto module = wgsl(R"(
@group(0) @binding(3) var<storage, read_write> counts: array<atomic<u32>>;
@group(2) @binding(0) var<uniform> step: u32;
@compute @workgroup_size(8, 2)
fn main(@builtin(global_invocation_id) id: vec3<u32>) { atomicAdd(&counts[id.x], step); }
)");
  ComputePipelineDescriptor d;
  d.module = module;
  ComputePipeline pipeline;
  EXPECT_EQ(errors_of(device(), [&] { pipeline = device().create_compute_pipeline(d); }), "");
  // An ASSERT, because the rest of the test asks this pipeline for its layouts.
  ASSERT_TRUE(has_raw(pipeline));
  const auto buffer = device().create_buffer({"counts", 256, BufferUsages::STORAGE | BufferUsages::UNIFORM, false});
  BindGroupDescriptor group;
  group.layout = pipeline.get_bind_group_layout(0);
  // The key is the binding number from the shader, 3, not the position in the list.
  group.entries = {{3, BufferBinding{buffer, 0, std::nullopt}}};
  BindGroup counts;
  EXPECT_EQ(errors_of(device(), [&] { counts = device().create_bind_group(group); }), "");
  EXPECT_TRUE(has_raw(counts));
  // The empty group between them is a set layout of its own, and groups of it are valid too.
  group.layout = pipeline.get_bind_group_layout(1);
  group.entries = {};
  EXPECT_EQ(errors_of(device(), [&] { counts = device().create_bind_group(group); }), "");
  EXPECT_TRUE(has_raw(counts));
}

TEST_F(GpuVulkanPipeline, DescriptorPoolsGrowAndTakeFreedSetsBack) {
  const auto layout = group_layout({entry(0, ShaderStages::COMPUTE, BindingType::uniform_buffer()),
                                    entry(1, ShaderStages::COMPUTE, BindingType::storage_buffer(false, true))});
  const auto buffer = device().create_buffer({"data", 512, BufferUsages::STORAGE | BufferUsages::UNIFORM, false});
  BindGroupDescriptor descriptor;
  descriptor.layout = layout;
  descriptor.entries = {{0, BufferBinding{buffer, 0, 64}}, {1, BufferBinding{buffer, 256, 64}}};
  // Makes count groups within one set of error scopes and notes which pool each one came from. The
  // groups are returned because their descriptor sets must stay in use: dropping them early would
  // let sets be reused and fewer pools be needed.
  const auto make = [&](std::size_t count, std::set<VkDescriptorPool>& pools) {
    std::vector<BindGroup> groups;
    EXPECT_EQ(errors_of(device(),
                        [&] {
                          for (std::size_t i = 0; i < count; ++i) groups.push_back(device().create_bind_group(descriptor));
                        }),
              "");
    for (const auto& group : groups) {
      EXPECT_TRUE(has_raw(group));
      // The guard keeps a failed group from being dereferenced after the EXPECT above has reported
      // it.
      if (has_raw(group)) pools.insert(static_cast<vk::VkBindGroupObject&>(*group.state()->raw).pool);
    }
    return groups;
  };
  // 64 + 128 sets fill two pools; the 200 sets take a third.
  std::set<VkDescriptorPool> first;
  // 64 + 128 = 192 is 8 short of 200, so the third pool is needed for the last 8 sets.
  auto groups = make(200, first);
  EXPECT_EQ(first.size(), 3U);
  // The groups must be dropped before the poll; sets still held by a group could not be returned
  // by it.
  groups.clear();
  device().poll(PollType::Wait);  // the freed sets go back to their pools
  std::set<VkDescriptorPool> second;
  groups = make(200, second);
  // No pool was added: the second round fits in the freed sets.
  EXPECT_TRUE(std::includes(first.begin(), first.end(), second.begin(), second.end()));
}

TEST_F(GpuVulkanPipeline, TexturesAndSamplersBind) {
  const auto module = wgsl(R"(
@group(0) @binding(0) var colour: texture_2d<f32>;
@group(0) @binding(1) var depth: texture_depth_2d;
@group(0) @binding(2) var linear: sampler;
@group(0) @binding(3) var shadow: sampler_comparison;
@group(0) @binding(4) var written: texture_storage_2d<rgba8unorm, write>;
@compute @workgroup_size(1)
fn main() {
  let c = textureSampleLevel(colour, linear, vec2<f32>(0.5), 0.0);
  let d = textureSampleCompareLevel(depth, shadow, vec2<f32>(0.5), 0.5);
  textureStore(written, vec2<i32>(0), c * d);
}
)");
  ComputePipelineDescriptor d;
  // No layout is given, so the types of all five bindings, among them the comparison sampler and
  // the storage texture, are derived from the shader.
  d.module = module;
  ComputePipeline pipeline;
  EXPECT_EQ(errors_of(device(), [&] { pipeline = device().create_compute_pipeline(d); }), "");
  ASSERT_TRUE(has_raw(pipeline));

  // Each texture gets only the usage its binding needs, so a wrong usage check for one kind cannot
  // be hidden by another flag.
  const auto texture = [&](TextureFormat format, TextureUsages usage) {
    TextureDescriptor t;
    t.size = {4, 4, 1};
    t.format = format;
    t.usage = usage;
    return device().create_texture(t);
  };
  const auto colour = texture(TextureFormat::Rgba8Unorm, TextureUsages::TEXTURE_BINDING);
  // The pipeline has been checked by this point, so the skip leaves out only the bind group.
  if (!has_raw(colour)) GTEST_SKIP() << "the Vulkan back end makes no textures yet";
  const auto depth = texture(TextureFormat::Depth32Float, TextureUsages::TEXTURE_BINDING);
  const auto target = texture(TextureFormat::Rgba8Unorm, TextureUsages::STORAGE_BINDING);
  SamplerDescriptor comparison;
  // Setting compare is what makes this a comparison sampler, as binding 3 requires. The sampler at
  // binding 2 keeps the default descriptor.
  comparison.compare = CompareFunction::Less;
  BindGroupDescriptor group;
  group.layout = pipeline.get_bind_group_layout(0);
  group.entries = {{0, colour.create_view({})},
                   {1, depth.create_view({})},
                   {2, device().create_sampler({})},
                   {3, device().create_sampler(comparison)},
                   {4, target.create_view({})}};
  BindGroup bound;
  EXPECT_EQ(errors_of(device(), [&] { bound = device().create_bind_group(group); }), "");
  EXPECT_TRUE(has_raw(bound));
}

TEST_F(GpuVulkanPipeline, HostileModulesNeverReachTheDriver) {
  const auto hostile = test_support::dangling_global_module();
  ShaderModuleDescriptor descriptor;
  // The module is handed over as finished IR, so no WGSL parser stands between it and the layer's
  // own checks.
  descriptor.source = ShaderSource::from_ir(hostile);
  const auto module = device().create_shader_module(descriptor);
  ComputePipelineDescriptor d;
  d.module = module;
  ComputePipeline pipeline;
  // The test demands an error from making the pipeline, and leaves open whether the shader module
  // was already refused.
  EXPECT_NE(test_support::error_of(device(), [&] { pipeline = device().create_compute_pipeline(d); }), "");
  EXPECT_FALSE(pipeline.is_valid());
  // An invalid pipeline still has a state that can be read; its raw part has to stay null.
  EXPECT_EQ(pipeline.state()->raw, nullptr);
  EXPECT_TRUE(modules_.empty());  // no SPIR-V was written, so the driver saw nothing
}

}  // namespace platform::gpu::vulkan_pipeline_test
