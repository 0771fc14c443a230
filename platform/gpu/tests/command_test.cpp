/*
 * Records GPU commands against the no-op backend and checks what the recording layer accepts,
 * refuses and writes down. Each test builds a Frame, which holds a device with ready pipelines,
 * buffers and a target, then records through an encoder and its passes. Errors are read by
 * bracketing calls between push_error_scope and pop_error_scope, so the scope must be open before
 * the call under test. Accepted work is checked as text from describe(), as trace lines, as
 * submission numbers or as mapped bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/gpu/null.hpp"
#include "test_support.hpp"

namespace platform::gpu::command_test {

// The layouts built in Frame have to agree with these declarations: globals is one vec4<f32>,
// hence the 16-byte binding, position is a vec2<f32>, hence the 8-byte stride, and cells is
// written by the compute stage. A change here needs the matching change there.
constexpr const char* SHADERS = R"(
struct Globals { tint: vec4<f32> }
@group(0) @binding(0) var<uniform> globals: Globals;
@group(0) @binding(1) var<storage, read_write> cells: array<u32>;

@vertex
fn vs(@location(0) position: vec2<f32>) -> @builtin(position) vec4<f32> {
  return vec4<f32>(position, 0.0, 1.0);
}

@fragment
fn fs() -> @location(0) vec4<f32> {
  return globals.tint;
}

@compute @workgroup_size(64)
fn fill(@builtin(global_invocation_id) id: vec3<u32>) {
  cells[id.x] = id.x;
}
)";

// A 64 x 64 texture of the format and its view.
TextureView make_view(const Device& device, const char* label, TextureFormat format, std::uint32_t samples,
                      TextureUsages usage = TextureUsages::RENDER_ATTACHMENT | TextureUsages::COPY_SRC) {
  TextureDescriptor texture;
  texture.label = label;
  texture.size = {64, 64, 1};
  texture.sample_count = samples;
  texture.format = format;
  texture.usage = usage;
  TextureViewDescriptor view;
  view.label = label;
  // Only the view is returned. The texture copy cases get the texture back from it through
  // view.state()->texture.
  return device.create_texture(texture).create_view(view);
}

// Statistics are asked for only when the kind is PipelineStatistics; timestamp and occlusion sets,
// the kinds used below, get NONE.
QuerySet make_query_set(const Device& device, const char* label, QueryKind kind, std::uint32_t count) {
  QuerySetDescriptor set;
  set.label = label;
  set.kind = kind;
  set.statistics = kind == QueryKind::PipelineStatistics ? PipelineStatisticsTypes::ALL : PipelineStatisticsTypes::NONE;
  set.count = count;
  return device.create_query_set(set);
}

// A device with a triangle pipeline (one vertex buffer of vec2 positions, 8-byte stride), a compute
// pipeline, their bind group, and a 1x colour target.
struct Frame {
  Device device;
  Queue queue;
  BindGroupLayout layout;
  PipelineLayout pipeline_layout;
  ShaderModule module;
  RenderPipeline triangle;
  ComputePipeline fill;
  Buffer globals;
  Buffer cells;
  Buffer vertices;
  BindGroup group;
  TextureView target;

  // The order of the steps follows the dependencies: the bind group layout goes into the pipeline
  // layout, and both pipelines need that layout and the shader module. Buffers must exist before
  // the bind group that refers to them.
  explicit Frame(null::Preset preset = null::Preset::Full, Features features = {}, std::uint32_t push_bytes = 0) {
    DeviceDescriptor wanted;
    // Timestamp queries are requested whatever the caller passes, so a test can make a Timestamp
    // query set on a default Frame.
    wanted.required_features = features | Features(FeaturesWebGpu::TIMESTAMP_QUERY);
    wanted.required_limits.max_push_constant_size = push_bytes;
    InstanceDescriptor instance;
    instance.backends = Backends::NOOP;
    // The result is dereferenced at once, so the preset has to support the requested features and
    // limits; a Frame has no state for a failed request.
    std::tie(device, queue) = *null::adapter(Instance(instance), preset).request_device(wanted);
    module = device.create_shader_module({"shaders", ShaderSource::from_wgsl(SHADERS)});
    // Binding 0 takes a dynamic offset, so each set_bind_group call with this group passes exactly
    // one offset. Binding 1 has none.
    layout = device.create_bind_group_layout(
        {"globals", {{0, ShaderStages::FRAGMENT, BindingType::uniform_buffer(true), std::nullopt},
                     {1, ShaderStages::COMPUTE, BindingType::storage_buffer(false), std::nullopt}}});
    std::vector<PushConstantRange> ranges;
    // A single vertex-stage range from 0 to push_bytes. With 0 the list stays empty and the
    // pipeline layout has no push constants.
    if (push_bytes != 0) ranges.push_back({ShaderStages::VERTEX, 0, push_bytes});
    pipeline_layout = device.create_pipeline_layout({"layout", {layout}, ranges});
    triangle = render_pipeline("triangle", 1);
    fill = device.create_compute_pipeline({"fill", pipeline_layout, module, std::nullopt, {}});
    // 512 bytes leave room for the 16-byte binding to move by one 256-byte step: at dynamic offset
    // 256 it covers 256..272.
    globals = device.create_buffer({"globals", 512, BufferUsages::UNIFORM, false});
    cells = device.create_buffer({"cells", 256, BufferUsages::STORAGE | BufferUsages::COPY_SRC, false});
    // 96 bytes hold 12 vertices of 8 bytes, a count the draw range cases rely on. INDEX is added
    // so that the same buffer can also be bound as an index buffer.
    vertices = device.create_buffer({"vertices", 96, BufferUsages::VERTEX | BufferUsages::INDEX, false});
    group = device.create_bind_group({"globals", layout,
                                      {{0, BufferBinding{globals, 0, 16}}, {1, BufferBinding{cells, 0, std::nullopt}}}});
    target = make_view(device, "target", TextureFormat::Rgba8Unorm, 1);
  }

  // Reads device, module and pipeline_layout from the Frame, so the constructor may call it only
  // once those are set. The sample count has to equal that of the pass the pipeline is used in: 1
  // for target, 4 for a multisampled view.
  RenderPipeline render_pipeline(const char* label, std::uint32_t samples) const {
    RenderPipelineDescriptor d;
    d.label = label;
    d.layout = pipeline_layout;
    d.vertex.module = module;
    // One buffer in slot 0, advanced by 8 bytes per vertex, feeding two floats at offset 0 to
    // shader location 0.
    d.vertex.buffers = {{8, VertexStepMode::Vertex, {{VertexFormat::Float32x2, 0, 0}}}};
    d.fragment = FragmentState{module, std::nullopt, {}, {ColorTargetState{TextureFormat::Rgba8Unorm, std::nullopt, ColorWrites::ALL}}};
    d.multisample.count = samples;
    return device.create_render_pipeline(d);
  }

  // Gives a valid one-attachment descriptor that tests then alter, so a failure can be put down to
  // the alteration.
  RenderPassDescriptor pass(const TextureView& view) const {
    RenderPassDescriptor d;
    d.label = "frame";
    d.color_attachments.push_back(
        RenderPassColorAttachment{view, std::nullopt, {LoadOp<Color>::clear({0, 0, 0, 1}), StoreOp::Store}});
    return d;
  }
};

// Binds the triangle's state in a pass over the frame's target.
void bind_triangle(const Frame& f, RenderPass& pass) {
  // The offset must be a multiple of 256, and the binding needs one because its layout is dynamic.
  const std::uint32_t offset = 256;
  pass.set_pipeline(f.triangle);
  pass.set_bind_group(0, f.group, {&offset, 1});
  pass.set_vertex_buffer(0, f.vertices);
}

// Each case makes one mistake. The test then expects three things: the error appears during
// recording, the encoder turns invalid, and finishing and submitting it yields an invalid command
// buffer and no submit line in the trace.
TEST(GpuCommands, MisuseIsRaisedAtTheCallAndNothingIsSubmitted) {
  struct Case {
    const char* what;
    std::function<void(Frame&, const CommandEncoder&)> record;
    // A fragment to be found anywhere in the error message, not the whole text.
    const char* message;
    Features features = {};
  };
  // Wraps a body that needs a render pass into the signature the table wants. The body is captured
  // by value because the returned lambda outlives this call. The pass is a local, so it ends when
  // the lambda returns, while the caller's error scope is still open.
  const auto in_pass = [](std::function<void(Frame&, RenderPass&)> body) {
    return [body](Frame& f, const CommandEncoder& encoder) {
      auto pass = encoder.begin_render_pass(f.pass(f.target));
      body(f, pass);
    };
  };
  // The default of 1024 bytes is ample for the small copies, so those cases fail for the alignment
  // or usage they name and not for lack of space.
  const auto buffer = [](Frame& f, const char* label, BufferUsages usage, std::uint64_t size = 1024) {
    return f.device.create_buffer({label, size, usage, false});
  };
  using U = BufferUsages;
  const std::vector<Case> cases = {
      {"copy offset", [&](Frame& f, const CommandEncoder& e) {
         // Only the source offset is wrong here: 2 is not a multiple of 4, while the destination
         // offset 0 and size 16 are.
         e.copy_buffer_to_buffer(buffer(f, "a", U::COPY_SRC), 2, buffer(f, "b", U::COPY_DST), 0, 16);
       }, "source offset 2 is not a multiple of 4"},
      {"copy size", [&](Frame& f, const CommandEncoder& e) {
         e.copy_buffer_to_buffer(buffer(f, "a", U::COPY_SRC), 0, buffer(f, "b", U::COPY_DST), 0, 6);
       }, "size 6 is not a multiple of 4"},
      {"copy without COPY_SRC", [&](Frame& f, const CommandEncoder& e) {
         e.copy_buffer_to_buffer(buffer(f, "a", U::COPY_DST), 0, buffer(f, "b", U::COPY_DST), 0, 16);
       }, "lacks the usage COPY_SRC"},
      {"overlapping copy", [&](Frame& f, const CommandEncoder& e) {
         const auto b = buffer(f, "same", U::COPY_SRC | U::COPY_DST);
         // Bytes 0..16 are copied to 8..24 of the same buffer, so 8..16 would be both read and
         // written. The buffer has both copy usages to leave the overlap as the only mistake.
         e.copy_buffer_to_buffer(b, 0, b, 8, 16);
       }, "overlap"},
      {"bytes_per_row", [&](Frame& f, const CommandEncoder& e) {
         const auto view = make_view(f.device, "albedo", TextureFormat::Rgba8Unorm, 1, TextureUsages::COPY_DST);
         // The staging buffer has 65536 bytes, more than 64 rows of 300, so the row pitch is what
         // gets refused.
         e.copy_buffer_to_texture({buffer(f, "staging", U::COPY_SRC, 1 << 16), {0, 300, std::nullopt}},
                                  {Texture(view.state()->texture), 0, {}, TextureAspect::All}, {64, 64, 1});
       }, "bytes_per_row 300 is not a multiple of 256"},
      {"texel copy past the buffer", [&](Frame& f, const CommandEncoder& e) {
         const auto view = make_view(f.device, "albedo", TextureFormat::Rgba8Unorm, 1, TextureUsages::COPY_SRC);
         // The pitch of 256 is right for 64 texels of 4 bytes, but 64 such rows need 16384 bytes
         // and the buffer has 4096.
         e.copy_texture_to_buffer({Texture(view.state()->texture), 0, {}, TextureAspect::All},
                                  {buffer(f, "readback", U::COPY_DST, 4096), {0, 256, std::nullopt}}, {64, 64, 1});
       }, "but Buffer 'readback' has 4096"},
      {"resolve offset", [&](Frame& f, const CommandEncoder& e) {
         // Two 8-byte timestamps would fit at offset 8; the refusal comes from the 256-byte
         // alignment.
         e.resolve_query_set(make_query_set(f.device, "times", QueryKind::Timestamp, 4), 0, 2,
                             buffer(f, "resolved", U::QUERY_RESOLVE), 8);
       }, "destination offset 8 is not a multiple of 256"},
      {"resolve without QUERY_RESOLVE", [&](Frame& f, const CommandEncoder& e) {
         e.resolve_query_set(make_query_set(f.device, "times", QueryKind::Timestamp, 4), 0, 2,
                             buffer(f, "resolved", U::COPY_DST), 0);
       }, "lacks the usage QUERY_RESOLVE"},
      {"vertex buffer without VERTEX", in_pass([&](Frame& f, RenderPass& p) {
         p.set_vertex_buffer(0, buffer(f, "v", U::INDEX));
       }), "lacks the usage VERTEX"},
      {"index buffer without INDEX", in_pass([&](Frame& f, RenderPass& p) {
         p.set_index_buffer(buffer(f, "i", U::VERTEX), IndexFormat::Uint16);
       }), "lacks the usage INDEX"},
      {"indirect without INDIRECT", in_pass([&](Frame& f, RenderPass& p) {
         // The pipeline, group and vertex buffer are bound first so that the missing usage is the
         // only thing wrong with the draw.
         bind_triangle(f, p);
         p.draw_indirect(buffer(f, "args", U::VERTEX), 0);
       }), "lacks the usage INDIRECT"},
      {"bind group of the wrong layout", in_pass([&](Frame& f, RenderPass& p) {
         const auto other = f.device.create_bind_group_layout(
             {"other", {{0, ShaderStages::FRAGMENT, BindingType::uniform_buffer(), std::nullopt}}});
         const auto wrong = f.device.create_bind_group({"wrong", other, {{0, BufferBinding{f.globals, 0, 16}}}});
         bind_triangle(f, p);
         // Replaces the matching group set by bind_triangle. No offsets are passed because the
         // other layout's binding is not dynamic.
         p.set_bind_group(0, wrong);
         p.draw(0, 3);
       }), "BindGroup 'wrong' at index 0 was made against the wrong layout"},
      {"4x pipeline in a 1x pass", in_pass([&](Frame& f, RenderPass& p) {
         p.set_pipeline(f.render_pipeline("msaa", 4));
       }), "sample-count mismatch"},
      {"draw past the vertex buffer", in_pass([&](Frame& f, RenderPass& p) {
         bind_triangle(f, p);
         // This draw uses vertices 0..12, exactly what the buffer holds, and has to pass. The next
         // one ends at 10 + 3 = 13, one too many.
         p.draw(0, 12);
         p.draw(10, 3);
       }), "vertices 10..13 lie past the end of the buffer in vertex slot 0, which holds 12"},
      {"index range past the index buffer", in_pass([&](Frame& f, RenderPass& p) {
         bind_triangle(f, p);
         // 24 bytes of 4-byte indices make 6, counted from the bound range and not from the whole
         // 96-byte buffer. Three indices from 4 end at 7.
         p.set_index_buffer(f.vertices, IndexFormat::Uint32, 0, 24);
         p.draw_indexed(4, 3);
       }), "indices 4..7 lie past the end of the index buffer, which holds 6"},
      {"vertex slot past the limit", in_pass([&](Frame& f, RenderPass& p) {
         // Slots count from 0, so the limit itself is the first slot out of range.
         p.set_vertex_buffer(f.device.limits().max_vertex_buffers, f.vertices);
       }), "exceeds the limit max_vertex_buffers"},
      {"unaligned dynamic offset", in_pass([&](Frame& f, RenderPass& p) {
         const std::uint32_t offset = 100;
         p.set_bind_group(0, f.group, {&offset, 1});
       }), "dynamic offset 0 (100) is not a multiple of 256"},
      {"multi_draw_indirect_count without the feature", in_pass([&](Frame& f, RenderPass& p) {
         bind_triangle(f, p);
         const auto args = buffer(f, "args", U::INDIRECT);
         p.multi_draw_indirect_count(args, 0, args, 512, 4);
       }), "needs the feature MULTI_DRAW_INDIRECT_COUNT"},
      {"encoder call while a pass is open", [&](Frame& f, const CommandEncoder& e) {
         // The pass has to be a named local: it stays open, and keeps the encoder locked, until
         // the end of the lambda.
         auto pass = e.begin_render_pass(f.pass(f.target));
         e.clear_buffer(buffer(f, "b", U::COPY_DST));
       }, "is locked while a pass is open"},
      {"a query left open", [&](Frame& f, const CommandEncoder& e) {
         auto d = f.pass(f.target);
         d.occlusion_query_set = make_query_set(f.device, "occlusion", QueryKind::Occlusion, 2);
         auto pass = e.begin_render_pass(d);
         // Index 1 is valid in a set of 2. The mistake shows up when the pass goes out of scope
         // with the query still running.
         pass.begin_occlusion_query(1);
       }, "an occlusion query is still open"},
      {"a null pipeline", in_pass([](Frame&, RenderPass& pass) { pass.set_pipeline(RenderPipeline{}); }),
       "the pipeline is null"},
      {"a null compute pipeline", [&](Frame&, const CommandEncoder& e) {
         auto pass = e.begin_compute_pass({"fill", std::nullopt});
         pass.set_pipeline(ComputePipeline{});
       }, "the pipeline is null"},
      {"a debug group popped that was never pushed", [&](Frame&, const CommandEncoder& e) {
         e.push_debug_group("outer");
         e.pop_debug_group();
         // The first pop matches the push, so this second one finds nothing to close.
         e.pop_debug_group();
       }, "pop_debug_group: CommandEncoder 'frame': no debug group is open"},
      {"dispatch without bind group", [&](Frame& f, const CommandEncoder& e) {
         auto pass = e.begin_compute_pass({"fill", std::nullopt});
         pass.set_pipeline(f.fill);
         pass.dispatch_workgroups(1);
       }, "needs a bind group at index 0"},
  };
  for (const auto& c : cases) {
    // A new Frame for each case gives it its own device, error scopes and trace, so one case
    // cannot colour the next.
    Frame f(null::Preset::Lavapipe);
    null::start_trace(f.device);
    auto encoder = f.device.create_command_encoder({"frame"});
    f.device.push_error_scope(ErrorFilter::Validation);
    c.record(f, encoder);
    const auto error = f.device.pop_error_scope();
    ASSERT_TRUE(error.has_value()) << c.what;
    EXPECT_NE(error->message.find(c.message), std::string::npos) << c.what << ": " << error->message;
    ASSERT_FALSE(encoder.is_valid()) << c.what;

    // This scope spans both finish and submit, and the error read back has to be the one from
    // finish, which repeats that the encoder is invalid.
    f.device.push_error_scope(ErrorFilter::Validation);
    const auto commands = encoder.finish();
    f.queue.submit(commands);
    const auto finish_error = f.device.pop_error_scope();
    EXPECT_FALSE(commands.is_valid()) << c.what;
    ASSERT_TRUE(finish_error.has_value()) << c.what;
    EXPECT_NE(finish_error->message.find("finish: CommandEncoder 'frame' is invalid: "), std::string::npos)
        << finish_error->message;
    // rfind with position 0 tests for a prefix: it returns 0 only when the line starts with
    // submit. Other trace lines are allowed.
    for (const auto& line : null::take_trace(f.device)) EXPECT_NE(line.rfind("submit", 0), 0U) << c.what << ": " << line;
  }
}

TEST(GpuCommands, PushConstantsStayInsideTheLayoutRanges) {
  Frame f(null::Preset::Full, FeaturesNative::PUSH_CONSTANTS, 16);
  const std::uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    ShaderStages stages;
    std::uint32_t offset;
    // At most 8, because the span below is taken over the 8-byte array.
    std::size_t size;
    const char* message;  // empty: accepted
  };
  // The layout covers vertex bytes 0..16. The first case ends at 8 + 8 = 16 and just fits; the
  // second ends at 12 + 8 = 20. The third names a stage with no range, and the fourth has an
  // unaligned offset.
  const Case cases[] = {
      {ShaderStages::VERTEX, 8, 8, ""},
      {ShaderStages::VERTEX, 12, 8, "bytes 12..20 lie outside the push-constant ranges"},
      {ShaderStages::FRAGMENT, 0, 4, "for the stage FRAGMENT"},
      {ShaderStages::VERTEX, 2, 4, "must be multiples of 4"},
  };
  for (const auto& c : cases) {
    // A refused call spoils its encoder, so each case records into a new one.
    auto encoder = f.device.create_command_encoder();
    auto pass = encoder.begin_render_pass(f.pass(f.target));
    // The pipeline is set first because its layout carries the ranges the call is checked against.
    pass.set_pipeline(f.triangle);
    f.device.push_error_scope(ErrorFilter::Validation);
    pass.set_push_constants(c.stages, c.offset, std::span(bytes, c.size));
    const auto error = f.device.pop_error_scope();
    if (std::string(c.message).empty()) {
      // GoogleTest evaluates the streamed message only when the expectation fails, which here
      // means that error holds a value.
      EXPECT_FALSE(error.has_value()) << error->message;
    } else {
      ASSERT_TRUE(error.has_value()) << c.message;
      EXPECT_NE(error->message.find(c.message), std::string::npos) << error->message;
    }
  }
}

// Follows the number returned by submit: it goes up by one for an accepted call, however many
// buffers that call carries, and stays put for a refused one.
TEST(GpuCommands, SubmissionRefusesReuseAndMappedBuffers) {
  Frame f;
  null::start_trace(f.device);
  const auto source = f.device.create_buffer({"source", 64, BufferUsages::COPY_SRC | BufferUsages::MAP_WRITE, false});
  const auto destination = f.device.create_buffer({"destination", 64, BufferUsages::COPY_DST, false});
  // Each call records the same copy into a new command buffer, since one buffer can be submitted
  // only once.
  const auto record = [&] {
    auto encoder = f.device.create_command_encoder({"copy"});
    encoder.copy_buffer_to_buffer(source, 0, destination, 0, 64);
    return encoder.finish();
  };
  const auto once = record();
  EXPECT_EQ(f.queue.submit(once), 1U);
  (void)null::take_trace(f.device);

  f.device.push_error_scope(ErrorFilter::Validation);
  // The number is still 1, that of the last accepted submission.
  EXPECT_EQ(f.queue.submit(once), 1U);
  auto error = f.device.pop_error_scope();
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->message.find("CommandBuffer 'copy' is submitted twice"), std::string::npos) << error->message;

  source.map_async(MapMode::Write, 0, std::nullopt, {});
  // The mapping completes during the poll, so the state is checked only afterwards.
  f.device.poll(PollType::Wait);
  ASSERT_EQ(source.map_state(), MapState::Mapped);
  const auto fresh = record();
  // Two separate recordings of the same copy. Both use the mapped source, so the whole batch is
  // refused.
  const CommandBuffer both[] = {record(), fresh};
  f.device.push_error_scope(ErrorFilter::Validation);
  EXPECT_EQ(f.queue.submit(both), 1U);
  error = f.device.pop_error_scope();
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->message.find("uses Buffer 'source', which is mapped"), std::string::npos) << error->message;
  // The trace was emptied after the first, accepted submission, so a submit line found here could
  // only come from one of the refused calls.
  for (const auto& line : null::take_trace(f.device)) EXPECT_NE(line.rfind("submit", 0), 0U) << line;
  // Refused, the buffers were not spent: once unmapped they go through.
  source.unmap();
  // Two command buffers in one call raise the number by one, from 1 to 2.
  EXPECT_EQ(f.queue.submit(both), 2U);
}

// Checks that the backend really moves bytes: 64 known bytes are copied, part of them is cleared,
// and the result is read back by mapping.
TEST(GpuCommands, CopiedBytesReachTheMappedBuffer) {
  Frame f;
  std::vector<std::uint8_t> bytes(64);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  const auto source = f.device.create_buffer_init({"a", bytes, BufferUsages::COPY_SRC});
  // 96 bytes leave 16 untouched on either side of the copied range 16..80, to show that nothing is
  // written outside it.
  const auto readback = f.device.create_buffer({"b", 96, BufferUsages::COPY_DST | BufferUsages::MAP_READ, false});
  auto encoder = f.device.create_command_encoder({"copy"});
  encoder.copy_buffer_to_buffer(source, 0, readback, 16, 64);
  // Must come after the copy: it wipes 16..24, where the copy has just put the bytes 0 to 7. In
  // the other order those values would remain.
  encoder.clear_buffer(readback, 16, 8);
  const auto commands = encoder.finish();
  EXPECT_EQ(commands.describe(),
            (std::vector<std::string>{"copy_buffer_to_buffer 'a' 0 -> 'b' 16 size 64", "clear_buffer 'b' 16..24"}));
  f.queue.submit(commands);
  bool mapped = false;
  // The callback writes to a local by reference, so it has to run before the test returns; the
  // poll that follows sees to that.
  readback.map_async(MapMode::Read, 0, std::nullopt, [&](const MapResult& result) { mapped = result.has_value(); });
  f.device.poll(PollType::Wait);
  ASSERT_TRUE(mapped);
  const auto view = readback.get_mapped_range();
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(view[i], 0) << i;
  for (std::size_t i = 16; i < 24; ++i) EXPECT_EQ(view[i], 0) << i;
  // The copy shifted the data by 16, so position 24 holds 8 and position 79 holds 63.
  for (std::size_t i = 24; i < 80; ++i) EXPECT_EQ(view[i], i - 16) << i;
  for (std::size_t i = 80; i < 96; ++i) EXPECT_EQ(view[i], 0) << i;
}

// Records one render pass and one compute pass without an error and compares the same expected
// lines twice: as the text of the command buffer and as the trace of its submission.
TEST(GpuCommands, SmallFrameReadsBackAsTextAndTrace) {
  Frame f;
  // The Frame's objects were created before the error scope opened, so they are checked here, with
  // their own error as the message.
  ASSERT_TRUE(f.triangle.is_valid()) << f.triangle.error()->message;
  ASSERT_TRUE(f.fill.is_valid()) << f.fill.error()->message;
  ASSERT_TRUE(f.group.is_valid()) << f.group.error()->message;
  null::start_trace(f.device);
  f.device.push_error_scope(ErrorFilter::Validation);
  auto encoder = f.device.create_command_encoder({"frame"});
  {
    auto pass = encoder.begin_render_pass(f.pass(f.target));
    bind_triangle(f, pass);
    pass.draw(0, 3);
  }
  {
    auto pass = encoder.begin_compute_pass({"fill", std::nullopt});
    pass.set_pipeline(f.fill);
    // The group has a dynamic binding even though the compute shader does not read it, so one
    // offset is still required.
    pass.set_bind_group(0, f.group, std::vector<std::uint32_t>{0});
    pass.dispatch_workgroups(4);
    // Ends the pass explicitly; the render pass above is ended by leaving its block. Either way it
    // must be closed before finish.
    pass.end();
  }
  const auto commands = encoder.finish();
  EXPECT_FALSE(f.device.pop_error_scope().has_value());
  const auto lines = test_support::small_frame_lines();
  EXPECT_EQ(commands.describe(), lines);
  EXPECT_EQ(f.queue.submit(commands), 1U);
  // The trace puts a header with the submission number and the label before the commands, each
  // indented by two spaces.
  std::vector<std::string> trace = {"submit 1 'frame'"};
  for (const auto& line : lines) trace.push_back("  " + line);
  EXPECT_EQ(null::take_trace(f.device), trace);
  // The encoder is spent.
  f.device.push_error_scope(ErrorFilter::Validation);
  encoder.clear_buffer(f.cells);
  const auto error = f.device.pop_error_scope();
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->message.find("CommandEncoder 'frame' is finished"), std::string::npos);
}

// Groups nest around passes and read back in the command text; one left open spoils the buffer.
TEST(GpuCommands, DebugGroupsNestAroundPassesAndMustBeClosedBeforeFinish) {
  Frame f;
  f.device.push_error_scope(ErrorFilter::Validation);
  auto encoder = f.device.create_command_encoder({"frame"});
  encoder.push_debug_group("outer");
  encoder.push_debug_group("");
  // The pass is a temporary ended in the same statement, so the encoder is unlocked again for the
  // pops.
  encoder.begin_compute_pass({"fill", std::nullopt}).end();
  encoder.pop_debug_group();
  encoder.pop_debug_group();
  const auto commands = encoder.finish();
  EXPECT_FALSE(f.device.pop_error_scope().has_value());
  EXPECT_EQ(commands.describe(),
            (std::vector<std::string>{"push_debug_group 'outer'", "push_debug_group (unlabelled)",
                                      "begin_compute_pass 'fill'", "end_compute_pass", "pop_debug_group",
                                      "pop_debug_group"}));

  f.device.push_error_scope(ErrorFilter::Validation);
  auto unclosed = f.device.create_command_encoder({"unclosed"});
  unclosed.push_debug_group("outer");
  // finish reports the one group still open and hands back an invalid command buffer.
  const auto spoilt = unclosed.finish();
  const auto error = f.device.pop_error_scope();
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->message.find("finish: CommandEncoder 'unclosed' has 1 debug group(s) still open"),
            std::string::npos)
      << error->message;
  EXPECT_FALSE(spoilt.is_valid());
}

// Starts each case from a valid descriptor, changes one thing and expects begin_render_pass to
// raise an error. A last pass then combines resolve, timestamps and a 4x pipeline correctly and
// must raise none.
TEST(GpuCommands, PassBeginningsAreChecked) {
  Frame f(null::Preset::Full, FeaturesWebGpu::TIMESTAMP_QUERY);
  const auto depth = make_view(f.device, "depth", TextureFormat::Depth32Float, 1);
  const auto msaa = make_view(f.device, "msaa", TextureFormat::Rgba8Unorm, 4);
  // With a count of 2 the valid indices are 0 and 1, so the case that uses 2 is the first one past
  // the end.
  const auto times = make_query_set(f.device, "times", QueryKind::Timestamp, 2);
  struct Case {
    const char* what;
    std::function<void(RenderPassDescriptor&)> change;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"no attachment", [](RenderPassDescriptor& d) { d.color_attachments.clear(); }, "has no attachment"},
      {"depth format as colour",
       [&](RenderPassDescriptor& d) { d.color_attachments[0]->view = depth; }, "not colour-renderable"},
      {"mixed sample counts",
       [&](RenderPassDescriptor& d) { d.color_attachments.push_back(f.pass(msaa).color_attachments[0]); },
       "has 4 samples"},
      {"resolve of a 1x attachment",
       [&](RenderPassDescriptor& d) { d.color_attachments[0]->resolve_target = f.target; }, "is not multisampled"},
      {"stencil ops on a depth-only format",
       [&](RenderPassDescriptor& d) {
         d.depth_stencil_attachment = {depth, Operations<float>{}, Operations<std::uint32_t>{}};
       },
       "has no stencil"},
      {"clear depth outside [0, 1]",
       [&](RenderPassDescriptor& d) {
         d.depth_stencil_attachment = {depth, Operations<float>{LoadOp<float>::clear(2.0F)}, std::nullopt};
       },
       "outside [0, 1]"},
      {"equal timestamp indices",
       [&](RenderPassDescriptor& d) { d.timestamp_writes = PassTimestampWrites{times, 1, 1}; }, "both 1"},
      {"timestamp index past the set",
       [&](RenderPassDescriptor& d) { d.timestamp_writes = PassTimestampWrites{times, 0, 2}; }, "not below the count 2"},
  };
  for (const auto& c : cases) {
    // Built anew each time, so no change carries over to the next case.
    auto d = f.pass(f.target);
    c.change(d);
    auto encoder = f.device.create_command_encoder();
    f.device.push_error_scope(ErrorFilter::Validation);
    { auto pass = encoder.begin_render_pass(d); }
    const auto error = f.device.pop_error_scope();
    ASSERT_TRUE(error.has_value()) << c.what;
    EXPECT_NE(error->message.find(c.message), std::string::npos) << c.what << ": " << error->message;
  }

  // A resolved 4x pass with timestamps takes a 4x pipeline.
  auto d = f.pass(msaa);
  // A 4x attachment may resolve into a 1x view of the same format and size, which target is.
  d.color_attachments[0]->resolve_target = f.target;
  d.timestamp_writes = PassTimestampWrites{times, 0, 1};
  auto encoder = f.device.create_command_encoder();
  f.device.push_error_scope(ErrorFilter::Validation);
  {
    auto pass = encoder.begin_render_pass(d);
    const std::uint32_t offset = 0;
    // Built with 4 samples to match the pass; the Frame's own triangle pipeline has 1 and would be
    // refused.
    pass.set_pipeline(f.render_pipeline("msaa", 4));
    pass.set_bind_group(0, f.group, {&offset, 1});
    pass.set_vertex_buffer(0, f.vertices);
    // Uses all 12 vertices, the most the vertex buffer holds.
    pass.draw(0, 12, 7, 2);
  }
  const auto error = f.device.pop_error_scope();
  EXPECT_FALSE(error.has_value()) << error->message;
  // Only the opening line is compared below, because it gathers everything set on the descriptor:
  // clear colour, store, resolve target and timestamp indices.
  const auto lines = encoder.finish().describe();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0],
            "begin_render_pass 'frame' color[0] 'msaa' clear(0, 0, 0, 1) store resolve 'target' timestamps 'times' "
            "begin 0 end 1");
}

}  // namespace platform::gpu::command_test
