/*
 * Drives the render diagnostics recorder on a GPU backend that does no real work and checks the
 * paths, suffixes and values it delivers. A frame goes through begin_frame, spans opened and
 * closed on encoders or passes, resolve, submission, finish_frame with a callback, a device poll,
 * and the next begin_frame, which clears the submitted frame away. With query features on,
 * run_frame walks that whole path; without them, tests call finish_frame directly and expect the
 * callback before it returns. Two tests bypass recording and feed hand-made spans and bytes to
 * collect_diagnostics. The last ones cover poisoning, the optional wrapper, lost read-backs,
 * installation and guards dropped without end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <platform/base/concat.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kelvra_ecs/world/world.hpp"
#include "kelvra_render/diagnostic/install.hpp"
#include "kelvra_render/diagnostic/internal.hpp"
#include "kelvra_render/diagnostic/record_diagnostics.hpp"
#include "kelvra_render/render_phase/tracked_render_pass.hpp"
#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/renderer/render_queue.hpp"
#include "platform/base/panic.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/gpu/null.hpp"

namespace kelvra_render::diagnostic::recorder_test {

namespace gpu = platform::gpu;
using internal::DiagnosticsRecorder;
using internal::PassKind;
using internal::RenderDiagnostics;
using internal::TimingSpan;

// Tests that expect GPU times and pipeline statistics ask for this set. The timestamp features for
// encoders and for passes are separate bits, and the WebGPU timestamp feature sits in the second
// field.
constexpr gpu::Features ALL_QUERIES{gpu::FeaturesNative::PIPELINE_STATISTICS_QUERY |
                                        gpu::FeaturesNative::TIMESTAMP_QUERY_INSIDE_ENCODERS |
                                        gpu::FeaturesNative::TIMESTAMP_QUERY_INSIDE_PASSES,
                                    gpu::FeaturesWebGpu::TIMESTAMP_QUERY};

// Throwing on a refused request ends the test with the adapter's message, so callers can use the
// device without checking it.
gpu::Device make_device(gpu::Features features) {
  gpu::InstanceDescriptor instance;
  instance.backends = gpu::Backends::NOOP;
  gpu::DeviceDescriptor descriptor;
  descriptor.required_features = features;
  auto made = gpu::null::adapter(gpu::Instance(instance), gpu::null::Preset::Full).request_device(descriptor);
  if (!made) throw std::runtime_error(made.error().message);
  return made->first;
}

// Records one frame with `record`, submits it with the recorder's resolve commands and answers
// what the recorder delivers by the start of the next frame.
template <typename Record>
std::optional<RenderDiagnostics> run_frame(const gpu::Device& device, DiagnosticsRecorder& recorder,
                                           Record record) {
  // The callback below writes to this local by reference, so it has to run, if it runs at all,
  // before this function returns. That is why the wait and the second begin_frame happen here and
  // not in the tests.
  std::optional<RenderDiagnostics> delivered;
  device.push_error_scope(gpu::ErrorFilter::Validation);
  recorder.begin_frame();
  const gpu::CommandEncoder encoder = device.create_command_encoder();
  record(encoder);
  // Resolving goes into an encoder of its own, placed second in the submitted array, so the
  // queries written by the recorded commands come before the commands that read them.
  const gpu::CommandEncoder resolve = device.create_command_encoder();
  recorder.resolve(resolve);
  const std::array buffers{encoder.finish(), resolve.finish()};
  (void)device.queue().submit(buffers);
  // This comes after the submit because it starts the read-back of what the resolve commands
  // copied. The poll that follows blocks until the submitted work and its mapping are done.
  recorder.finish_frame(device, [&delivered](RenderDiagnostics d) { delivered = std::move(d); });
  (void)device.poll(gpu::PollType::Wait);
  // Leaves the recorder inside a new frame. A test that calls run_frame again simply begins once
  // more on top of it.
  recorder.begin_frame();
  // Every query, resolve, copy and mapping the recorder made was valid.
  const std::optional<gpu::Error> error = device.pop_error_scope();
  // The streamed message is evaluated only when the expectation fails, so the empty optional is
  // not dereferenced on success.
  EXPECT_FALSE(error.has_value()) << error->message;
  return delivered;
}

// Keeps the delivery order, which the tests compare exactly: it shows the order in which spans
// were closed as well as their nesting.
std::vector<std::string> paths(const RenderDiagnostics& diagnostics) {
  std::vector<std::string> out;
  for (const auto& d : diagnostics) out.push_back(d.path);
  return out;
}

// The slash put before the field makes it match a whole last path component. For example
// "elapsed_gpu" counts "render/a/elapsed_gpu", while "shader_invocations" would not count
// "render/a/compute_shader_invocations".
std::size_t count_field(const RenderDiagnostics& diagnostics, std::string_view field) {
  return static_cast<std::size_t>(std::count_if(diagnostics.begin(), diagnostics.end(), [&](const auto& d) {
    return d.path.ends_with(std::string("/") + std::string(field));
  }));
}

gpu::TextureView render_target(const gpu::Device& device) {
  gpu::TextureDescriptor d;
  d.label = "target";
  d.size = {4, 4, 1};
  d.format = gpu::TextureFormat::Rgba8Unorm;
  d.usage = gpu::TextureUsages::RENDER_ATTACHMENT;
  return device.create_texture(d).create_view({});
}

// One color attachment, cleared to opaque black and stored, is enough for a valid pass. No draw is
// needed, since the tests look at which values arrive and not at pixels.
gpu::RenderPassDescriptor pass_over(const gpu::TextureView& view) {
  gpu::RenderPassDescriptor d;
  d.color_attachments.push_back(gpu::RenderPassColorAttachment{
      view, std::nullopt, {gpu::LoadOp<gpu::Color>::clear({0, 0, 0, 1}), gpu::StoreOp::Store}});
  return d;
}

// With no queries there is nothing to read back, so finish_frame has to call the callback itself,
// with no submit or poll in between.
TEST(DiagnosticRecorder, WithoutQueryFeaturesCpuTimesComeAtOnceAndFramesAreReused) {
  const gpu::Device device = make_device({});
  DiagnosticsRecorder recorder(device, 1.0F);
  for (int frame = 0; frame < 3; ++frame) {
    recorder.begin_frame();
    const gpu::CommandEncoder encoder = device.create_command_encoder();
    // One name is passed as a literal and the other as an owned string, so both ways of naming a
    // span are covered.
    recorder.begin_time_span(encoder, "a");
    recorder.begin_time_span(encoder, std::string("b"));
    recorder.end_time_span(encoder);
    recorder.end_time_span(encoder);
    // Still open when the frame finishes, so it must be missing from the results. It must not leak
    // into the next frame either, where "a" has to come out as "render/a" and not as
    // "render/left_open/a".
    recorder.begin_time_span(encoder, "left_open");
    std::optional<RenderDiagnostics> delivered;
    recorder.finish_frame(device, [&delivered](RenderDiagnostics d) { delivered = std::move(d); });
    ASSERT_TRUE(delivered.has_value());
    // Spans are listed as they close, so the inner "b" comes before the "a" around it. The same
    // two paths in every round also show that a reused frame starts without its old spans.
    EXPECT_EQ(paths(*delivered),
              (std::vector<std::string>{"render/a/b/elapsed_cpu", "render/a/elapsed_cpu"}));
    for (const auto& d : *delivered) {
      EXPECT_EQ(d.suffix, "ms");
      EXPECT_GE(d.value, 0.0);
    }
    // The finished frame waits among the submitted ones until the next begin_frame frees it.
    EXPECT_EQ(recorder.submitted_frames(), 1U);
  }
  recorder.begin_frame();
  EXPECT_EQ(recorder.submitted_frames(), 0U);
  // One finished frame after three rounds, not three, shows that begin_frame hands old frame data
  // out again instead of piling it up.
  EXPECT_EQ(recorder.finished_frames(), 1U);
}

// A span's parent is the innermost span open on the same thread. The encoder it is recorded on
// plays no part in that.
TEST(DiagnosticRecorder, NestingFollowsTheOpeningThread) {
  const gpu::Device device = make_device({});
  DiagnosticsRecorder recorder(device, 1.0F);
  recorder.begin_frame();
  const gpu::CommandEncoder encoder = device.create_command_encoder();
  recorder.begin_time_span(encoder, "a");
  recorder.begin_time_span(encoder, "b");
  recorder.end_time_span(encoder);
  recorder.begin_time_span(encoder, "c");
  // "a" and "c" are open on the main thread at this point, yet "d" must become "render/d" and not
  // "render/a/c/d".
  std::thread other([&] {
    const gpu::CommandEncoder own = device.create_command_encoder();
    recorder.begin_time_span(own, "d");
    recorder.end_time_span(own);
  });
  // Joining before "c" and "a" are closed fixes the closing order as b, d, c, a, which the exact
  // comparison below relies on.
  other.join();
  recorder.end_time_span(encoder);
  recorder.end_time_span(encoder);
  std::optional<RenderDiagnostics> delivered;
  recorder.finish_frame(device, [&delivered](RenderDiagnostics d) { delivered = std::move(d); });
  ASSERT_TRUE(delivered.has_value());
  EXPECT_EQ(paths(*delivered), (std::vector<std::string>{"render/a/b/elapsed_cpu", "render/d/elapsed_cpu",
                                                         "render/a/c/elapsed_cpu", "render/a/elapsed_cpu"}));
}

TEST(DiagnosticRecorder, ThreadsRecordingAtOnceKeepTheirOwnNesting) {
  const gpu::Device device = make_device({});
  DiagnosticsRecorder recorder(device, 1.0F);
  recorder.begin_frame();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&recorder, &device, t] {
      const gpu::CommandEncoder encoder = device.create_command_encoder();
      for (int i = 0; i < 50; ++i) {
        // Each thread uses its own outer name, so an "inner" attached to another thread's span
        // would show up as a wrong count for some path.
        recorder.begin_time_span(encoder, platform::base::concat("t", std::to_string(t)));
        recorder.begin_time_span(encoder, "inner");
        recorder.end_time_span(encoder);
        recorder.end_time_span(encoder);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::optional<RenderDiagnostics> delivered;
  recorder.finish_frame(device, [&delivered](RenderDiagnostics d) { delivered = std::move(d); });
  ASSERT_TRUE(delivered.has_value());
  // 4 threads times 50 rounds times 2 spans gives 400 values, one CPU time for each span.
  ASSERT_EQ(delivered->size(), 400U);
  // The threads interleave in no fixed order, so the paths are counted and not compared as a
  // sequence.
  for (int t = 0; t < 4; ++t) {
    const std::string outer = "render/t" + std::to_string(t) + "/elapsed_cpu";
    const std::string inner = "render/t" + std::to_string(t) + "/inner/elapsed_cpu";
    const std::vector<std::string> all = paths(*delivered);
    EXPECT_EQ(std::count(all.begin(), all.end(), outer), 50);
    EXPECT_EQ(std::count(all.begin(), all.end(), inner), 50);
  }
}

// Calls the conversion directly with made-up query results, so exact values can be checked, which
// timings from a device would not allow.
TEST(DiagnosticRecorder, CollectsTimesAndStatisticsFromRawResults) {
  const std::vector<SpanName> components{"encoder", "draw", "dispatch"};
  // Each span covers one component, as path_start to path_end is a half-open range: start 1 gives
  // "draw". All of them share timestamps 0 and 1 and have no CPU instants, so no elapsed_cpu is
  // expected.
  const auto span = [](std::size_t start, PassKind kind, std::optional<std::uint32_t> statistics) {
    TimingSpan s;
    s.path_start = start;
    s.path_end = start + 1;
    s.pass_kind = kind;
    s.begin_timestamp_index = 0;
    s.end_timestamp_index = 1;
    s.pipeline_statistics_index = statistics;
    return s;
  };
  const std::vector<TimingSpan> spans{span(0, PassKind::None, std::nullopt), span(1, PassKind::Render, 0),
                                      span(2, PassKind::Compute, 1)};
  std::vector<std::uint8_t> timestamps(16, 0);
  // Ticks 0x1000 and 0x1000 + 1000, little-endian.
  timestamps[1] = 0x10;
  timestamps[8] = 0xE8;
  timestamps[9] = 0x13;
  // Two records of five 8-byte counters, 80 bytes in all. Record 0 holds 1 to 5 and record 1 holds
  // 6 to 10, so a value read from the wrong place is recognizable.
  std::vector<std::uint8_t> statistics(80, 0);
  for (std::size_t counter = 0; counter < 10; ++counter)
    statistics[counter * 8] = static_cast<std::uint8_t>(counter + 1);

  const RenderDiagnostics all =
      internal::collect_diagnostics(spans, components, timestamps, statistics, 1.0F);
  EXPECT_EQ(paths(all), (std::vector<std::string>{
                            "render/encoder/elapsed_gpu", "render/draw/elapsed_gpu",
                            "render/draw/vertex_shader_invocations", "render/draw/clipper_invocations",
                            "render/draw/clipper_primitives_out", "render/draw/fragment_shader_invocations",
                            "render/dispatch/elapsed_gpu", "render/dispatch/compute_shader_invocations"}));
  // The timestamps are 0x1000 and 0x13E8, 1000 ticks apart. At 1.0 nanosecond per tick that is
  // 1000 ns, or 0.001 ms.
  EXPECT_DOUBLE_EQ(all[0].value, 0.001);
  EXPECT_EQ(all[0].suffix, "ms");
  EXPECT_EQ(all[2].suffix, "");
  // Index 6 is skipped because it is the dispatch's GPU time. The render span reports the first
  // four counters of record 0 and leaves out the 5, while the compute span reports only the last
  // counter of record 1, the 10.
  const std::vector<double> counters{all[2].value, all[3].value, all[4].value, all[5].value, all[7].value};
  EXPECT_EQ(counters, (std::vector<double>{1, 2, 3, 4, 10}));

  // A later timestamp reading below the earlier one is a negative time, not a wrapped one.
  std::vector<std::uint8_t> backwards(16, 0);
  // Begin is 10 and end is 0, so the difference is -10 ticks, which at a period of 2.0 makes -20
  // ns. Unsigned subtraction would give a huge positive time instead.
  backwards[0] = 10;
  EXPECT_DOUBLE_EQ(internal::collect_diagnostics({spans.data(), 1}, components, backwards, {}, 2.0F)[0].value,
                   -20.0 / 1'000'000.0);
}

TEST(DiagnosticRecorder, ShortOrHostileResultsLoseValuesWithoutFailing) {
  const std::vector<SpanName> components{"a"};
  TimingSpan span;
  span.path_start = 0;
  span.path_end = 5;  // past the components: the path stops at what exists
  span.pass_kind = PassKind::Render;
  span.begin_timestamp_index = 0;
  // The largest index tests the bounds arithmetic: the end offset (index + 1) * 8 is 2^35, which
  // would wrap to 0 in 32 bits and seem to fit any buffer.
  span.end_timestamp_index = 0xFFFF'FFFFU;
  span.pipeline_statistics_index = 0xFFFF'FFFFU;
  // Seven bytes is one short of a single 8-byte value. The 64-byte buffer in the loop does hold
  // the begin timestamp but not the end one, and half a pair must yield no time.
  const std::vector<std::uint8_t> seven_bytes(7, 0xFF);
  for (const auto& bytes : {std::vector<std::uint8_t>{}, seven_bytes, std::vector<std::uint8_t>(64, 0xFF)}) {
    EXPECT_TRUE(internal::collect_diagnostics({&span, 1}, components, bytes, bytes, 1.0F).empty());
  }
  span.end_instant = span.begin_instant = std::chrono::steady_clock::now();
  // Begin now lies one second after end. Unlike a GPU time, which keeps its sign, a CPU time is
  // held at zero.
  span.begin_instant = *span.end_instant + std::chrono::seconds(1);
  const auto cpu = internal::collect_diagnostics({&span, 1}, components, {}, {}, 1.0F);
  ASSERT_EQ(cpu.size(), 1U);
  EXPECT_EQ(cpu[0].path, "render/a/elapsed_cpu");
  EXPECT_EQ(cpu[0].value, 0.0);
}

// Covers a raw render pass, a tracked render pass and a compute pass inside one encoder span, so
// the values each kind reports can be compared side by side.
TEST(DiagnosticRecorder, ReadBackArrivesAtTheNextFrameWithEachPassKindsValues) {
  const gpu::Device device = make_device(ALL_QUERIES);
  DiagnosticsRecorder recorder(device, 1.0F);
  const renderer::RenderDevice render_device(device);
  const gpu::TextureView target = render_target(device);
  const auto delivered = run_frame(device, recorder, [&](const gpu::CommandEncoder& encoder) {
    recorder.begin_time_span(encoder, "frame");
    {
      // Each pass gets its own block because an encoder stays locked while a pass on it is open.
      // The span is closed before the pass ends, since its closing queries are recorded through
      // the pass.
      gpu::RenderPass pass = encoder.begin_render_pass(pass_over(target));
      recorder.begin_pass_span(pass, "draw");
      recorder.end_pass_span(pass);
      pass.end();
    }
    {
      render_phase::draw_state::TrackedRenderPass pass(render_device,
                                                       encoder.begin_render_pass(pass_over(target)));
      recorder.begin_pass_span(pass, "tracked");
      recorder.end_pass_span(pass);
    }
    {
      gpu::ComputePass pass = encoder.begin_compute_pass({});
      recorder.begin_pass_span(pass, "dispatch");
      recorder.end_pass_span(pass);
      pass.end();
    }
    // Closed after the passes, so its two values come last. It is an encoder span and has no
    // pipeline statistics.
    recorder.end_time_span(encoder);
  });
  ASSERT_TRUE(delivered.has_value());
  // Within a span the order is CPU time, GPU time, then statistics. The passes nest under "frame"
  // although they are recorded on pass objects, because the same thread opened them.
  EXPECT_EQ(paths(*delivered),
            (std::vector<std::string>{
                "render/frame/draw/elapsed_cpu", "render/frame/draw/elapsed_gpu",
                "render/frame/draw/vertex_shader_invocations", "render/frame/draw/clipper_invocations",
                "render/frame/draw/clipper_primitives_out", "render/frame/draw/fragment_shader_invocations",
                "render/frame/tracked/elapsed_cpu", "render/frame/tracked/elapsed_gpu",
                "render/frame/tracked/vertex_shader_invocations", "render/frame/tracked/clipper_invocations",
                "render/frame/tracked/clipper_primitives_out",
                "render/frame/tracked/fragment_shader_invocations", "render/frame/dispatch/elapsed_cpu",
                "render/frame/dispatch/elapsed_gpu", "render/frame/dispatch/compute_shader_invocations",
                "render/frame/elapsed_cpu", "render/frame/elapsed_gpu"}));
  EXPECT_EQ(recorder.submitted_frames(), 0U);
  EXPECT_EQ(recorder.finished_frames(), 1U);
  // The next frame reuses the delivered frame data instead of making another.
  (void)run_frame(device, recorder, [](const gpu::CommandEncoder&) {});
  EXPECT_EQ(recorder.submitted_frames() + recorder.finished_frames(), 1U);
}

// Both loops go one past what the queries of a frame can serve. CPU times do not depend on queries
// and must survive for every span.
TEST(DiagnosticRecorder, RunningOutOfQueriesOnlyDropsGpuValues) {
  const gpu::Device device = make_device(ALL_QUERIES);
  DiagnosticsRecorder recorder(device, 1.0F);
  const auto delivered = run_frame(device, recorder, [&](const gpu::CommandEncoder& encoder) {
    for (int i = 0; i < 129; ++i) {
      recorder.begin_time_span(encoder, platform::base::concat("t", std::to_string(i)));
      recorder.end_time_span(encoder);
    }
    gpu::ComputePass pass = encoder.begin_compute_pass({});
    for (int i = 0; i < 129; ++i) {
      // Reopening a span on the same pass takes a new statistics query each time, so a single pass
      // is enough to use them up.
      recorder.begin_pass_span(pass, "dispatch");
      recorder.end_pass_span(pass);
    }
    pass.end();
  });
  ASSERT_TRUE(delivered.has_value());
  // 129 time spans and 129 pass spans give 258 CPU times. With two timestamps to a span, 128 GPU
  // times account for 256 timestamps, and the passes, which come later, find none left. Statistics
  // are counted apart from timestamps, so 128 passes still get theirs.
  EXPECT_EQ(count_field(*delivered, "elapsed_cpu"), 258U);
  EXPECT_EQ(count_field(*delivered, "elapsed_gpu"), 128U);
  EXPECT_EQ(count_field(*delivered, "compute_shader_invocations"), 128U);
  // The last dispatch is the 129th, with neither timestamps nor statistics left, so its CPU time
  // is the final entry.
  EXPECT_EQ(paths(*delivered).back(), "render/dispatch/elapsed_cpu");
}

TEST(DiagnosticRecorder, TimestampSupportDecidesWhichSpansHaveGpuTime) {
  // The last two fields are the number of GPU times expected for the encoder span and for the pass
  // span.
  struct Case {
    const char* what;
    gpu::FeaturesNative native;
    std::size_t encoder_gpu;
    std::size_t pass_gpu;
  };
  // In the last case the feature for passes is on but the one for encoders is not, and then even
  // the pass span gets no GPU time: timestamps inside passes count only together with those inside
  // encoders.
  const Case cases[] = {
      {"encoders and passes",
       gpu::FeaturesNative::TIMESTAMP_QUERY_INSIDE_ENCODERS |
           gpu::FeaturesNative::TIMESTAMP_QUERY_INSIDE_PASSES,
       1, 1},
      {"encoders only", gpu::FeaturesNative::TIMESTAMP_QUERY_INSIDE_ENCODERS, 1, 0},
      {"neither", gpu::FeaturesNative::TIMESTAMP_QUERY_INSIDE_PASSES, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Features are fixed when a device is requested, so each case needs its own device and
    // recorder.
    const gpu::Device device = make_device({c.native, gpu::FeaturesWebGpu::TIMESTAMP_QUERY});
    DiagnosticsRecorder recorder(device, 1.0F);
    const auto delivered = run_frame(device, recorder, [&](const gpu::CommandEncoder& encoder) {
      recorder.begin_time_span(encoder, "encoder");
      recorder.end_time_span(encoder);
      gpu::ComputePass pass = encoder.begin_compute_pass({});
      recorder.begin_pass_span(pass, "pass");
      recorder.end_pass_span(pass);
      pass.end();
    });
    ASSERT_TRUE(delivered.has_value());
    const std::vector<std::string> all = paths(*delivered);
    EXPECT_EQ(std::count(all.begin(), all.end(), "render/encoder/elapsed_gpu"),
              static_cast<std::ptrdiff_t>(c.encoder_gpu));
    EXPECT_EQ(std::count(all.begin(), all.end(), "render/pass/elapsed_gpu"),
              static_cast<std::ptrdiff_t>(c.pass_gpu));
    EXPECT_EQ(count_field(*delivered, "elapsed_cpu"), 2U);
  }
}

// A close with no matching open panics while the frame is locked, and from then on the lock counts
// as poisoned.
TEST(DiagnosticRecorder, ClosingWithoutAnOpenSpanPoisonsTheFrame) {
  const gpu::Device device = make_device({});
  DiagnosticsRecorder recorder(device, 1.0F);
  recorder.begin_frame();
  const gpu::CommandEncoder encoder = device.create_command_encoder();
  try {
    recorder.end_time_span(encoder);
    FAIL() << "closing nothing went through";
  } catch (const platform::base::Panic& panic) {
    EXPECT_EQ(panic.message(), "called `Option::unwrap()` on a `None` value");
  }
  // The second round shows that begin_frame does not clear the poison: the recorder stays
  // unusable, not just the frame.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      if (attempt == 0) {
        recorder.begin_time_span(encoder, "a");
      } else {
        recorder.begin_frame();
      }
      FAIL() << "a poisoned frame was used";
    } catch (const platform::base::Panic& panic) {
      EXPECT_EQ(panic.message(), "lock poisoned: PoisonError { .. }");
    }
  }
}

TEST(DiagnosticRecorder, OptionalRecorderForwardsOrDropsAndGuardsClose) {
  const gpu::Device device = make_device({});
  const gpu::CommandEncoder encoder = device.create_command_encoder();
  // Without a recorder each call is dropped. Even the end_time_span below, which has nothing open
  // to close, must not panic as it would on a real recorder.
  OptionalRecorder none;
  // The guard still has to be ended when there is no recorder, because a guard destroyed without
  // end stops the program.
  none.time_span(encoder, "ignored").end(encoder);
  none.begin_time_span(encoder, "ignored");
  none.end_time_span(encoder);

  auto recorder = std::make_shared<DiagnosticsRecorder>(device, 1.0F);
  const OptionalRecorder some(recorder);
  recorder->begin_frame();
  TimeSpanGuard outer = some.time_span(encoder, "outer");
  gpu::ComputePass pass = encoder.begin_compute_pass({});
  some.pass_span(pass, "inner").end(pass);
  pass.end();
  // Calling end on an rvalue consumes the guard. It has to come after the inner guard's end to
  // keep the spans properly nested.
  std::move(outer).end(encoder);
  std::optional<RenderDiagnostics> delivered;
  recorder->finish_frame(device, [&delivered](RenderDiagnostics d) { delivered = std::move(d); });
  ASSERT_TRUE(delivered.has_value());
  EXPECT_EQ(paths(*delivered),
            (std::vector<std::string>{"render/outer/inner/elapsed_cpu", "render/outer/elapsed_cpu"}));
}

TEST(DiagnosticRecorder, AFailedReadBackDropsTheFrame) {
  const gpu::Device device = make_device(ALL_QUERIES);
  DiagnosticsRecorder recorder(device, 1.0F);
  recorder.begin_frame();
  // The handle is taken before finish_frame, because afterwards current_frame is no longer the
  // frame being read back. It refers to the same GPU buffer, so destroying it here hits the
  // recorder's pending mapping.
  const gpu::Buffer read_buffer = *recorder.current_frame().read_buffer;
  bool called = false;
  recorder.finish_frame(device, [&called](RenderDiagnostics) { called = true; });
  // Destroying the buffer fails its pending mapping.
  read_buffer.destroy();
  (void)device.poll(gpu::PollType::Wait);
  recorder.begin_frame();
  EXPECT_FALSE(called);
  EXPECT_EQ(recorder.submitted_frames(), 0U);
  // The failed frame is in neither list: it is thrown away and not kept for reuse, since its read
  // buffer is gone.
  EXPECT_EQ(recorder.finished_frames(), 0U);
  // The recorder goes on with its fresh frame.
  const auto delivered = run_frame(device, recorder, [&](const gpu::CommandEncoder& encoder) {
    recorder.begin_time_span(encoder, "after");
    recorder.end_time_span(encoder);
  });
  ASSERT_TRUE(delivered.has_value());
  EXPECT_EQ(paths(*delivered),
            (std::vector<std::string>{"render/after/elapsed_cpu", "render/after/elapsed_gpu"}));
}

// Default settings leave recording off: the install call answers false and adds no resource. Code
// that looks the recorder up must therefore expect a null pointer.
TEST(DiagnosticRecorder, InstalledOnlyWhenTurnedOn) {
  const gpu::Device device = make_device(ALL_QUERIES);
  const renderer::RenderDevice render_device(device);
  const renderer::RenderQueue queue(device.queue());
  kelvra_ecs::World world;
  EXPECT_FALSE(install_diagnostics_recorder(world, RenderDiagnosticsSettings{}, render_device, queue));
  EXPECT_EQ(world.get_resource<DiagnosticsRecorder>(), nullptr);
  EXPECT_TRUE(install_diagnostics_recorder(world, RenderDiagnosticsSettings{true}, render_device, queue));
  DiagnosticsRecorder* recorder = world.get_resource_mut<DiagnosticsRecorder>();
  ASSERT_NE(recorder, nullptr);
  // Runs a frame on the recorder inside the world, to show that the installed one was built for
  // this device with its query features and does more than merely exist.
  const auto delivered = run_frame(device, *recorder, [&](const gpu::CommandEncoder& encoder) {
    recorder->begin_time_span(encoder, "a");
    recorder->end_time_span(encoder);
  });
  ASSERT_TRUE(delivered.has_value());
  EXPECT_EQ(paths(*delivered), (std::vector<std::string>{"render/a/elapsed_cpu", "render/a/elapsed_gpu"}));
}

TEST(DiagnosticRecorderDeathTest, DroppingAGuardUnendedStops) {
  // The threadsafe style runs the test again in a fresh process instead of continuing from a bare
  // fork, which matters where other threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The guard has no recorder, yet its destructor still stops the program: the duty to call end
  // does not depend on whether anything is being recorded.
  EXPECT_DEATH({ TimeSpanGuard guard(nullptr); }, "TimeSpanScope::end was never called");
  EXPECT_DEATH({ PassSpanGuard guard(nullptr); }, "PassSpanScope::end was never called");
}

}  // namespace kelvra_render::diagnostic::recorder_test
