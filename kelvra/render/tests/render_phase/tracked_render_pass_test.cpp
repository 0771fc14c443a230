/*
 * Checks that a tracked render pass drops redundant state changes and forwards the rest, using a
 * null GPU device that needs no hardware. Most tests build a Frame, pass a body to its record
 * function, and compare the text lines describing the commands that arrived. State is compared by
 * wrapper id plus the arguments of the call, so a repeated call leaves no line. Draws, viewports
 * and queries are forwarded even when repeated, unless an invalid object is bound during a draw.
 * The remaining tests cover slot limits, the diagnostic hooks and the text and hash of measurement
 * paths.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "kelvra_render/render_phase/tracked_render_pass.hpp"
#include "kelvra_render/renderer/render_device.hpp"
#include "platform/base/panic.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/gpu/null.hpp"

namespace kelvra_render::render_phase::tracked_render_pass_test {

namespace gpu = platform::gpu;
using draw_state::TrackedRenderPass;
using render_resource::BindGroup;
using render_resource::Buffer;
using render_resource::BufferSlice;
using render_resource::RenderPipeline;
using Lines = std::vector<std::string>;

// Has to agree with the Frame's descriptors: location 0 is a vec2 of floats, matching the 8-byte
// Float32x2 vertex layout, and the uniform at group 0, binding 0 is one vec4, matching the 16
// bytes bound there.
constexpr const char* SHADERS = R"(
struct Globals { tint: vec4<f32> }
@group(0) @binding(0) var<uniform> globals: Globals;

@vertex
fn vs(@location(0) position: vec2<f32>) -> @builtin(position) vec4<f32> {
  return vec4<f32>(position, 0.0, 1.0);
}

@fragment
fn fs() -> @location(0) vec4<f32> {
  return globals.tint;
}
)";

// A null device with two pipelines of one layout, two bind groups with a dynamic uniform offset,
// vertex/index buffers, query sets and a colour target. `record` runs on a tracked pass over the
// target; the answer is the pass's commands as the GPU layer received them.
struct Frame {
  gpu::Device device;
  // Optional, like the wrappers below, because it can be built only once the constructor has
  // obtained the device.
  std::optional<renderer::RenderDevice> render_device;
  gpu::PipelineLayout pipeline_layout;
  gpu::ShaderModule module;
  std::optional<RenderPipeline> first;
  std::optional<RenderPipeline> second;
  std::optional<BindGroup> group_a;
  std::optional<BindGroup> group_b;
  std::optional<Buffer> vertices;
  std::optional<Buffer> indices;
  std::optional<Buffer> indirect;
  gpu::QuerySet timestamps;
  gpu::QuerySet statistics;
  gpu::TextureView target;

  // Order matters here: the device comes first, then the shader module and pipeline layout that
  // render_pipeline() reads from the members, and only then the pipelines.
  Frame() {
    gpu::DeviceDescriptor wanted;
    // Features must be requested with the device. The query sets and the indirect multi-draws
    // recorded by the tests depend on these.
    wanted.required_features = gpu::Features(
        gpu::FeaturesNative::PIPELINE_STATISTICS_QUERY | gpu::FeaturesNative::TIMESTAMP_QUERY_INSIDE_PASSES |
            gpu::FeaturesNative::TIMESTAMP_QUERY_INSIDE_ENCODERS | gpu::FeaturesNative::MULTI_DRAW_INDIRECT |
            gpu::FeaturesNative::MULTI_DRAW_INDIRECT_COUNT,
        gpu::FeaturesWebGpu::TIMESTAMP_QUERY);
    gpu::InstanceDescriptor instance;
    instance.backends = gpu::Backends::NOOP;
    auto made = gpu::null::adapter(gpu::Instance(instance), gpu::null::Preset::Full).request_device(wanted);
    if (!made) throw std::runtime_error(made.error().message);
    device = made->first;
    render_device.emplace(device);
    module = device.create_shader_module({"shaders", gpu::ShaderSource::from_wgsl(SHADERS)});
    // The true flag gives the uniform a dynamic offset, so binding a group of this layout takes
    // exactly one offset.
    const auto layout = device.create_bind_group_layout(
        {"globals",
         {{0, gpu::ShaderStages::FRAGMENT, gpu::BindingType::uniform_buffer(true), std::nullopt}}});
    pipeline_layout = device.create_pipeline_layout({"layout", {layout}, {}});
    first.emplace(render_resource::RenderPipelineId::next(), render_pipeline("first"));
    second.emplace(render_resource::RenderPipelineId::next(), render_pipeline("second"));
    // The buffer is larger than the 16 bytes bound so that offsets have room: offset 256 reaches
    // bytes 256..272 of 512. It is also a multiple of 256, WebGPU's default alignment for dynamic
    // uniform offsets.
    const auto globals = device.create_buffer({"globals", 512, gpu::BufferUsages::UNIFORM, false});
    const auto group = [&](const char* label) {
      return BindGroup(render_resource::BindGroupId::next(),
                       device.create_bind_group({label, layout, {{0, gpu::BufferBinding{globals, 0, 16}}}}));
    };
    group_a.emplace(group("a"));
    group_b.emplace(group("b"));
    // INDEX usage is included because the index buffer test also binds this buffer as indices, to
    // change the buffer while keeping the range.
    vertices.emplace(or_panic(render_device->create_buffer(
        {"vertices", 96, gpu::BufferUsages::VERTEX | gpu::BufferUsages::INDEX, false})));
    indices.emplace(or_panic(render_device->create_buffer({"indices", 64, gpu::BufferUsages::INDEX, false})));
    indirect.emplace(
        or_panic(render_device->create_buffer({"indirect", 256, gpu::BufferUsages::INDIRECT, false})));
    timestamps = query_set("timestamps", gpu::QueryKind::Timestamp);
    statistics = query_set("statistics", gpu::QueryKind::PipelineStatistics);
    gpu::TextureDescriptor texture;
    texture.label = "target";
    texture.size = {64, 64, 1};
    texture.format = gpu::TextureFormat::Rgba8Unorm;
    texture.usage = gpu::TextureUsages::RENDER_ATTACHMENT;
    gpu::TextureViewDescriptor view;
    view.label = "target";
    target = device.create_texture(texture).create_view(view);
  }

  // The two pipelines differ in label alone, and the label is what tells them apart in the
  // recorded lines.
  gpu::RenderPipeline render_pipeline(const char* label) const {
    gpu::RenderPipelineDescriptor d;
    d.label = label;
    d.layout = pipeline_layout;
    d.vertex.module = module;
    d.vertex.buffers = {{8, gpu::VertexStepMode::Vertex, {{gpu::VertexFormat::Float32x2, 0, 0}}}};
    d.fragment = gpu::FragmentState{
        module,
        std::nullopt,
        {},
        {gpu::ColorTargetState{gpu::TextureFormat::Rgba8Unorm, std::nullopt, gpu::ColorWrites::ALL}}};
    return device.create_render_pipeline(d);
  }

  gpu::QuerySet query_set(const char* label, gpu::QueryKind kind) const {
    gpu::QuerySetDescriptor set;
    set.label = label;
    set.kind = kind;
    // The set of statistics has a meaning for that kind of query only, so a timestamp set is given
    // none.
    set.statistics = kind == gpu::QueryKind::PipelineStatistics ? gpu::PipelineStatisticsTypes::ALL
                                                                : gpu::PipelineStatisticsTypes::NONE;
    // Query indices 0 to 3 are valid in each set; the tests go no higher than 2.
    set.count = 4;
    return device.create_query_set(set);
  }

  gpu::RenderPassDescriptor pass_descriptor() const {
    gpu::RenderPassDescriptor d;
    d.label = "frame";
    d.color_attachments.push_back(gpu::RenderPassColorAttachment{
        target, std::nullopt, {gpu::LoadOp<gpu::Color>::clear({0, 0, 0, 1}), gpu::StoreOp::Store}});
    return d;
  }

  // The commands between the pass's begin and end, checked to be valid as a whole.
  template <class Record>
  Lines record(Record&& body) const {
    // The tracked pass lives in its own block because its destruction ends the render pass, which
    // has to happen before the encoder is finished.
    const auto encoder = device.create_command_encoder();
    {
      TrackedRenderPass pass(*render_device, encoder.begin_render_pass(pass_descriptor()));
      body(pass);
    }
    const auto commands = encoder.finish();
    // The error is looked at before its message is read, since a valid command buffer has none.
    EXPECT_TRUE(commands.is_valid()) << (commands.error() != nullptr ? commands.error()->message : "");
    Lines lines = commands.describe();
    EXPECT_GE(lines.size(), 2U);
    // EXPECT_GE reports a failure but goes on, and the ASSERT forms cannot be used in a function
    // that returns a value. This return keeps the iterators below from crossing when there are
    // fewer than two lines.
    if (lines.size() < 2) return lines;
    EXPECT_EQ(lines.back(), "end_render_pass");
    return {lines.begin() + 1, lines.end() - 1};
  }
};

// Five calls give three lines: the repeat of the first pipeline and the copy of the second are
// dropped. Returning to the first is a change again, as the comparison is with the current
// pipeline and not with all those seen before.
TEST(RenderPhaseTrackedPass, ThePipelineReachesThePassOnlyWhenItChanges) {
  const Frame f;
  const auto lines = f.record([&](TrackedRenderPass& pass) {
    pass.set_render_pipeline(*f.first);
    pass.set_render_pipeline(*f.first);
    pass.set_render_pipeline(*f.second);
    // A copy of the wrapper keeps its id, so it is the same pipeline.
    const RenderPipeline copy = *f.second;
    pass.set_render_pipeline(copy);
    pass.set_render_pipeline(*f.first);
  });
  EXPECT_EQ(lines, (Lines{"set_pipeline 'first'", "set_pipeline 'second'", "set_pipeline 'first'"}));
}

// Of the five group calls three arrive: group a at 0, a at 256, then b at 256. The other two
// repeat a at 256, one directly and one after the pipeline change.
TEST(RenderPhaseTrackedPass, BindGroupsCompareTheGroupAndAllItsOffsets) {
  const Frame f;
  const std::array<std::uint32_t, 1> zero{0};
  const std::array<std::uint32_t, 1> moved{256};
  const auto lines = f.record([&](TrackedRenderPass& pass) {
    pass.set_render_pipeline(*f.first);
    pass.set_bind_group(0, *f.group_a, zero);
    pass.set_bind_group(0, *f.group_a, moved);
    pass.set_bind_group(0, *f.group_a, moved);
    // Another pipeline keeps the bound groups.
    pass.set_render_pipeline(*f.second);
    pass.set_bind_group(0, *f.group_a, moved);
    pass.set_bind_group(0, *f.group_b, moved);
  });
  EXPECT_EQ(lines, (Lines{"set_pipeline 'first'", "set_bind_group 0 'a' offsets [0]",
                          "set_bind_group 0 'a' offsets [256]", "set_pipeline 'second'",
                          "set_bind_group 0 'b' offsets [256]"}));
}

TEST(RenderPhaseTrackedPass, ShorterOrEmptyOffsetListsAreNotTheSameBinding) {
  // The GPU layer would refuse a group bound with the wrong number of offsets, so this checks the
  // recorded state rather than the pass.
  draw_state::DrawState state(4, 8);
  const auto id = render_resource::BindGroupId::next();
  const std::array<std::uint32_t, 2> two{0, 256};
  // An empty slot and an empty offset list look alike if offsets alone are compared, so the answer
  // has to depend on the group id too.
  EXPECT_FALSE(state.is_bind_group_set(0, id, {})) << "a fresh slot holds no group";
  state.set_bind_group(0, id, two);
  EXPECT_TRUE(state.is_bind_group_set(0, id, two));
  EXPECT_FALSE(state.is_bind_group_set(0, id, {}));
  // The list [0] is a prefix of [0, 256], so a comparison that stopped at the shorter length would
  // wrongly report a match.
  EXPECT_FALSE(state.is_bind_group_set(0, id, std::span(two).first(1)));
  EXPECT_FALSE(state.is_bind_group_set(1, id, two)) << "slots are independent";
  EXPECT_FALSE(state.is_bind_group_set(4, id, two)) << "past the slots";
  // Binding again with no offsets must replace the earlier two, not leave them behind in the slot.
  state.set_bind_group(0, id, {});
  EXPECT_TRUE(state.is_bind_group_set(0, id, {}));
  EXPECT_TRUE(state.bind_groups()[0].dynamic_offsets.empty());
}

TEST(RenderPhaseTrackedPass, VertexBuffersKeyOnSlotBufferIdOffsetAndSize) {
  const Frame f;
  const auto lines = f.record([&](TrackedRenderPass& pass) {
    // A slice made without bounds covers the whole buffer, here 0..96.
    pass.set_vertex_buffer(0, BufferSlice(*f.vertices));
    pass.set_vertex_buffer(0, BufferSlice(*f.vertices));
    pass.set_vertex_buffer(1, BufferSlice(*f.vertices));         // another slot
    // The arguments after the buffer are offset and size. 8 plus 88 ends at 96 like the whole
    // buffer, so only the start differs; the next call keeps the start and ends at 48.
    pass.set_vertex_buffer(0, BufferSlice(*f.vertices, 8, 88));  // another offset
    pass.set_vertex_buffer(0, BufferSlice(*f.vertices, 8, 40));  // another size
    pass.set_vertex_buffer(0, BufferSlice(*f.vertices, 8, 40));
    // A copy of the wrapper is the same buffer.
    const Buffer copy = *f.vertices;
    pass.set_vertex_buffer(0, BufferSlice(copy, 8, 40));
  });
  EXPECT_EQ(lines, (Lines{"set_vertex_buffer 0 'vertices' 0..96", "set_vertex_buffer 1 'vertices' 0..96",
                          "set_vertex_buffer 0 'vertices' 8..96", "set_vertex_buffer 0 'vertices' 8..48"}));
}

// The offset argument is part of the comparison but does not show in the recorded range. Changing
// it from 0 to 4 therefore sends a second command identical to the first, which is why the uint16
// line is expected twice.
TEST(RenderPhaseTrackedPass, IndexBufferComparesTheOffsetArgumentButDoesNotApplyIt) {
  const Frame f;
  const auto lines = f.record([&](TrackedRenderPass& pass) {
    // Offset 16 and size 32 give the range 16..48 seen in all the lines.
    const BufferSlice slice(*f.indices, 16, 32);
    pass.set_index_buffer(slice, 0, gpu::IndexFormat::Uint16);
    pass.set_index_buffer(slice, 0, gpu::IndexFormat::Uint16);
    pass.set_index_buffer(slice, 4, gpu::IndexFormat::Uint16);  // same GPU arguments, other offset
    pass.set_index_buffer(slice, 4, gpu::IndexFormat::Uint16);
    pass.set_index_buffer(slice, 4, gpu::IndexFormat::Uint32);
    pass.set_index_buffer(BufferSlice(*f.vertices, 16, 32), 4, gpu::IndexFormat::Uint32);
  });
  EXPECT_EQ(lines,
            (Lines{"set_index_buffer 'indices' uint16 16..48", "set_index_buffer 'indices' uint16 16..48",
                   "set_index_buffer 'indices' uint32 16..48", "set_index_buffer 'vertices' uint32 16..48"}));
}

TEST(RenderPhaseTrackedPass, DrawsViewportAndQueriesPassThroughUnchanged) {
  // Declared inside the test and still accepted by set_camera_viewport, so that call relies on the
  // argument's members and not on one particular viewport type.
  struct CameraViewport {
    struct {
      std::uint32_t x, y;
    } physical_position, physical_size;
    struct {
      float start, end;
    } depth;
  };
  const Frame f;
  const auto lines = f.record([&](TrackedRenderPass& pass) {
    pass.set_render_pipeline(*f.first);
    const std::array<std::uint32_t, 1> zero{0};
    pass.set_bind_group(0, *f.group_a, zero);
    pass.set_vertex_buffer(0, BufferSlice(*f.vertices));
    pass.set_index_buffer(BufferSlice(*f.indices), 0, gpu::IndexFormat::Uint16);
    pass.set_camera_viewport(CameraViewport{{8, 4}, {40, 20}, {0.25F, 0.75F}});
    pass.set_camera_viewport(CameraViewport{{8, 4}, {40, 20}, {0.25F, 0.75F}});
    // The queries go through the diagnostic interfaces instead of the pass's own type, as code
    // that knows just those interfaces would do it.
    diagnostic::internal::WriteTimestamp& timing = pass;
    diagnostic::internal::WritePipelineStatistics& statistics = pass;
    timing.write_timestamp(f.timestamps, 0);
    statistics.begin_pipeline_statistics_query(f.statistics, 1);
    pass.draw(0, 3, 0, 1);
    pass.draw(0, 3, 0, 1);
    // Arguments are first index, index count, base vertex, first instance and instance count: 2
    // and 6 give indices 2..8, 1 and 2 give instances 1..3.
    pass.draw_indexed(2, 6, -1, 1, 2);
    pass.multi_draw_indirect(*f.indirect, 16, 2);
    pass.multi_draw_indexed_indirect_count(*f.indirect, 0, *f.indirect, 128, 3);
    statistics.end_pipeline_statistics_query();
    timing.write_timestamp(f.timestamps, 1);
  });
  // The first four lines are the pipeline, bind group, vertex buffer and index buffer. They are
  // skipped below, and this check keeps the skip inside the list.
  ASSERT_GE(lines.size(), 4U);
  const Lines passed(lines.begin() + 4, lines.end());
  EXPECT_EQ(passed,
            (Lines{"set_viewport 8 4 40 20 depth 0.25..0.75", "set_viewport 8 4 40 20 depth 0.25..0.75",
                   "write_timestamp 'timestamps' 0", "begin_pipeline_statistics_query 'statistics' 1",
                   "draw vertices 0..3 instances 0..1", "draw vertices 0..3 instances 0..1",
                   "draw_indexed indices 2..8 base_vertex -1 instances 1..3",
                   "multi_draw_indirect 'indirect' 16 count 2",
                   "multi_draw_indexed_indirect_count 'indirect' 0 count 'indirect' 128 max 3",
                   "end_pipeline_statistics_query", "write_timestamp 'timestamps' 1"}));
}

// An invalid object (one the device refused) never reaches the pass, and the draws while it is
// bound are left out; a valid object in its slot lets them through again. The pass stays valid.
TEST(RenderPhaseTrackedPass, DrawsWhileAnInvalidObjectIsBoundAreLeftOutAndThePassStaysValid) {
  const Frame f;
  // The scope collects the validation errors of the two creations below, which are meant to fail.
  // It is closed again before anything is recorded.
  f.device.push_error_scope(gpu::ErrorFilter::Validation);
  const BindGroup refused(render_resource::BindGroupId::next(),
                          f.device.create_bind_group({"refused", gpu::BindGroupLayout{}, {}}));
  // Size 3 breaks WebGPU's rule that a buffer mapped at creation has a size divisible by 4.
  const Buffer no_buffer(render_resource::BufferId::next(),
                         f.device.create_buffer({"refused", 3, gpu::BufferUsages::VERTEX, true}));
  (void)f.device.pop_error_scope();
  ASSERT_FALSE(refused.value().is_valid());
  ASSERT_FALSE(no_buffer.value().is_valid());
  const std::array<std::uint32_t, 1> zero{0};
  const auto lines = f.record([&](TrackedRenderPass& pass) {
    pass.set_render_pipeline(*f.first);
    pass.set_bind_group(0, refused, zero);
    EXPECT_TRUE(pass.holds_invalid());
    pass.draw(0, 3, 0, 1);
    // A valid group in slot 0 lifts the first block, and the refused vertex buffer on the next
    // line starts a second one, which drops both kinds of draw after it.
    pass.set_bind_group(0, *f.group_a, zero);
    pass.set_vertex_buffer(0, BufferSlice(no_buffer));
    pass.draw(0, 3, 0, 1);
    pass.multi_draw_indirect(*f.indirect, 16, 2);
    pass.set_vertex_buffer(0, BufferSlice(*f.vertices));
    EXPECT_FALSE(pass.holds_invalid());
    // Six vertices instead of three, so the one draw that arrives cannot be mistaken for one of
    // those left out.
    pass.draw(0, 6, 0, 1);
  });
  EXPECT_EQ(lines, (Lines{"set_pipeline 'first'", "set_bind_group 0 'a' offsets [0]",
                          "set_vertex_buffer 0 'vertices' 0..96", "draw vertices 0..6 instances 0..1"}));
}

TEST(RenderPhaseTrackedPass, SlotsFollowTheDeviceLimitsAndAnIndexPastThemStops) {
  const Frame f;
  const auto& limits = f.render_device->limits();
  std::vector<std::string> stops;
  const auto lines = f.record([&](TrackedRenderPass& pass) {
    EXPECT_EQ(pass.state().bind_groups().size(), limits.max_bind_groups);
    EXPECT_EQ(pass.state().vertex_buffers().size(), limits.max_vertex_buffers);
    const std::array<std::uint32_t, 1> zero{0};
    // The first index is the lowest one out of range. The second, 2 to the power 40, would become
    // 0 if cut to 32 bits and pass for a valid slot, so it shows that the full width is checked.
    for (const std::size_t index : {std::size_t{limits.max_bind_groups}, std::size_t{1} << 40}) {
      // Caught inside the body so that the pass still ends normally and its lines can be read
      // afterwards.
      try {
        pass.set_bind_group(index, *f.group_a, zero);
      } catch (const platform::base::Panic& panic) {
        stops.push_back(panic.message());
      }
    }
    try {
      pass.set_vertex_buffer(limits.max_vertex_buffers, BufferSlice(*f.vertices));
    } catch (const platform::base::Panic& panic) {
      stops.push_back(panic.message());
    }
  });
  // Begin and end are still recorded, but record() strips them, which leaves an empty list.
  EXPECT_EQ(lines, Lines{}) << "nothing reaches the pass";
  EXPECT_EQ(stops, (std::vector<std::string>{
                       "bind group index 4 is out of range: the device has 4 bind group slots",
                       "bind group index 1099511627776 is out of range: the device has 4 bind group slots",
                       "vertex buffer index 8 is out of range: the device has 8 vertex buffer slots"}));
}

TEST(RenderPhaseTrackedPass, EncoderAndPassHooksForwardToTheGpuLayer) {
  const Frame f;
  const auto encoder = f.device.create_command_encoder();
  diagnostic::internal::CommandEncoderHooks(encoder).write_timestamp(f.timestamps, 0);
  {
    // Each pass has its own block, since an encoder can have one pass open at a time. The hooks
    // are declared after the pass they wrap and so are destroyed before it.
    auto gpu_pass = encoder.begin_render_pass(f.pass_descriptor());
    diagnostic::internal::RenderPassHooks hooks(gpu_pass);
    hooks.write_timestamp(f.timestamps, 1);
    hooks.begin_pipeline_statistics_query(f.statistics, 0);
    hooks.end_pipeline_statistics_query();
  }
  {
    auto gpu_pass = encoder.begin_compute_pass({});
    diagnostic::internal::ComputePassHooks hooks(gpu_pass);
    hooks.write_timestamp(f.timestamps, 2);
    hooks.begin_pipeline_statistics_query(f.statistics, 1);
    hooks.end_pipeline_statistics_query();
  }
  const auto commands = encoder.finish();
  ASSERT_TRUE(commands.is_valid()) << commands.error()->message;
  const Lines lines = commands.describe();
  ASSERT_EQ(lines.size(), 11U);
  EXPECT_EQ(lines[0], "write_timestamp 'timestamps' 0");
  EXPECT_EQ(Lines(lines.begin() + 2, lines.begin() + 5),
            (Lines{"write_timestamp 'timestamps' 1", "begin_pipeline_statistics_query 'statistics' 0",
                   "end_pipeline_statistics_query"}));
  EXPECT_EQ(Lines(lines.begin() + 7, lines.begin() + 10),
            (Lines{"write_timestamp 'timestamps' 2", "begin_pipeline_statistics_query 'statistics' 1",
                   "end_pipeline_statistics_query"}));
}

TEST(RenderPhaseTrackedPass, MeasurementPathsAreRenderSpanAndNameWithTheirByteHash) {
  const std::array<std::string_view, 2> span{"main_pass", "opaque"};
  EXPECT_EQ(diagnostic::internal::measurement_path_text(span, "elapsed_gpu"),
            "render/main_pass/opaque/elapsed_gpu");
  // An empty span adds no segment and no doubled slash.
  EXPECT_EQ(diagnostic::internal::measurement_path_text({}, "elapsed_cpu"), "render/elapsed_cpu");
  // Reference values of 64-bit FNV-1a.
  EXPECT_EQ(diagnostic::internal::measurement_path_hash(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(diagnostic::internal::measurement_path_hash("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(diagnostic::internal::measurement_path_hash("foobar"), 0x85944171f73967e8ULL);
  // Both bytes have the top bit set. Where char is signed, 0xff would widen to 64 one bits and
  // change the upper part of the hash, giving another value.
  EXPECT_EQ(diagnostic::internal::measurement_path_hash("\xff\x80"), 0x0a9a2607b6f6e56aULL)
      << "bytes are taken unsigned";
}

}  // namespace kelvra_render::render_phase::tracked_render_pass_test
