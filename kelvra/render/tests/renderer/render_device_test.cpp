/*
 * Checks the wrappers that `RenderDevice` puts around GPU objects: their ids, the descriptors and
 * data passed on, and the reasons given when a creation is refused. `make_env` builds a null
 * device with tracing on, and the tests make calls through the wrapper and then read the trace
 * from the raw device, which is the same underlying object. Taking the trace empties it, so the
 * tests take it at chosen points to separate one step from the next. Id counters are shared by the
 * process, so tests that depend on their values hold a `CounterAt`.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "kelvra_render/render_resource/resource_id.hpp"
#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/renderer/render_queue.hpp"
#include "platform/base/panic.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/gpu/null.hpp"

namespace kelvra_render::renderer::render_device_test {

namespace gpu = platform::gpu;
using render_resource::IdKind;
using Lines = std::vector<std::string>;

// Sets a kind's counter for the length of a test and puts the old value back afterwards.
class CounterAt {
 public:
  // The exchange sets the new value and returns the old one in a single step, and the old one is
  // kept for the destructor.
  CounterAt(IdKind kind, std::uint32_t next)
      : kind_(kind), saved_(render_resource::detail::exchange_id_counter(kind, next)) {}
  // Not copyable, because a second guard would put the saved value back again, perhaps over a
  // counter that has moved on since.
  CounterAt(const CounterAt&) = delete;
  CounterAt& operator=(const CounterAt&) = delete;
  // Runs during unwinding and early returns as well, so a panic or a failed ASSERT does not leave
  // the counter changed for later tests.
  ~CounterAt() { (void)render_resource::detail::exchange_id_counter(kind_, saved_); }

 private:
  IdKind kind_;
  std::uint32_t saved_;
};

// `device` is the raw handle to what `render_device` wraps. Tests use it for polling, tracing and
// for objects whose creation is not what they check.
struct Env {
  gpu::Device device;
  RenderDevice render_device;
  RenderQueue queue;
};

// A traced null device with the given limits.
Env make_env(gpu::Limits limits = {}) {
  // Limits the adapter cannot give make the device request fail, and the helper then throws.
  gpu::InstanceDescriptor instance;
  instance.backends = gpu::Backends::NOOP;
  gpu::DeviceDescriptor descriptor;
  descriptor.required_limits = limits;
  auto made = gpu::null::adapter(gpu::Instance(instance), gpu::null::Preset::Full).request_device(descriptor);
  // ASSERT macros need a function returning void, so a failed request is reported by throwing,
  // which fails the calling test.
  if (!made) throw std::runtime_error(made.error().message);
  // Started once the device exists and before the caller gets it, so the first creation of a test
  // is already recorded.
  gpu::null::start_trace(made->first);
  return Env{made->first, RenderDevice(made->first), RenderQueue(made->second)};
}

// Two layers and two mip levels are the smallest shape in which layer-major and mip-major data
// differ. COPY_DST is there because the tests upload into it.
gpu::TextureDescriptor layered_texture(const char* label) {
  gpu::TextureDescriptor d;
  d.label = label;
  d.size = {4, 4, 2};
  d.mip_level_count = 2;
  d.format = gpu::TextureFormat::Rgba8Unorm;
  d.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::COPY_DST;
  return d;
}

// Bytes of `layered_texture`: two layers of a 4x4 and a 2x2 mip, four bytes a texel.
constexpr std::size_t LAYERED_BYTES = 2 * (16 + 4) * 4;

TEST(RendererRenderDevice, CreationsWrapTheGpuObjectsWithFreshIds) {
  // Starting each kind at 1 makes the expected ids exact whatever tests ran before. The guards
  // live to the end of the test, as the creations below draw from these counters.
  const CounterAt buffers(IdKind::Buffer, 1);
  const CounterAt textures(IdKind::Texture, 1);
  const CounterAt samplers(IdKind::Sampler, 1);
  Env env = make_env();

  gpu::BufferDescriptor plain;
  plain.label = "plain";
  plain.size = 64;
  plain.usage = gpu::BufferUsages::UNIFORM | gpu::BufferUsages::COPY_DST;
  const auto first = or_panic(env.render_device.create_buffer(plain));

  // Six bytes, deliberately not a multiple of 4, so that the padding to 8 is exercised.
  const std::array<std::uint8_t, 6> contents{1, 2, 3, 4, 5, 6};
  gpu::BufferInitDescriptor init;
  init.label = "init";
  init.contents = contents;
  // Needed to map the buffer and read its contents back further down.
  init.usage = gpu::BufferUsages::MAP_READ;
  const auto second = or_panic(env.render_device.create_buffer_with_data(init));

  const auto texture = or_panic(env.render_device.create_texture(layered_texture("tex")));
  // 160 bytes, exactly what the two layers with their two mips need.
  const std::vector<std::uint8_t> texels(LAYERED_BYTES, 7);
  const auto uploaded = or_panic(env.render_device.create_texture_with_data(env.queue, layered_texture("up"),
                                                                   gpu::TextureDataOrder::LayerMajor, texels));
  gpu::SamplerDescriptor sampler_descriptor;
  sampler_descriptor.label = "smp";
  const auto sampler = or_panic(env.render_device.create_sampler(sampler_descriptor));

  // Each kind counts on its own: buffers reach 2, textures reach 2, and the sampler still gets 1.
  // Both ways of making a buffer or texture draw from the same counter.
  EXPECT_EQ(first.id().get(), 1U);
  EXPECT_EQ(second.id().get(), 2U);
  EXPECT_EQ(texture.id().get(), 1U);
  EXPECT_EQ(uploaded.id().get(), 2U);
  EXPECT_EQ(sampler.id().get(), 1U);
  for (bool valid : {first.value().is_valid(), second.value().is_valid(), texture.value().is_valid(),
                     uploaded.value().is_valid(), sampler.value().is_valid()}) {
    EXPECT_TRUE(valid);
  }
  EXPECT_EQ(first.value().size(), 64U);
  EXPECT_EQ(second.value().size(), 8U);  // contents padded to a multiple of 4
  EXPECT_EQ(uploaded.value().descriptor(), layered_texture("up"));

  // The initialised buffer holds the contents.
  bool mapped = false;
  // The callback writes to a local by reference, so the device has to be polled before this scope
  // ends. The poll with Wait below makes it run, and reading the range earlier would be too soon.
  second.value().map_async(gpu::MapMode::Read, 0, {},
                           [&](gpu::MapResult result) { mapped = result.has_value(); });
  (void)env.device.poll(gpu::PollType::Wait);
  ASSERT_TRUE(mapped);
  const auto bytes = second.value().get_mapped_range(0, 8);
  // Copied into a vector for the comparison while the buffer is still mapped; the range must not
  // be used after `unmap`. The last two bytes are the zero padding.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
            std::vector<std::uint8_t>({1, 2, 3, 4, 5, 6, 0, 0}));
  second.value().unmap();

  const Lines trace = gpu::null::take_trace(env.device);
  Lines creations;
  // Uploads and mapping may leave other lines in the trace, so only those starting with "create_"
  // are kept. `rfind` with position 0 tests for a prefix.
  for (const auto& line : trace) {
    if (line.rfind("create_", 0) == 0) creations.push_back(line);
  }
  // Order counts here: one line for each creation, in the order of the calls, shows that the
  // wrapper makes no extra objects.
  EXPECT_EQ(creations, Lines({"create_buffer 'plain' size 64", "create_buffer 'init' size 8",
                              "create_texture 'tex' 4x4x2 Rgba8Unorm", "create_texture 'up' 4x4x2 Rgba8Unorm",
                              "create_sampler 'smp'"}))
      << ::testing::PrintToString(trace);
}

// The data order reaches the GPU layer as given: the uploads match those of the GPU layer's own
// call with the same order, and the two orders upload differently.
TEST(RendererRenderDevice, TextureDataOrderIsPassedThrough) {
  // All bytes are equal, so a difference between the two traces has to come from how the data is
  // laid out and not from its contents.
  const std::vector<std::uint8_t> texels(LAYERED_BYTES, 9);
  std::vector<Lines> through_device;
  for (auto order : {gpu::TextureDataOrder::LayerMajor, gpu::TextureDataOrder::MipMajor}) {
    // A new device for each order keeps the recorded uploads comparable.
    Env env = make_env();
    (void)env.render_device.create_texture_with_data(env.queue, layered_texture("t"), order, texels);
    // Taken before the direct call, so that the next trace holds that call alone.
    const Lines ours = gpu::null::take_trace(env.device);
    (void)env.device.create_texture_with_data(env.queue.value(), layered_texture("t"), order, texels);
    EXPECT_EQ(ours, gpu::null::take_trace(env.device));
    through_device.push_back(ours);
  }
  // Without this check, a wrapper and a GPU layer that both ignored the order would pass.
  EXPECT_NE(through_device[0], through_device[1]);
}

// Every creation the render device offers answers the object, or why there is none: each case
// below is refused with its reason, raises no GPU error and reaches no back end; its valid twin
// is made.
TEST(RendererRenderDevice, EveryCreationAnswersTheObjectOrTheReason) {
  Env env = make_env();
  // Refusals must come back as return values. The handler counts errors that reach the device's
  // uncaptured path instead, and fails the test at once with the message.
  int raised = 0;
  env.device.on_uncaptured_error([&](const gpu::Error& error) {
    ++raised;
    ADD_FAILURE() << "raised: " << error.message;
  });
  // A const reference, which shows that the creations do not need a mutable render device.
  const RenderDevice& device = env.render_device;
  using U = gpu::TextureUsages;
  using V = gpu::TextureViewDimension;
  using ST = gpu::TextureSampleType;

  const auto texture = [&](const char* label, gpu::Extent3d size, gpu::TextureFormat format, std::uint32_t samples,
                           U usage) {
    gpu::TextureDescriptor d;
    d.label = label;
    d.size = size;
    d.format = format;
    d.sample_count = samples;
    d.usage = usage;
    return d;
  };
  // Applies one edit to a default descriptor, so a row states just the fields it is about. The
  // label 's' turns up in an expected message below.
  const auto sampler = [](auto edit) {
    gpu::SamplerDescriptor d;
    d.label = "s";
    edit(d);
    return d;
  };
  // All three filters are set together because anisotropy above 1 is refused unless mag, min and
  // mipmap are all Linear.
  const auto linear = [](gpu::SamplerDescriptor& d) {
    d.mag_filter = d.min_filter = d.mipmap_filter = gpu::FilterMode::Linear;
  };
  // One entry at binding 0, made on the raw device because layouts are a means here and not what
  // is checked.
  const auto layout = [&](gpu::BindingType type) {
    return env.device.create_bind_group_layout(
        {"layout", {{0, gpu::ShaderStages::FRAGMENT, type, std::nullopt}}});
  };
  // Puts the resource at binding 0 to match `layout`, so a refusal concerns the kind of resource
  // and not a missing slot.
  const auto group = [&](gpu::BindGroupLayout l, gpu::BindingResource resource) {
    return gpu::BindGroupDescriptor{"group", std::move(l), {{0, std::move(resource)}}};
  };

  const auto plain = or_panic(device.create_texture(texture("plain", {4, 4, 1}, gpu::TextureFormat::Rgba8Unorm, 1,
                                                            U::TEXTURE_BINDING)));
  // Six layers, the number a cube view needs; `plain` has one and serves as the refused
  // counterpart.
  const auto layers = or_panic(device.create_texture(texture("layers", {4, 4, 6}, gpu::TextureFormat::Rgba8Unorm, 1,
                                                             U::TEXTURE_BINDING)));
  // WebGPU requires multisampled textures to be usable as render attachments, hence the extra
  // usage.
  const auto sampled4 = or_panic(device.create_texture(texture(
      "four", {4, 4, 1}, gpu::TextureFormat::Rgba8Unorm, 4, U::TEXTURE_BINDING | U::RENDER_ATTACHMENT)));
  const auto plain_view = or_panic(plain.create_view({}));
  const auto four_view = or_panic(sampled4.create_view({}));
  gpu::TextureViewDescriptor array;
  array.dimension = V::D2Array;
  // Two views of one texture, as an array and as a cube. The row for the cube binding thus differs
  // from its twin in view dimension alone.
  const auto layers_array = or_panic(layers.create_view(array));
  gpu::TextureViewDescriptor cube;
  cube.dimension = V::Cube;
  const auto layers_cube = or_panic(layers.create_view(cube));
  const auto filtering = or_panic(device.create_sampler(sampler(linear)));
  // Keeps the default filters and sets a compare function, which is what makes it a comparison
  // sampler.
  const auto comparison = or_panic(device.create_sampler(sampler([](auto& d) { d.compare = gpu::CompareFunction::Less; })));
  const auto filtering_layout = layout(gpu::BindingType::sampler_binding(gpu::SamplerBindingType::Filtering));
  const auto non_filtering_layout = layout(gpu::BindingType::sampler_binding(gpu::SamplerBindingType::NonFiltering));
  const auto comparison_layout = layout(gpu::BindingType::sampler_binding(gpu::SamplerBindingType::Comparison));
  const auto float_2d = layout(gpu::BindingType::texture(ST::Float, V::D2, false));
  const auto float_cube = layout(gpu::BindingType::texture(ST::Float, V::Cube, false));
  const auto uint_2d = layout(gpu::BindingType::texture(ST::Uint, V::D2, false));
  const auto uniform = layout(gpu::BindingType::uniform_buffer());

  gpu::ShaderModuleDescriptor shader;
  // Holds one entry point for each stage used below. None is called "missing", the name the
  // compute row asks for.
  shader.source = gpu::ShaderSource::from_wgsl(R"(
@vertex
fn vs() -> @builtin(position) vec4<f32> { return vec4<f32>(0.0, 0.0, 0.0, 1.0); }
@fragment
fn fs() -> @location(0) vec4<f32> { return vec4<f32>(1.0, 1.0, 1.0, 1.0); }
@compute @workgroup_size(1)
fn cs() {}
)");
  const gpu::ShaderModule module = env.device.create_shader_module(shader);
  // The three parameters are what the pipeline rows vary: target format, whether the target
  // blends, and the sample count. The rest stays valid, so a refusal points to one of them.
  const auto pipeline = [&](gpu::TextureFormat format, bool blend, std::uint32_t samples) {
    gpu::RenderPipelineDescriptor d;
    d.label = "p";
    d.vertex.module = module;
    d.vertex.entry_point = "vs";
    gpu::FragmentState fragment;
    fragment.module = module;
    fragment.entry_point = "fs";
    gpu::ColorTargetState target;
    target.format = format;
    if (blend) target.blend = gpu::BlendState{};
    fragment.targets = {target};
    d.fragment = fragment;
    d.multisample.count = samples;
    return d;
  };
  // Takes only the entry point name, since that is the one thing the compute row changes.
  const auto compute = [&](const char* entry) {
    gpu::ComputePipelineDescriptor d;
    d.label = "c";
    d.module = module;
    d.entry_point = entry;
    return d;
  };
  // Turns a creation result into text: empty when the object was made, otherwise the error. The
  // object itself is dropped when the call ends.
  const auto reason = [](const auto& made) { return made ? std::string() : made.error(); };
  // Exactly one 4x4 texture at four bytes a texel, and a quarter of what an 8x8 one needs.
  const std::vector<std::uint8_t> sixty_four(64, 1);

  // Both creations are stored as callables so that nothing runs while the table is built. The loop
  // can then clear the trace right before the refused one.
  struct Case {
    const char* name;
    std::function<std::string()> refused;  // the reason; empty when the object was made
    std::function<std::string()> twin;     // the same creation made valid
    const char* expected;
  };
  // Returns a callable that makes the sampler when invoked. `edit` is copied into it because the
  // lambda passed in is a temporary; the device and the helpers are captured by reference and
  // outlive the table.
  const auto sampled = [&](auto edit) {
    return [&, edit] { return reason(device.create_sampler(sampler(edit))); };
  };
  // A default sampler, shared as the twin of the rows whose only fault is a bad clamp value.
  const auto made_sampler = sampled([](auto&) {});
  // Each row breaks one rule, and `expected` is a part of the reason and not the whole text. Rows
  // avoid tripping a second rule: anisotropy 17 also sets linear filters, so the range is what
  // gets reported. The NaN rows matter because every ordered comparison with NaN is false, so a
  // check written as "less than 0" would let it through.
  const std::vector<Case> cases = {
      {"anisotropy 0", sampled([](auto& d) { d.anisotropy_clamp = 0; }), made_sampler,
       "anisotropy_clamp 0 is outside 1..=16"},
      {"anisotropy 17", sampled([&](auto& d) { linear(d); d.anisotropy_clamp = 17; }), made_sampler,
       "anisotropy_clamp 17 is outside 1..=16"},
      {"anisotropy 1000", sampled([&](auto& d) { linear(d); d.anisotropy_clamp = 1000; }), made_sampler,
       "anisotropy_clamp 1000 is outside 1..=16"},
      {"anisotropy 16 with nearest filters", sampled([](auto& d) { d.anisotropy_clamp = 16; }),
       sampled([&](auto& d) { linear(d); d.anisotropy_clamp = 16; }), "needs Linear mag, min and mipmap filters"},
      {"lod_min above lod_max", sampled([](auto& d) { d.lod_min_clamp = 4.0F; d.lod_max_clamp = 2.0F; }),
       made_sampler, "lod_max_clamp 2 is below lod_min_clamp 4"},
      {"lod_min -1", sampled([](auto& d) { d.lod_min_clamp = -1.0F; }), made_sampler, "lod_min_clamp -1 is below 0"},
      {"NaN lod_min", sampled([](auto& d) { d.lod_min_clamp = std::numeric_limits<float>::quiet_NaN(); }),
       made_sampler, "lod_min_clamp nan is below 0"},
      {"NaN lod_max", sampled([](auto& d) { d.lod_max_clamp = std::numeric_limits<float>::quiet_NaN(); }),
       made_sampler, "lod_max_clamp nan is below lod_min_clamp 0"},
      {"texture of zero width",
       [&] { return reason(device.create_texture(texture("t", {0, 4, 1}, gpu::TextureFormat::Rgba8Unorm, 1, U::TEXTURE_BINDING))); },
       [&] { return reason(device.create_texture(texture("t", {4, 4, 1}, gpu::TextureFormat::Rgba8Unorm, 1, U::TEXTURE_BINDING))); },
       "0x4x1"},
      {"Rgba8Snorm as a render target",
       [&] { return reason(device.create_texture(texture("t", {4, 4, 1}, gpu::TextureFormat::Rgba8Snorm, 1, U::RENDER_ATTACHMENT))); },
       [&] { return reason(device.create_texture(texture("t", {4, 4, 1}, gpu::TextureFormat::Rgba8Snorm, 1, U::TEXTURE_BINDING))); },
       "the format Rgba8Snorm does not allow the usage RENDER_ATTACHMENT"},
      {"texture with short data",
       [&] {
         // An 8x8 texture of four bytes a texel needs 256 bytes, four times what is passed.
         return reason(device.create_texture_with_data(
             env.queue, texture("t", {8, 8, 1}, gpu::TextureFormat::Rgba8Unorm, 1, U::TEXTURE_BINDING | U::COPY_DST),
             gpu::TextureDataOrder::LayerMajor, sixty_four));
       },
       [&] {
         // 4 x 4 x 4 gives 64, so the same data now fits exactly.
         return reason(device.create_texture_with_data(
             env.queue, texture("t", {4, 4, 1}, gpu::TextureFormat::Rgba8Unorm, 1, U::TEXTURE_BINDING | U::COPY_DST),
             gpu::TextureDataOrder::LayerMajor, sixty_four));
       },
       "the data holds 64 bytes but the texture needs 256"},
      {"cube view of one layer", [&] { return reason(plain.create_view(cube)); },
       [&] { return reason(layers.create_view(cube)); }, "6"},
      {"view past the mips",
       [&] {
         gpu::TextureViewDescriptor d;
         // `plain` has a single mip, level 0, so starting at level 1 leaves nothing to view.
         d.base_mip_level = 1;
         return reason(plain.create_view(d));
       },
       [&] { return reason(plain.create_view({})); }, "mip"},
      {"buffer mapped both ways",
       [&] { return reason(device.create_buffer({"b", 16, gpu::BufferUsages::MAP_READ | gpu::BufferUsages::MAP_WRITE, false})); },
       [&] { return reason(device.create_buffer({"b", 16, gpu::BufferUsages::MAP_READ, false})); }, "MAP_READ"},
      {"buffer past the limit",
       [&] { return reason(device.create_buffer({"b", device.limits().max_buffer_size + 4, gpu::BufferUsages::STORAGE, false})); },
       [&] { return reason(device.create_buffer({"b", 16, gpu::BufferUsages::STORAGE, false})); }, "max_buffer_size"},
      {"buffer with data, no usage",
       [&] { return reason(device.create_buffer_with_data({"b", sixty_four, gpu::BufferUsages::NONE})); },
       [&] { return reason(device.create_buffer_with_data({"b", sixty_four, gpu::BufferUsages::UNIFORM})); }, "usage"},
      {"comparison sampler on a filtering binding",
       [&] { return reason(device.create_bind_group(group(filtering_layout, comparison.value()))); },
       [&] { return reason(device.create_bind_group(group(filtering_layout, filtering.value()))); },
       "is a plain sampler binding but Sampler 's' is a comparison sampler"},
      {"filtering sampler on a comparison binding",
       [&] { return reason(device.create_bind_group(group(comparison_layout, filtering.value()))); },
       [&] { return reason(device.create_bind_group(group(comparison_layout, comparison.value()))); },
       "is a comparison sampler binding"},
      {"linear sampler on a non-filtering binding",
       [&] { return reason(device.create_bind_group(group(non_filtering_layout, filtering.value()))); },
       [&] { return reason(device.create_bind_group(group(non_filtering_layout, or_panic(device.create_sampler(sampler([](auto&) {}))).value()))); },
       "filters linearly"},
      {"4-sample view on a single-sample binding",
       [&] { return reason(device.create_bind_group(group(float_2d, four_view.value()))); },
       [&] { return reason(device.create_bind_group(group(float_2d, plain_view.value()))); }, "has 4 samples"},
      {"D2Array view on a cube binding",
       [&] { return reason(device.create_bind_group(group(float_cube, layers_array.value()))); },
       [&] { return reason(device.create_bind_group(group(float_cube, layers_cube.value()))); },
       "wants another view dimension"},
      {"float view on a uint binding",
       [&] { return reason(device.create_bind_group(group(uint_2d, plain_view.value()))); },
       [&] { return reason(device.create_bind_group(group(float_2d, plain_view.value()))); }, "samples Uint"},
      {"view on a buffer binding",
       [&] { return reason(device.create_bind_group(group(uniform, plain_view.value()))); },
       [&] {
         // The buffer is made inside the twin and not beforehand, so its creation is recorded
         // after the refused call's trace has been checked.
         return reason(device.create_bind_group(group(
             uniform, gpu::BufferBinding{or_panic(device.create_buffer({"u", 64, gpu::BufferUsages::UNIFORM, false})).value(), 0,
                                         std::nullopt})));
       },
       "its entry holds a texture view"},
      {"pipeline into Rgba8Snorm", [&] { return reason(device.create_render_pipeline(pipeline(gpu::TextureFormat::Rgba8Snorm, false, 1))); },
       [&] { return reason(device.create_render_pipeline(pipeline(gpu::TextureFormat::Rgba8Unorm, false, 1))); },
       "which cannot be rendered to"},
      {"pipeline into Depth32Float as colour",
       [&] { return reason(device.create_render_pipeline(pipeline(gpu::TextureFormat::Depth32Float, false, 1))); },
       [&] { return reason(device.create_render_pipeline(pipeline(gpu::TextureFormat::Rgba16Float, false, 1))); },
       "which cannot be rendered to"},
      {"pipeline blending Rgba32Float",
       [&] { return reason(device.create_render_pipeline(pipeline(gpu::TextureFormat::Rgba32Float, true, 1))); },
       [&] { return reason(device.create_render_pipeline(pipeline(gpu::TextureFormat::Rgba32Float, false, 1))); },
       "which cannot be blended"},
      {"pipeline with 3 samples",
       [&] { return reason(device.create_render_pipeline(pipeline(gpu::TextureFormat::Rgba8Unorm, false, 3))); },
       [&] { return reason(device.create_render_pipeline(pipeline(gpu::TextureFormat::Rgba8Unorm, false, 4))); },
       "its sample count 3 is not 1, 2, 4, 8 or 16"},
      {"compute pipeline without its entry point",
       [&] { return reason(device.create_compute_pipeline(compute("missing"))); },
       [&] { return reason(device.create_compute_pipeline(compute("cs"))); }, "missing"},
  };
  // The order in the loop matters: clear the trace, run the refused creation, check its trace,
  // then run the twin.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)gpu::null::take_trace(env.device);
    // Not empty means refused; the search for `expected` then makes sure that it was refused for
    // the intended reason.
    const std::string why = c.refused();
    EXPECT_NE(why, "") << "made";
    EXPECT_NE(why.find(c.expected), std::string::npos) << why;
    // Other lines are tolerated; a "create_" line would mean that the object reached the back end
    // before being refused.
    for (const std::string& line : gpu::null::take_trace(env.device)) {
      EXPECT_NE(line.rfind("create_", 0), 0U) << "reached the back end: " << line;
    }
    // Comes last because the twin does create an object. Its lines are discarded at the start of
    // the next row.
    EXPECT_EQ(c.twin(), "");
  }
  // Covers the whole table, twins included.
  EXPECT_EQ(raised, 0);
}

// Running out of ids stops the creation after the GPU object was made (it is dropped as the stop
// unwinds).
TEST(RendererRenderDevice, ExhaustedIdsStopCreation) {
  Env env = make_env();
  gpu::BufferDescriptor descriptor;
  descriptor.label = "last";
  descriptor.size = 16;
  descriptor.usage = gpu::BufferUsages::COPY_DST;
  // A counter at 0 stands for exhausted ids, so the next buffer has none to get. The guard
  // restores the old value afterwards; otherwise later buffer creations in this process would stop
  // too.
  const CounterAt at(IdKind::Buffer, 0);
  // Stays empty if nothing is thrown, so the comparison below fails when the creation succeeds.
  std::string message;
  try {
    (void)env.render_device.create_buffer(descriptor);
  } catch (const platform::base::Panic& panic) {
    message = panic.message();
  }
  EXPECT_EQ(message, "The system ran out of unique `BufferId`s.");
  // The one recorded line shows that the GPU buffer is made before the id is drawn.
  EXPECT_EQ(gpu::null::take_trace(env.device), Lines({"create_buffer 'last' size 16"}));
}

TEST(RendererRenderDevice, ReadOnlyBindingTypeFollowsTheStorageBufferLimit) {
  // `limit` is what the device allows per shader stage, `asked` the number of storage buffers
  // wanted, and `storage` whether a storage binding is expected.
  struct Case {
    std::uint32_t limit;
    std::uint32_t asked;
    bool storage;
  };
  // The limit is inclusive: with 8, asking for 8 still gives storage and 9 falls back to a uniform
  // buffer. A limit of 0 still gives storage when 0 are asked for. UINT32_MAX guards against
  // arithmetic that would wrap, such as adding 1 to the count before comparing.
  const Case cases[] = {
      {8, 0, true},
      {8, 7, true},
      {8, 8, true},
      {8, 9, false},
      {0, 0, true},
      {0, 1, false},
      {1048576, 1048576, true},
      {1048576, 1048577, false},
      {8, UINT32_MAX, false},
  };
  for (const Case& c : cases) {
    gpu::Limits limits;
    // Set before the device is requested, because the render device is expected to answer from the
    // limits its device was made with. The other limits keep their defaults.
    limits.max_storage_buffers_per_shader_stage = c.limit;
    const Env env = make_env(limits);
    // The storage type is the read-only one; a writable storage binding would compare as
    // different.
    const gpu::BindingType expected =
        c.storage ? gpu::BindingType::storage_buffer(/*read_only=*/true) : gpu::BindingType::uniform_buffer();
    EXPECT_EQ(env.render_device.get_supported_read_only_binding_type(c.asked), expected)
        << "limit " << c.limit << ", asked " << c.asked;
  }
}

}  // namespace kelvra_render::renderer::render_device_test
