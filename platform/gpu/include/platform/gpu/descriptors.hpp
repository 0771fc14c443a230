#pragma once

// The descriptors the device's creation calls, passes, copies and surfaces take.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/gpu/format.hpp"
#include "platform/gpu/handles.hpp"
#include "platform/gpu/types.hpp"

namespace platform::shader::ir {
struct Module;
}

namespace platform::gpu {

// Copies between buffers, and buffer offsets and sizes of copies, are multiples of this.
inline constexpr std::uint64_t COPY_BUFFER_ALIGNMENT = 4;
// Rows of texel copies between buffers and textures start at multiples of this.
inline constexpr std::uint32_t COPY_BYTES_PER_ROW_ALIGNMENT = 256;
// Offsets of mapped ranges are multiples of this.
inline constexpr std::uint64_t MAP_ALIGNMENT = 8;
// Query resolution writes at offsets that are multiples of this.
inline constexpr std::uint64_t QUERY_RESOLVE_BUFFER_ALIGNMENT = 256;
// Bytes of one resolved query value.
inline constexpr std::uint32_t QUERY_SIZE = 8;
inline constexpr std::uint32_t PUSH_CONSTANT_ALIGNMENT = 4;

// ---- Buffers -----------------------------------------------------------------------------------

enum class BufferUsages : std::uint32_t {
  NONE = 0,
  MAP_READ = 1U << 0,
  MAP_WRITE = 1U << 1,
  COPY_SRC = 1U << 2,
  COPY_DST = 1U << 3,
  INDEX = 1U << 4,
  VERTEX = 1U << 5,
  UNIFORM = 1U << 6,
  STORAGE = 1U << 7,
  INDIRECT = 1U << 8,
  QUERY_RESOLVE = 1U << 9,
};
constexpr bool enable_bits(BufferUsages) { return true; }

enum class MapMode : std::uint8_t { Read, Write };

struct BufferDescriptor {
  std::optional<std::string> label{};
  std::uint64_t size = 0;
  BufferUsages usage = BufferUsages::NONE;
  bool mapped_at_creation = false;
};

struct BufferInitDescriptor {
  std::optional<std::string> label{};
  std::span<const std::uint8_t> contents{};
  BufferUsages usage = BufferUsages::NONE;
};

// Why a device with `limits` refuses a buffer of `size` bytes (past `max_buffer_size`); none when it
// fits. Buffer creation makes the same check, so a caller that asks first gets no GPU error.
[[nodiscard]] std::optional<std::string> buffer_size_problem(std::uint64_t size, const Limits& limits);

// ---- Textures ----------------------------------------------------------------------------------

struct Extent3d {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint32_t depth_or_array_layers = 1;
  friend bool operator==(const Extent3d&, const Extent3d&) = default;
};

struct Origin3d {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t z = 0;
  friend bool operator==(const Origin3d&, const Origin3d&) = default;
};

enum class TextureDimension : std::uint8_t { D1, D2, D3 };
enum class TextureViewDimension : std::uint8_t { D1, D2, D2Array, Cube, CubeArray, D3 };
// "D1", "D2", "D2Array", "Cube", "CubeArray" or "D3", as messages name them.
[[nodiscard]] const char* view_dimension_name(TextureViewDimension dimension) noexcept;
// How the bytes of several layers and mips follow each other in texture data.
enum class TextureDataOrder : std::uint8_t { LayerMajor, MipMajor };

struct TextureDescriptor {
  std::optional<std::string> label{};
  Extent3d size{};
  std::uint32_t mip_level_count = 1;
  std::uint32_t sample_count = 1;
  TextureDimension dimension = TextureDimension::D2;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  TextureUsages usage = TextureUsages::NONE;
  // Formats views may take besides `format` (only its sRGB or plain form).
  std::vector<TextureFormat> view_formats{};
  friend bool operator==(const TextureDescriptor&, const TextureDescriptor&) = default;
};

// Why a device with `limits` refuses a texture of the descriptor's size and dimension: a zero
// extent, a side past the largest of its dimension (`max_texture_dimension_1d`, `_2d`, `_3d`), or
// more array layers than `max_texture_array_layers`; none when it fits. Texture creation makes the
// same check first among its size checks, so a caller that asks first gets no GPU error for these.
[[nodiscard]] std::optional<std::string> texture_size_problem(const TextureDescriptor& descriptor,
                                                              const Limits& limits);

// Unset fields are taken from the texture: its format, the dimension that fits its own, its
// usage, all mips from the base and all layers from the base.
struct TextureViewDescriptor {
  std::optional<std::string> label{};
  std::optional<TextureFormat> format{};
  std::optional<TextureViewDimension> dimension{};
  std::optional<TextureUsages> usage{};
  TextureAspect aspect = TextureAspect::All;
  std::uint32_t base_mip_level = 0;
  std::optional<std::uint32_t> mip_level_count{};
  std::uint32_t base_array_layer = 0;
  std::optional<std::uint32_t> array_layer_count{};
  friend bool operator==(const TextureViewDescriptor&, const TextureViewDescriptor&) = default;
};

// ---- Samplers and queries ----------------------------------------------------------------------

enum class AddressMode : std::uint8_t { ClampToEdge, Repeat, MirrorRepeat, ClampToBorder };
enum class FilterMode : std::uint8_t { Nearest, Linear };
enum class CompareFunction : std::uint8_t { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
enum class SamplerBorderColor : std::uint8_t { TransparentBlack, OpaqueBlack, OpaqueWhite, Zero };

struct SamplerDescriptor {
  std::optional<std::string> label{};
  AddressMode address_mode_u = AddressMode::ClampToEdge;
  AddressMode address_mode_v = AddressMode::ClampToEdge;
  AddressMode address_mode_w = AddressMode::ClampToEdge;
  FilterMode mag_filter = FilterMode::Nearest;
  FilterMode min_filter = FilterMode::Nearest;
  FilterMode mipmap_filter = FilterMode::Nearest;
  float lod_min_clamp = 0.0F;
  float lod_max_clamp = 32.0F;
  std::optional<CompareFunction> compare{};
  // 1 to 16; above 1 needs linear filters.
  std::uint16_t anisotropy_clamp = 1;
  std::optional<SamplerBorderColor> border_color{};
  friend bool operator==(const SamplerDescriptor&, const SamplerDescriptor&) = default;
};

enum class QueryKind : std::uint8_t { Occlusion, PipelineStatistics, Timestamp };

enum class PipelineStatisticsTypes : std::uint8_t {
  NONE = 0,
  VERTEX_SHADER_INVOCATIONS = 1U << 0,
  CLIPPER_INVOCATIONS = 1U << 1,
  CLIPPER_PRIMITIVES_OUT = 1U << 2,
  FRAGMENT_SHADER_INVOCATIONS = 1U << 3,
  COMPUTE_SHADER_INVOCATIONS = 1U << 4,
  ALL = (1U << 5) - 1,
};
constexpr bool enable_bits(PipelineStatisticsTypes) { return true; }

struct QuerySetDescriptor {
  std::optional<std::string> label{};
  QueryKind kind = QueryKind::Timestamp;
  PipelineStatisticsTypes statistics = PipelineStatisticsTypes::NONE;  // PipelineStatistics only
  std::uint32_t count = 0;
};

// ---- Binding -----------------------------------------------------------------------------------

enum class ShaderStages : std::uint32_t {
  NONE = 0,
  VERTEX = 1U << 0,
  FRAGMENT = 1U << 1,
  COMPUTE = 1U << 2,
  VERTEX_FRAGMENT = VERTEX | FRAGMENT,
};
constexpr bool enable_bits(ShaderStages) { return true; }

enum class BindingKind : std::uint8_t { UniformBuffer, StorageBuffer, Sampler, Texture, StorageTexture };
enum class SamplerBindingType : std::uint8_t { Filtering, NonFiltering, Comparison };
enum class StorageTextureAccess : std::uint8_t { WriteOnly, ReadOnly, ReadWrite, Atomic };

// What one binding of a layout holds; the fields that matter depend on `kind`.
struct BindingType {
  BindingKind kind = BindingKind::UniformBuffer;
  // Buffers.
  bool read_only = false;  // storage buffers
  bool has_dynamic_offset = false;
  std::optional<std::uint64_t> min_binding_size{};
  // Samplers.
  SamplerBindingType sampler = SamplerBindingType::Filtering;
  // Textures and storage textures.
  TextureSampleType sample_type = TextureSampleType::Float;
  TextureViewDimension view_dimension = TextureViewDimension::D2;
  bool multisampled = false;
  StorageTextureAccess access = StorageTextureAccess::WriteOnly;
  TextureFormat format = TextureFormat::Rgba8Unorm;

  [[nodiscard]] static BindingType uniform_buffer(bool dynamic = false, std::optional<std::uint64_t> min_size = {});
  [[nodiscard]] static BindingType storage_buffer(bool read_only, bool dynamic = false,
                                                  std::optional<std::uint64_t> min_size = {});
  [[nodiscard]] static BindingType sampler_binding(SamplerBindingType type);
  [[nodiscard]] static BindingType texture(TextureSampleType type, TextureViewDimension dimension,
                                           bool multisampled = false);
  [[nodiscard]] static BindingType storage_texture(StorageTextureAccess access, TextureFormat format,
                                                   TextureViewDimension dimension);
  friend bool operator==(const BindingType&, const BindingType&) = default;
};

struct BindGroupLayoutEntry {
  std::uint32_t binding = 0;
  ShaderStages visibility = ShaderStages::NONE;
  BindingType ty{};
  // A binding array of this many elements (needs the binding-array features).
  std::optional<std::uint32_t> count{};
  friend bool operator==(const BindGroupLayoutEntry&, const BindGroupLayoutEntry&) = default;
};

struct BindGroupLayoutDescriptor {
  std::optional<std::string> label{};
  std::vector<BindGroupLayoutEntry> entries{};
};

struct BufferBinding {
  Buffer buffer{};
  std::uint64_t offset = 0;
  std::optional<std::uint64_t> size{};  // none: to the end of the buffer
};

using BindingResource = std::variant<BufferBinding, std::vector<BufferBinding>, Sampler, std::vector<Sampler>,
                                     TextureView, std::vector<TextureView>>;

struct BindGroupEntry {
  std::uint32_t binding = 0;
  BindingResource resource{};
};

struct BindGroupDescriptor {
  std::optional<std::string> label{};
  BindGroupLayout layout{};
  std::vector<BindGroupEntry> entries{};
};

// Push constants the stages see in bytes [start, end).
struct PushConstantRange {
  ShaderStages stages = ShaderStages::NONE;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  friend bool operator==(const PushConstantRange&, const PushConstantRange&) = default;
};

struct PipelineLayoutDescriptor {
  std::optional<std::string> label{};
  std::vector<BindGroupLayout> bind_group_layouts{};
  std::vector<PushConstantRange> push_constant_ranges{};
};

// ---- Shaders -----------------------------------------------------------------------------------

// A shader as WGSL text (translated by the layer) or as a shader IR module.
struct ShaderSource {
  enum class Kind : std::uint8_t { Wgsl, Ir };
  Kind kind = Kind::Wgsl;
  std::string wgsl{};
  std::shared_ptr<const shader::ir::Module> module{};

  [[nodiscard]] static ShaderSource from_wgsl(std::string text);
  [[nodiscard]] static ShaderSource from_ir(std::shared_ptr<const shader::ir::Module> module);
};

struct ShaderModuleDescriptor {
  std::optional<std::string> label{};
  ShaderSource source{};
};

// The run-time checks written into a module's code.
struct ShaderRuntimeChecks {
  bool bounds_checks = true;
  bool force_loop_bounding = true;
  [[nodiscard]] static constexpr ShaderRuntimeChecks checked() { return {true, true}; }
  [[nodiscard]] static constexpr ShaderRuntimeChecks unchecked() { return {false, false}; }
};

// ---- Pipelines ---------------------------------------------------------------------------------

enum class VertexFormat : std::uint8_t {
  Uint8x2, Uint8x4, Sint8x2, Sint8x4, Unorm8x2, Unorm8x4, Snorm8x2, Snorm8x4, Uint16x2, Uint16x4, Sint16x2,
  Sint16x4, Unorm16x2, Unorm16x4, Snorm16x2, Snorm16x4, Float32, Float32x2, Float32x3, Float32x4, Uint32,
  Uint32x2, Uint32x3, Uint32x4, Sint32, Sint32x2, Sint32x3, Sint32x4,
};
// Bytes of one attribute of the format (12 for Float32x3).
[[nodiscard]] std::uint64_t vertex_format_size(VertexFormat format) noexcept;

enum class VertexStepMode : std::uint8_t { Vertex, Instance };

struct VertexAttribute {
  VertexFormat format = VertexFormat::Float32x3;
  std::uint64_t offset = 0;
  std::uint32_t shader_location = 0;
  friend bool operator==(const VertexAttribute&, const VertexAttribute&) = default;
};

struct VertexBufferLayout {
  std::uint64_t array_stride = 0;
  VertexStepMode step_mode = VertexStepMode::Vertex;
  std::vector<VertexAttribute> attributes{};
  friend bool operator==(const VertexBufferLayout&, const VertexBufferLayout&) = default;
};

enum class PrimitiveTopology : std::uint8_t { PointList, LineList, LineStrip, TriangleList, TriangleStrip };
enum class IndexFormat : std::uint8_t { Uint16, Uint32 };
enum class FrontFace : std::uint8_t { Ccw, Cw };
enum class Face : std::uint8_t { Front, Back };
enum class PolygonMode : std::uint8_t { Fill, Line, Point };

struct PrimitiveState {
  PrimitiveTopology topology = PrimitiveTopology::TriangleList;
  std::optional<IndexFormat> strip_index_format{};
  FrontFace front_face = FrontFace::Ccw;
  std::optional<Face> cull_mode{};
  // Depth outside [0, 1] is kept instead of clipped (needs DEPTH_CLIP_CONTROL).
  bool unclipped_depth = false;
  PolygonMode polygon_mode = PolygonMode::Fill;
  bool conservative = false;
  friend bool operator==(const PrimitiveState&, const PrimitiveState&) = default;
};

enum class StencilOperation : std::uint8_t {
  Keep, Zero, Replace, Invert, IncrementClamp, DecrementClamp, IncrementWrap, DecrementWrap,
};

struct StencilFaceState {
  CompareFunction compare = CompareFunction::Always;
  StencilOperation fail_op = StencilOperation::Keep;
  StencilOperation depth_fail_op = StencilOperation::Keep;
  StencilOperation pass_op = StencilOperation::Keep;
  friend bool operator==(const StencilFaceState&, const StencilFaceState&) = default;
};

struct StencilState {
  StencilFaceState front{};
  StencilFaceState back{};
  std::uint32_t read_mask = 0;
  std::uint32_t write_mask = 0;
  friend bool operator==(const StencilState&, const StencilState&) = default;
};

struct DepthBiasState {
  std::int32_t constant = 0;
  float slope_scale = 0.0F;
  float clamp = 0.0F;
  friend bool operator==(const DepthBiasState&, const DepthBiasState&) = default;
};

struct DepthStencilState {
  TextureFormat format = TextureFormat::Depth32Float;
  bool depth_write_enabled = false;
  CompareFunction depth_compare = CompareFunction::Always;
  StencilState stencil{};
  DepthBiasState bias{};
  friend bool operator==(const DepthStencilState&, const DepthStencilState&) = default;
};

struct MultisampleState {
  std::uint32_t count = 1;
  std::uint64_t mask = ~0ULL;
  bool alpha_to_coverage_enabled = false;
  friend bool operator==(const MultisampleState&, const MultisampleState&) = default;
};

enum class BlendFactor : std::uint8_t {
  Zero, One, Src, OneMinusSrc, SrcAlpha, OneMinusSrcAlpha, Dst, OneMinusDst, DstAlpha, OneMinusDstAlpha,
  SrcAlphaSaturated, Constant, OneMinusConstant, Src1, OneMinusSrc1, Src1Alpha, OneMinusSrc1Alpha,
};
enum class BlendOperation : std::uint8_t { Add, Subtract, ReverseSubtract, Min, Max };

struct BlendComponent {
  BlendFactor src_factor = BlendFactor::One;
  BlendFactor dst_factor = BlendFactor::Zero;
  BlendOperation operation = BlendOperation::Add;
  friend bool operator==(const BlendComponent&, const BlendComponent&) = default;
};

struct BlendState {
  BlendComponent color{};
  BlendComponent alpha{};
  [[nodiscard]] static constexpr BlendState replace() { return {}; }
  [[nodiscard]] static constexpr BlendState alpha_blending() {
    return {{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add},
            {BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add}};
  }
  [[nodiscard]] static constexpr BlendState premultiplied_alpha_blending() {
    return {{BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add},
            {BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add}};
  }
  friend bool operator==(const BlendState&, const BlendState&) = default;
};

enum class ColorWrites : std::uint8_t {
  NONE = 0,
  RED = 1U << 0,
  GREEN = 1U << 1,
  BLUE = 1U << 2,
  ALPHA = 1U << 3,
  COLOR = RED | GREEN | BLUE,
  ALL = COLOR | ALPHA,
};
constexpr bool enable_bits(ColorWrites) { return true; }

struct ColorTargetState {
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::optional<BlendState> blend{};
  ColorWrites write_mask = ColorWrites::ALL;
  friend bool operator==(const ColorTargetState&, const ColorTargetState&) = default;
};

// Pipeline-overridable constants by name (or by numeric id as text) and workgroup memory clearing.
struct PipelineCompilationOptions {
  std::vector<std::pair<std::string, double>> constants{};
  bool zero_initialize_workgroup_memory = true;
};

struct VertexState {
  ShaderModule module{};
  // None: the module's only vertex entry point.
  std::optional<std::string> entry_point{};
  PipelineCompilationOptions compilation_options{};
  std::vector<VertexBufferLayout> buffers{};
};

struct FragmentState {
  ShaderModule module{};
  std::optional<std::string> entry_point{};
  PipelineCompilationOptions compilation_options{};
  std::vector<std::optional<ColorTargetState>> targets{};
};

struct RenderPipelineDescriptor {
  std::optional<std::string> label{};
  // None: bind group layouts are derived from what the shaders use.
  std::optional<PipelineLayout> layout{};
  VertexState vertex{};
  PrimitiveState primitive{};
  std::optional<DepthStencilState> depth_stencil{};
  MultisampleState multisample{};
  std::optional<FragmentState> fragment{};
  std::optional<std::uint32_t> multiview{};
};

struct ComputePipelineDescriptor {
  std::optional<std::string> label{};
  std::optional<PipelineLayout> layout{};
  ShaderModule module{};
  std::optional<std::string> entry_point{};
  PipelineCompilationOptions compilation_options{};
};

// ---- Passes and copies -------------------------------------------------------------------------

struct Color {
  double r = 0.0;
  double g = 0.0;
  double b = 0.0;
  double a = 0.0;
  friend bool operator==(const Color&, const Color&) = default;
};

enum class LoadOpKind : std::uint8_t { Clear, Load };
enum class StoreOp : std::uint8_t { Store, Discard };

// Clear the attachment with `value` on load, or keep what it holds.
template <class V>
struct LoadOp {
  LoadOpKind kind = LoadOpKind::Load;
  V value{};
  [[nodiscard]] static constexpr LoadOp clear(V v) { return {LoadOpKind::Clear, v}; }
  [[nodiscard]] static constexpr LoadOp load() { return {LoadOpKind::Load, V{}}; }
  friend bool operator==(const LoadOp&, const LoadOp&) = default;
};

template <class V>
struct Operations {
  LoadOp<V> load{};
  StoreOp store = StoreOp::Store;
  friend bool operator==(const Operations&, const Operations&) = default;
};

struct RenderPassColorAttachment {
  TextureView view{};
  // Where the multisampled `view` is resolved to at the end of the pass.
  std::optional<TextureView> resolve_target{};
  Operations<Color> ops{};
};

// An aspect without operations is read-only in the pass.
struct RenderPassDepthStencilAttachment {
  TextureView view{};
  std::optional<Operations<float>> depth_ops{};
  std::optional<Operations<std::uint32_t>> stencil_ops{};
};

struct PassTimestampWrites {
  QuerySet query_set{};
  std::optional<std::uint32_t> beginning_of_pass_write_index{};
  std::optional<std::uint32_t> end_of_pass_write_index{};
};

struct RenderPassDescriptor {
  std::optional<std::string> label{};
  std::vector<std::optional<RenderPassColorAttachment>> color_attachments{};
  std::optional<RenderPassDepthStencilAttachment> depth_stencil_attachment{};
  std::optional<PassTimestampWrites> timestamp_writes{};
  std::optional<QuerySet> occlusion_query_set{};
};

struct ComputePassDescriptor {
  std::optional<std::string> label{};
  std::optional<PassTimestampWrites> timestamp_writes{};
};

struct CommandEncoderDescriptor {
  std::optional<std::string> label{};
};

struct CommandBufferDescriptor {
  std::optional<std::string> label{};
};

// Where texels lie in a buffer: rows `bytes_per_row` apart (needed for more than one row of
// blocks), images `rows_per_image` rows apart (needed for more than one image).
struct TexelCopyBufferLayout {
  std::uint64_t offset = 0;
  std::optional<std::uint32_t> bytes_per_row{};
  std::optional<std::uint32_t> rows_per_image{};
  friend bool operator==(const TexelCopyBufferLayout&, const TexelCopyBufferLayout&) = default;
};

struct TexelCopyBufferInfo {
  Buffer buffer{};
  TexelCopyBufferLayout layout{};
};

struct TexelCopyTextureInfo {
  Texture texture{};
  std::uint32_t mip_level = 0;
  Origin3d origin{};
  TextureAspect aspect = TextureAspect::All;
};

enum class PollType : std::uint8_t { Poll, Wait };

// ---- Surfaces ----------------------------------------------------------------------------------

enum class PresentMode : std::uint8_t { AutoVsync, AutoNoVsync, Fifo, FifoRelaxed, Immediate, Mailbox };
enum class CompositeAlphaMode : std::uint8_t { Auto, Opaque, PreMultiplied, PostMultiplied, Inherit };

struct SurfaceCapabilities {
  std::vector<TextureFormat> formats{};
  std::vector<PresentMode> present_modes{};
  std::vector<CompositeAlphaMode> alpha_modes{};
  TextureUsages usages = TextureUsages::NONE;
};

struct SurfaceConfiguration {
  TextureUsages usage = TextureUsages::RENDER_ATTACHMENT;
  TextureFormat format = TextureFormat::Bgra8UnormSrgb;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // The automatic modes become the first mode the surface offers of: Fifo (AutoVsync), or
  // Mailbox, Immediate, Fifo (AutoNoVsync). An explicit mode the surface lacks is an error.
  PresentMode present_mode = PresentMode::Fifo;
  std::uint32_t desired_maximum_frame_latency = 2;
  CompositeAlphaMode alpha_mode = CompositeAlphaMode::Auto;
  std::vector<TextureFormat> view_formats{};
};

// Why acquiring a surface texture failed.
enum class SurfaceError : std::uint8_t { Timeout, Outdated, Lost, OutOfMemory, Other };
[[nodiscard]] const char* describe(SurfaceError error) noexcept;
// The variant's name: "Mailbox", "PreMultiplied".
[[nodiscard]] const char* present_mode_name(PresentMode mode);
[[nodiscard]] const char* alpha_mode_name(CompositeAlphaMode mode);

// The OS handles a surface is made from. A headless pair (no OS window) makes a surface of the
// null back end; X11 handles come from the window runner.
struct RawDisplayHandle {
  enum class Kind : std::uint8_t { Headless, Xlib };
  Kind kind = Kind::Headless;
  void* display = nullptr;  // Xlib: the `Display*`
  int screen = 0;
};

struct RawWindowHandle {
  enum class Kind : std::uint8_t { Headless, Xlib };
  Kind kind = Kind::Headless;
  std::uint64_t window = 0;  // Xlib: the window id; Headless: any id with its width and height
  std::uint32_t width = 0;   // Headless: the size the surface reports as current
  std::uint32_t height = 0;
};

}  // namespace platform::gpu
