#pragma once

// The layer's own state behind the handles, shared by every back end: what each object was made
// with, its error when it is invalid, and the back end's object. Validation lives here, so both
// back ends refuse the same misuse at the same call; a back end only ever sees valid objects.

#include <array>
#include <bit>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/small_vector.hpp"
#include "platform/gpu/descriptors.hpp"
#include "platform/gpu/handles.hpp"
#include "platform/gpu/types.hpp"
#include "platform/shader/valid/validator.hpp"

namespace platform::shader::ir {
struct Module;
}

namespace platform::gpu::detail {

// A back end's object; each back end derives its own and casts back.
struct RawObject {
  virtual ~RawObject() = default;
};

struct ObjectState {
  std::string label;
  std::optional<Error> error;  // set for an object made by misuse

  [[nodiscard]] bool valid() const noexcept { return !error.has_value(); }
};

// "Buffer 'vertices'", "Texture (unlabelled)": how messages name an object.
[[nodiscard]] std::string describe_object(const char* kind, const std::string& label);

// ---- Copy arithmetic ---------------------------------------------------------------------------

// 64-bit products and sums that answer none instead of wrapping.
[[nodiscard]] inline std::optional<std::uint64_t> checked_mul(std::uint64_t a, std::uint64_t b) noexcept {
  std::uint64_t result = 0;
  if (__builtin_mul_overflow(a, b, &result)) return std::nullopt;
  return result;
}
[[nodiscard]] inline std::optional<std::uint64_t> checked_add(std::uint64_t a, std::uint64_t b) noexcept {
  std::uint64_t result = 0;
  if (__builtin_add_overflow(a, b, &result)) return std::nullopt;
  return result;
}
// The bytes a copy of `images` images of `rows` rows of `row_bytes` each spans in a buffer laid out
// with `bytes_per_row` and `rows_per_image`: every image but the last takes whole rows_per_image
// rows, the last row only its own bytes. Zero for an empty copy; none past 2^64.
[[nodiscard]] std::optional<std::uint64_t> copy_footprint(std::uint64_t row_bytes, std::uint64_t rows,
                                                          std::uint64_t images, std::uint64_t bytes_per_row,
                                                          std::uint64_t rows_per_image) noexcept;
// "DepthOnly": the aspect's name, for messages.
[[nodiscard]] const char* aspect_name(TextureAspect aspect) noexcept;

struct DeviceState;
struct BackendDevice;
struct BackendAdapter;
struct BackendSurface;

// ---- Instances and adapters --------------------------------------------------------------------

struct AdapterState : ObjectState {
  std::weak_ptr<InstanceState> instance;  // the instance owns its adapters
  std::shared_ptr<BackendAdapter> backend;
  AdapterInfo info;
  Features features;
  Limits limits;
  DownlevelCapabilities downlevel;
};

struct InstanceState : ObjectState {
  InstanceDescriptor descriptor;
  std::mutex mutex;
  // Adapters made on first enumeration, so each physical adapter has one state.
  std::vector<std::shared_ptr<AdapterState>> adapters;
  bool enumerated = false;
};

// ---- Resources ---------------------------------------------------------------------------------

struct BufferState : ObjectState {
  std::shared_ptr<DeviceState> device;
  BufferDescriptor descriptor;  // label moved into ObjectState::label
  std::unique_ptr<RawObject> raw;
  std::atomic<bool> destroyed{false};  // read by recording threads without the device's lock
  // The last submission that used the buffer; mappings wait for it.
  std::atomic<SubmissionIndex> last_use{0};
  // Mapping, under the device's mutex.
  MapState map_state = MapState::Unmapped;
  MapMode map_mode = MapMode::Read;
  std::uint64_t map_offset = 0;
  std::uint64_t map_size = 0;
  std::span<std::uint8_t> mapped;  // host bytes of [map_offset, map_offset + map_size)
};

struct TextureState : ObjectState {
  std::shared_ptr<DeviceState> device;
  TextureDescriptor descriptor;
  std::unique_ptr<RawObject> raw;
  std::atomic<bool> destroyed{false};  // read by recording threads without the device's lock
  bool from_surface = false;  // a surface texture: only its surface may present or release it
};

struct TextureViewState : ObjectState {
  std::shared_ptr<TextureState> texture;
  // The descriptor with every unset field resolved from the texture.
  TextureFormat format = TextureFormat::Rgba8Unorm;
  TextureViewDimension dimension = TextureViewDimension::D2;
  TextureUsages usage = TextureUsages::NONE;
  TextureAspect aspect = TextureAspect::All;
  std::uint32_t base_mip_level = 0;
  std::uint32_t mip_level_count = 1;
  std::uint32_t base_array_layer = 0;
  std::uint32_t array_layer_count = 1;
  std::unique_ptr<RawObject> raw;
};

struct SamplerState : ObjectState {
  std::shared_ptr<DeviceState> device;
  SamplerDescriptor descriptor;
  std::unique_ptr<RawObject> raw;
};

struct QuerySetState : ObjectState {
  std::shared_ptr<DeviceState> device;
  QuerySetDescriptor descriptor;
  std::unique_ptr<RawObject> raw;
};

// Bytes one query of the set resolves to: one 64-bit value, or one per counted statistic.
[[nodiscard]] inline std::uint64_t query_result_size(const QuerySetDescriptor& set) noexcept {
  if (set.kind != QueryKind::PipelineStatistics) return QUERY_SIZE;
  const auto counted = static_cast<unsigned>(std::popcount(static_cast<unsigned>(set.statistics)));
  return std::uint64_t{QUERY_SIZE} * (counted == 0 ? 1 : counted);
}

// ---- Binding -----------------------------------------------------------------------------------

struct BindGroupLayoutState : ObjectState {
  std::shared_ptr<DeviceState> device;
  std::vector<BindGroupLayoutEntry> entries;  // sorted by binding number
  std::uint32_t dynamic_offset_count = 0;     // buffers with dynamic offsets, in binding order
  std::unique_ptr<RawObject> raw;
  // Two layouts with equal entries are compatible; `entries` compare by value.
  [[nodiscard]] const BindGroupLayoutEntry* find(std::uint32_t binding) const noexcept;
};

struct BoundBuffer {
  std::shared_ptr<BufferState> buffer;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;  // resolved
};

// Most entries bind one resource, and views' bind groups are made anew every
// frame: one of each kind is held without a heap block.
struct BindGroupEntryState {
  std::uint32_t binding = 0;
  platform::base::SmallVector<BoundBuffer, 1> buffers;
  platform::base::SmallVector<std::shared_ptr<SamplerState>, 1> samplers;
  platform::base::SmallVector<std::shared_ptr<TextureViewState>, 1> views;
};

struct BindGroupState : ObjectState {
  std::shared_ptr<DeviceState> device;
  std::shared_ptr<BindGroupLayoutState> layout;
  std::vector<BindGroupEntryState> entries;  // in layout order
  // Per dynamic-offset binding, in binding order: the bound buffer's offset, size and the
  // buffer size, so a pass can check a dynamic offset without walking the entries.
  struct DynamicBinding {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t buffer_size = 0;
    bool storage = false;
  };
  std::vector<DynamicBinding> dynamic_bindings;
  std::unique_ptr<RawObject> raw;
};

struct PipelineLayoutState : ObjectState {
  std::shared_ptr<DeviceState> device;
  std::vector<std::shared_ptr<BindGroupLayoutState>> bind_group_layouts;
  std::vector<PushConstantRange> push_constant_ranges;
  std::unique_ptr<RawObject> raw;
};

// "a uniform buffer": the binding kind as messages name it.
[[nodiscard]] const char* binding_kind_name(BindingKind kind) noexcept;

// Whether a bind group of layout `group` may be bound where `expected` is: both of one device,
// with equal entries.
[[nodiscard]] bool compatible(const BindGroupLayoutState& group, const BindGroupLayoutState& expected) noexcept;

// The layout checks explicit layouts and the layouts a pipeline derives share; each answers the
// problem, or none. `entries` sorted by binding number.
[[nodiscard]] std::optional<std::string> check_bind_group_layout_entries(const DeviceState& device,
                                                                         const std::vector<BindGroupLayoutEntry>& entries);
// Per-stage and dynamic-offset totals of the groups of one pipeline layout against the limits.
[[nodiscard]] std::optional<std::string> check_binding_totals(
    const Limits& limits, std::span<const std::vector<BindGroupLayoutEntry>* const> groups);

// ---- Shaders and pipelines ---------------------------------------------------------------------

struct ShaderModuleState : ObjectState {
  std::shared_ptr<DeviceState> device;
  std::shared_ptr<const shader::ir::Module> module;
  std::shared_ptr<const shader::valid::ModuleInfo> info;
  ShaderRuntimeChecks checks;
  std::unique_ptr<RawObject> raw;
};

// One programmable stage of a pipeline, resolved: which entry point, with which constants.
struct StageState {
  std::shared_ptr<ShaderModuleState> module;
  std::size_t entry_point = 0;  // index into the module's entry points
  PipelineCompilationOptions options;
};

struct RenderPipelineState : ObjectState {
  std::shared_ptr<DeviceState> device;
  std::shared_ptr<PipelineLayoutState> layout;  // explicit or derived
  StageState vertex;
  std::optional<StageState> fragment;
  std::vector<VertexBufferLayout> buffers;
  PrimitiveState primitive;
  std::optional<DepthStencilState> depth_stencil;
  MultisampleState multisample;
  std::vector<std::optional<ColorTargetState>> targets;
  // Whether a pass must give the stencil face state a reference and depth writes are on: a pass
  // with a read-only aspect refuses pipelines that write it.
  bool writes_depth = false;
  bool writes_stencil = false;
  std::unique_ptr<RawObject> raw;
};

struct ComputePipelineState : ObjectState {
  std::shared_ptr<DeviceState> device;
  std::shared_ptr<PipelineLayoutState> layout;
  StageState stage;
  std::array<std::uint32_t, 3> workgroup_size{1, 1, 1};
  std::unique_ptr<RawObject> raw;
};

// ---- Commands ----------------------------------------------------------------------------------

enum class Op : std::uint8_t {
  BeginRenderPass,   // x: index into CommandList::render_passes
  EndRenderPass,
  BeginComputePass,  // x: index into CommandList::compute_passes
  EndComputePass,
  SetRenderPipeline,   // render_pipeline
  SetComputePipeline,  // compute_pipeline
  SetBindGroup,        // x: group index; bind_group
  SetVertexBuffer,     // x: slot; buffer
  SetIndexBuffer,      // x: IndexFormat; buffer
  SetViewport,         // viewport
  SetScissorRect,      // rect
  SetStencilReference, // x: reference
  SetPushConstants,    // push_constants
  Draw,                // draw
  DrawIndexed,         // draw_indexed
  DrawIndirect,        // indirect
  DrawIndexedIndirect, // indirect
  MultiDrawIndirect,         // x: count; indirect
  MultiDrawIndexedIndirect,  // x: count; indirect
  MultiDrawIndirectCount,         // x: max count; indirect_count
  MultiDrawIndexedIndirectCount,  // x: max count; indirect_count
  BeginOcclusionQuery,  // x: query index
  EndOcclusionQuery,
  WriteTimestamp,              // x: query index; query_set
  BeginPipelineStatistics,     // x: query index; query_set
  EndPipelineStatistics,
  Dispatch,          // dispatch
  DispatchIndirect,  // indirect
  CopyBufferToBuffer,    // copy_buffer
  CopyBufferToTexture,   // x: index into CommandList::texel_copies
  CopyTextureToBuffer,   // x: index into CommandList::texel_copies
  CopyTextureToTexture,  // x: index into CommandList::texel_copies
  ClearBuffer,           // buffer (offset, size)
  ResolveQuerySet,       // x: first query; resolve
  PushDebugGroup,        // x: index into CommandList::debug_labels
  PopDebugGroup,
};

// One recorded command: 48 bytes, the argument fields of its op in the union. Object pointers
// stay alive through the command list's `keep_alive`.
// The argument records of the commands, one per kind.
struct DrawArgs {
  std::uint32_t first_vertex, vertex_count, first_instance, instance_count;
};
struct DrawIndexedArgs {
  std::uint32_t first_index, index_count;
  std::int32_t base_vertex;
  std::uint32_t first_instance, instance_count;
};
struct BufferArgs {
  BufferState* buffer;
  std::uint64_t offset;
  std::uint64_t size;
};
struct IndirectArgs {
  BufferState* buffer;
  std::uint64_t offset;
};
struct IndirectCountArgs {
  BufferState* buffer;
  BufferState* count_buffer;
  std::uint64_t offset;
  std::uint64_t count_offset;
};
struct BindGroupArgs {
  BindGroupState* group;
  std::uint32_t first_offset;  // into CommandList::words
  std::uint32_t offset_count;
};
struct ViewportArgs {
  float x, y, width, height, min_depth, max_depth;
};
struct RectArgs {
  std::uint32_t x, y, width, height;
};
struct PushConstantsArgs {
  ShaderStages stages;
  std::uint32_t offset;
  std::uint32_t first_word;  // into CommandList::words
  std::uint32_t size;        // bytes
};
struct DispatchArgs {
  std::uint32_t x, y, z;
};
struct CopyBufferArgs {
  BufferState* source;
  BufferState* destination;
  std::uint64_t source_offset;
  std::uint64_t destination_offset;
};
struct ResolveArgs {
  QuerySetState* set;
  BufferState* destination;
  std::uint64_t destination_offset;
  std::uint32_t query_count;
};

struct Command {
  Op op;
  std::uint32_t x = 0;
  union {
    DrawArgs draw;
    DrawIndexedArgs draw_indexed;
    BufferArgs buffer;
    IndirectArgs indirect;
    IndirectCountArgs indirect_count;
    BindGroupArgs bind_group;
    RenderPipelineState* render_pipeline;
    ComputePipelineState* compute_pipeline;
    QuerySetState* query_set;
    ViewportArgs viewport;
    RectArgs rect;
    PushConstantsArgs push_constants;
    DispatchArgs dispatch;
    CopyBufferArgs copy_buffer;  // bytes in `size`
    ResolveArgs resolve;
  };
  std::uint64_t size = 0;  // CopyBufferToBuffer: bytes
};

struct RenderPassRecord {
  std::string label;
  struct ColorAttachment {
    std::shared_ptr<TextureViewState> view;
    std::shared_ptr<TextureViewState> resolve_target;
    Operations<Color> ops;
  };
  std::vector<std::optional<ColorAttachment>> color_attachments;
  struct DepthStencilAttachment {
    std::shared_ptr<TextureViewState> view;
    std::optional<Operations<float>> depth_ops;
    std::optional<Operations<std::uint32_t>> stencil_ops;
  };
  std::optional<DepthStencilAttachment> depth_stencil;
  std::shared_ptr<QuerySetState> timestamp_set;
  std::optional<std::uint32_t> timestamp_begin;
  std::optional<std::uint32_t> timestamp_end;
  std::shared_ptr<QuerySetState> occlusion_set;
  Extent3d extent;  // of the attachments
  std::uint32_t sample_count = 1;
};

struct ComputePassRecord {
  std::string label;
  std::shared_ptr<QuerySetState> timestamp_set;
  std::optional<std::uint32_t> timestamp_begin;
  std::optional<std::uint32_t> timestamp_end;
};

struct TexelCopyRecord {
  std::shared_ptr<BufferState> buffer;
  TexelCopyBufferLayout layout;
  std::shared_ptr<TextureState> texture;
  std::uint32_t mip_level = 0;
  Origin3d origin;
  TextureAspect aspect = TextureAspect::All;
  // CopyTextureToTexture: the destination texture.
  std::shared_ptr<TextureState> destination;
  std::uint32_t destination_mip_level = 0;
  Origin3d destination_origin;
  TextureAspect destination_aspect = TextureAspect::All;
  Extent3d size;
};

// What a finished encoder holds: commands in order and what they refer to.
struct CommandList {
  std::vector<Command> commands;
  std::vector<std::uint32_t> words;  // dynamic offsets and push-constant bytes
  std::vector<RenderPassRecord> render_passes;
  std::vector<ComputePassRecord> compute_passes;
  std::vector<TexelCopyRecord> texel_copies;
  std::vector<std::string> debug_labels;
  // Every object a command names, so none is freed before the command buffer.
  std::vector<std::shared_ptr<void>> keep_alive;
  // Buffers the commands use, for the mapped-at-submit check and `last_use`.
  std::vector<BufferState*> used_buffers;
  // Textures the commands use, for the destroyed-at-submit check.
  std::vector<TextureState*> used_textures;
};

// What an open pass tracks while it records (render_pass.cpp, compute_pass.cpp).
struct RenderPassScope;
struct ComputePassScope;
struct PassScopeDeleter {
  void operator()(RenderPassScope* scope) const noexcept;
  void operator()(ComputePassScope* scope) const noexcept;
};

struct EncoderState : ObjectState {
  std::shared_ptr<DeviceState> device;
  CommandList list;
  bool finished = false;
  // Debug groups pushed and not yet popped.
  std::uint32_t open_debug_groups = 0;
  // The open pass, if any; the encoder refuses other calls while one is open.
  std::unique_ptr<RenderPassScope, PassScopeDeleter> render_pass;
  std::unique_ptr<ComputePassScope, PassScopeDeleter> compute_pass;
};

// Marks the encoder invalid with its first error and raises it; later errors are not recorded.
void fail_encoder(EncoderState& encoder, std::string message);
// Opens the pass whose record was just appended to the encoder's list.
void open_render_pass(EncoderState& encoder, std::uint32_t record);
void open_compute_pass(EncoderState& encoder, std::uint32_t record);

// Checks both passes share; each answers what is wrong, or an empty string.
// A query of `set` at `index`: valid, of the device, of the kind, the index below the count.
[[nodiscard]] std::string query_problem(const DeviceState& device, const QuerySet& set, QueryKind kind,
                                        std::uint32_t index);
// set_bind_group: the index within max_bind_groups, the group valid and of the device, the
// dynamic offsets as many as the layout has, aligned, and keeping each binding inside its buffer.
[[nodiscard]] std::string bind_group_problem(const DeviceState& device, std::uint32_t index, const BindGroup& group,
                                             std::span<const std::uint32_t> dynamic_offsets);
// Whether a group can serve a pipeline whose layout has `layout` at its index.
[[nodiscard]] bool bind_group_fits(const BindGroupState& group, const BindGroupLayoutState& layout) noexcept;
// set_push_constants against the layout of the current pipeline.
[[nodiscard]] std::string push_constants_problem(const PipelineLayoutState& layout, ShaderStages stages,
                                                 std::uint32_t offset, std::size_t size);
// Keeps a newly bound group alive and notes the buffers and textures it uses.
void use_bind_group(CommandList& list, const std::shared_ptr<BindGroupState>& group);
// Appends bytes (a multiple of 4) or words to `words`; answers the index of the first word.
std::uint32_t append_words(CommandList& list, std::span<const std::uint8_t> bytes);
std::uint32_t append_words(CommandList& list, std::span<const std::uint32_t> words);

struct CommandBufferState : ObjectState {
  std::shared_ptr<DeviceState> device;
  CommandList list;
  bool submitted = false;
  ~CommandBufferState();  // hands the command storage back for the next encoder
};

// The commands in the text form of `CommandBuffer::describe`, one line each.
[[nodiscard]] std::vector<std::string> describe_commands(const CommandList& list);

// ---- Surfaces ----------------------------------------------------------------------------------

struct SurfaceState : ObjectState {
  std::shared_ptr<InstanceState> instance;
  std::shared_ptr<BackendSurface> backend;
  std::mutex mutex;
  std::shared_ptr<DeviceState> device;  // set while configured
  std::optional<SurfaceConfiguration> configuration;
  bool texture_out = false;  // an acquired texture not yet presented or dropped
};

struct SurfaceTextureState : ObjectState {
  std::shared_ptr<SurfaceState> surface;
  std::shared_ptr<TextureState> texture;
  bool suboptimal = false;
  bool presented = false;
  ~SurfaceTextureState();  // releases an unpresented texture
};

// ---- Queue writes ------------------------------------------------------------------------------

struct StagedWrite {
  std::shared_ptr<BufferState> buffer;
  std::uint64_t offset = 0;
  std::vector<std::uint8_t> bytes;
};

// ---- Devices -----------------------------------------------------------------------------------

struct PendingMap {
  // Weak: a buffer dropped with its mapping pending must not keep its device alive.
  std::weak_ptr<BufferState> buffer;
  SubmissionIndex wait_for = 0;  // completes once this submission is done
  std::optional<BufferAsyncError> failure;  // set: the callback gets this error
  MapCallback callback;
};

// Shared from itself so a back end's object that must outlive a use of the device (a surface's swap
// chain) can hold it.
struct DeviceState : ObjectState, std::enable_shared_from_this<DeviceState> {
  std::shared_ptr<AdapterState> adapter;
  Features features;
  Limits limits;
  DownlevelCapabilities downlevel;
  shader::valid::Capabilities shader_capabilities;
  std::unique_ptr<BackendDevice> backend;

  std::mutex mutex;  // everything below
  struct ErrorScope {
    ErrorFilter filter;
    std::optional<Error> error;
  };
  struct ThreadScopes {
    std::thread::id thread;
    std::vector<ErrorScope> scopes;
  };
  std::vector<ThreadScopes> error_scopes;
  UncapturedErrorHandler uncaptured;  // empty: log at error level
  std::vector<PendingMap> pending_maps;  // in request order
  SubmissionIndex last_submitted = 0;
  SubmissionIndex last_completed = 0;
  bool lost = false;
};

// What the device lets the format do: the adapter's own answer when the device enabled
// adapter-specific format features, else what every device with its features guarantees.
[[nodiscard]] TextureFormatFeatures format_features(const DeviceState& device, TextureFormat format);

// Raises `error` on the calling thread: to its innermost scope with a matching filter (the
// first error a scope catches is kept), else to the uncaptured-error handler.
void raise(DeviceState& device, Error error);
// A validation error, raised and answered, for the invalid object it goes into.
Error validation_error(DeviceState& device, std::string message);

// Runs the mapping callbacks whose submissions are done, in request order, on this thread.
void run_completed_maps(DeviceState& device);

// ---- The back-end interface --------------------------------------------------------------------

// What a back end answers when it cannot make an object: out of memory or an internal fault.
using RawResult = base::Expected<std::unique_ptr<RawObject>, Error>;

struct BackendDevice {
  virtual ~BackendDevice() = default;

  virtual RawResult create_buffer(BufferState& buffer) = 0;
  // Writes answer an error when the data cannot be taken (out of staging memory); nothing is written then.
  virtual std::optional<Error> write_buffer(BufferState& buffer, std::uint64_t offset,
                                            std::span<const std::uint8_t> data) = 0;
  // Host bytes of a mapped range; valid until `unmap_buffer`. Writes of a write mapping reach the
  // buffer at `unmap_buffer`.
  virtual std::span<std::uint8_t> map_buffer(BufferState& buffer, std::uint64_t offset, std::uint64_t size) = 0;
  virtual void unmap_buffer(BufferState& buffer) = 0;
  virtual void destroy_buffer(BufferState& buffer) = 0;

  virtual RawResult create_texture(TextureState& texture) = 0;
  // `data` laid out as `layout` says, for the region of `size` at `origin` of one mip.
  virtual std::optional<Error> write_texture(TextureState& texture, std::uint32_t mip_level, Origin3d origin, TextureAspect aspect,
                             std::span<const std::uint8_t> data, const TexelCopyBufferLayout& layout,
                             Extent3d size) = 0;
  virtual void destroy_texture(TextureState& texture) = 0;
  virtual RawResult create_texture_view(TextureViewState& view) = 0;
  virtual RawResult create_sampler(SamplerState& sampler) = 0;
  virtual RawResult create_query_set(QuerySetState& set) = 0;
  virtual RawResult create_bind_group_layout(BindGroupLayoutState& layout) = 0;
  virtual RawResult create_bind_group(BindGroupState& group) = 0;
  virtual RawResult create_pipeline_layout(PipelineLayoutState& layout) = 0;
  virtual RawResult create_shader_module(ShaderModuleState& module) = 0;
  virtual RawResult create_render_pipeline(RenderPipelineState& pipeline) = 0;
  virtual RawResult create_compute_pipeline(ComputePipelineState& pipeline) = 0;

  // Runs the command buffers as submission `index`, after the queue writes made before it.
  virtual void submit(SubmissionIndex index, std::span<CommandBufferState* const> command_buffers) = 0;
  // The last submission the GPU has finished; with `wait`, after waiting for all of them.
  virtual SubmissionIndex poll(bool wait) = 0;
  // The last submission the GPU has finished, after waiting for `index` and those before it (none
  // for an index not submitted yet).
  virtual SubmissionIndex wait_for(SubmissionIndex index) = 0;
  virtual float timestamp_period() = 0;

  // What the tracing of the null back end records; other back ends ignore it.
  virtual void trace(std::string line) { (void)line; }
};

// ---- Creation ----------------------------------------------------------------------------------

// While a creation that answers "the object or the reason" runs on this thread, its refusal is
// kept here instead of being raised: `fail`, `create_raw` and `refuse` keep the first one.
class RefusalCatch {
 public:
  RefusalCatch() noexcept : outer_(current()) { current() = this; }
  ~RefusalCatch() { current() = outer_; }
  RefusalCatch(const RefusalCatch&) = delete;
  RefusalCatch& operator=(const RefusalCatch&) = delete;

  // Keeps `reason` in the running catch (the first one it gets); false when none runs.
  static bool keep(const std::string& reason) {
    RefusalCatch* catching = current();
    if (catching == nullptr) return false;
    if (!catching->reason) catching->reason = reason;
    return true;
  }

  std::optional<std::string> reason;

 private:
  static RefusalCatch*& current() noexcept {
    thread_local RefusalCatch* running = nullptr;
    return running;
  }
  RefusalCatch* outer_;
};

// Raises `error`, unless a running refusal catch takes it as its reason.
inline void refuse(DeviceState& device, Error error) {
  if (!RefusalCatch::keep(error.message)) raise(device, std::move(error));
}

// The object `make` answers, or the reason it was refused: `make` runs one creation under a
// refusal catch.
template <class Object, class Make>
Made<Object> made_or_reason(Make&& make) {
  RefusalCatch caught;
  Object object = std::forward<Make>(make)();
  if (caught.reason) return base::Unexpected(std::move(*caught.reason));
  return object;
}

// Marks an object a creation call made by misuse invalid, with the validation error
// "call: Kind 'label' is invalid: problem", raised (under a refusal catch, `problem` is the
// reason and nothing is raised).
inline void fail(ObjectState& state, DeviceState& device, const char* call, const char* kind,
                 const std::string& problem) {
  std::string message = std::string(call) + ": " + describe_object(kind, state.label) + " is invalid: " + problem;
  if (RefusalCatch::keep(problem)) {
    state.error = Error{ErrorFilter::Validation, std::move(message)};
    return;
  }
  state.error = validation_error(device, std::move(message));
}

// The tail of every creation: asks the back end for the object and keeps it, or raises (or hands
// a running refusal catch) and keeps the back end's error. Answers whether the object is valid.
template <typename State>
bool create_raw(State& state, DeviceState& device, RawResult (BackendDevice::*create)(State&)) {
  auto raw = (device.backend.get()->*create)(state);
  if (!raw) {
    refuse(device, raw.error());
    state.error = raw.error();
    return false;
  }
  state.raw = std::move(*raw);
  return true;
}

struct BackendAdapter {
  virtual ~BackendAdapter() = default;
  [[nodiscard]] virtual TextureFormatFeatures format_features(TextureFormat format) const = 0;
  [[nodiscard]] virtual bool supports_surface(const BackendSurface& surface) const = 0;
  // A device with the given features and limits (the layer checked them against the offer).
  virtual base::Expected<std::unique_ptr<BackendDevice>, RequestDeviceError> open_device(
      const DeviceDescriptor& descriptor) = 0;
};

struct SurfaceFrame {
  std::unique_ptr<RawObject> texture;  // becomes the surface texture's raw texture
  bool suboptimal = false;
};

struct BackendSurface {
  virtual ~BackendSurface() = default;
  [[nodiscard]] virtual SurfaceCapabilities capabilities(const AdapterState& adapter) const = 0;
  // `config` is valid for the surface; present modes are already resolved.
  virtual std::optional<Error> configure(DeviceState& device, const SurfaceConfiguration& config) = 0;
  virtual base::Expected<SurfaceFrame, SurfaceError> acquire() = 0;
  virtual void present(TextureState& texture) = 0;
  virtual void discard(TextureState& texture) = 0;
};

// A back end's adapters, in enumeration order, with what each offers.
struct AdapterOffer {
  std::shared_ptr<BackendAdapter> backend;
  AdapterInfo info;
  Features features;
  Limits limits;
  DownlevelCapabilities downlevel;
};

// The Vulkan back end (vulkan/*.cpp): the adapters of a new loader instance (none without a
// Vulkan 1.3 device), and surfaces on X11 windows.
std::vector<AdapterOffer> vulkan_adapters(const InstanceDescriptor& descriptor);
base::Expected<std::unique_ptr<BackendSurface>, CreateSurfaceError> vulkan_create_surface(
    const InstanceState& instance, const RawDisplayHandle& display, const RawWindowHandle& window);

// The null back end (null/*.cpp).
std::vector<AdapterOffer> null_adapters();
base::Expected<std::unique_ptr<BackendSurface>, CreateSurfaceError> null_create_surface(const RawDisplayHandle& display,
                                                                                        const RawWindowHandle& window);

}  // namespace platform::gpu::detail
