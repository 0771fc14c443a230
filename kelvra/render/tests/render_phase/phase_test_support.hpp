#pragma once

// What the phase tests share: a render world on a null device (with the adapter's description) and
// a tracked pass over a small target, and a recording draw function that logs every item it is
// given and forwards its instance range to the pass.

#include <gtest/gtest.h>

#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/world.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../null_gpu_support.hpp"
#include "kelvra_render/render_phase/draw.hpp"
#include "kelvra_render/render_phase/phase_item.hpp"
#include "kelvra_render/render_phase/tracked_render_pass.hpp"
#include "kelvra_render/render_resource/pipeline.hpp"
#include "kelvra_render/settings/render_resources.hpp"
#include "platform/gpu/gpu.hpp"

namespace kelvra_render::render_phase::phase_test_support {

namespace gpu = platform::gpu;
using Lines = std::vector<std::string>;

// What one draw was given.
struct DrawnItem {
  std::uint32_t draw_function = 0;
  std::uint64_t key = 0;  // the item type's own summary of its keys
  MainEntity main_entity{kelvra_ecs::PLACEHOLDER};
  platform::base::Range<std::uint32_t> batch_range;
  ExtraIndex extra_index;

  friend bool operator==(const DrawnItem&, const DrawnItem&) = default;
};

struct DrawLog {
  std::vector<DrawnItem> drawn;
  int prepared = 0;
  // The draw that fails: the n-th call (0-based) of a function whose `fail_at` names it.
  std::optional<std::size_t> fail_at;
};

// Logs each item; P supplies `log_key()`. Fails with a render-command failure at the log's
// `fail_at`-th draw of any function.
template <class P>
class RecordingDraw final : public Draw<P> {
 public:
  RecordingDraw(std::shared_ptr<DrawLog> log, DrawFunctionId id) : log_(std::move(log)), id_(id) {}

  void prepare(const kelvra_ecs::World&) override { ++log_->prepared; }

  platform::base::Expected<void, DrawError> draw(const kelvra_ecs::World&, TrackedRenderPass& pass,
                                                 kelvra_ecs::Entity, const P& item) override {
    if (log_->fail_at && *log_->fail_at == log_->drawn.size()) {
      return platform::base::Unexpected<DrawError>(DrawError::render_command_failure("recorded failure"));
    }
    log_->drawn.push_back({id_, item.log_key(), item.main_entity(), item.batch_range(), item.extra_index()});
    const auto& range = item.batch_range();
    pass.draw(0, 3, range.start, range.end - range.start);
    return {};
  }

 private:
  std::shared_ptr<DrawLog> log_;
  DrawFunctionId id_;
};

// A render world on the null back end with `features`, an adapter of `backend`, and P's draw
// functions: `functions` recording ones.
template <class P>
struct PhaseWorld {
  testing::NullGpu gpu;
  kelvra_ecs::World world;
  std::shared_ptr<DrawLog> log = std::make_shared<DrawLog>();
  gpu::TextureView target;
  std::optional<render_resource::RenderPipeline> pipeline;

  explicit PhaseWorld(std::uint32_t functions = 1, gpu::Features features = {},
                      gpu::Backend backend = gpu::Backend::Null)
      : gpu(testing::null_gpu(gpu::null::Preset::Full, features)) {
    world.insert_resource(gpu.device);
    gpu::AdapterInfo info;
    info.backend = backend;
    world.insert_resource(renderer::RenderAdapterInfo(info));
    DrawFunctions<P> draw_functions;
    {
      auto registry = draw_functions.write();
      for (std::uint32_t id = 0; id < functions; ++id) registry->template add_with<RecordingDraw<P>>(log, id);
    }
    world.insert_resource(std::move(draw_functions));
    gpu::TextureDescriptor texture;
    texture.label = "target";
    texture.size = {4, 4, 1};
    texture.format = gpu::TextureFormat::Rgba8Unorm;
    texture.usage = gpu::TextureUsages::RENDER_ATTACHMENT;
    target = gpu.device.gpu_device().create_texture(texture).create_view({});
    pipeline.emplace(render_resource::RenderPipelineId::next(), make_pipeline());
  }

  // The pipeline every recorded pass starts with, so that the GPU layer takes the draws.
  gpu::RenderPipeline make_pipeline() const {
    const gpu::Device& device = gpu.device.gpu_device();
    const auto module = device.create_shader_module({"phase", gpu::ShaderSource::from_wgsl(R"(
@vertex
fn vs(@builtin(vertex_index) index: u32) -> @builtin(position) vec4<f32> {
  return vec4<f32>(f32(index), 0.0, 0.0, 1.0);
}

@fragment
fn fs() -> @location(0) vec4<f32> {
  return vec4<f32>(1.0, 1.0, 1.0, 1.0);
}
)")});
    gpu::RenderPipelineDescriptor d;
    d.label = "phase";
    d.layout = device.create_pipeline_layout({"phase", {}, {}});
    d.vertex.module = module;
    d.fragment = gpu::FragmentState{
        module,
        std::nullopt,
        {},
        {gpu::ColorTargetState{gpu::TextureFormat::Rgba8Unorm, std::nullopt, gpu::ColorWrites::ALL}}};
    return device.create_render_pipeline(d);
  }

  // Runs `body` on a tracked pass over the target; answers what it returned and the draws the pass
  // recorded ("draw ..." lines).
  template <class Body>
  auto record(Body&& body) {
    gpu::RenderPassDescriptor descriptor;
    descriptor.color_attachments.push_back(gpu::RenderPassColorAttachment{
        target, std::nullopt, {gpu::LoadOp<gpu::Color>::clear({0, 0, 0, 1}), gpu::StoreOp::Store}});
    const auto encoder = gpu.device.gpu_device().create_command_encoder();
    std::optional<decltype(body(std::declval<TrackedRenderPass&>()))> result;
    {
      TrackedRenderPass pass(gpu.device, encoder.begin_render_pass(descriptor));
      pass.set_render_pipeline(*pipeline);
      result.emplace(body(pass));
    }
    Lines draws;
    for (auto& line : encoder.finish().describe()) {
      if (line.rfind("draw", 0) == 0) draws.push_back(std::move(line));
    }
    return std::pair(std::move(*result), std::move(draws));
  }
};

// A system's write access to `value`, for calling a system function directly.
template <class T>
struct ResMutOf {
  kelvra_ecs::Tick added{};
  kelvra_ecs::Tick changed{};
  kelvra_ecs::ResMut<T> operator()(T& value) {
    return kelvra_ecs::ResMut<T>(value, added, changed, kelvra_ecs::Tick{}, kelvra_ecs::Tick{});
  }
};

// A batch-data provider that knows no entity, for the phase plugins' batching systems (which run
// only while an instance buffer exists, so never in these tests).
struct NoBatchData {
  struct Record {
    std::uint32_t value = 0;
  };
  using Param = kelvra_ecs::Local<std::uint8_t>;
  using CompareData = std::uint32_t;
  using BufferData = Record;

  static std::optional<std::pair<Record, std::optional<CompareData>>> get_batch_data(const Param&, DrawnEntity) {
    return std::nullopt;
  }
  static std::optional<Record> get_binned_batch_data(const Param&, MainEntity) { return std::nullopt; }
  static std::optional<std::pair<InputUniformIndex, std::optional<CompareData>>> get_index_and_compare_data(
      const Param&, MainEntity) {
    return std::nullopt;
  }
  static std::optional<InputUniformIndex> get_binned_index(const Param&, MainEntity) { return std::nullopt; }
};

}  // namespace kelvra_render::render_phase::phase_test_support

template <>
struct platform::buffer_layout::ShaderType<kelvra_render::render_phase::phase_test_support::NoBatchData::Record>
    : Struct<&kelvra_render::render_phase::phase_test_support::NoBatchData::Record::value> {};
