#pragma once

#include <utility>

#include "kelvra_render/render_resource/resource_id.hpp"
#include "platform/gpu/handles.hpp"

namespace kelvra_render::render_resource {

// A GPU render pipeline with its unique id. Copies share the GPU pipeline and keep the id.
class RenderPipeline {
 public:
  RenderPipeline(RenderPipelineId id, platform::gpu::RenderPipeline value) noexcept
      : id_(id), value_(std::move(value)) {}

  [[nodiscard]] RenderPipelineId id() const noexcept { return id_; }
  [[nodiscard]] const platform::gpu::RenderPipeline& value() const noexcept { return value_; }

 private:
  RenderPipelineId id_;
  platform::gpu::RenderPipeline value_;
};

// A GPU compute pipeline with its unique id. Copies share the GPU pipeline and keep the id.
class ComputePipeline {
 public:
  ComputePipeline(ComputePipelineId id, platform::gpu::ComputePipeline value) noexcept
      : id_(id), value_(std::move(value)) {}

  [[nodiscard]] ComputePipelineId id() const noexcept { return id_; }
  [[nodiscard]] const platform::gpu::ComputePipeline& value() const noexcept { return value_; }

 private:
  ComputePipelineId id_;
  platform::gpu::ComputePipeline value_;
};

}  // namespace kelvra_render::render_resource
