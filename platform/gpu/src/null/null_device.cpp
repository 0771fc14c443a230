// The null back end's devices and surfaces: objects without GPU memory, buffers as host bytes so
// writes, copies and mappings behave, submissions done at once, and an optional trace of every
// call that reaches it.

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "core.hpp"
#include "platform/base/panic.hpp"
#include "platform/gpu/null.hpp"
#include <platform/base/never_destroyed.hpp>

namespace platform::gpu {

namespace detail {
namespace {

// The most host memory one null buffer takes.
constexpr std::uint64_t NULL_MAX_BUFFER_BYTES = 1ULL << 30;

// The host-side stand for a GPU buffer. It is final and is the sole type create_buffer hands out,
// which is what lets bytes_of cast to it without a check.
struct NullBuffer final : RawObject {
  // Has the descriptor's size from creation until destroy_buffer empties it. Nothing else resizes
  // it, so a mapped span stays valid until then.
  std::vector<std::uint8_t> bytes;
};

// Carries no data. Objects whose contents the null device does not model still get a distinct
// object of their own to own and release.
struct NullObject final : RawObject {};

std::unique_ptr<RawObject> null_object() { return std::make_unique<NullObject>(); }

// Quotes real labels, so a buffer labelled "(unlabelled)" still reads differently in the trace
// from one without a label.
std::string null_label(const std::string& label) { return label.empty() ? std::string("(unlabelled)") : "'" + label + "'"; }

// A device that does its work on the calling thread. The create calls hand back host objects,
// submit applies the buffer effects of the recorded commands, and two counters stand for the GPU's
// progress. Most methods test tracing_ before they format, so an untraced device does not pay for
// building the text.
class NullDevice final : public BackendDevice {
 public:
  // The size test comes before the allocation. Exactly 1 GiB still passes and one byte more is
  // refused. Both presets advertise a larger max_buffer_size than this, so a size can be within
  // the limits and still end in the OutOfMemory error.
  RawResult create_buffer(BufferState& buffer) override {
    // The bytes live in host memory: a buffer larger than the null device lends is out of memory,
    // as on a real device, never an allocation the process cannot make.
    if (buffer.descriptor.size > NULL_MAX_BUFFER_BYTES) {
      return base::Unexpected(Error{ErrorFilter::OutOfMemory,
                                    fmt::format("create_buffer: {} of {} bytes does not fit the null device's memory",
                                                describe_object("Buffer", buffer.label), buffer.descriptor.size)});
    }
    auto raw = std::make_unique<NullBuffer>();
    // A new buffer reads as zero, as WebGPU promises, so reads before the first write give the
    // same result on each run.
    raw->bytes.assign(buffer.descriptor.size, 0);
    if (tracing_) trace(fmt::format("create_buffer {} size {}", null_label(buffer.label), buffer.descriptor.size));
    // The pointer is turned into a base pointer by name, since the result type is built from a
    // pointer to RawObject and not to NullBuffer.
    return std::unique_ptr<RawObject>(std::move(raw));
  }
  // Copies at once, not at the next submit, so a later map sees the data. The range is not checked
  // here: offset plus the data's size must lie within the buffer.
  std::optional<Error> write_buffer(BufferState& buffer, std::uint64_t offset,
                                    std::span<const std::uint8_t> data) override {
    auto& bytes = bytes_of(buffer);
    std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    if (tracing_) trace(fmt::format("write_buffer {} offset {} size {}", null_label(buffer.label), offset, data.size()));
    return std::nullopt;
  }
  // Returns a view of the buffer's own bytes, not a copy. What is written through it is in the
  // buffer immediately, and destroy_buffer ends its life. The offset and size must lie within the
  // buffer, as subspan requires.
  std::span<std::uint8_t> map_buffer(BufferState& buffer, std::uint64_t offset, std::uint64_t size) override {
    if (tracing_) trace(fmt::format("map_buffer {} offset {} size {}", null_label(buffer.label), offset, size));
    return std::span<std::uint8_t>(bytes_of(buffer)).subspan(offset, size);
  }
  // Has nothing to copy back, because the mapping was the buffer's memory itself. It exists for
  // the trace.
  void unmap_buffer(BufferState& buffer) override { if (tracing_) trace(fmt::format("unmap_buffer {}", null_label(buffer.label))); }
  // Gives the memory back while the raw object stays in place. clear alone would keep the
  // capacity, so shrink_to_fit asks for its release. Afterwards the buffer has zero bytes, and
  // commands must not touch it.
  void destroy_buffer(BufferState& buffer) override {
    bytes_of(buffer).clear();
    bytes_of(buffer).shrink_to_fit();
    if (tracing_) trace(fmt::format("destroy_buffer {}", null_label(buffer.label)));
  }

  // No texels are stored, whatever the size, so even the largest texture costs one small object.
  RawResult create_texture(TextureState& texture) override {
    const auto& size = texture.descriptor.size;
    if (tracing_) trace(fmt::format("create_texture {} {}x{}x{} {}", null_label(texture.label), size.width, size.height,
                      size.depth_or_array_layers, format_name(texture.descriptor.format)));
    return null_object();
  }
  // Drops the data and records its length. Nothing can read it back: a copy from this texture to a
  // buffer yields zeros.
  std::optional<Error> write_texture(TextureState& texture, std::uint32_t mip_level, Origin3d origin, TextureAspect /*aspect*/,
                     std::span<const std::uint8_t> data, const TexelCopyBufferLayout& /*layout*/,
                     Extent3d size) override {
    if (tracing_) trace(fmt::format("write_texture {} mip {} origin ({}, {}, {}) size {}x{}x{} bytes {}", null_label(texture.label),
                      mip_level, origin.x, origin.y, origin.z, size.width, size.height, size.depth_or_array_layers,
                      data.size()));
    return std::nullopt;
  }
  void destroy_texture(TextureState& texture) override {
    if (tracing_) trace(fmt::format("destroy_texture {}", null_label(texture.label)));
  }
  RawResult create_texture_view(TextureViewState& view) override {
    if (tracing_) trace(fmt::format("create_texture_view {}", null_label(view.label)));
    return null_object();
  }
  RawResult create_sampler(SamplerState& sampler) override {
    if (tracing_) trace(fmt::format("create_sampler {}", null_label(sampler.label)));
    return null_object();
  }
  // Keeps no results. Resolving the set later writes zeros for the queries asked for.
  RawResult create_query_set(QuerySetState& set) override {
    if (tracing_) trace(fmt::format("create_query_set {} count {}", null_label(set.label), set.descriptor.count));
    return null_object();
  }
  RawResult create_bind_group_layout(BindGroupLayoutState& layout) override {
    if (tracing_) trace(fmt::format("create_bind_group_layout {} entries {}", null_label(layout.label), layout.entries.size()));
    return null_object();
  }
  RawResult create_bind_group(BindGroupState& group) override {
    if (tracing_) trace(fmt::format("create_bind_group {} entries {}", null_label(group.label), group.entries.size()));
    return null_object();
  }
  RawResult create_pipeline_layout(PipelineLayoutState& layout) override {
    if (tracing_) trace(fmt::format("create_pipeline_layout {} groups {}", null_label(layout.label), layout.bind_group_layouts.size()));
    return null_object();
  }
  // The source is not looked at here, so this call reports no shader errors.
  RawResult create_shader_module(ShaderModuleState& module) override {
    if (tracing_) trace(fmt::format("create_shader_module {}", null_label(module.label)));
    return null_object();
  }
  RawResult create_render_pipeline(RenderPipelineState& pipeline) override {
    if (tracing_) trace(fmt::format("create_render_pipeline {}", null_label(pipeline.label)));
    return null_object();
  }
  RawResult create_compute_pipeline(ComputePipelineState& pipeline) override {
    if (tracing_) trace(fmt::format("create_compute_pipeline {}", null_label(pipeline.label)));
    return null_object();
  }

  // Runs the command buffers in span order, and all effects are in host memory before the index is
  // published. Completion follows in the same call unless it is held. An empty span still advances
  // the index. Callers must pass rising indices, as the store replaces the last one rather than
  // taking the larger.
  void submit(SubmissionIndex index, std::span<CommandBufferState* const> command_buffers) override {
    for (auto* command_buffer : command_buffers) {
      if (tracing_) {
        trace(fmt::format("submit {} {}", index, null_label(command_buffer->label)));
        // The commands follow their submit line, indented by two spaces, so a reader of the trace
        // can tell which command buffer they belong to.
        for (auto& line : describe_commands(command_buffer->list)) trace("  " + line);
      }
      execute(command_buffer->list);
    }
    // Release pairs with the acquire loads in poll and wait_for: a thread that sees this index
    // also sees the bytes written by execute.
    submitted_.store(index, std::memory_order_release);
    if (!hold_completions_.load(std::memory_order_acquire)) complete_up_to(index);
  }
  // Without wait it just reports progress, which stays put while completions are held. With wait
  // it completes everything submitted, held or not, so a waiting caller can't hang.
  SubmissionIndex poll(bool wait) override {
    if (wait) complete_up_to(submitted_.load(std::memory_order_acquire));
    return completed_.load(std::memory_order_acquire);
  }
  // Clamped so that work not yet submitted is not reported as done. With 5 submitted, waiting for
  // 9 completes and returns 5. The result can also exceed the index: if 7 is already complete,
  // waiting for 5 returns 7.
  SubmissionIndex wait_for(SubmissionIndex index) override {
    complete_up_to(std::min(index, submitted_.load(std::memory_order_acquire)));
    return completed_.load(std::memory_order_acquire);
  }
  // Holding affects later submissions and leaves finished ones finished. Letting go catches up
  // with all that was submitted in the meantime.
  void hold_completions(bool hold) {
    hold_completions_.store(hold, std::memory_order_release);
    if (!hold) complete_up_to(submitted_.load(std::memory_order_acquire));
  }
  // A factor of one leaves timestamps unscaled. Resolved queries are zero here, so the durations
  // computed from them are zero as well.
  float timestamp_period() override { return 1.0F; }

  // Tests the flag itself because NullSurface::configure calls it without asking first. The mutex
  // keeps lines from several threads whole, but their order is the order in which the threads get
  // the lock.
  void trace(std::string line) override {
    if (!tracing_) return;
    const std::scoped_lock lock(trace_mutex_);
    trace_.push_back(std::move(line));
  }
  // One way: nothing turns tracing off again, and calls made before this one are not recorded.
  void start_trace() { tracing_ = true; }
  // Hands over the lines and leaves an empty list, with tracing still on. Two takes in a row
  // therefore split the calls between them without overlap.
  std::vector<std::string> take_trace() {
    const std::scoped_lock lock(trace_mutex_);
    return std::exchange(trace_, {});
  }

 private:
  // Unchecked cast: the buffer must hold the raw object that create_buffer of this back end made.
  // The reference is to the live storage, so callers change the buffer through it.
  static std::vector<std::uint8_t>& bytes_of(BufferState& buffer) { return static_cast<NullBuffer&>(*buffer.raw).bytes; }

  // What the null device does of a command buffer: the buffer effects it can know without
  // texels (copies and clears between buffers; texel and query results read as zero).
  static void execute(const CommandList& list) {
    for (const auto& command : list.commands) {
      switch (command.op) {
        case Op::CopyBufferToBuffer: {
          auto& source = bytes_of(*command.copy_buffer.source);
          auto& destination = bytes_of(*command.copy_buffer.destination);
          // memmove, unlike memcpy, stays correct when both buffers are the same one and the
          // ranges overlap.
          std::memmove(destination.data() + command.copy_buffer.destination_offset,
                       source.data() + command.copy_buffer.source_offset, command.size);
          break;
        }
        case Op::ClearBuffer: {
          auto& bytes = bytes_of(*command.buffer.buffer);
          std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(command.buffer.offset), command.buffer.size, 0);
          break;
        }
        case Op::ResolveQuerySet: {
          auto& bytes = bytes_of(*command.resolve.destination);
          // The length is a count times a size: 4 queries at 8 bytes each clear 32 bytes from the
          // destination offset. The bytes around them keep their contents.
          std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(command.resolve.destination_offset),
                      command.resolve.query_count * query_result_size(command.resolve.set->descriptor), 0);
          break;
        }
        case Op::CopyTextureToBuffer: {
          // The copy's details are in the list's texel_copies, and the command holds the position
          // there.
          const auto& copy = list.texel_copies[command.x];
          zero_footprint(copy);
          break;
        }
        // Draws, dispatches and copies into textures change no host bytes. A storage buffer that a
        // shader would have filled keeps what it held before.
        default: break;
      }
    }
  }

  // The bytes a texture-to-buffer copy writes, row by row.
  static void zero_footprint(const TexelCopyRecord& copy) {
    auto& bytes = bytes_of(*copy.buffer);
    const auto format = copy.texture->descriptor.format;
    // Sizes are counted in blocks, so compressed formats work too; a format without compression
    // has blocks of one texel.
    const auto [block_width, block_height] = block_dimensions(format);
    // Without a copy size for this format and aspect the row length becomes zero, and the loops
    // below then write nothing.
    const auto block_size = block_copy_size(format, copy.aspect).value_or(0);
    // Rounds up to whole blocks. A width of 10 with blocks 4 wide gives (10 + 3) / 4 = 3 blocks,
    // or 48 bytes at 16 bytes a block. The height is treated the same way.
    const std::uint64_t row_bytes = std::uint64_t{(copy.size.width + block_width - 1) / block_width} * block_size;
    const std::uint64_t rows = (copy.size.height + block_height - 1) / block_height;
    // Without a stated stride the rows are taken as tightly packed.
    const std::uint64_t bytes_per_row = copy.layout.bytes_per_row.value_or(static_cast<std::uint32_t>(row_bytes));
    const std::uint64_t rows_per_image = copy.layout.rows_per_image.value_or(static_cast<std::uint32_t>(rows));
    for (std::uint64_t image = 0; image < copy.size.depth_or_array_layers; ++image) {
      for (std::uint64_t row = 0; row < rows; ++row) {
        // With offset 0, 256 bytes per row and 4 rows per image, row 2 of image 1 starts at (1 * 4
        // + 2) * 256 = 1536.
        const auto start = copy.layout.offset + (image * rows_per_image + row) * bytes_per_row;
        // Fills the row's own bytes and not the whole stride, so the padding between rows keeps
        // its contents, as it would after a real copy.
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(start), row_bytes, 0);
      }
    }
  }

  // Atomic because it is read without the mutex on nearly every call; trace_ itself is touched
  // only under trace_mutex_.
  std::atomic<bool> tracing_{false};
  std::mutex trace_mutex_;
  std::vector<std::string> trace_;
  // Completion only moves forward, whichever thread moves it.
  void complete_up_to(SubmissionIndex index) {
    SubmissionIndex seen = completed_.load(std::memory_order_acquire);
    // A failed exchange reloads seen, so the loop ends once this thread or another has reached the
    // index. With 5 complete, a call for 3 stops at the first test and changes nothing.
    while (seen < index && !completed_.compare_exchange_weak(seen, index, std::memory_order_acq_rel)) {
    }
  }

  // The submissions' effects happen at submission; only their completion may be held back.
  std::atomic<SubmissionIndex> submitted_{0};
  std::atomic<SubmissionIndex> completed_{0};
  std::atomic<bool> hold_completions_{false};
};

// The formats every headless surface offers unless a `null::ScopedHeadlessFormats` says otherwise.
std::vector<TextureFormat> default_headless_formats() {
  // Surfaces report the formats in this order, so a caller that takes the first gets
  // Bgra8UnormSrgb.
  return {TextureFormat::Bgra8UnormSrgb, TextureFormat::Bgra8Unorm, TextureFormat::Rgba8UnormSrgb,
          TextureFormat::Rgba8Unorm, TextureFormat::Rgba16Float};
}

// The formats offered by headless surfaces made now: the innermost live override, else the usual
// five.
struct HeadlessFormatOffer {
  std::mutex mutex;
  // Empty optional and empty list differ: nullopt means the usual formats, while an engaged but
  // empty list makes surfaces that offer none.
  std::optional<std::vector<TextureFormat>> formats;
};
HeadlessFormatOffer& headless_format_offer() {
  // Made on first use, with C++ guarding against two threads doing so at once. There is one for
  // the process, so an override set on one thread also applies to surfaces made on others.
  static platform::base::NeverDestroyed<HeadlessFormatOffer> offer;
  return offer.get();
}

// A window without a screen. It keeps two sizes, the window's own and the one last configured, and
// acquire hands out frames only while they agree. That lets a test drive the resize path through
// resize and configure.
class NullSurface final : public BackendSurface {
 public:
  NullSurface(std::uint32_t width, std::uint32_t height, std::vector<TextureFormat> formats)
      : width_(width), height_(height), formats_(std::move(formats)) {}

  // Needs no lock, as formats_ is not changed after construction. The answer is the same for any
  // adapter.
  SurfaceCapabilities capabilities(const AdapterState& /*adapter*/) const override {
    SurfaceCapabilities capabilities;
    capabilities.formats = formats_;
    capabilities.present_modes = {PresentMode::Fifo, PresentMode::Immediate, PresentMode::Mailbox};
    capabilities.alpha_modes = {CompositeAlphaMode::Opaque, CompositeAlphaMode::PreMultiplied};
    capabilities.usages = TextureUsages::RENDER_ATTACHMENT | TextureUsages::COPY_SRC | TextureUsages::COPY_DST;
    return capabilities;
  }
  std::optional<Error> configure(DeviceState& device, const SurfaceConfiguration& config) override {
    {
      // The lock covers just the two sizes and is dropped before the trace call, so the surface's
      // mutex is not held while the device's trace mutex is taken.
      const std::scoped_lock lock(mutex_);
      configured_width_ = config.width;
      configured_height_ = config.height;
    }
    device.backend->trace(fmt::format("configure_surface {}x{} {} present {} alpha {} latency {}", config.width,
                                      config.height, format_name(config.format),
                                      present_mode_name(config.present_mode), alpha_mode_name(config.alpha_mode),
                                      config.desired_maximum_frame_latency));
    return std::nullopt;
  }
  base::Expected<SurfaceFrame, SurfaceError> acquire() override {
    const std::scoped_lock lock(mutex_);
    // Queued failures come before the size check, and each acquire uses up one. An injected error
    // is thus returned even when the surface would have been Outdated.
    if (!failures_.empty()) {
      const auto failure = failures_.front();
      failures_.pop_front();
      return base::Unexpected(failure);
    }
    // The configured size starts at 0x0 and a new window is never empty, so acquiring before the
    // first configure gives Outdated. So does a resize from 800x600 to 1024x768, until configure
    // is called with the new size.
    if (configured_width_ != width_ || configured_height_ != height_) return base::Unexpected(SurfaceError::Outdated);
    return SurfaceFrame{null_object(), false};
  }
  void present(TextureState& /*texture*/) override {
    const std::scoped_lock lock(mutex_);
    ++presented_;
  }
  // A discarded frame leaves the count alone, so presented() tells frames shown from frames
  // dropped.
  void discard(TextureState& /*texture*/) override {}

  void resize(std::uint32_t width, std::uint32_t height) {
    const std::scoped_lock lock(mutex_);
    width_ = width;
    height_ = height;
  }
  std::uint64_t presented() const {
    const std::scoped_lock lock(mutex_);
    return presented_;
  }
  // Adds to the end of the queue, so several calls add up and their errors come out in the order
  // given.
  void fail_next(const std::vector<SurfaceError>& errors) {
    const std::scoped_lock lock(mutex_);
    failures_.insert(failures_.end(), errors.begin(), errors.end());
  }

 private:
  mutable std::mutex mutex_;
  std::uint32_t width_;
  std::uint32_t height_;
  std::vector<TextureFormat> formats_;
  std::deque<SurfaceError> failures_;
  std::uint32_t configured_width_ = 0;
  std::uint32_t configured_height_ = 0;
  std::uint64_t presented_ = 0;
};

class NullAdapter final : public BackendAdapter {
 public:
  NullAdapter(null::Preset preset, Features features) : preset_(preset), features_(features) {}

  // A set override is the whole answer, with nothing from the preset added. Otherwise the features
  // guaranteed for the format are the base, and the Full preset widens them.
  TextureFormatFeatures format_features(TextureFormat format) const override {
    {
      const std::scoped_lock lock(overrides_mutex_);
      for (const auto& [overridden, features] : overrides_)
        if (overridden == format) return features;
    }
    auto result = guaranteed_format_features(format, features_);
    using F = TextureFormatFeatureFlags;
    // Extra sample counts go only to formats that can already do 4 samples, so a format without
    // multisampling does not gain it here.
    if (contains(result.flags, F::MULTISAMPLE_X4) && preset_ == null::Preset::Full) {
      result.flags |= F::MULTISAMPLE_X2 | F::MULTISAMPLE_X8 | F::MULTISAMPLE_X16;
    }
    if (contains(result.allowed_usages, TextureUsages::STORAGE_BINDING) && preset_ == null::Preset::Full) {
      result.flags |= F::STORAGE_READ_WRITE;
    }
    return result;
  }
  // The pointer form of dynamic_cast gives null for a surface of another back end, which makes
  // this a plain type test.
  bool supports_surface(const BackendSurface& surface) const override {
    return dynamic_cast<const NullSurface*>(&surface) != nullptr;
  }
  // Each call makes a new device with its own trace, counters and hold flag. The descriptor is not
  // consulted, and this never returns an error.
  base::Expected<std::unique_ptr<BackendDevice>, RequestDeviceError> open_device(
      const DeviceDescriptor& /*descriptor*/) override {
    return std::unique_ptr<BackendDevice>(std::make_unique<NullDevice>());
  }

  // Keeps at most one entry for a format: a second call for it replaces the first.
  void set_format_features(TextureFormat format, TextureFormatFeatures features) {
    const std::scoped_lock lock(overrides_mutex_);
    for (auto& [overridden, held] : overrides_) {
      if (overridden != format) continue;
      held = features;
      return;
    }
    overrides_.emplace_back(format, features);
  }

 private:
  null::Preset preset_;
  Features features_;
  mutable std::mutex overrides_mutex_;
  std::vector<std::pair<TextureFormat, TextureFormatFeatures>> overrides_;
};

// Guards the test controls: a device of another back end stops with a panic instead of being cast
// wrongly. The reference is borrowed from the device's state.
NullDevice& null_device_of(const Device& device) {
  auto* backend = dynamic_cast<NullDevice*>(device.state()->backend.get());
  if (backend == nullptr) base::panic("The device is not a device of the null back end");
  return *backend;
}

NullSurface& null_surface_of(const Surface& surface) {
  auto* backend = dynamic_cast<NullSurface*>(surface.state()->backend.get());
  if (backend == nullptr) base::panic("The surface is not a headless surface of the null back end");
  return *backend;
}

}  // namespace

std::vector<AdapterOffer> null_adapters() {
  std::vector<AdapterOffer> offers;
  for (const auto preset : {null::Preset::Lavapipe, null::Preset::Full}) {
    AdapterOffer offer;
    offer.features = null::preset_features(preset);
    offer.limits = null::preset_limits(preset);
    offer.downlevel = null::preset_downlevel(preset);
    // Follows the assignment of offer.features, since the adapter takes a copy to derive its
    // format features from. Offer and adapter thus start from the same set.
    offer.backend = std::make_shared<NullAdapter>(preset, offer.features);
    // null::adapter finds a preset by this name, so the two places must use the same constants.
    offer.info.name = preset == null::Preset::Lavapipe ? null::LAVAPIPE_ADAPTER_NAME : null::FULL_ADAPTER_NAME;
    offer.info.device_type = preset == null::Preset::Lavapipe ? DeviceType::Cpu : DeviceType::DiscreteGpu;
    offer.info.driver = "null";
    offer.info.driver_info = "records every call";
    offer.info.backend = Backend::Null;
    offers.push_back(std::move(offer));
  }
  return offers;
}

base::Expected<std::unique_ptr<BackendSurface>, CreateSurfaceError> null_create_surface(
    const RawDisplayHandle& /*display*/, const RawWindowHandle& window) {
  // Refusing empty windows also keeps a fresh surface from matching its unconfigured 0x0 size.
  if (window.width == 0 || window.height == 0) {
    return base::Unexpected(CreateSurfaceError{"A headless window needs a width and a height above zero"});
  }
  auto& offer = headless_format_offer();
  std::vector<TextureFormat> formats;
  {
    const std::scoped_lock lock(offer.mutex);
    // Copied under the lock, so the surface owns its list and a later override or its end does not
    // reach it.
    formats = offer.formats ? *offer.formats : default_headless_formats();
  }
  return std::unique_ptr<BackendSurface>(
      std::make_unique<NullSurface>(window.width, window.height, std::move(formats)));
}

}  // namespace detail

namespace null {

// Goes through the instance's usual enumeration, restricted to the NOOP back end, and picks by
// name. It panics if no adapter has the name.
Adapter adapter(const Instance& instance, Preset preset) {
  const auto* name = preset == Preset::Lavapipe ? LAVAPIPE_ADAPTER_NAME : FULL_ADAPTER_NAME;
  for (auto& candidate : instance.enumerate_adapters(Backends::NOOP)) {
    if (candidate.get_info().name == name) return candidate;
  }
  base::panic("The instance has no null back end");
}

// Writes into the shared adapter state, so other handles to the same state see the change. The
// checks come first so that an adapter of another back end is never altered.
void set_downlevel(const Adapter& adapter, DownlevelCapabilities downlevel) {
  detail::AdapterState* state = adapter.state();
  if (state == nullptr || dynamic_cast<detail::NullAdapter*>(state->backend.get()) == nullptr) {
    base::panic("The adapter is not an adapter of the null back end");
  }
  state->downlevel = downlevel;
}

void set_format_features(const Adapter& adapter, TextureFormat format, TextureFormatFeatures features) {
  detail::AdapterState* state = adapter.state();
  // Folds a missing state and a foreign back end into one null pointer, so a single test covers
  // both.
  auto* backend = state == nullptr ? nullptr : dynamic_cast<detail::NullAdapter*>(state->backend.get());
  if (backend == nullptr) base::panic("The adapter is not an adapter of the null back end");
  backend->set_format_features(format, features);
}

void start_trace(const Device& device) { detail::null_device_of(device).start_trace(); }
void hold_completions(const Device& device, bool hold) { detail::null_device_of(device).hold_completions(hold); }
std::vector<std::string> take_trace(const Device& device) { return detail::null_device_of(device).take_trace(); }

// Plays the part of the user resizing the window: frames are Outdated until the surface is
// configured to the new size.
void resize_headless(const Surface& surface, std::uint32_t width, std::uint32_t height) {
  detail::null_surface_of(surface).resize(width, height);
}
std::uint64_t presented_count(const Surface& surface) { return detail::null_surface_of(surface).presented(); }

void fail_next_acquisitions(const Surface& surface, const std::vector<SurfaceError>& errors) {
  detail::null_surface_of(surface).fail_next(errors);
}

// Puts its list in place and keeps the one it displaced. With A set and then B inside it, B holds
// A, and ending B brings A back. The objects must end in the reverse order of their making for
// this to work, as nested scopes do.
ScopedHeadlessFormats::ScopedHeadlessFormats(std::vector<TextureFormat> formats) {
  auto& offer = detail::headless_format_offer();
  const std::scoped_lock lock(offer.mutex);
  previous_ = std::exchange(offer.formats, std::move(formats));
}

ScopedHeadlessFormats::~ScopedHeadlessFormats() {
  auto& offer = detail::headless_format_offer();
  const std::scoped_lock lock(offer.mutex);
  // Restores what was there before, which is nullopt, and so the usual formats, for the outermost
  // override.
  offer.formats = std::move(previous_);
}

}  // namespace null
}  // namespace platform::gpu
