/*
 * Checks how textures, views, samplers, query sets and buffers are created and written on the null
 * back end, where calls that get through leave lines in a trace. A test typically takes a device
 * and queue from make_env, opens a validation error scope, makes its calls, then pops the scope
 * and compares the trace. Taking the trace also empties it, so where a test takes it decides which
 * calls the next comparison sees. Refused calls sit in one table, whose rows do their set-up, call
 * now() and then make the misuse. The last tests hold the asking and answering calls against the
 * raising ones.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <limits>

#include "../src/core.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/gpu/null.hpp"

namespace platform::gpu::resource_test {

using U = TextureUsages;
using F = TextureFormat;
using Lines = std::vector<std::string>;
using ViewDescriptor = TextureViewDescriptor;

// What one case runs on: a traced device, its queue and whether the case has reached its misuse.
// The scope opened by now() is left open for the test loop to pop.
struct Env {
  Device device;
  Queue queue;
  // Set by now() and asserted by the test loop, so a row that forgets to call now() fails there
  // instead of popping a scope nobody pushed.
  bool armed = false;

  // Marks the misuse call: what was made before is dropped from the trace, and errors from here
  // on are caught.
  void now() {
    (void)null::take_trace(device);
    // Errors raised during set-up stay outside this scope. The row that views an invalid texture
    // depends on it: the texture's own error comes earlier, so the scope holds the error of
    // create_view.
    device.push_error_scope(ErrorFilter::Validation);
    armed = true;
  }
};

// The devices the cases run on; `FullLimits` asks for every limit the full preset offers.
enum class Setup : std::uint8_t { Full, Lavapipe, FullLimits };

// Builds the null adapter for the preset, requests a device with the given features and starts the
// trace last, so a test's first trace begins with its own calls.
Env make_env(Setup setup, Features features = {}) {
  const auto preset = setup == Setup::Lavapipe ? null::Preset::Lavapipe : null::Preset::Full;
  DeviceDescriptor descriptor;
  descriptor.required_features = features;
  // Without this the device gets the default limits. That is why the table expects 8192 as the 2D
  // limit under Full and 16384 under FullLimits.
  if (setup == Setup::FullLimits) descriptor.required_limits = null::preset_limits(preset);
  InstanceDescriptor instance;
  instance.backends = Backends::NOOP;
  auto made = null::adapter(Instance(instance), preset).request_device(descriptor);
  // Throwing ends the test as a failure; returning would hand the caller a device that does not
  // exist.
  if (!made) throw std::runtime_error(made.error().message);
  Env env{made->first, made->second, false};
  null::start_trace(env.device);
  return env;
}

// The fixed label is part of what the tests expect: messages name Texture 't' and trace lines read
// create_texture 't'. The defaults describe a 2D texture with one mip and one sample, so a case
// spells out just what it is about.
TextureDescriptor tex(Extent3d size, F format, U usage, std::uint32_t mips = 1, std::uint32_t samples = 1,
                      TextureDimension dimension = TextureDimension::D2) {
  TextureDescriptor d;
  d.label = "t";
  d.size = size;
  d.format = format;
  d.usage = usage;
  d.mip_level_count = mips;
  d.sample_count = samples;
  d.dimension = dimension;
  return d;
}

// A descriptor with the fields `edit` sets.
template <class T, class Edit>
T with(Edit edit) {
  // Starts from the type's defaults, so fields the edit leaves alone stay unset and the library's
  // own resolution of them is what gets tested.
  T descriptor;
  edit(descriptor);
  return descriptor;
}

// The value is arbitrary here: the errors and trace lines the tests compare give byte counts, not
// contents.
std::vector<std::uint8_t> bytes(std::size_t count) { return std::vector<std::uint8_t>(count, 0xAB); }

// One row of the table: a device to make, a call that must be refused, and a part of the error it
// must raise.
struct Misuse {
  const char* what;
  Setup setup;
  Features features;
  // Searched for inside the raised message, so a fragment is enough. A longer fragment pins the
  // reason more tightly, such as the exact limit and the size that broke it.
  const char* message;
  // Receives a fresh Env and must call now() once, after its set-up and right before the call that
  // is to be refused.
  std::function<void(Env&)> call;
};

const auto FULL = Setup::Full;
const auto LAVAPIPE = Setup::Lavapipe;
const auto FULL_LIMITS = Setup::FullLimits;
// Lets a format go beyond its guaranteed sample counts where the adapter can: 8 samples of
// Rgba8Unorm are refused on Full without it, accepted with it, and refused on Lavapipe even with
// it.
const Features ADAPTER_FORMATS = FeaturesNative::TEXTURE_ADAPTER_SPECIFIC_FORMAT_FEATURES;

// Arms first because the creation itself is the misuse; there is no set-up to keep out of the
// trace.
void create(Env& env, const TextureDescriptor& d) {
  env.now();
  (void)env.device.create_texture(d);
}

// The texture is made before arming, so its trace line is dropped and the scope sees the view
// alone. The descriptor must therefore be valid, unless the row is about an invalid texture.
void view_of(Env& env, const TextureDescriptor& d, const std::function<void(ViewDescriptor&)>& edit) {
  const auto texture = env.device.create_texture(d);
  env.now();
  (void)texture.create_view(with<ViewDescriptor>(edit));
}

// Edits a default descriptor. The defaults matter to the anisotropy row: their filters are not all
// Linear, so setting the clamp to 4 is enough to be refused.
void sample(Env& env, const std::function<void(SamplerDescriptor&)>& edit) {
  SamplerDescriptor d;
  edit(d);
  env.now();
  (void)env.device.create_sampler(d);
}

// Statistics default to the empty set, which is what the row for a pipeline statistics query
// without any statistic passes.
void queries(Env& env, QueryKind kind, std::uint32_t count, PipelineStatisticsTypes statistics = {}) {
  env.now();
  (void)env.device.create_query_set({"q", kind, statistics, count});
}

// Makes the buffer before arming and then writes `size` filler bytes. The descriptor, offset and
// size are free of each other, so a row can break one rule and keep the rest.
void write(Env& env, BufferDescriptor d, std::uint64_t offset, std::size_t size) {
  const auto buffer = env.device.create_buffer(d);
  const auto data = bytes(size);
  env.now();
  env.queue.write_buffer(buffer, offset, data);
}

// Writes a region of a new texture. The data size is given apart from the layout and the region,
// so a row can offer 63 bytes where 4 rows of 16 need 64.
void write_tex(Env& env, const TextureDescriptor& d, std::size_t data_size, TexelCopyBufferLayout layout,
               Extent3d size, std::uint32_t mip = 0, Origin3d origin = {},
               TextureAspect aspect = TextureAspect::All) {
  // Made before arming, so an error of the texture itself would not be mistaken for an error of
  // the write.
  const auto texture = env.device.create_texture(d);
  const auto data = bytes(data_size);
  env.now();
  env.queue.write_texture({texture, mip, origin, aspect}, data, layout, size);
}

// Usages named for what the rows need: COPY can be uploaded to and sampled, SAMPLED lacks COPY_DST
// and so serves the rows that are refused for that.
const auto SAMPLED = U::TEXTURE_BINDING;
const auto TARGET = U::RENDER_ATTACHMENT;
const auto COPY = U::COPY_DST | U::TEXTURE_BINDING;
// 16 bytes, which the range rows count on: a write of 8 bytes at offset 12 would end at 20.
const BufferDescriptor WRITABLE{"b", 16, BufferUsages::COPY_DST | BufferUsages::UNIFORM, false};

// Builds the table anew at the call. Rows try to break a single rule, so that the expected message
// can come from one check and not from another that happens to run earlier.
std::vector<Misuse> misuse_cases() {
  // The lambdas below use D1 and D3 without capturing them. That works because they are constants
  // initialised from constants and passed by value; a value known only at run time would need a
  // capture.
  const auto D1 = TextureDimension::D1;
  const auto D3 = TextureDimension::D3;
  using VD = TextureViewDimension;
  // The mip limits come from halving the largest side down to 1. In the row "a mip too many", 8x5
  // gives 8, 4, 2, 1, so 4 mips at most; its 64 layers do not add to the chain because the texture
  // is 2D.
  std::vector<Misuse> cases = {
      // clang-format off
      // Textures.
      {"no usage", FULL, {}, "the usage is empty",
       [](Env& e) { create(e, tex({4, 4, 1}, F::Rgba8Unorm, U::NONE)); }},
      {"usage the format forbids", FULL, {}, "Rgba8UnormSrgb does not allow the usage STORAGE_BINDING",
       [](Env& e) { create(e, tex({4, 4, 1}, F::Rgba8UnormSrgb, U::STORAGE_BINDING)); }},
      {"2D one texel over the limit", FULL_LIMITS, {}, "the size 16385x4 exceeds the limit max_texture_dimension_2d (16384)",
       [](Env& e) { create(e, tex({16385, 4, 1}, F::Rgba8Unorm, SAMPLED)); }},
      {"2D over the default limit", FULL, {}, "max_texture_dimension_2d (8192)",
       [](Env& e) { create(e, tex({4, 8193, 1}, F::Rgba8Unorm, SAMPLED)); }},
      {"too many layers", FULL_LIMITS, {}, "the 2049 layers exceed the limit max_texture_array_layers (2048)",
       [](Env& e) { create(e, tex({4, 4, 2049}, F::Rgba8Unorm, SAMPLED)); }},
      {"3D over the limit", FULL_LIMITS, {}, "max_texture_dimension_3d (4096)",
       [](Env& e) { create(e, tex({4, 4, 4097}, F::Rgba8Unorm, SAMPLED, 1, 1, D3)); }},
      {"1D over the limit", FULL, {}, "max_texture_dimension_1d (8192)",
       [](Env& e) { create(e, tex({8193, 1, 1}, F::Rgba8Unorm, SAMPLED, 1, 1, D1)); }},
      {"1D with a height", FULL, {}, "a 1D texture needs a height and depth of 1",
       [](Env& e) { create(e, tex({4, 2, 1}, F::Rgba8Unorm, SAMPLED, 1, 1, D1)); }},
      {"1D with mips", FULL, {}, "a 1D texture has 1 mip",
       [](Env& e) { create(e, tex({4, 1, 1}, F::Rgba8Unorm, SAMPLED, 2, 1, D1)); }},
      {"zero size", FULL, {}, "the size 0x4x1 has a zero dimension",
       [](Env& e) { create(e, tex({0, 4, 1}, F::Rgba8Unorm, SAMPLED)); }},
      {"a mip too many", FULL, {}, "the mip level count 5 is outside 1..=4",
       [](Env& e) { create(e, tex({8, 5, 64}, F::Rgba8Unorm, SAMPLED, 5)); }},
      {"no mips", FULL, {}, "the mip level count 0 is outside 1..=4",
       [](Env& e) { create(e, tex({8, 8, 1}, F::Rgba8Unorm, SAMPLED, 0)); }},
      {"8 samples on lavapipe", LAVAPIPE, ADAPTER_FORMATS, "does not support 8 samples",
       [](Env& e) { create(e, tex({4, 4, 1}, F::Rgba8Unorm, TARGET, 1, 8)); }},
      {"8 samples without adapter formats", FULL, {}, "does not support 8 samples",
       [](Env& e) { create(e, tex({4, 4, 1}, F::Rgba8Unorm, TARGET, 1, 8)); }},
      {"3 samples", FULL, ADAPTER_FORMATS, "the sample count 3 is not 1, 2, 4, 8 or 16",
       [](Env& e) { create(e, tex({4, 4, 1}, F::Rgba8Unorm, TARGET, 1, 3)); }},
      {"multisampled storage", FULL, {}, "a multisampled texture cannot have the usage STORAGE_BINDING",
       [](Env& e) { create(e, tex({4, 4, 1}, F::Rgba8Unorm, TARGET | U::STORAGE_BINDING, 1, 4)); }},
      {"multisampled without attachment", FULL, {}, "needs the usage RENDER_ATTACHMENT",
       [](Env& e) { create(e, tex({4, 4, 1}, F::Rgba8Unorm, SAMPLED, 1, 4)); }},
      {"multisampled with mips", FULL, {}, "a multisampled texture has 1 mip",
       [](Env& e) { create(e, tex({4, 4, 1}, F::Rgba8Unorm, TARGET, 2, 4)); }},
      {"multisampled layers", FULL, {}, "a multisampled texture has 1 layer",
       [](Env& e) { create(e, tex({4, 4, 2}, F::Rgba8Unorm, TARGET, 1, 4)); }},
      {"ETC2 on lavapipe", LAVAPIPE, {}, "needs the feature TEXTURE_COMPRESSION_ETC2",
       [](Env& e) { create(e, tex({4, 4, 1}, F::Etc2Rgb8Unorm, SAMPLED)); }},
      {"BC off the blocks", FULL, FeaturesWebGpu::TEXTURE_COMPRESSION_BC, "not a multiple of the 4x4 blocks",
       [](Env& e) { create(e, tex({6, 8, 1}, F::Bc1RgbaUnorm, SAMPLED)); }},
      {"BC in 1D", FULL, FeaturesWebGpu::TEXTURE_COMPRESSION_BC, "cannot be 1D",
       [](Env& e) { create(e, tex({4, 1, 1}, F::Bc1RgbaUnorm, SAMPLED, 1, 1, D1)); }},
      {"3D depth", FULL, {}, "Depth32Float must be 2D",
       [](Env& e) { create(e, tex({4, 4, 4}, F::Depth32Float, SAMPLED, 1, 1, D3)); }},
      {"unrelated view format", FULL, {}, "the view format Bgra8Unorm is neither Rgba8Unorm",
       [](Env& e) {
         // Bgra8Unorm orders the channels differently, so it is not the sRGB twin of Rgba8Unorm,
         // which is accepted as a view format in ValidObjectsReachTheBackEnd.
         auto d = tex({4, 4, 1}, F::Rgba8Unorm, SAMPLED);
         d.view_formats = {F::Bgra8Unorm};
         create(e, d);
       }},
      // Views.
      {"view format not listed", FULL, {}, "Rgba8UnormSrgb is neither the texture's (Rgba8Unorm) nor one of its view formats",
       [](Env& e) {
         // The format would be fine had the texture listed it in view_formats; being the sRGB twin
         // is not enough on its own.
         view_of(e, tex({4, 4, 1}, F::Rgba8Unorm, SAMPLED), [](auto& v) { v.format = F::Rgba8UnormSrgb; });
       }},
      {"cube of 5 layers", FULL, {}, "a Cube view has 6 layers, not 5",
       [](Env& e) {
         // The texture is square and has 6 layers, so the count of 5 is the one thing wrong.
         view_of(e, tex({4, 4, 6}, F::Rgba8Unorm, SAMPLED), [](auto& v) { v.dimension = VD::Cube; v.array_layer_count = 5; });
       }},
      {"cube array of 7", FULL, {}, "a multiple of 6 layers, not 7",
       [](Env& e) {
         // The count is left unset and resolves to all 7 layers, which is the number the message
         // names.
         view_of(e, tex({4, 4, 7}, F::Rgba8Unorm, SAMPLED), [](auto& v) { v.dimension = VD::CubeArray; });
       }},
      {"cube not square", FULL, {}, "needs a square texture",
       [](Env& e) {
         // Six layers satisfy the cube's count, leaving 8x4 as the reason for the refusal.
         view_of(e, tex({8, 4, 6}, F::Rgba8Unorm, SAMPLED), [](auto& v) { v.dimension = VD::Cube; });
       }},
      {"D2 of two layers", FULL, {}, "a D2 view has exactly 1 layer, not 2",
       [](Env& e) {
         // The count has to be asked for: left unset, a D2 view resolves to one layer and would be
         // accepted.
         view_of(e, tex({4, 4, 2}, F::Rgba8Unorm, SAMPLED), [](auto& v) { v.dimension = VD::D2; v.array_layer_count = 2; });
       }},
      {"D3 of a 2D texture", FULL, {}, "a D3 view needs a 3D texture",
       [](Env& e) {
         view_of(e, tex({4, 4, 1}, F::Rgba8Unorm, SAMPLED), [](auto& v) { v.dimension = VD::D3; });
       }},
      {"missing aspect", FULL, {}, "has no aspect DepthOnly",
       [](Env& e) {
         view_of(e, tex({4, 4, 1}, F::Rgba8Unorm, SAMPLED), [](auto& v) { v.aspect = TextureAspect::DepthOnly; });
       }},
      {"mips past the end", FULL, {}, "the mips 2..2 lie outside the texture's 2 mips",
       [](Env& e) {
         // Two mips are numbered 0 and 1, so a base of 2 leaves nothing; the message prints the
         // empty range as 2..2.
         view_of(e, tex({4, 4, 1}, F::Rgba8Unorm, SAMPLED, 2), [](auto& v) { v.base_mip_level = 2; });
       }},
      {"layers past the end", FULL, {}, "the layers 3..5 lie outside",
       [](Env& e) {
         // Layers 3 and 4 are asked of a texture whose last layer is 3. The printed range excludes
         // its end, hence 3..5.
         view_of(e, tex({4, 4, 4}, F::Rgba8Unorm, SAMPLED), [](auto& v) { v.base_array_layer = 3; v.array_layer_count = 2; });
       }},
      {"usage beyond the texture's", FULL, {}, "the usage COPY_SRC is not part of the texture's usage",
       [](Env& e) {
         // SAMPLED is repeated so that COPY_SRC is the only usage the texture lacks, and the
         // message names it alone.
         view_of(e, tex({4, 4, 1}, F::Rgba8Unorm, SAMPLED), [](auto& v) { v.usage = SAMPLED | U::COPY_SRC; });
       }},
      {"sRGB view for storage", FULL, {}, "Rgba8UnormSrgb does not allow the usage STORAGE_BINDING",
       [](Env& e) {
         // The texture is legal, since Rgba8Unorm allows storage and the view format is listed.
         // The view leaves its usage unset and so inherits STORAGE_BINDING, which the sRGB format
         // forbids.
         auto d = tex({4, 4, 1}, F::Rgba8Unorm, SAMPLED | U::STORAGE_BINDING);
         d.view_formats = {F::Rgba8UnormSrgb};
         view_of(e, d, [](auto& v) { v.format = F::Rgba8UnormSrgb; });
       }},
      {"view of a destroyed texture", FULL, {}, "Texture 't' is destroyed",
       [](Env& e) {
         const auto texture = e.device.create_texture(tex({4, 4, 1}, F::Rgba8Unorm, SAMPLED));
         // Destroyed before arming, so the destroy line is dropped with the rest of the set-up and
         // the trace after the refused view is empty.
         texture.destroy();
         e.now();
         (void)texture.create_view({});
       }},
      {"view of an invalid texture", FULL, {}, "Texture 't' is invalid",
       [](Env& e) { view_of(e, tex({0, 4, 1}, F::Rgba8Unorm, SAMPLED), [](auto&) {}); }},
      // Samplers.
      {"anisotropy with nearest filters", FULL, {}, "anisotropy_clamp 4 needs Linear mag, min and mipmap filters",
       [](Env& e) { sample(e, [](auto& d) { d.anisotropy_clamp = 4; }); }},
      {"anisotropy 17", FULL, {}, "anisotropy_clamp 17 is outside 1..=16",
       [](Env& e) { sample(e, [](auto& d) { d.anisotropy_clamp = 17; }); }},
      {"anisotropy 0", FULL, {}, "anisotropy_clamp 0 is outside",
       [](Env& e) { sample(e, [](auto& d) { d.anisotropy_clamp = 0; }); }},
      {"negative lod", FULL, {}, "lod_min_clamp -1 is below 0",
       [](Env& e) { sample(e, [](auto& d) { d.lod_min_clamp = -1.0F; }); }},
      {"NaN lod", FULL, {}, "is below 0",
       [](Env& e) { sample(e, [](auto& d) { d.lod_min_clamp = std::numeric_limits<float>::quiet_NaN(); }); }},
      {"lod max below min", FULL, {}, "lod_max_clamp 2 is below lod_min_clamp 4",
       [](Env& e) { sample(e, [](auto& d) { d.lod_min_clamp = 4.0F; d.lod_max_clamp = 2.0F; }); }},
      {"border without the feature", FULL, {}, "needs the feature ADDRESS_MODE_CLAMP_TO_BORDER",
       [](Env& e) { sample(e, [](auto& d) { d.address_mode_v = AddressMode::ClampToBorder; }); }},
      {"zero border without the feature", FULL, FeaturesNative::ADDRESS_MODE_CLAMP_TO_BORDER, "needs the feature ADDRESS_MODE_CLAMP_TO_ZERO",
       [](Env& e) {
         // The row's device has the clamp-to-border feature, so the border mode passes and the
         // Zero colour is what needs a further feature. Without a border mode the colour would not
         // be checked.
         sample(e, [](auto& d) { d.address_mode_w = AddressMode::ClampToBorder; d.border_color = SamplerBorderColor::Zero; });
       }},
      // Query sets.
      {"timestamps without the feature", FULL, {}, "timestamp queries need the feature TIMESTAMP_QUERY",
       [](Env& e) { queries(e, QueryKind::Timestamp, 2); }},
      {"statistics without the feature", FULL, {}, "need the feature PIPELINE_STATISTICS_QUERY",
       [](Env& e) { queries(e, QueryKind::PipelineStatistics, 2, PipelineStatisticsTypes::ALL); }},
      {"no statistics", FULL, FeaturesNative::PIPELINE_STATISTICS_QUERY, "needs at least one statistic",
       [](Env& e) { queries(e, QueryKind::PipelineStatistics, 2); }},
      {"no queries", FULL, {}, "the count 0 is outside 1..=4096",
       [](Env& e) { queries(e, QueryKind::Occlusion, 0); }},
      {"too many queries", FULL, {}, "the count 4097 is outside 1..=4096",
       [](Env& e) { queries(e, QueryKind::Occlusion, 4097); }},
      // Buffer writes.
      {"write at offset 2", FULL, {}, "the offset 2 is not a multiple of 4",
       [](Env& e) { write(e, WRITABLE, 2, 4); }},
      {"write of 6 bytes", FULL, {}, "the size 6 is not a multiple of 4",
       [](Env& e) { write(e, WRITABLE, 0, 6); }},
      {"write past the end", FULL, {}, "the range 12..20 lies outside Buffer 'b' of 16 bytes",
       [](Env& e) { write(e, WRITABLE, 12, 8); }},
      {"write at a huge offset", FULL, {}, "lies outside",
       [](Env& e) { write(e, WRITABLE, std::numeric_limits<std::uint64_t>::max() - 3, 8); }},
      {"write without COPY_DST", FULL, {}, "Buffer 'b' lacks the usage COPY_DST",
       [](Env& e) { write(e, {"b", 16, BufferUsages::UNIFORM, false}, 0, 4); }},
      {"write to a mapped buffer", FULL, {}, "Buffer 'b' is mapped or a mapping is pending",
       [](Env& e) { write(e, {"b", 16, BufferUsages::COPY_DST, true}, 0, 4); }},
      {"write to a pending buffer", FULL, {}, "Buffer 'b' is mapped or a mapping is pending",
       [](Env& e) {
         // COPY_DST is included so the write is not refused for its usage before the mapping is
         // considered.
         const auto buffer = e.device.create_buffer({"b", 16, BufferUsages::COPY_DST | BufferUsages::MAP_READ, false});
         // Nothing polls the device before the write, so the mapping is still pending when the
         // write arrives.
         buffer.map_async(MapMode::Read, 0, {}, [](MapResult) {});
         const auto data = bytes(4);
         e.now();
         e.queue.write_buffer(buffer, 0, data);
         // A pending mapping keeps its buffer, and so the device, alive until a poll settles it.
         buffer.unmap();
         (void)e.device.poll(PollType::Poll);
       }},
      {"write to a destroyed buffer", FULL, {}, "Buffer 'b' is destroyed",
       [](Env& e) {
         const auto buffer = e.device.create_buffer(WRITABLE);
         // The handle outlives the destroyed buffer, so the write can still name 'b' in its error.
         buffer.destroy();
         const auto data = bytes(4);
         e.now();
         e.queue.write_buffer(buffer, 0, data);
       }},
      {"write to an invalid buffer", FULL, {}, "Buffer 'b' is invalid",
       [](Env& e) { write(e, {"b", 16, BufferUsages::NONE, false}, 0, 4); }},
      {"write to a null buffer", FULL, {}, "the buffer is a null handle",
       [](Env& e) { e.now(); e.queue.write_buffer(Buffer(), 0, {}); }},
      {"staged write of nothing", FULL, {}, "write_buffer_with: the size is 0",
       [](Env& e) {
         const auto buffer = e.device.create_buffer(WRITABLE);
         e.now();
         // A refused staged write gives no view and also raises the error, so the row checks the
         // return value here and the test loop checks the message.
         EXPECT_FALSE(e.queue.write_buffer_with(buffer, 0, 0).has_value());
       }},
      {"staged write past the end", FULL, {}, "lies outside",
       [](Env& e) {
         const auto buffer = e.device.create_buffer(WRITABLE);
         e.now();
         // 8 + 12 = 20, past the buffer's 16 bytes.
         EXPECT_FALSE(e.queue.write_buffer_with(buffer, 8, 12).has_value());
       }},
      {"staged write into a buffer destroyed meanwhile", FULL, {}, "Buffer 'b' was destroyed before the staged write reached it",
       [](Env& e) {
         const auto buffer = e.device.create_buffer(WRITABLE);
         // Taken while the buffer is alive, so staging itself succeeds and the failure can come
         // only when the view is sent.
         auto view = e.queue.write_buffer_with(buffer, 0, 8);
         buffer.destroy();
         // Arming has to come before the reset, because dropping the view is what sends the write
         // and raises the error.
         e.now();
         view.reset();
       }},
      // Texture writes: a 4x4 Rgba8Unorm has rows of 16 bytes.
      {"texture write with short data", FULL, {}, "the data holds 63 bytes but the layout needs 64",
       [](Env& e) { write_tex(e, tex({4, 4, 1}, F::Rgba8Unorm, COPY), 63, {0, 16, {}}, {4, 4, 1}); }},
      {"short data after the offset", FULL, {}, "the layout needs 68",
       [](Env& e) { write_tex(e, tex({4, 4, 1}, F::Rgba8Unorm, COPY), 64, {4, 16, {}}, {4, 4, 1}); }},
      {"texture write without COPY_DST", FULL, {}, "Texture 't' lacks the usage COPY_DST",
       [](Env& e) { write_tex(e, tex({4, 4, 1}, F::Rgba8Unorm, SAMPLED), 64, {0, 16, {}}, {4, 4, 1}); }},
      {"no bytes_per_row for two rows", FULL, {}, "bytes_per_row is needed",
       [](Env& e) { write_tex(e, tex({4, 4, 1}, F::Rgba8Unorm, COPY), 64, {}, {4, 2, 1}); }},
      {"bytes_per_row below a row", FULL, {}, "bytes_per_row 12 is below the 16 bytes of a row",
       [](Env& e) { write_tex(e, tex({4, 4, 1}, F::Rgba8Unorm, COPY), 64, {0, 12, {}}, {4, 1, 1}); }},
      {"no rows_per_image for two layers", FULL, {}, "rows_per_image is needed for 2 images",
       [](Env& e) { write_tex(e, tex({4, 4, 2}, F::Rgba8Unorm, COPY), 128, {0, 16, {}}, {4, 4, 2}); }},
      {"rows_per_image below the rows", FULL, {}, "rows_per_image 3 is below the 4 rows",
       [](Env& e) { write_tex(e, tex({4, 4, 2}, F::Rgba8Unorm, COPY), 128, {0, 16, 3}, {4, 4, 2}); }},
      {"region outside the mip", FULL, {}, "lies outside mip 1 of Texture 't' (4x4x1)",
       [](Env& e) { write_tex(e, tex({8, 8, 1}, F::Rgba8Unorm, COPY, 2), 256, {0, 32, {}}, {5, 4, 1}, 1); }},
      {"layer outside the texture", FULL, {}, "lies outside mip 0",
       [](Env& e) {
         // Two layers are numbered 0 and 1, so origin z = 2 is one past the end. Size, data and
         // layout fit a single layer.
         write_tex(e, tex({4, 4, 2}, F::Rgba8Unorm, COPY), 64, {0, 16, 4}, {4, 4, 1}, 0, {0, 0, 2});
       }},
      {"mip past the chain", FULL, {}, "the mip level 2 is not below the 2 mips",
       [](Env& e) { write_tex(e, tex({8, 8, 1}, F::Rgba8Unorm, COPY, 2), 64, {}, {1, 1, 1}, 2); }},
      {"origin off the blocks", FULL, FeaturesWebGpu::TEXTURE_COMPRESSION_BC, "the origin (2, 0) is not on the 4x4 blocks",
       [](Env& e) {
         // The region would end at 2 + 4 = 6 of 8 texels, inside the texture, so it is the
         // alignment of the origin that fails.
         write_tex(e, tex({8, 8, 1}, F::Bc1RgbaUnorm, COPY), 64, {0, 16, {}}, {4, 4, 1}, 0, {2, 0, 0});
       }},
      {"size off the blocks", FULL, FeaturesWebGpu::TEXTURE_COMPRESSION_BC, "the size 4x2 is not a multiple of the 4x4 blocks",
       [](Env& e) { write_tex(e, tex({8, 8, 1}, F::Bc1RgbaUnorm, COPY), 64, {0, 16, {}}, {4, 2, 1}); }},
      {"multisampled write", FULL, {}, "is multisampled (4 samples)",
       [](Env& e) {
         // TARGET is needed for a legal texture of 4 samples; without it the creation would fail
         // and the write would report an invalid texture.
         write_tex(e, tex({4, 4, 1}, F::Rgba8Unorm, TARGET | U::COPY_DST, 1, 4), 64, {0, 16, {}}, {4, 4, 1});
       }},
      {"uncopyable aspect", FULL, {}, "the aspect All of the format Depth24Plus cannot be copied",
       [](Env& e) { write_tex(e, tex({4, 4, 1}, F::Depth24Plus, COPY), 64, {0, 16, {}}, {4, 4, 1}); }},
      {"missing aspect", FULL, {}, "has no aspect StencilOnly",
       [](Env& e) {
         write_tex(e, tex({4, 4, 1}, F::Rgba8Unorm, COPY), 64, {0, 16, {}}, {4, 4, 1}, 0, {}, TextureAspect::StencilOnly);
       }},
      {"a hostile layout over a huge texture", FULL_LIMITS, {}, "the layout needs more than 2^64",
       [](Env& e) {
         // With both strides at 2^32 - 1 a single image already takes nearly 2^64 bytes, and 2047
         // of them come before the last. A product that wrapped around could look small enough for
         // the 64 bytes given.
         const auto max = std::numeric_limits<std::uint32_t>::max();
         write_tex(e, tex({16384, 16384, 2048}, F::Rgba32Float, COPY), 64, {0, max, max}, {16384, 16384, 2048});
       }},
      {"a huge footprint", FULL_LIMITS, {}, "the data holds 64 bytes but the layout needs 8796093022208",
       [](Env& e) {
         // The strides are exact: 16384 texels * 16 bytes = 262144 a row, * 16384 rows * 2048
         // layers = 8796093022208. This fits 64 bits but not 32, so the message must show the full
         // number.
         write_tex(e, tex({16384, 16384, 2048}, F::Rgba32Float, COPY), 64, {0, 262144, 16384}, {16384, 16384, 2048});
       }},
      // Textures with contents.
      {"contents without COPY_DST", FULL, {}, "the usage lacks COPY_DST",
       [](Env& e) {
         // 64 bytes is exactly what 4x4 texels need, which leaves the missing usage as the reason.
         const auto data = bytes(64);
         e.now();
         (void)e.device.create_texture_with_data(e.queue, tex({4, 4, 1}, F::Rgba8Unorm, SAMPLED), TextureDataOrder::LayerMajor, data);
       }},
      {"short contents", FULL, {}, "the data holds 159 bytes but the texture needs 160",
       [](Env& e) {
         // Each of the 2 layers needs 64 bytes for mip 0 and 16 for mip 1, 160 in all; the sum
         // written here stops one byte short.
         const auto data = bytes(64 + 16 + 64 + 15);
         e.now();
         (void)e.device.create_texture_with_data(e.queue, tex({4, 4, 2}, F::Rgba8Unorm, COPY, 2), TextureDataOrder::MipMajor, data);
       }},
      {"short contents of a huge texture", FULL_LIMITS, {}, "the data holds 64 bytes but the texture needs",
       [](Env& e) {
         // 15 mips are the full chain of 16384, which is 2^14. The need is computed, not
         // allocated, so the test itself stays at 64 bytes.
         const auto data = bytes(64);
         e.now();
         (void)e.device.create_texture_with_data(e.queue, tex({16384, 16384, 2048}, F::Rgba32Float, COPY, 15), TextureDataOrder::LayerMajor, data);
       }},
      {"contents of a combined depth-stencil", FULL, {}, "Depth24PlusStencil8 cannot be uploaded as a whole",
       [](Env& e) {
         // Depth and stencil are separate aspects of this format, so one run of bytes cannot fill
         // the texture.
         const auto data = bytes(64);
         e.now();
         (void)e.device.create_texture_with_data(e.queue, tex({4, 4, 1}, F::Depth24PlusStencil8, COPY), TextureDataOrder::LayerMajor, data);
       }},
      // clang-format on
  };
  return cases;
}

// Each misuse raises its error at the call, naming what was wrong, and reaches no back end.
TEST(GpuResources, MisuseIsRefusedAtTheCall) {
  for (const auto& c : misuse_cases()) {
    SCOPED_TRACE(c.what);
    // A new device for each row, so no trace line, error scope or enabled feature carries over
    // from the row before.
    auto env = make_env(c.setup, c.features);
    c.call(env);
    // An ASSERT leaves the whole test, so rows after the first one that fails here are not run.
    // The failure is reported with the row's name.
    ASSERT_TRUE(env.armed);
    // Closes the scope that now() opened inside the call.
    const auto error = env.device.pop_error_scope();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind, ErrorFilter::Validation);
    EXPECT_NE(error->message.find(c.message), std::string::npos) << error->message;
    // now() emptied the trace, so a line here would mean the refused call was passed on.
    EXPECT_EQ(null::take_trace(env.device), Lines{});
  }
}

// Creation hands back an object even when it is refused. The test makes four bad objects under one
// scope and shows that the scope reports the first error while each object keeps its own.
TEST(GpuResources, InvalidObjectsCarryTheirError) {
  auto env = make_env(FULL);
  env.device.push_error_scope(ErrorFilter::Validation);
  const auto texture = env.device.create_texture(tex({0, 4, 1}, F::Rgba8Unorm, SAMPLED));
  // A view of an invalid texture is invalid in turn, although its own descriptor is fine.
  const auto view = texture.create_view(with<ViewDescriptor>([](auto& v) { v.label = "v"; }));
  const auto sampler =
      env.device.create_sampler(with<SamplerDescriptor>([](auto& d) { d.anisotropy_clamp = 0; }));
  // Refused because make_env was asked for no features, and timestamp queries need one.
  const auto set = env.device.create_query_set({"q", QueryKind::Timestamp, {}, 1});
  const auto first = env.device.pop_error_scope();
  ASSERT_TRUE(first.has_value());
  // The whole text is compared to fix its shape: the call, the kind and label of the object, then
  // the reason.
  EXPECT_EQ(first->message, "create_texture: Texture 't' is invalid: the size 0x4x1 has a zero dimension");
  for (const auto* error : {texture.error(), view.error(), sampler.error(), set.error()}) {
    // Asserted, because the next line reads through the pointer.
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind, ErrorFilter::Validation);
  }
  // The view's message stops at the texture being invalid; the reason for that stays with the
  // texture's own error.
  EXPECT_EQ(view.error()->message, "create_view: TextureView 'v' is invalid: Texture 't' is invalid");
  // Even an invalid view remembers the texture it was asked of.
  EXPECT_EQ(view.texture(), texture);
}

TEST(GpuResources, ValidObjectsReachTheBackEnd) {
  // The full limits admit the 16384 sides and 2048 layers below, and the features admit the 8
  // samples, the border mode, the BC format and the timestamps.
  auto env = make_env(FULL_LIMITS,
                      Features(FeaturesNative::TEXTURE_ADAPTER_SPECIFIC_FORMAT_FEATURES |
                                   FeaturesNative::ADDRESS_MODE_CLAMP_TO_BORDER,
                               FeaturesWebGpu::TEXTURE_COMPRESSION_BC | FeaturesWebGpu::TIMESTAMP_QUERY));
  // Stays open for the whole sequence, so the single pop near the end covers every creation and
  // the write.
  env.device.push_error_scope(ErrorFilter::Validation);
  // Five mips are the full chain of 16x8: 16, 8, 4, 2, 1 along the longer side.
  auto color = tex({16, 8, 1}, F::Rgba8Unorm, SAMPLED | U::COPY_DST, 5);
  color.label = "color";
  // Listed here so the sRGB view further down is accepted.
  color.view_formats = {F::Rgba8UnormSrgb};
  const auto texture = env.device.create_texture(color);
  EXPECT_EQ(texture.descriptor(), color);
  EXPECT_EQ(texture.format(), F::Rgba8Unorm);
  // Legal to describe; the null back end keeps no texels.
  (void)env.device.create_texture(tex({16384, 16384, 2048}, F::Rgba32Float, COPY, 15));
  // 3D chains count the depth; 2D chains do not count layers.
  (void)env.device.create_texture(tex({4, 4, 16}, F::Rgba8Unorm, SAMPLED, 5, 1, TextureDimension::D3));
  (void)env.device.create_texture(tex({4, 4, 1}, F::Rgba8Unorm, TARGET, 1, 8));
  (void)env.device.create_texture(tex({8, 8, 1}, F::Bc1RgbaUnormSrgb, SAMPLED, 4));
  (void)env.device.create_texture(tex({64, 1, 1}, F::R8Unorm, SAMPLED, 1, 1, TextureDimension::D1));
  (void)texture.create_view(with<ViewDescriptor>([](auto& v) {
    v.label = "srgb";
    v.format = F::Rgba8UnormSrgb;
  }));
  SamplerDescriptor sampler;
  sampler.label = "aniso";
  // A clamp above 1 is accepted only when all three filters are Linear.
  sampler.mag_filter = sampler.min_filter = sampler.mipmap_filter = FilterMode::Linear;
  // 16 is the highest clamp accepted; the table shows 17 refused.
  sampler.anisotropy_clamp = 16;
  sampler.border_color = SamplerBorderColor::Zero;  // unused without ClampToBorder
  (void)env.device.create_sampler(sampler);
  (void)env.device.create_sampler(with<SamplerDescriptor>([](auto& d) {
    d.label = "border";
    d.address_mode_u = AddressMode::ClampToBorder;
  }));
  // 4096 is the largest count allowed, the counterpart of the 4097 refused in the table.
  const auto set = env.device.create_query_set({"times", QueryKind::Timestamp, {}, 4096});
  EXPECT_EQ(set.count(), 4096U);
  EXPECT_EQ(set.kind(), QueryKind::Timestamp);
  // 48 bytes are made, but the write is given the first 28: 16 for the first row with its gap,
  // then 3 texels * 4 = 12 for the last. Mip 1 is 8x4, so x 4 to 7 and 2 rows fit.
  const auto data = bytes(4 * 4 * 3);
  // Rows 16 bytes apart, unaligned to 256, and the last row counts only its bytes.
  env.queue.write_texture({texture, 1, {4, 0, 0}, TextureAspect::All}, std::span(data).first(16 + 12),
                          {0, 16, {}}, {3, 2, 1});
  EXPECT_FALSE(env.device.pop_error_scope().has_value());
  // Trace lines come in the order of the calls, so reordering calls above means reordering this
  // list.
  EXPECT_EQ(null::take_trace(env.device),
            (Lines{"create_texture 'color' 16x8x1 Rgba8Unorm",
                   "create_texture 't' 16384x16384x2048 Rgba32Float", "create_texture 't' 4x4x16 Rgba8Unorm",
                   "create_texture 't' 4x4x1 Rgba8Unorm", "create_texture 't' 8x8x1 Bc1RgbaUnormSrgb",
                   "create_texture 't' 64x1x1 R8Unorm", "create_texture_view 'srgb'",
                   "create_sampler 'aniso'", "create_sampler 'border'", "create_query_set 'times' count 4096",
                   "write_texture 'color' mip 1 origin (4, 0, 0) size 3x2x1 bytes 28"}));

  // Occlusion queries need no feature.
  auto plain = make_env(LAVAPIPE);
  EXPECT_TRUE(plain.device.create_query_set({"o", QueryKind::Occlusion, {}, 1}).is_valid());
}

// Leaves view fields unset and checks what they become for each kind of texture. The table gives
// the expected values in full, so a changed default shows up as a specific wrong number.
TEST(GpuResources, ViewsResolveUnsetFieldsFromTheTexture) {
  using VD = TextureViewDimension;
  auto env = make_env(FULL);
  // 12 layers of 8x8 make two cubes, which lets the table test a cube at an offset and a cube
  // array over everything.
  const auto layered = env.device.create_texture(tex({8, 8, 12}, F::Rgba8Unorm, SAMPLED | U::COPY_SRC, 4));
  const auto single = env.device.create_texture(tex({8, 8, 1}, F::Rgba8Unorm, SAMPLED, 4));
  const auto volume =
      env.device.create_texture(tex({8, 8, 8}, F::Rgba8Unorm, SAMPLED, 2, 1, TextureDimension::D3));
  const auto line =
      env.device.create_texture(tex({8, 1, 1}, F::R8Unorm, SAMPLED, 1, 1, TextureDimension::D1));
  const auto depth = env.device.create_texture(tex({8, 8, 1}, F::Depth24PlusStencil8, SAMPLED));
  // A texture, a view asked of it and the state it must resolve to.
  struct Case {
    const char* what;
    // Points at the textures above, which live until the test ends.
    const Texture* texture;
    TextureViewDescriptor descriptor;
    VD dimension;
    std::uint32_t base_mip, mips, base_layer, layers;
  };
  // Unset counts run from the base to the end, and an unset dimension follows from the texture and
  // the layers left. Base mip 1 of 4 leaves 3 mips and base layer 4 of 12 leaves 8, so D2Array;
  // base layer 11 leaves one, so D2. A 3D texture's depth is not layers, so its views have 1.
  const Case cases[] = {
      {"all layers", &layered, {}, VD::D2Array, 0, 4, 0, 12},
      {"from a base", &layered, with<ViewDescriptor>([](auto& v) {
         v.base_mip_level = 1;
         v.base_array_layer = 4;
       }),
       VD::D2Array, 1, 3, 4, 8},
      {"the last layer", &layered, with<ViewDescriptor>([](auto& v) { v.base_array_layer = 11; }), VD::D2, 0,
       4, 11, 1},
      {"one layer asked", &layered, with<ViewDescriptor>([](auto& v) { v.array_layer_count = 1; }), VD::D2, 0,
       4, 0, 1},
      {"a D2 view", &layered, with<ViewDescriptor>([](auto& v) {
         // Naming D2 fixes the count at 1, although 7 layers remain from layer 5.
         v.dimension = VD::D2;
         v.base_array_layer = 5;
       }),
       VD::D2, 0, 4, 5, 1},
      {"a cube", &layered, with<ViewDescriptor>([](auto& v) {
         // A cube always takes 6 layers, here 6 to 11, the second half of the texture.
         v.dimension = VD::Cube;
         v.base_array_layer = 6;
       }),
       VD::Cube, 0, 4, 6, 6},
      {"a cube array", &layered, with<ViewDescriptor>([](auto& v) { v.dimension = VD::CubeArray; }),
       VD::CubeArray, 0, 4, 0, 12},
      {"single", &single, with<ViewDescriptor>([](auto& v) { v.mip_level_count = 2; }), VD::D2, 0, 2, 0, 1},
      {"volume", &volume, with<ViewDescriptor>([](auto& v) { v.base_mip_level = 1; }), VD::D3, 1, 1, 0, 1},
      {"line", &line, {}, VD::D1, 0, 1, 0, 1},
      {"stencil", &depth, with<ViewDescriptor>([](auto& v) { v.aspect = TextureAspect::StencilOnly; }),
       VD::D2, 0, 1, 0, 1},
  };
  env.device.push_error_scope(ErrorFilter::Validation);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto view = c.texture->create_view(c.descriptor);
    // Asserted before the state is read, because that goes through a pointer.
    ASSERT_TRUE(view.is_valid());
    const auto& state = *view.state();
    EXPECT_EQ(state.dimension, c.dimension);
    // No case sets a format or usage, so both must come from the texture. The stencil view
    // therefore keeps the full Depth24PlusStencil8 format and narrows the aspect alone.
    EXPECT_EQ(state.format, c.texture->format());
    EXPECT_EQ(state.usage, c.texture->descriptor().usage);
    EXPECT_EQ(state.aspect, c.descriptor.aspect);
    EXPECT_EQ(state.base_mip_level, c.base_mip);
    EXPECT_EQ(state.mip_level_count, c.mips);
    EXPECT_EQ(state.base_array_layer, c.base_layer);
    EXPECT_EQ(state.array_layer_count, c.layers);
    EXPECT_EQ(view.texture(), *c.texture);
  }
  EXPECT_FALSE(env.device.pop_error_scope().has_value());
}

TEST(GpuResources, DestroyIsIdempotentAndLaterWritesFail) {
  auto env = make_env(FULL);
  const auto texture = env.device.create_texture(tex({4, 4, 1}, F::Rgba8Unorm, COPY));
  (void)null::take_trace(env.device);
  texture.destroy();
  texture.destroy();
  // Two calls but one line: the second destroy finds the texture gone and sends nothing.
  EXPECT_EQ(null::take_trace(env.device), Lines{"destroy_texture 't'"});
  env.device.push_error_scope(ErrorFilter::Validation);
  const auto data = bytes(64);
  // The usage, layout and data size would all be accepted on a live texture, so the destruction is
  // what refuses the write.
  env.queue.write_texture({texture, 0, {}, TextureAspect::All}, data, {0, 16, {}}, {4, 4, 1});
  const auto error = env.device.pop_error_scope();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message, "write_texture: Texture 't' is destroyed");
  EXPECT_EQ(null::take_trace(env.device), Lines{});
}

// Plain writes are sent at the call and staged ones when their view goes away. The trace is taken
// between the steps to show at which point each write leaves.
TEST(GpuResources, BufferWritesReachTheBackEndInOrder) {
  auto env = make_env(FULL);
  const auto buffer = env.device.create_buffer(WRITABLE);
  env.device.push_error_scope(ErrorFilter::Validation);
  const auto data = bytes(8);
  env.queue.write_buffer(buffer, 4, data);
  env.queue.write_buffer(buffer, 16, {});  // nothing to write: checked, but not sent
  auto staged = env.queue.write_buffer_with(buffer, 8, 8);
  ASSERT_TRUE(staged.has_value());
  EXPECT_EQ(staged->data().size(), 8U);
  // The staging memory arrives zeroed, so bytes a caller leaves alone are written as 0.
  EXPECT_EQ(std::count(staged->data().begin(), staged->data().end(), 0), 8);
  auto other = env.queue.write_buffer_with(buffer, 0, 4);
  // Neither staged write is listed, because both views are still held, and the empty write at
  // offset 16 left no line.
  EXPECT_EQ(null::take_trace(env.device),
            (Lines{"create_buffer 'b' size 16", "write_buffer 'b' offset 4 size 8"}));
  // Moving over a view sends the one it held; the moved-from view sends nothing.
  *staged = std::move(*other);
  // Assigning over `staged` ends its old write of 8 bytes at offset 8. It now holds the write of 4
  // bytes at offset 0.
  EXPECT_EQ(null::take_trace(env.device), Lines{"write_buffer 'b' offset 8 size 8"});
  // `other` still has a value, but the view inside it has been emptied.
  EXPECT_TRUE(other->data().empty());
  staged.reset();
  // Ends the moved-from view, which must add no second line for the write it gave away.
  other.reset();
  EXPECT_EQ(null::take_trace(env.device), Lines{"write_buffer 'b' offset 0 size 4"});
  EXPECT_FALSE(env.device.pop_error_scope().has_value());
}

// A 4x4 Rgba8Unorm with 2 layers and 2 mips: mip 0 takes 64 bytes, mip 1 (2x2) 16.
TEST(GpuResources, TextureWithDataUploadsInTheGivenOrder) {
  // An order for the source data and the writes it must lead to, one for each layer of each mip.
  struct Case {
    TextureDataOrder order;
    Lines writes;
  };
  const Case cases[] = {
      {TextureDataOrder::LayerMajor,
       {"write_texture 't' mip 0 origin (0, 0, 0) size 4x4x1 bytes 64",
        "write_texture 't' mip 1 origin (0, 0, 0) size 2x2x1 bytes 16",
        "write_texture 't' mip 0 origin (0, 0, 1) size 4x4x1 bytes 64",
        "write_texture 't' mip 1 origin (0, 0, 1) size 2x2x1 bytes 16"}},
      {TextureDataOrder::MipMajor,
       {"write_texture 't' mip 0 origin (0, 0, 0) size 4x4x1 bytes 64",
        "write_texture 't' mip 0 origin (0, 0, 1) size 4x4x1 bytes 64",
        "write_texture 't' mip 1 origin (0, 0, 0) size 2x2x1 bytes 16",
        "write_texture 't' mip 1 origin (0, 0, 1) size 2x2x1 bytes 16"}},
  };
  for (const auto& c : cases) {
    // Made inside the loop so that the second order starts with an empty trace.
    auto env = make_env(FULL);
    env.device.push_error_scope(ErrorFilter::Validation);
    // Bytes past what the texture holds are ignored.
    const auto data = bytes(160 + 7);
    const auto texture =
        env.device.create_texture_with_data(env.queue, tex({4, 4, 2}, F::Rgba8Unorm, COPY, 2), c.order, data);
    EXPECT_TRUE(texture.is_valid());
    EXPECT_FALSE(env.device.pop_error_scope().has_value());
    // The creation comes first in both orders, followed by that order's writes.
    auto expected = Lines{"create_texture 't' 4x4x2 Rgba8Unorm"};
    expected.insert(expected.end(), c.writes.begin(), c.writes.end());
    EXPECT_EQ(null::take_trace(env.device), expected);
  }
}

// Mips smaller than a block upload whole blocks; a 3D texture uploads each mip with its slices.
TEST(GpuResources, TextureWithDataRoundsToBlocksAndKeepsSlices) {
  auto env = make_env(FULL, FeaturesWebGpu::TEXTURE_COMPRESSION_BC);
  env.device.push_error_scope(ErrorFilter::Validation);
  // A Bc1 block covers 4x4 texels in 8 bytes. Mip 0 is 2x2 blocks, 32 bytes; mip 1 is one block;
  // mips 2 and 1x1 mip 3 are smaller than a block and still take a whole one, 8 bytes each.
  const auto data = bytes(32 + 8 + 8 + 8);
  (void)env.device.create_texture_with_data(env.queue, tex({8, 8, 1}, F::Bc1RgbaUnorm, COPY, 4),
                                            TextureDataOrder::MipMajor, data);
  // All three sides halve in a 3D texture: 4 * 4 * 4 texels of 4 bytes make 256, then 2 * 2 * 2
  // make 32.
  const auto volume = bytes(4 * 4 * 4 * 4 + 2 * 2 * 2 * 4);
  (void)env.device.create_texture_with_data(env.queue,
                                            tex({4, 4, 4}, F::Rgba8Unorm, COPY, 2, 1, TextureDimension::D3),
                                            TextureDataOrder::LayerMajor, volume);
  EXPECT_FALSE(env.device.pop_error_scope().has_value());
  EXPECT_EQ(null::take_trace(env.device),
            (Lines{"create_texture 't' 8x8x1 Bc1RgbaUnorm",
                   "write_texture 't' mip 0 origin (0, 0, 0) size 8x8x1 bytes 32",
                   "write_texture 't' mip 1 origin (0, 0, 0) size 4x4x1 bytes 8",
                   "write_texture 't' mip 2 origin (0, 0, 0) size 4x4x1 bytes 8",
                   "write_texture 't' mip 3 origin (0, 0, 0) size 4x4x1 bytes 8",
                   "create_texture 't' 4x4x4 Rgba8Unorm",
                   "write_texture 't' mip 0 origin (0, 0, 0) size 4x4x4 bytes 256",
                   "write_texture 't' mip 1 origin (0, 0, 0) size 2x2x2 bytes 32"}));
}

}  // namespace platform::gpu::resource_test

namespace platform::gpu::resource_test {

// The size checks callers may make before creating answer exactly what creation refuses for the
// size: around every limit of the device, for textures and buffers alike.
TEST(GpuResources, TheSizeChecksAnswerWhatCreationRefuses) {
  // Run with default and full limits, so a check that used fixed numbers in place of the limits it
  // is given would disagree on one of them.
  for (const auto setup : {FULL, FULL_LIMITS}) {
    Env env = make_env(setup);
    const Limits& limits = env.device.limits();
    const auto D1 = TextureDimension::D1;
    const auto D2 = TextureDimension::D2;
    const auto D3 = TextureDimension::D3;
    // Read from the device, so the sizes below stay at the edge if a preset changes.
    const std::uint32_t d1 = limits.max_texture_dimension_1d, d2 = limits.max_texture_dimension_2d,
                        d3 = limits.max_texture_dimension_3d, layers = limits.max_texture_array_layers;
    // Mostly pairs, one size exactly at a limit and one a texel or layer past it, plus sizes with
    // a zero side. The 40000 wide one exceeds the 2D limit under both setups.
    const std::vector<TextureDescriptor> textures = {
        tex({0, 0, 1}, F::R8Unorm, SAMPLED),
        tex({1, 1, 0}, F::R8Unorm, SAMPLED),
        tex({d2, 1, 1}, F::R8Unorm, SAMPLED),
        tex({d2 + 1, 1, 1}, F::R8Unorm, SAMPLED),
        tex({1, d2 + 1, 1}, F::R8Unorm, SAMPLED),
        tex({1, 1, layers}, F::R8Unorm, SAMPLED),
        tex({1, 1, layers + 1}, F::R8Unorm, SAMPLED),
        tex({d1, 1, 1}, F::R8Unorm, SAMPLED, 1, 1, D1),
        tex({d1 + 1, 1, 1}, F::R8Unorm, SAMPLED, 1, 1, D1),
        tex({1, 1, d3}, F::R8Unorm, SAMPLED, 1, 1, D3),
        tex({1, d3 + 1, 1}, F::R8Unorm, SAMPLED, 1, 1, D3),
        tex({40000, 1, 6}, F::R8Unorm, SAMPLED, 1, 1, D2),
    };
    for (const TextureDescriptor& d : textures) {
      SCOPED_TRACE(fmt::format("{}x{}x{} of dimension {}", d.size.width, d.size.height,
                               d.size.depth_or_array_layers, static_cast<int>(d.dimension)));
      // Asked with the same limits the device was made with; other limits would make the two
      // answers differ for good reason.
      const std::optional<std::string> problem = texture_size_problem(d, limits);
      env.device.push_error_scope(ErrorFilter::Validation);
      (void)env.device.create_texture(d);
      const std::optional<Error> raised = env.device.pop_error_scope();
      // When the two disagree exactly one of them holds a value, so the failure text always has
      // one to read. It is evaluated on failure only.
      ASSERT_EQ(problem.has_value(), raised.has_value()) << (raised ? raised->message : *problem);
      if (problem) {
        // Contained and not equal, because creation puts the call and the object's label before
        // the reason.
        EXPECT_NE(raised->message.find(*problem), std::string::npos) << raised->message;
      }
    }
    // One size that fits, one a byte past the limit, and 2^62, which would upset arithmetic done
    // in fewer bits.
    for (const std::uint64_t size : {std::uint64_t{16}, limits.max_buffer_size + 1, std::uint64_t{1} << 62}) {
      SCOPED_TRACE(size);
      const std::optional<std::string> problem = buffer_size_problem(size, limits);
      env.device.push_error_scope(ErrorFilter::Validation);
      (void)env.device.create_buffer({"b", size, BufferUsages::STORAGE, false});
      const std::optional<Error> raised = env.device.pop_error_scope();
      ASSERT_EQ(problem.has_value(), raised.has_value()) << (raised ? raised->message : *problem);
      if (problem) {
        EXPECT_NE(raised->message.find(*problem), std::string::npos) << raised->message;
      }
    }
  }
}

// The creations that answer the object or the reason run the check the raising creations run:
// they refuse with exactly the reason creation raises, raise nothing themselves, and make a valid
// object where creation raises nothing: descriptors, data, views and buffers.
TEST(GpuResources, TheAnsweringCreationsRefuseWhatCreationRaises) {
  Env env = make_env(FULL, Features(FeaturesWebGpu::TEXTURE_COMPRESSION_BC));
  // Runs the answering call and the raising call on the same input, each under a scope of its own.
  // Both must accept or both refuse, for the same reason. An ASSERT in here leaves the lambda
  // alone, so later inputs are still compared.
  const auto agree = [&](const auto& tried, const std::function<void()>& create) {
    env.device.push_error_scope(ErrorFilter::Validation);
    const auto made = tried();
    const std::optional<Error> raised_by_answer = env.device.pop_error_scope();
    // The answering call must report through its result; a raised error here would tell the caller
    // twice.
    EXPECT_FALSE(raised_by_answer.has_value()) << raised_by_answer->message;
    env.device.push_error_scope(ErrorFilter::Validation);
    create();
    const std::optional<Error> raised = env.device.pop_error_scope();
    // If they disagree and nothing was raised, the answer must be the one that refused, so reading
    // its error is valid there.
    ASSERT_EQ(!made.has_value(), raised.has_value()) << (raised ? raised->message : made.error());
    if (made) {
      EXPECT_TRUE(made->is_valid());
    } else {
      // The raised message is the bare reason with the call and the object put in front, so it
      // must end with the answer's text after a colon.
      EXPECT_TRUE(raised->message.ends_with(": " + made.error())) << raised->message << "\n" << made.error();
    }
  };
  const U upload = U::TEXTURE_BINDING | U::COPY_DST;
  const auto D1 = TextureDimension::D1;
  // Accepted and refused descriptors together. 4x4 allows 3 mips and not 5, and a Bc1 texture
  // passes at 4x4 but not at 5x5 or 4x1. The test does not say which are refused, only that both
  // calls agree.
  const TextureDescriptor textures[] = {
      tex({4, 4, 1}, F::Rgba8Unorm, upload, 3),
      tex({4, 4, 1}, F::Rgba8Unorm, upload, 5),
      tex({4, 4, 1}, F::Bc1RgbaUnorm, upload),
      tex({5, 5, 1}, F::Bc1RgbaUnorm, upload),
      tex({4, 1, 1}, F::Bc1RgbaUnorm, upload),
      tex({8, 1, 1}, F::Rgba8Unorm, upload, 2, 1, D1),
      tex({8, 1, 1}, F::Rgba8Unorm, U::NONE),
      tex({8, 8, 1}, F::Rgba8Unorm, U::STORAGE_BINDING | U::RENDER_ATTACHMENT, 1, 4),
      tex({8, 8, 1}, F::Depth32Float, upload, 1, 1, TextureDimension::D3),
  };
  for (const TextureDescriptor& d : textures) {
    SCOPED_TRACE(fmt::format("{}x{}x{} {} mips {}", d.size.width, d.size.height, d.size.depth_or_array_layers,
                             format_name(d.format), d.mip_level_count));
    agree([&] { return env.device.try_create_texture(d); }, [&] { (void)env.device.create_texture(d); });
    // No data, some data and plenty. For the 4x4 texture with 3 mips, which needs 64 + 16 + 4 = 84
    // bytes, the first two are short and 4096 is enough.
    for (const std::size_t length : {std::size_t{0}, std::size_t{64}, std::size_t{1} << 12}) {
      const std::vector<std::uint8_t> data = bytes(length);
      agree([&] { return env.device.try_create_texture_with_data(env.queue, d, TextureDataOrder::LayerMajor, data); },
            [&] { (void)env.device.create_texture_with_data(env.queue, d, TextureDataOrder::LayerMajor, data); });
    }
  }
  const std::vector<std::uint8_t> sixty_four = bytes(64);
  // The data is the right size and the usage lacks COPY_DST, a reason that applies to uploading
  // contents but not to plain creation.
  agree([&] {
    return env.device.try_create_texture_with_data(env.queue, tex({4, 4, 1}, F::Rgba8Unorm, U::TEXTURE_BINDING),
                                                   TextureDataOrder::LayerMajor, sixty_four);
  }, [&] {
    (void)env.device.create_texture_with_data(env.queue, tex({4, 4, 1}, F::Rgba8Unorm, U::TEXTURE_BINDING),
                                              TextureDataOrder::LayerMajor, bytes(64));
  });

  using V = TextureViewDimension;
  const Texture one_layer = env.device.create_texture(tex({4, 4, 1}, F::Rgba8Unorm, upload, 3));
  // Six layers but not square: good for an array view, refused as a cube.
  const Texture six_oblong = env.device.create_texture(tex({8, 4, 6}, F::Rgba8Unorm, upload));
  const Texture row = env.device.create_texture(tex({8, 1, 1}, F::Rgba8Unorm, upload, 1, 1, D1));
  // Catches the error this texture is meant to raise, 9 mips where 4x4 allows 3, so that it does
  // not count against the comparisons below.
  env.device.push_error_scope(ErrorFilter::Validation);
  const Texture invalid = env.device.create_texture(tex({4, 4, 1}, F::Rgba8Unorm, upload, 9));
  (void)env.device.pop_error_scope();
  const std::pair<const Texture*, ViewDescriptor> views[] = {
      {&one_layer, {}},
      {&one_layer, with<ViewDescriptor>([](auto& v) { v.dimension = V::Cube; })},
      {&one_layer, with<ViewDescriptor>([](auto& v) {
         // Mips 2 and 3 are asked of a chain that ends at mip 2.
         v.base_mip_level = 2;
         v.mip_level_count = 2;
       })},
      {&one_layer, with<ViewDescriptor>([](auto& v) { v.dimension = V::D1; })},
      {&six_oblong, with<ViewDescriptor>([](auto& v) { v.dimension = V::Cube; })},
      {&six_oblong, with<ViewDescriptor>([](auto& v) { v.dimension = V::D2Array; })},
      {&row, {}},
      {&row, with<ViewDescriptor>([](auto& v) { v.dimension = V::D2; })},
      {&invalid, {}},
  };
  for (const auto& [texture, view] : views) {
    // An unset dimension is printed as -1.
    SCOPED_TRACE(
        fmt::format("{} view {}", texture->label(), view.dimension ? static_cast<int>(*view.dimension) : -1));
    // Some compilers refuse to capture structured bindings in a lambda, so the lambdas below
    // capture these plain references.
    const Texture& of = *texture;
    const ViewDescriptor& asked = view;
    agree([&] { return of.try_create_view(asked); }, [&] { (void)of.create_view(asked); });
  }
  EXPECT_EQ(row.create_view({}).dimension(), V::D1);
  // Six layers default to an array view; a cube has to be asked for by name.
  EXPECT_EQ(six_oblong.create_view({}).dimension(), V::D2Array);

  // One ordinary buffer, one without a usage, one that asks for both mapping directions, and one
  // of 6 bytes mapped at creation.
  const BufferDescriptor buffers[] = {
      {"b", 16, BufferUsages::STORAGE, false},
      {"b", 16, BufferUsages::NONE, false},
      {"b", 16, BufferUsages::MAP_READ | BufferUsages::MAP_WRITE, false},
      {"b", 6, BufferUsages::STORAGE, true},
  };
  for (const BufferDescriptor& d : buffers) {
    SCOPED_TRACE(fmt::format("{} bytes usage {:#x}", d.size, static_cast<std::uint32_t>(d.usage)));
    agree([&] { return env.device.try_create_buffer(d); }, [&] { (void)env.device.create_buffer(d); });
  }
  const std::vector<std::uint8_t> contents = bytes(6);
  const BufferInitDescriptor init{"i", contents, BufferUsages::STORAGE};
  // The 6 bytes of contents are rounded up to 8, the next multiple of 4.
  EXPECT_EQ(buffer_init_descriptor(init).size, 8U);
  EXPECT_TRUE(buffer_init_descriptor(init).mapped_at_creation);
  // With no contents there is nothing to copy in, so the buffer is not mapped at creation.
  EXPECT_FALSE(buffer_init_descriptor({"i", {}, BufferUsages::STORAGE}).mapped_at_creation);
}

}  // namespace platform::gpu::resource_test
