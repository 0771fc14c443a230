#include <gtest/gtest.h>

#include <array>
#include <cstdint>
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
  CounterAt(IdKind kind, std::uint32_t next)
      : kind_(kind), saved_(render_resource::detail::exchange_id_counter(kind, next)) {}
  CounterAt(const CounterAt&) = delete;
  CounterAt& operator=(const CounterAt&) = delete;
  ~CounterAt() { (void)render_resource::detail::exchange_id_counter(kind_, saved_); }

 private:
  IdKind kind_;
  std::uint32_t saved_;
};

struct Env {
  gpu::Device device;
  RenderDevice render_device;
  RenderQueue queue;
};

// A traced null device with the given limits.
Env make_env(gpu::Limits limits = {}) {
  gpu::InstanceDescriptor instance;
  instance.backends = gpu::Backends::NOOP;
  gpu::DeviceDescriptor descriptor;
  descriptor.required_limits = limits;
  auto made = gpu::null::adapter(gpu::Instance(instance), gpu::null::Preset::Full).request_device(descriptor);
  if (!made) throw std::runtime_error(made.error().message);
  gpu::null::start_trace(made->first);
  return Env{made->first, RenderDevice(made->first), RenderQueue(made->second)};
}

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
  const CounterAt buffers(IdKind::Buffer, 1);
  const CounterAt textures(IdKind::Texture, 1);
  const CounterAt samplers(IdKind::Sampler, 1);
  Env env = make_env();

  gpu::BufferDescriptor plain;
  plain.label = "plain";
  plain.size = 64;
  plain.usage = gpu::BufferUsages::UNIFORM | gpu::BufferUsages::COPY_DST;
  const auto first = env.render_device.create_buffer(plain);

  const std::array<std::uint8_t, 6> contents{1, 2, 3, 4, 5, 6};
  gpu::BufferInitDescriptor init;
  init.label = "init";
  init.contents = contents;
  init.usage = gpu::BufferUsages::MAP_READ;
  const auto second = env.render_device.create_buffer_with_data(init);

  const auto texture = env.render_device.create_texture(layered_texture("tex"));
  const std::vector<std::uint8_t> texels(LAYERED_BYTES, 7);
  const auto uploaded = env.render_device.create_texture_with_data(env.queue, layered_texture("up"),
                                                                   gpu::TextureDataOrder::LayerMajor, texels);
  gpu::SamplerDescriptor sampler_descriptor;
  sampler_descriptor.label = "smp";
  const auto sampler = env.render_device.create_sampler(sampler_descriptor);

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
  second.value().map_async(gpu::MapMode::Read, 0, {},
                           [&](gpu::MapResult result) { mapped = result.has_value(); });
  (void)env.device.poll(gpu::PollType::Wait);
  ASSERT_TRUE(mapped);
  const auto bytes = second.value().get_mapped_range(0, 8);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
            std::vector<std::uint8_t>({1, 2, 3, 4, 5, 6, 0, 0}));
  second.value().unmap();

  const Lines trace = gpu::null::take_trace(env.device);
  Lines creations;
  for (const auto& line : trace) {
    if (line.rfind("create_", 0) == 0) creations.push_back(line);
  }
  EXPECT_EQ(creations, Lines({"create_buffer 'plain' size 64", "create_buffer 'init' size 8",
                              "create_texture 'tex' 4x4x2 Rgba8Unorm", "create_texture 'up' 4x4x2 Rgba8Unorm",
                              "create_sampler 'smp'"}))
      << ::testing::PrintToString(trace);
}

// The data order reaches the GPU layer as given: the uploads match those of the GPU layer's own
// call with the same order, and the two orders upload differently.
TEST(RendererRenderDevice, TextureDataOrderIsPassedThrough) {
  const std::vector<std::uint8_t> texels(LAYERED_BYTES, 9);
  std::vector<Lines> through_device;
  for (auto order : {gpu::TextureDataOrder::LayerMajor, gpu::TextureDataOrder::MipMajor}) {
    Env env = make_env();
    (void)env.render_device.create_texture_with_data(env.queue, layered_texture("t"), order, texels);
    const Lines ours = gpu::null::take_trace(env.device);
    (void)env.device.create_texture_with_data(env.queue.value(), layered_texture("t"), order, texels);
    EXPECT_EQ(ours, gpu::null::take_trace(env.device));
    through_device.push_back(ours);
  }
  EXPECT_NE(through_device[0], through_device[1]);
}

// A descriptor the GPU layer refuses still gives a wrapper with an id; the layer reports the error.
TEST(RendererRenderDevice, RefusedDescriptorsAreLeftToTheGpuLayer) {
  Env env = make_env();
  gpu::BufferDescriptor bad;
  bad.label = "bad";
  bad.size = 16;
  bad.usage = gpu::BufferUsages::MAP_READ | gpu::BufferUsages::MAP_WRITE;
  env.device.push_error_scope(gpu::ErrorFilter::Validation);
  const CounterAt at(IdKind::Buffer, 5);
  const auto buffer = env.render_device.create_buffer(bad);
  const auto error = env.device.pop_error_scope();
  EXPECT_EQ(buffer.id().get(), 5U);
  EXPECT_FALSE(buffer.value().is_valid());
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->message.find("'bad'"), std::string::npos) << error->message;
}

// Running out of ids stops the creation after the GPU object was made (it is dropped as the stop
// unwinds).
TEST(RendererRenderDevice, ExhaustedIdsStopCreation) {
  Env env = make_env();
  gpu::BufferDescriptor descriptor;
  descriptor.label = "last";
  descriptor.size = 16;
  descriptor.usage = gpu::BufferUsages::COPY_DST;
  const CounterAt at(IdKind::Buffer, 0);
  std::string message;
  try {
    (void)env.render_device.create_buffer(descriptor);
  } catch (const platform::base::Panic& panic) {
    message = panic.message();
  }
  EXPECT_EQ(message, "The system ran out of unique `BufferId`s.");
  EXPECT_EQ(gpu::null::take_trace(env.device), Lines({"create_buffer 'last' size 16"}));
}

TEST(RendererRenderDevice, ReadOnlyBindingTypeFollowsTheStorageBufferLimit) {
  struct Case {
    std::uint32_t limit;
    std::uint32_t asked;
    bool storage;
  };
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
    limits.max_storage_buffers_per_shader_stage = c.limit;
    const Env env = make_env(limits);
    const gpu::BindingType expected =
        c.storage ? gpu::BindingType::storage_buffer(/*read_only=*/true) : gpu::BindingType::uniform_buffer();
    EXPECT_EQ(env.render_device.get_supported_read_only_binding_type(c.asked), expected)
        << "limit " << c.limit << ", asked " << c.asked;
  }
}

}  // namespace kelvra_render::renderer::render_device_test
