/*
 * Measures named spans of CPU and GPU work and reports them once the GPU results can be read. A
 * frame goes through begin_frame, span begin and end calls, resolve and then finish_frame, which
 * moves the current FrameData to the submitted list and puts a recycled or new one in its place. A
 * later begin_frame reads back the mapped frames, runs their callbacks and keeps them for reuse.
 * Span calls take a mutex through FrameLock, whereas the frame-level calls use exclusive_frame,
 * which takes none. Without query support, CPU times alone are reported as the frame finishes.
 */
#include "kelvra_render/diagnostic/internal.hpp"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "kelvra_render/render_phase/tracked_render_pass.hpp"
#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/renderer/render_queue.hpp"
#include "platform/base/panic.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/log/log.hpp"

namespace kelvra_render::diagnostic::internal {

namespace gpu = platform::gpu;

namespace {

constexpr std::string_view LOG_TARGET = "kelvra_render::diagnostic::internal";
constexpr std::string_view LOCK_POISONED = "lock poisoned: PoisonError { .. }";

// The order matters: position i names the counter in slot i of a statistics record, as
// collect_diagnostics reads it.
constexpr std::string_view RENDER_COUNTER_NAMES[4] = {"vertex_shader_invocations", "clipper_invocations",
                                                      "clipper_primitives_out",
                                                      "fragment_shader_invocations"};

// Reads the value at a given position as eight little-endian bytes: index 1 covers bytes 8 to 15.
// Comparing with the number of whole values, rather than multiplying the index first, rejects
// large indexes without overflow; a span of 12 bytes has index 0 only.
std::optional<std::uint64_t> read_u64(std::span<const std::uint8_t> bytes, std::uint64_t index) {
  if (index >= bytes.size() / 8) return std::nullopt;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) value |= static_cast<std::uint64_t>(bytes[index * 8 + i]) << (8 * i);
  return value;
}

// Builds a span's full path from its slice of the shared component list, with the measured field
// at the end. The end is clamped to the list's size.
std::string span_path(const TimingSpan& span, std::span<const SpanName> components, std::string_view field) {
  const std::size_t end = std::min(span.path_end, components.size());
  std::vector<std::string_view> names;
  for (std::size_t i = span.path_start; i < end; ++i) names.push_back(components[i].as_str());
  return measurement_path_text(names, field);
}

// Gives nothing for a span that lacks either instant, and zero rather than a negative time if the
// instants are reversed.
std::optional<double> elapsed_cpu_ms(const TimingSpan& span) {
  if (!span.begin_instant || !span.end_instant) return std::nullopt;
  if (*span.end_instant < *span.begin_instant) return 0.0;
  return std::chrono::duration<double>(*span.end_instant - *span.begin_instant).count() * 1000.0;
}

bool has(gpu::Features features, gpu::Features wanted) { return features.contains(wanted); }

}  // namespace

// Creates the query sets the features allow and the buffers to read them through. Both kinds of
// result share one buffer, timestamps first and statistics behind them. With neither feature the
// size stays zero, no buffers are made, and finish_frame takes its CPU-only branch.
FrameData FrameData::create(const gpu::Device& device, gpu::Features features) {
  FrameData frame;
  if (has(features, gpu::FeaturesWebGpu::TIMESTAMP_QUERY)) {
    gpu::QuerySetDescriptor descriptor;
    descriptor.label = "timestamps_query_set";
    descriptor.kind = gpu::QueryKind::Timestamp;
    descriptor.count = MAX_TIMESTAMP_QUERIES;
    frame.timestamps_query_set = device.create_query_set(descriptor);
    frame.buffer_size += MAX_TIMESTAMP_QUERIES * TIMESTAMP_SIZE;
  }
  // Recorded between the two additions, so the offset is the end of the timestamp area, or zero if
  // there are no timestamps.
  frame.pipeline_statistics_buffer_offset = frame.buffer_size;
  if (has(features, gpu::FeaturesNative::PIPELINE_STATISTICS_QUERY)) {
    gpu::QuerySetDescriptor descriptor;
    descriptor.label = "pipeline_statistics_query_set";
    descriptor.kind = gpu::QueryKind::PipelineStatistics;
    descriptor.statistics = gpu::PipelineStatisticsTypes::ALL;
    descriptor.count = MAX_PIPELINE_STATISTICS;
    frame.pipeline_statistics_query_set = device.create_query_set(descriptor);
    frame.buffer_size += MAX_PIPELINE_STATISTICS * PIPELINE_STATISTICS_SIZE;
  }
  // Two buffers are needed because WebGPU lets a MAP_READ buffer be combined with COPY_DST only,
  // so queries cannot be resolved straight into it.
  if (frame.buffer_size > 0) {
    gpu::BufferDescriptor resolve;
    resolve.label = "render_statistics_resolve_buffer";
    resolve.size = frame.buffer_size;
    resolve.usage = gpu::BufferUsages::QUERY_RESOLVE | gpu::BufferUsages::COPY_SRC;
    frame.resolve_buffer = device.create_buffer(resolve);
    gpu::BufferDescriptor read;
    read.label = "render_statistics_read_buffer";
    read.size = frame.buffer_size;
    read.usage = gpu::BufferUsages::COPY_DST | gpu::BufferUsages::MAP_READ;
    frame.read_buffer = device.create_buffer(read);
  }
  frame.supports_timestamps_inside_passes = has(features, gpu::FeaturesNative::TIMESTAMP_QUERY_INSIDE_PASSES);
  frame.supports_timestamps_inside_encoders =
      has(features, gpu::FeaturesNative::TIMESTAMP_QUERY_INSIDE_ENCODERS);
  return frame;
}

// Turns closed spans and raw query bytes into measurements. Each value stands alone: a span that
// missed a query slot, or whose bytes were cut off, loses that value and keeps the others.
RenderDiagnostics collect_diagnostics(std::span<const TimingSpan> spans,
                                      std::span<const SpanName> path_components,
                                      std::span<const std::uint8_t> timestamps,
                                      std::span<const std::uint8_t> statistics, float timestamp_period) {
  RenderDiagnostics out;
  for (const TimingSpan& span : spans) {
    if (const auto cpu = elapsed_cpu_ms(span)) {
      out.push_back({span_path(span, path_components, "elapsed_cpu"), "ms", *cpu});
    }
    if (span.begin_timestamp_index && span.end_timestamp_index) {
      const auto begin = read_u64(timestamps, *span.begin_timestamp_index);
      const auto end = read_u64(timestamps, *span.end_timestamp_index);
      if (begin && end) {
        // Converting before subtracting gives a negative result for reversed timestamps instead of
        // a huge wrapped one. The period is in nanoseconds per tick, so 3,000,000 ticks at a
        // period of 1.0 are 3 ms.
        const double ticks = static_cast<double>(*end) - static_cast<double>(*begin);
        out.push_back({span_path(span, path_components, "elapsed_gpu"), "ms",
                       ticks * static_cast<double>(timestamp_period) / 1'000'000.0});
      }
    }
    if (!span.pipeline_statistics_index) continue;
    // A record is five values wide: index 2 starts at 10, a render pass reads 10 to 13 and a
    // compute pass reads 14.
    const std::uint64_t base = static_cast<std::uint64_t>(*span.pipeline_statistics_index) * 5;
    if (span.pass_kind == PassKind::Render) {
      for (std::uint64_t i = 0; i < 4; ++i) {
        if (const auto value = read_u64(statistics, base + i)) {
          out.push_back(
              {span_path(span, path_components, RENDER_COUNTER_NAMES[i]), "", static_cast<double>(*value)});
        }
      }
    } else if (span.pass_kind == PassKind::Compute) {
      if (const auto value = read_u64(statistics, base + 4)) {
        out.push_back({span_path(span, path_components, "compute_shader_invocations"), "",
                       static_cast<double>(*value)});
      }
    }
  }
  return out;
}

namespace {

enum class ReadBack : std::uint8_t { Waiting, Done, Failed };

// Polls one submitted frame without blocking. The acquire loads pair with the release stores in
// the map callback. A frame without a read buffer is done at once, as its diagnostics were
// delivered in finish_frame.
ReadBack try_read_back(FrameData& frame, float timestamp_period) {
  if (!frame.read_buffer) return ReadBack::Done;
  if (!frame.is_mapped->load(std::memory_order_acquire)) {
    return frame.map_failed->load(std::memory_order_acquire) ? ReadBack::Failed : ReadBack::Waiting;
  }
  // Taking the callback out of the frame ensures that it runs at most once.
  DiagnosticsCallback callback = std::exchange(frame.callback, nullptr);
  if (!callback) return ReadBack::Done;
  const gpu::Buffer& buffer = *frame.read_buffer;
  const std::span<const std::uint8_t> bytes = buffer.get_mapped_range(0);
  // The lengths follow the slots used in this frame, so results left in the buffer beyond them are
  // not read.
  const std::uint64_t timestamp_bytes = std::uint64_t{frame.num_timestamps} * TIMESTAMP_SIZE;
  const std::uint64_t statistics_bytes =
      std::uint64_t{frame.num_pipeline_statistics} * PIPELINE_STATISTICS_SIZE;
  // A mapped range shorter than the layout says only loses the values past its end.
  const auto clip = [&](std::uint64_t offset, std::uint64_t size) -> std::span<const std::uint8_t> {
    if (offset >= bytes.size()) return {};
    return bytes.subspan(offset, std::min<std::uint64_t>(size, bytes.size() - offset));
  };
  RenderDiagnostics diagnostics =
      collect_diagnostics(frame.closed_spans, frame.path_components, clip(0, timestamp_bytes),
                          clip(frame.pipeline_statistics_buffer_offset, statistics_bytes), timestamp_period);
  callback(std::move(diagnostics));
  // The diagnostics hold converted values, so nothing needs the mapped bytes any more. The buffer
  // must be unmapped before the GPU can copy into it again, and the flag is cleared so that a
  // reused frame waits for its own mapping.
  buffer.unmap();
  frame.is_mapped->store(false, std::memory_order_release);
  return ReadBack::Done;
}

// Hands out the next timestamp slot, or nothing if the device lacks support or the frame is full.
// Inside a pass both support flags are required. Running out is not an error: the span then has no
// GPU time but keeps its CPU time.
std::optional<std::uint32_t> write_timestamp_index(FrameData& frame, bool inside_pass) {
  if (!frame.supports_timestamps_inside_encoders) return std::nullopt;
  if (inside_pass && !frame.supports_timestamps_inside_passes) return std::nullopt;
  if (frame.num_timestamps >= MAX_TIMESTAMP_QUERIES || !frame.timestamps_query_set) return std::nullopt;
  return frame.num_timestamps++;
}

// One slot covers a whole pass, unlike timestamps, which use one slot for the beginning and
// another for the end.
std::optional<std::uint32_t> begin_statistics_index(FrameData& frame) {
  if (frame.num_pipeline_statistics >= MAX_PIPELINE_STATISTICS || !frame.pipeline_statistics_query_set) {
    return std::nullopt;
  }
  return frame.num_pipeline_statistics++;
}

// Opens a span below the parent found for the calling thread and gives it a contiguous slice of
// path_components. Opening a gives [a] with slice 0 to 1, and b inside it extends the list to [a,
// b] with slice 0 to 2. If b closes and c opens inside a, the path is repeated as [a, b, a, c] and
// c gets slice 2 to 4.
TimingSpan& open_span(FrameData& frame, PassKind kind, SpanName name) {
  const std::thread::id thread = std::this_thread::get_id();
  const TimingSpan* parent = nullptr;
  for (auto it = frame.open_spans.rbegin(); it != frame.open_spans.rend(); ++it) {
    if (it->thread_id == thread) {
      parent = &*it;
      break;
    }
  }
  TimingSpan span;
  span.thread_id = thread;
  span.pass_kind = kind;
  auto& components = frame.path_components;
  if (parent == nullptr) {
    span.path_start = components.size();
    span.path_end = components.size() + 1;
  } else if (parent->path_end == components.size()) {
    span.path_start = parent->path_start;
    span.path_end = components.size() + 1;
  } else {
    // The parent's path is not at the end any more: repeat it there so the new span's path is
    // one contiguous slice.
    const std::size_t start = parent->path_start;
    const std::size_t length = parent->path_end - parent->path_start;
    for (std::size_t i = 0; i < length; ++i) components.push_back(components[start + i]);
    span.path_start = components.size() - length;
    span.path_end = components.size() + 1;
  }
  components.push_back(std::move(name));
  // This push may move the elements of open_spans, so parent must not be used after it. The
  // returned reference lasts until the next change to the vector, which the caller's lock holds
  // off.
  frame.open_spans.push_back(span);
  return frame.open_spans.back();
}

// Moves a span of the calling thread from the open to the closed list and returns it for the
// caller to fill in its end values. A span therefore has to be ended on the thread that began it,
// and ending one with none open panics.
TimingSpan& close_span(FrameData& frame) {
  const std::thread::id thread = std::this_thread::get_id();
  for (std::size_t i = frame.open_spans.size(); i-- > 0;) {
    if (frame.open_spans[i].thread_id != thread) continue;
    TimingSpan span = frame.open_spans[i];
    frame.open_spans[i] = frame.open_spans.back();
    frame.open_spans.pop_back();
    frame.closed_spans.push_back(span);
    return frame.closed_spans.back();
  }
  platform::base::panic("called `Option::unwrap()` on a `None` value");
}

}  // namespace

// Holds the current frame's lock for one span operation; a panic escaping while it is held
// poisons the frame for everyone after.
class DiagnosticsRecorder::FrameLock {
 public:
  // The mutex is taken before poisoned_ is read. The exception count at entry is kept for the
  // destructor to compare with.
  explicit FrameLock(DiagnosticsRecorder& recorder)
      : recorder_(recorder), lock_(*recorder.current_mutex_), exceptions_(std::uncaught_exceptions()) {
    if (recorder_.poisoned_) platform::base::panic(std::string(LOCK_POISONED));
  }
  FrameLock(const FrameLock&) = delete;
  FrameLock& operator=(const FrameLock&) = delete;
  // Comparing counts, rather than asking whether an exception is in flight, ignores one that was
  // already unwinding when the lock was taken. The body runs before lock_ is destroyed, so the
  // flag is written under the mutex.
  ~FrameLock() {
    if (std::uncaught_exceptions() > exceptions_) recorder_.poisoned_ = true;
  }
  FrameData& frame() { return *recorder_.current_frame_; }

 private:
  DiagnosticsRecorder& recorder_;
  std::lock_guard<std::mutex> lock_;
  int exceptions_;
};

// The first frame is created from features_, so that member has to be declared ahead of
// current_frame_ in the class.
DiagnosticsRecorder::DiagnosticsRecorder(const gpu::Device& device, float timestamp_period)
    : timestamp_period_(timestamp_period),
      features_(device.features()),
      current_frame_(std::make_unique<FrameData>(FrameData::create(device, features_))) {}

DiagnosticsRecorder::DiagnosticsRecorder(const renderer::RenderDevice& device,
                                         const renderer::RenderQueue& queue)
    : DiagnosticsRecorder(device.gpu_device(), queue.value().get_timestamp_period()) {}

// Takes no lock, so callers must make sure that no other thread is recording spans. It does refuse
// a poisoned frame, as FrameLock does.
FrameData& DiagnosticsRecorder::exclusive_frame() {
  if (poisoned_) platform::base::panic(std::string(LOCK_POISONED));
  return *current_frame_;
}

// Collects the finished readbacks and then resets the current frame. It must run before the
// frame's first span, because a recycled frame still carries its old counters and spans until this
// point.
void DiagnosticsRecorder::begin_frame() {
  FrameData& current = exclusive_frame();
  std::size_t index = 0;
  while (index < submitted_frames_.size()) {
    const ReadBack state = try_read_back(*submitted_frames_[index], timestamp_period_);
    if (state == ReadBack::Waiting) {
      ++index;
      continue;
    }
    // The last frame fills the gap, so index stays put to examine it next. Callbacks may therefore
    // run in a different order from the one in which frames were submitted.
    std::unique_ptr<FrameData> done = std::move(submitted_frames_[index]);
    submitted_frames_[index] = std::move(submitted_frames_.back());
    submitted_frames_.pop_back();
    // A frame whose buffer could not be mapped would wait for ever; it goes with its buffers.
    if (state == ReadBack::Done) finished_frames_.push_back(std::move(done));
  }
  current.num_timestamps = 0;
  current.num_pipeline_statistics = 0;
  current.path_components.clear();
  current.open_spans.clear();
  current.closed_spans.clear();
}

// Records the commands that bring the query results into the read buffer. It belongs after the
// frame's last span, since slots used later would not be resolved, and before finish_frame, which
// replaces the current frame.
void DiagnosticsRecorder::resolve(const gpu::CommandEncoder& encoder) {
  FrameData& frame = exclusive_frame();
  if (!frame.resolve_buffer) return;
  if (frame.timestamps_query_set && frame.num_timestamps > 0) {
    encoder.resolve_query_set(*frame.timestamps_query_set, 0, frame.num_timestamps, *frame.resolve_buffer, 0);
  }
  if (frame.pipeline_statistics_query_set && frame.num_pipeline_statistics > 0) {
    // The statistics go to the offset from which try_read_back later cuts them.
    encoder.resolve_query_set(*frame.pipeline_statistics_query_set, 0, frame.num_pipeline_statistics,
                              *frame.resolve_buffer, frame.pipeline_statistics_buffer_offset);
  }
  if (frame.read_buffer) {
    encoder.copy_buffer_to_buffer(*frame.resolve_buffer, 0, *frame.read_buffer, 0, frame.buffer_size);
  }
}

// Starts the readback and switches to another frame. The commands recorded by resolve should be
// submitted first, because WebGPU rejects a submission that uses a buffer with a pending mapping.
// With a read buffer the callback waits for a later begin_frame; without one it runs right here.
void DiagnosticsRecorder::finish_frame(const gpu::Device& device, DiagnosticsCallback callback) {
  FrameData& frame = exclusive_frame();
  if (frame.read_buffer) {
    frame.callback = std::move(callback);
    frame.read_buffer->map_async(
        gpu::MapMode::Read, 0, std::nullopt,
        [mapped = frame.is_mapped, failed = frame.map_failed](const gpu::MapResult& result) {
          if (result) {
            mapped->store(true, std::memory_order_release);
          } else {
            platform::log::warn(LOG_TARGET, "Failed to download render statistics buffer: {}",
                                result.error().message);
            failed->store(true, std::memory_order_release);
          }
        });
  } else {
    RenderDiagnostics diagnostics;
    for (const TimingSpan& span : frame.closed_spans) {
      if (const auto cpu = elapsed_cpu_ms(span)) {
        diagnostics.push_back({span_path(span, frame.path_components, "elapsed_cpu"), "ms", *cpu});
      }
    }
    if (callback) callback(std::move(diagnostics));
  }
  // A frame is created only if none is free, so the number of frames settles at what the delay of
  // the readback requires.
  std::unique_ptr<FrameData> next;
  if (!finished_frames_.empty()) {
    next = std::move(finished_frames_.back());
    finished_frames_.pop_back();
  } else {
    next = std::make_unique<FrameData>(FrameData::create(device, features_));
  }
  submitted_frames_.push_back(std::exchange(current_frame_, std::move(next)));
}

void DiagnosticsRecorder::begin_time_span(const gpu::CommandEncoder& encoder, SpanName name) {
  FrameLock lock(*this);
  FrameData& frame = lock.frame();
  const auto now = std::chrono::steady_clock::now();
  // The GPU timestamp is written into the encoder, so it marks when the GPU reaches this point,
  // while the instant above marks when the CPU recorded it.
  const auto index = write_timestamp_index(frame, false);
  if (index) encoder.write_timestamp(*frame.timestamps_query_set, *index);
  TimingSpan& span = open_span(frame, PassKind::None, std::move(name));
  span.begin_instant = now;
  span.begin_timestamp_index = index;
}

void DiagnosticsRecorder::end_time_span(const gpu::CommandEncoder& encoder) {
  FrameLock lock(*this);
  FrameData& frame = lock.frame();
  // If the begin got a slot and the end does not, collect_diagnostics leaves out the GPU time, as
  // it needs both.
  const auto index = write_timestamp_index(frame, false);
  if (index) encoder.write_timestamp(*frame.timestamps_query_set, *index);
  TimingSpan& span = close_span(frame);
  span.end_timestamp_index = index;
  span.end_instant = std::chrono::steady_clock::now();
}

namespace {

// Shared by the render, compute and tracked passes, which offer the same query calls. The caller
// must hold the frame lock, since slots and spans are taken from the frame without further
// locking.
template <typename Pass>
void begin_pass(FrameData& frame, Pass& pass, PassKind kind, SpanName name) {
  const auto now = std::chrono::steady_clock::now();
  const auto index = write_timestamp_index(frame, true);
  if (index) pass.write_timestamp(*frame.timestamps_query_set, *index);
  const auto statistics = begin_statistics_index(frame);
  if (statistics) pass.begin_pipeline_statistics_query(*frame.pipeline_statistics_query_set, *statistics);
  TimingSpan& span = open_span(frame, kind, std::move(name));
  span.begin_instant = now;
  span.begin_timestamp_index = index;
  span.pipeline_statistics_index = statistics;
}

template <typename Pass>
void end_pass(FrameData& frame, Pass& pass) {
  const auto index = write_timestamp_index(frame, true);
  if (index) pass.write_timestamp(*frame.timestamps_query_set, *index);
  TimingSpan& span = close_span(frame);
  span.end_timestamp_index = index;
  // The statistics query is ended only if this span began one; a full or unsupported query set
  // leaves the index empty.
  if (span.pipeline_statistics_index) pass.end_pipeline_statistics_query();
  span.end_instant = std::chrono::steady_clock::now();
}

}  // namespace

void DiagnosticsRecorder::begin_pass_span(gpu::RenderPass& pass, SpanName name) {
  FrameLock lock(*this);
  begin_pass(lock.frame(), pass, PassKind::Render, std::move(name));
}

void DiagnosticsRecorder::end_pass_span(gpu::RenderPass& pass) {
  FrameLock lock(*this);
  end_pass(lock.frame(), pass);
}

// The kind given here decides which counters are reported: a compute pass yields its invocation
// count and not the four render counters.
void DiagnosticsRecorder::begin_pass_span(gpu::ComputePass& pass, SpanName name) {
  FrameLock lock(*this);
  begin_pass(lock.frame(), pass, PassKind::Compute, std::move(name));
}

void DiagnosticsRecorder::end_pass_span(gpu::ComputePass& pass) {
  FrameLock lock(*this);
  end_pass(lock.frame(), pass);
}

// A tracked pass is recorded as a render pass, so its spans report the same counters.
void DiagnosticsRecorder::begin_pass_span(render_phase::draw_state::TrackedRenderPass& pass, SpanName name) {
  FrameLock lock(*this);
  begin_pass(lock.frame(), pass, PassKind::Render, std::move(name));
}

void DiagnosticsRecorder::end_pass_span(render_phase::draw_state::TrackedRenderPass& pass) {
  FrameLock lock(*this);
  end_pass(lock.frame(), pass);
}

}  // namespace kelvra_render::diagnostic::internal
