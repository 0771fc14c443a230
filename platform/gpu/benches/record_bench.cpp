// Recording a frame of 10,000 draws: appending records of a draw command's shape to a reserved
// vector (the floor), against the whole path through the layer on a null device, and on the first
// Vulkan device (encoding, then encoding and submission with the Vulkan commands recorded), plus
// an upload of 64 MiB through queue writes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/gpu/gpu.hpp"
#include "platform/gpu/null.hpp"

namespace platform::gpu::record_bench {
namespace {

constexpr std::uint32_t DRAWS = 10'000;

// The shape of a recorded command: op, one word, a 32-byte argument union, a size.
struct Record {
  std::uint8_t op;
  std::uint32_t x;
  union {
    struct {
      std::uint32_t first_vertex, vertex_count, first_instance, instance_count;
    } draw;
    struct {
      const void* object;
      std::uint64_t a, b, c;
    } wide;
  };
  std::uint64_t size;
};

void Baseline(benchmark::State& state) {
  std::vector<Record> records;
  records.reserve(DRAWS + 8);
  for (auto _ : state) {
    records.clear();
    Record set{};
    set.op = 1;
    records.push_back(set);  // begin pass, pipeline, bind group, vertex buffer
    records.push_back(set);
    records.push_back(set);
    records.push_back(set);
    for (std::uint32_t i = 0; i < DRAWS; ++i) {
      Record draw{};
      draw.op = 13;
      draw.draw = {0, 3, i, 1};
      records.push_back(draw);
    }
    records.push_back(set);
    benchmark::DoNotOptimize(records.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * DRAWS);
}
BENCHMARK(Baseline);

constexpr const char* SHADER = R"(
@group(0) @binding(0) var<uniform> tint: vec4<f32>;
@vertex
fn vs(@location(0) position: vec2<f32>) -> @builtin(position) vec4<f32> { return vec4<f32>(position, 0.0, 1.0); }
@fragment
fn fs() -> @location(0) vec4<f32> { return tint; }
)";

struct Scene {
  Device device;
  Queue queue;
  RenderPipeline pipeline;
  BindGroup group;
  Buffer vertices;
  TextureView target;

  Scene() {
    InstanceDescriptor instance;
    instance.backends = Backends::NOOP;
    std::tie(device, queue) = *null::adapter(Instance(instance), null::Preset::Full).request_device({});
    build();
  }
  Scene(Device vulkan, Queue vulkan_queue) : device(std::move(vulkan)), queue(std::move(vulkan_queue)) { build(); }

  void build() {
    const auto module = device.create_shader_module({"triangle", ShaderSource::from_wgsl(SHADER)});
    const auto layout = device.create_bind_group_layout(
        {"tint", {{0, ShaderStages::FRAGMENT, BindingType::uniform_buffer(), std::nullopt}}});
    RenderPipelineDescriptor d;
    d.label = "triangle";
    d.layout = device.create_pipeline_layout({"layout", {layout}, {}});
    d.vertex.module = module;
    d.vertex.buffers = {{8, VertexStepMode::Vertex, {{VertexFormat::Float32x2, 0, 0}}}};
    d.fragment = FragmentState{module, std::nullopt, {}, {ColorTargetState{TextureFormat::Rgba8Unorm, std::nullopt,
                                                                           ColorWrites::ALL}}};
    pipeline = device.create_render_pipeline(d);
    const auto tint = device.create_buffer({"tint", 16, BufferUsages::UNIFORM, false});
    group = device.create_bind_group({"tint", layout, {{0, BufferBinding{tint, 0, std::nullopt}}}});
    vertices = device.create_buffer({"vertices", 96, BufferUsages::VERTEX, false});
    TextureDescriptor texture;
    texture.label = "target";
    texture.size = {256, 256, 1};
    texture.usage = TextureUsages::RENDER_ATTACHMENT;
    target = device.create_texture(texture).create_view({});
  }

  CommandBuffer record() const {
    const auto encoder = device.create_command_encoder({"frame"});
    {
      RenderPassDescriptor d;
      d.label = "frame";
      d.color_attachments.push_back(
          RenderPassColorAttachment{target, std::nullopt, {LoadOp<Color>::clear({0, 0, 0, 1}), StoreOp::Store}});
      auto pass = encoder.begin_render_pass(d);
      pass.set_pipeline(pipeline);
      pass.set_bind_group(0, group);
      pass.set_vertex_buffer(0, vertices);
      for (std::uint32_t i = 0; i < DRAWS; ++i) pass.draw(0, 3, i, 1);
      pass.end();
    }
    return encoder.finish();
  }
};

void ThroughLayer(benchmark::State& state) {
  const Scene scene;
  for (auto _ : state) {
    auto commands = scene.record();
    benchmark::DoNotOptimize(commands);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * DRAWS);
}
BENCHMARK(ThroughLayer);

void ThroughLayerAndSubmit(benchmark::State& state) {
  const Scene scene;
  for (auto _ : state) {
    const auto commands = scene.record();
    benchmark::DoNotOptimize(scene.queue.submit(commands));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * DRAWS);
}
BENCHMARK(ThroughLayerAndSubmit);

// The first Vulkan device, with Mesa's software rasteriser chosen unless the environment names a
// driver; none without a Vulkan 1.3 driver.
std::optional<std::pair<Device, Queue>> vulkan_device() {
  if (std::getenv("VK_ICD_FILENAMES") == nullptr && std::getenv("VK_DRIVER_FILES") == nullptr) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/share/vulkan/icd.d", error)) {
      if (entry.path().filename().string().rfind("lvp_icd.", 0) == 0) {
        setenv("VK_ICD_FILENAMES", entry.path().c_str(), 1);
        break;
      }
    }
  }
  InstanceDescriptor instance;
  instance.backends = Backends::VULKAN;
  const auto adapters = Instance(instance).enumerate_adapters(Backends::VULKAN);
  if (adapters.empty()) return std::nullopt;
  auto made = adapters.front().request_device({});
  if (!made) return std::nullopt;
  return std::move(*made);
}

// Encoding the frame on a Vulkan device, then submitting it: the submission records the 10,000
// draws as Vulkan commands (the GPU's own time is not waited for, but every 16 frames the device
// catches up so the queue stays short).
void VulkanEncodeAndSubmit(benchmark::State& state) {
  auto made = vulkan_device();
  if (!made) {
    state.SkipWithError("no Vulkan 1.3 device");
    return;
  }
  const Scene scene(made->first, made->second);
  std::uint64_t frames = 0;
  for (auto _ : state) {
    const auto commands = scene.record();
    benchmark::DoNotOptimize(scene.queue.submit(commands));
    if (++frames % 16 == 0) {
      state.PauseTiming();
      scene.device.poll(PollType::Wait);
      state.ResumeTiming();
    }
  }
  scene.device.poll(PollType::Wait);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * DRAWS);
}
BENCHMARK(VulkanEncodeAndSubmit)->Unit(benchmark::kMillisecond);

void VulkanEncodeOnly(benchmark::State& state) {
  auto made = vulkan_device();
  if (!made) {
    state.SkipWithError("no Vulkan 1.3 device");
    return;
  }
  const Scene scene(made->first, made->second);
  for (auto _ : state) {
    auto commands = scene.record();
    benchmark::DoNotOptimize(commands);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * DRAWS);
}
BENCHMARK(VulkanEncodeOnly)->Unit(benchmark::kMillisecond);

// 64 MiB through queue writes of 1 MiB, submitted and waited for.
void VulkanUpload64MiB(benchmark::State& state) {
  constexpr std::uint64_t TOTAL = 64ULL << 20;
  constexpr std::uint64_t CHUNK = 1ULL << 20;
  auto made = vulkan_device();
  if (!made) {
    state.SkipWithError("no Vulkan 1.3 device");
    return;
  }
  const auto& device = made->first;
  const auto& queue = made->second;
  const auto buffer = device.create_buffer({"upload", TOTAL, BufferUsages::COPY_DST | BufferUsages::VERTEX, false});
  const std::vector<std::uint8_t> bytes(CHUNK, 0x5A);
  for (auto _ : state) {
    for (std::uint64_t offset = 0; offset < TOTAL; offset += CHUNK) queue.write_buffer(buffer, offset, bytes);
    queue.submit(std::span<const CommandBuffer>{});
    device.poll(PollType::Wait);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TOTAL));
}
BENCHMARK(VulkanUpload64MiB)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace platform::gpu::record_bench
