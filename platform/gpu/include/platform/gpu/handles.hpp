#pragma once

// The objects of the GPU layer. Each is a reference-counted handle: copies share the object, which
// lives until its last handle goes (and, for what a submission uses, until the GPU is done with it).
// A creation call always answers an object; when the call was misuse, the object is invalid,
// carries the error (which was also raised to the device's error scopes) and makes every call that
// uses it an error too. No call sequence is undefined behaviour.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/expected.hpp"
#include "platform/gpu/format.hpp"
#include "platform/gpu/types.hpp"

namespace platform::gpu {

namespace detail {
struct InstanceState;
struct AdapterState;
struct DeviceState;
struct BufferState;
struct TextureState;
struct TextureViewState;
struct SamplerState;
struct QuerySetState;
struct BindGroupLayoutState;
struct BindGroupState;
struct PipelineLayoutState;
struct ShaderModuleState;
struct RenderPipelineState;
struct ComputePipelineState;
struct EncoderState;
struct CommandBufferState;
struct SurfaceState;
struct SurfaceTextureState;
struct StagedWrite;
}  // namespace detail

struct BufferDescriptor;
struct BufferInitDescriptor;
struct TextureDescriptor;
struct TextureViewDescriptor;
struct SamplerDescriptor;
struct QuerySetDescriptor;
struct BindGroupLayoutDescriptor;
struct BindGroupDescriptor;
struct PipelineLayoutDescriptor;
struct ShaderModuleDescriptor;
struct ShaderRuntimeChecks;
struct RenderPipelineDescriptor;
struct ComputePipelineDescriptor;
struct CommandEncoderDescriptor;
struct CommandBufferDescriptor;
struct RenderPassDescriptor;
struct ComputePassDescriptor;
struct TexelCopyBufferInfo;
struct TexelCopyTextureInfo;
struct TexelCopyBufferLayout;
struct Extent3d;
struct SurfaceCapabilities;
struct SurfaceConfiguration;
struct RawDisplayHandle;
struct RawWindowHandle;
enum class IndexFormat : std::uint8_t;
enum class ShaderStages : std::uint32_t;
enum class BufferUsages : std::uint32_t;
enum class MapMode : std::uint8_t;
enum class TextureDataOrder : std::uint8_t;
enum class TextureViewDimension : std::uint8_t;
enum class QueryKind : std::uint8_t;
enum class PollType : std::uint8_t;
enum class SurfaceError : std::uint8_t;

// What a creation that may be refused answers: the object, or why there is none.
template <class T>
using Made = base::Expected<T, std::string>;

// What every handle shares: null (default-constructed) or naming an object; equal when both name
// the same object. `is_valid` is false for a null handle and for an object made by misuse.
template <class State>
class Handle {
 public:
  Handle() = default;
  explicit Handle(std::shared_ptr<State> state) noexcept : state_(std::move(state)) {}

  [[nodiscard]] explicit operator bool() const noexcept { return state_ != nullptr; }
  [[nodiscard]] bool is_valid() const noexcept;
  // The error the object was made with; none for a valid object.
  [[nodiscard]] const Error* error() const noexcept;
  // The label the object was made with (empty when it has none).
  [[nodiscard]] const std::string& label() const noexcept;

  [[nodiscard]] State* state() const noexcept { return state_.get(); }
  [[nodiscard]] const std::shared_ptr<State>& shared_state() const noexcept { return state_; }
  friend bool operator==(const Handle& a, const Handle& b) noexcept { return a.state_ == b.state_; }

 protected:
  std::shared_ptr<State> state_{};
};

// The members the states' definitions need are instantiated once, in object.cpp.
extern template class Handle<detail::InstanceState>;
extern template class Handle<detail::AdapterState>;
extern template class Handle<detail::DeviceState>;
extern template class Handle<detail::BufferState>;
extern template class Handle<detail::TextureState>;
extern template class Handle<detail::TextureViewState>;
extern template class Handle<detail::SamplerState>;
extern template class Handle<detail::QuerySetState>;
extern template class Handle<detail::BindGroupLayoutState>;
extern template class Handle<detail::BindGroupState>;
extern template class Handle<detail::PipelineLayoutState>;
extern template class Handle<detail::ShaderModuleState>;
extern template class Handle<detail::RenderPipelineState>;
extern template class Handle<detail::ComputePipelineState>;
extern template class Handle<detail::EncoderState>;
extern template class Handle<detail::CommandBufferState>;
extern template class Handle<detail::SurfaceState>;
extern template class Handle<detail::SurfaceTextureState>;

class Adapter;
class Device;
class Queue;
class Surface;
class Texture;
class QuerySet;
class CommandBuffer;

// ---- Buffers and mapping -----------------------------------------------------------------------

struct BufferAsyncError {
  std::string message{};
  friend bool operator==(const BufferAsyncError&, const BufferAsyncError&) = default;
};
using MapResult = base::Expected<void, BufferAsyncError>;
// Runs once, on the thread that polls the device or submits to its queue, in request order.
using MapCallback = std::function<void(MapResult)>;

enum class MapState : std::uint8_t { Unmapped, Pending, Mapped };

class Buffer : public Handle<detail::BufferState> {
 public:
  using Handle::Handle;

  [[nodiscard]] std::uint64_t size() const noexcept;
  [[nodiscard]] BufferUsages usage() const noexcept;
  [[nodiscard]] MapState map_state() const noexcept;
  // Asks for the range [offset, offset + size) (size none: to the end) to be mapped. The offset
  // must be a multiple of 8 and the size of 4; the buffer needs MAP_READ or MAP_WRITE for the mode,
  // must not be mapped or pending, nor in use by work not yet done. Misuse raises an error and runs
  // the callback with it at the next poll.
  void map_async(MapMode mode, std::uint64_t offset, std::optional<std::uint64_t> size, MapCallback callback) const;
  // The mapped bytes of a range inside the mapped range; empty (and an error) when not mapped.
  [[nodiscard]] std::span<const std::uint8_t> get_mapped_range(std::uint64_t offset = 0,
                                                               std::optional<std::uint64_t> size = {}) const;
  [[nodiscard]] std::span<std::uint8_t> get_mapped_range_mut(std::uint64_t offset = 0,
                                                             std::optional<std::uint64_t> size = {}) const;
  void unmap() const;
  // Frees the memory now; later use is an error. Pending mappings fail.
  void destroy() const;
};

// ---- Textures, views, samplers, query sets -----------------------------------------------------

class TextureView : public Handle<detail::TextureViewState> {
 public:
  using Handle::Handle;
  [[nodiscard]] Texture texture() const;
  // The format the view is drawn and read in: the one its descriptor named, else the texture's.
  [[nodiscard]] TextureFormat format() const noexcept;
  // The dimension the view is read as: the one its descriptor named, else the one that fits its
  // texture and layers.
  [[nodiscard]] TextureViewDimension dimension() const noexcept;
};

class Texture : public Handle<detail::TextureState> {
 public:
  using Handle::Handle;
  [[nodiscard]] const TextureDescriptor& descriptor() const;
  [[nodiscard]] TextureFormat format() const noexcept;
  [[nodiscard]] TextureView create_view(const TextureViewDescriptor& descriptor) const;
  // The view, or why the texture gives none (see `Device::try_create_buffer`).
  [[nodiscard]] Made<TextureView> try_create_view(const TextureViewDescriptor& descriptor) const;
  void destroy() const;
};

class Sampler : public Handle<detail::SamplerState> {
 public:
  using Handle::Handle;
};

class QuerySet : public Handle<detail::QuerySetState> {
 public:
  using Handle::Handle;
  [[nodiscard]] std::uint32_t count() const noexcept;
  [[nodiscard]] QueryKind kind() const noexcept;
};

// ---- Binding -----------------------------------------------------------------------------------

class BindGroupLayout : public Handle<detail::BindGroupLayoutState> {
 public:
  using Handle::Handle;
};
class BindGroup : public Handle<detail::BindGroupState> {
 public:
  using Handle::Handle;
};
class PipelineLayout : public Handle<detail::PipelineLayoutState> {
 public:
  using Handle::Handle;
};

// ---- Shaders and pipelines ---------------------------------------------------------------------

class ShaderModule : public Handle<detail::ShaderModuleState> {
 public:
  using Handle::Handle;
};

class RenderPipeline : public Handle<detail::RenderPipelineState> {
 public:
  using Handle::Handle;
  // The layout of bind group `index`: the explicit layout's, or the one derived from the shaders
  // for a pipeline made without a layout. An index past the layout is an error (invalid layout).
  [[nodiscard]] BindGroupLayout get_bind_group_layout(std::uint32_t index) const;
};

class ComputePipeline : public Handle<detail::ComputePipelineState> {
 public:
  using Handle::Handle;
  [[nodiscard]] BindGroupLayout get_bind_group_layout(std::uint32_t index) const;
};

// ---- Commands ----------------------------------------------------------------------------------

// A render pass being recorded. Misuse raises its error at the call and makes the encoder invalid;
// `end` (or the destructor) closes the pass and unlocks the encoder.
class RenderPass {
 public:
  RenderPass() = default;
  RenderPass(RenderPass&& other) noexcept;
  RenderPass& operator=(RenderPass&& other) noexcept;
  RenderPass(const RenderPass&) = delete;
  RenderPass& operator=(const RenderPass&) = delete;
  ~RenderPass();

  void set_pipeline(const RenderPipeline& pipeline);
  void set_bind_group(std::uint32_t index, const BindGroup& group, std::span<const std::uint32_t> dynamic_offsets = {});
  void set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset = 0,
                         std::optional<std::uint64_t> size = {});
  void set_index_buffer(const Buffer& buffer, IndexFormat format, std::uint64_t offset = 0,
                        std::optional<std::uint64_t> size = {});
  void set_viewport(float x, float y, float width, float height, float min_depth, float max_depth);
  void set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
  void set_stencil_reference(std::uint32_t reference);
  void set_push_constants(ShaderStages stages, std::uint32_t offset, std::span<const std::uint8_t> data);

  void draw(std::uint32_t first_vertex, std::uint32_t vertex_count, std::uint32_t first_instance = 0,
            std::uint32_t instance_count = 1);
  void draw_indexed(std::uint32_t first_index, std::uint32_t index_count, std::int32_t base_vertex = 0,
                    std::uint32_t first_instance = 0, std::uint32_t instance_count = 1);
  void draw_indirect(const Buffer& indirect, std::uint64_t offset);
  void draw_indexed_indirect(const Buffer& indirect, std::uint64_t offset);
  void multi_draw_indirect(const Buffer& indirect, std::uint64_t offset, std::uint32_t count);
  void multi_draw_indexed_indirect(const Buffer& indirect, std::uint64_t offset, std::uint32_t count);
  void multi_draw_indirect_count(const Buffer& indirect, std::uint64_t offset, const Buffer& count_buffer,
                                 std::uint64_t count_offset, std::uint32_t max_count);
  void multi_draw_indexed_indirect_count(const Buffer& indirect, std::uint64_t offset, const Buffer& count_buffer,
                                         std::uint64_t count_offset, std::uint32_t max_count);

  void begin_occlusion_query(std::uint32_t index);
  void end_occlusion_query();
  void write_timestamp(const QuerySet& set, std::uint32_t index);
  void begin_pipeline_statistics_query(const QuerySet& set, std::uint32_t index);
  void end_pipeline_statistics_query();

  void end();

 private:
  friend class CommandEncoder;
  explicit RenderPass(std::shared_ptr<detail::EncoderState> encoder) noexcept;
  std::shared_ptr<detail::EncoderState> encoder_{};
};

class ComputePass {
 public:
  ComputePass() = default;
  ComputePass(ComputePass&& other) noexcept;
  ComputePass& operator=(ComputePass&& other) noexcept;
  ComputePass(const ComputePass&) = delete;
  ComputePass& operator=(const ComputePass&) = delete;
  ~ComputePass();

  void set_pipeline(const ComputePipeline& pipeline);
  void set_bind_group(std::uint32_t index, const BindGroup& group, std::span<const std::uint32_t> dynamic_offsets = {});
  void set_push_constants(std::uint32_t offset, std::span<const std::uint8_t> data);
  void dispatch_workgroups(std::uint32_t x, std::uint32_t y = 1, std::uint32_t z = 1);
  void dispatch_workgroups_indirect(const Buffer& indirect, std::uint64_t offset);
  void write_timestamp(const QuerySet& set, std::uint32_t index);
  void begin_pipeline_statistics_query(const QuerySet& set, std::uint32_t index);
  void end_pipeline_statistics_query();

  void end();

 private:
  friend class CommandEncoder;
  explicit ComputePass(std::shared_ptr<detail::EncoderState> encoder) noexcept;
  std::shared_ptr<detail::EncoderState> encoder_{};
};

// Finished commands, ready to submit once.
class CommandBuffer : public Handle<detail::CommandBufferState> {
 public:
  using Handle::Handle;
  // The recorded commands, one line each in a fixed text form, for tests and debugging.
  [[nodiscard]] std::vector<std::string> describe() const;
};

class CommandEncoder : public Handle<detail::EncoderState> {
 public:
  using Handle::Handle;

  // While a pass is open the encoder is locked: any other call on it is an error.
  [[nodiscard]] RenderPass begin_render_pass(const RenderPassDescriptor& descriptor) const;
  [[nodiscard]] ComputePass begin_compute_pass(const ComputePassDescriptor& descriptor) const;

  void copy_buffer_to_buffer(const Buffer& source, std::uint64_t source_offset, const Buffer& destination,
                             std::uint64_t destination_offset, std::uint64_t size) const;
  void copy_buffer_to_texture(const TexelCopyBufferInfo& source, const TexelCopyTextureInfo& destination,
                              const Extent3d& size) const;
  void copy_texture_to_buffer(const TexelCopyTextureInfo& source, const TexelCopyBufferInfo& destination,
                              const Extent3d& size) const;
  void copy_texture_to_texture(const TexelCopyTextureInfo& source, const TexelCopyTextureInfo& destination,
                               const Extent3d& size) const;
  void clear_buffer(const Buffer& buffer, std::uint64_t offset = 0, std::optional<std::uint64_t> size = {}) const;
  void resolve_query_set(const QuerySet& set, std::uint32_t first_query, std::uint32_t query_count,
                         const Buffer& destination, std::uint64_t destination_offset) const;
  void write_timestamp(const QuerySet& set, std::uint32_t index) const;
  // Named groups of commands for capture and profiling tools. Groups nest; each push needs its pop
  // on the same encoder before `finish`, and a pop without an open group is an error.
  void push_debug_group(std::string_view label) const;
  void pop_debug_group() const;

  // The commands as a command buffer; an invalid one when the encoder recorded misuse.
  [[nodiscard]] CommandBuffer finish(const CommandBufferDescriptor& descriptor) const;
  [[nodiscard]] CommandBuffer finish() const;
};

// ---- Queue -------------------------------------------------------------------------------------

using SubmissionIndex = std::uint64_t;

// A staged write into a buffer: fill `data()`; the bytes reach the buffer when the view is
// destroyed, in order with the queue's other writes, before the next submission.
class QueueWriteBufferView {
 public:
  QueueWriteBufferView() = default;
  QueueWriteBufferView(QueueWriteBufferView&&) noexcept;
  QueueWriteBufferView& operator=(QueueWriteBufferView&&) noexcept;
  ~QueueWriteBufferView();
  [[nodiscard]] std::span<std::uint8_t> data() noexcept;

 private:
  friend class Queue;
  explicit QueueWriteBufferView(std::unique_ptr<detail::StagedWrite> write) noexcept;
  std::unique_ptr<detail::StagedWrite> write_{};
};

class Queue : public Handle<detail::DeviceState> {
 public:
  using Handle::Handle;

  // Offset and size multiples of 4, within the buffer, which needs COPY_DST and must not be mapped.
  void write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::uint8_t> data) const;
  // None (and an error) when the write is misuse.
  [[nodiscard]] std::optional<QueueWriteBufferView> write_buffer_with(const Buffer& buffer, std::uint64_t offset,
                                                                      std::uint64_t size) const;
  void write_texture(const TexelCopyTextureInfo& texture, std::span<const std::uint8_t> data,
                     const TexelCopyBufferLayout& layout, const Extent3d& size) const;
  // Runs the command buffers in order; each may be submitted once. Completed mapping callbacks run
  // on this thread before it returns.
  SubmissionIndex submit(std::span<const CommandBuffer> command_buffers) const;
  SubmissionIndex submit(const CommandBuffer& command_buffer) const;
  // Nanoseconds per timestamp tick.
  [[nodiscard]] float get_timestamp_period() const;
};

// ---- Device ------------------------------------------------------------------------------------

using UncapturedErrorHandler = std::function<void(const Error&)>;

class Device : public Handle<detail::DeviceState> {
 public:
  using Handle::Handle;

  [[nodiscard]] Features features() const noexcept;
  [[nodiscard]] const Limits& limits() const noexcept;
  [[nodiscard]] const AdapterInfo& adapter_info() const noexcept;
  [[nodiscard]] DownlevelCapabilities downlevel_capabilities() const noexcept;
  [[nodiscard]] Queue queue() const noexcept;
  // What the device lets a format do (sampled, filtered, rendered to, multisampled, blended,
  // stored): the one table every texture, view, bind group, pipeline and pass check reads.
  [[nodiscard]] TextureFormatFeatures format_features(TextureFormat format) const;

  [[nodiscard]] Buffer create_buffer(const BufferDescriptor& descriptor) const;
  // A buffer holding `contents`, its size rounded up to a multiple of 4 (the padding is zero).
  [[nodiscard]] Buffer create_buffer_init(const BufferInitDescriptor& descriptor) const;
  [[nodiscard]] Texture create_texture(const TextureDescriptor& descriptor) const;
  // A texture holding `data`, given layer by layer (each with all its mips) or mip by mip (each
  // with all its layers), uploaded through `queue`; short data is an error.
  [[nodiscard]] Texture create_texture_with_data(const Queue& queue, const TextureDescriptor& descriptor,
                                                 TextureDataOrder order, std::span<const std::uint8_t> data) const;
  [[nodiscard]] Sampler create_sampler(const SamplerDescriptor& descriptor) const;
  [[nodiscard]] QuerySet create_query_set(const QuerySetDescriptor& descriptor) const;
  [[nodiscard]] BindGroupLayout create_bind_group_layout(const BindGroupLayoutDescriptor& descriptor) const;
  [[nodiscard]] BindGroup create_bind_group(const BindGroupDescriptor& descriptor) const;
  [[nodiscard]] PipelineLayout create_pipeline_layout(const PipelineLayoutDescriptor& descriptor) const;
  // Checked code: the module is validated against the device and written with run-time bounds
  // checks and loop bounding.
  [[nodiscard]] ShaderModule create_shader_module(const ShaderModuleDescriptor& descriptor) const;
  // Trusted code: validated the same, written with the given run-time checks (usually none).
  [[nodiscard]] ShaderModule create_shader_module_trusted(const ShaderModuleDescriptor& descriptor,
                                                          const ShaderRuntimeChecks& checks) const;
  [[nodiscard]] RenderPipeline create_render_pipeline(const RenderPipelineDescriptor& descriptor) const;
  [[nodiscard]] ComputePipeline create_compute_pipeline(const ComputePipelineDescriptor& descriptor) const;
  [[nodiscard]] CommandEncoder create_command_encoder(const CommandEncoderDescriptor& descriptor) const;
  [[nodiscard]] CommandEncoder create_command_encoder() const;

  // The object, or why there is none. Each runs the one check of the creation above of the same
  // name, once, as part of making the object: a refused object is not handed out and raises no
  // GPU error, and a back end that cannot make it (out of memory ...) is answered the same way.
  [[nodiscard]] Made<Buffer> try_create_buffer(const BufferDescriptor& descriptor) const;
  [[nodiscard]] Made<Buffer> try_create_buffer_init(const BufferInitDescriptor& descriptor) const;
  [[nodiscard]] Made<Texture> try_create_texture(const TextureDescriptor& descriptor) const;
  [[nodiscard]] Made<Texture> try_create_texture_with_data(const Queue& queue, const TextureDescriptor& descriptor,
                                                           TextureDataOrder order,
                                                           std::span<const std::uint8_t> data) const;
  [[nodiscard]] Made<Sampler> try_create_sampler(const SamplerDescriptor& descriptor) const;
  [[nodiscard]] Made<BindGroup> try_create_bind_group(const BindGroupDescriptor& descriptor) const;
  [[nodiscard]] Made<RenderPipeline> try_create_render_pipeline(const RenderPipelineDescriptor& descriptor) const;
  [[nodiscard]] Made<ComputePipeline> try_create_compute_pipeline(const ComputePipelineDescriptor& descriptor) const;

  // Error scopes, per thread: errors raised on this thread go to its innermost scope whose filter
  // matches, else to the uncaptured-error handler (by default a log line at error level).
  void push_error_scope(ErrorFilter filter) const;
  // The first error the innermost scope caught; popping with no scope is itself an error (answered).
  [[nodiscard]] std::optional<Error> pop_error_scope() const;
  void on_uncaptured_error(UncapturedErrorHandler handler) const;

  // Finishes what the GPU has done and runs the completed callbacks on this thread. Answers whether
  // the queue is empty.
  bool poll(PollType type) const;
  // Waits until the GPU has finished submission `index` and every one before it (the later ones may
  // still run; an index not submitted yet waits for nothing), then does what poll does.
  bool wait_for_submission(SubmissionIndex index) const;
};

// The buffer `create_buffer_init` makes for the contents: their size rounded up to a multiple of
// 4, mapped at creation unless it is empty.
[[nodiscard]] BufferDescriptor buffer_init_descriptor(const BufferInitDescriptor& descriptor);

// ---- Surfaces ----------------------------------------------------------------------------------

// This frame's texture of a surface; present it, or drop it unpresented.
class SurfaceTexture : public Handle<detail::SurfaceTextureState> {
 public:
  using Handle::Handle;
  [[nodiscard]] Texture texture() const;
  [[nodiscard]] bool suboptimal() const noexcept;
  void present() const;
};

class Surface : public Handle<detail::SurfaceState> {
 public:
  using Handle::Handle;
  [[nodiscard]] SurfaceCapabilities get_capabilities(const Adapter& adapter) const;
  // Misuse (a format or usage the surface does not offer, a zero size, a device of another
  // adapter) raises an error on the device and leaves the surface unconfigured.
  void configure(const Device& device, const SurfaceConfiguration& config) const;
  [[nodiscard]] base::Expected<SurfaceTexture, SurfaceError> get_current_texture() const;
};

// ---- Adapters and instances --------------------------------------------------------------------

class Adapter : public Handle<detail::AdapterState> {
 public:
  using Handle::Handle;
  [[nodiscard]] AdapterInfo get_info() const;
  [[nodiscard]] Features features() const noexcept;
  [[nodiscard]] Limits limits() const noexcept;
  [[nodiscard]] DownlevelCapabilities get_downlevel_capabilities() const noexcept;
  [[nodiscard]] TextureFormatFeatures get_texture_format_features(TextureFormat format) const noexcept;
  [[nodiscard]] bool is_surface_supported(const Surface& surface) const noexcept;
  // A device with exactly the features and limits asked for; an error naming the first feature
  // or limit the adapter does not offer.
  [[nodiscard]] base::Expected<std::pair<Device, Queue>, RequestDeviceError> request_device(
      const DeviceDescriptor& descriptor) const;
};

struct RequestAdapterOptions {
  PowerPreference power_preference = PowerPreference::None;
  bool force_fallback_adapter = false;
  const Surface* compatible_surface = nullptr;
};
// The debug form: "RequestAdapterOptions { power_preference: HighPerformance, ... }".
[[nodiscard]] std::string debug_string(const RequestAdapterOptions& options);

struct CreateSurfaceError {
  std::string message{};
  friend bool operator==(const CreateSurfaceError&, const CreateSurfaceError&) = default;
};

class Instance : public Handle<detail::InstanceState> {
 public:
  using Handle::Handle;
  explicit Instance(const InstanceDescriptor& descriptor);

  // The adapters of the given back ends (within the instance's), in a fixed order.
  [[nodiscard]] std::vector<Adapter> enumerate_adapters(Backends backends) const;
  // The best adapter for the options: a software one only when asked to fall back or when there
  // is no other; one that can present to the compatible surface when one is named.
  [[nodiscard]] std::optional<Adapter> request_adapter(const RequestAdapterOptions& options) const;
  [[nodiscard]] base::Expected<Surface, CreateSurfaceError> create_surface(const RawDisplayHandle& display,
                                                                           const RawWindowHandle& window) const;
};

}  // namespace platform::gpu
