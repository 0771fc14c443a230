// Render and compute pipelines: entry points resolved, layouts given or derived, states checked.

#include <fmt/format.h>

#include "core.hpp"
#include "platform/shader/ir/module.hpp"

namespace platform::gpu {

namespace {

using shader::ir::ShaderStage;

const char* stage_name(ShaderStage stage) {
  switch (stage) {
    case ShaderStage::Vertex: return "vertex";
    case ShaderStage::Fragment: return "fragment";
    case ShaderStage::Compute: return "compute";
    case ShaderStage::Task: return "task";
    case ShaderStage::Mesh: return "mesh";
  }
  return "unknown";
}

// The stage of `module` named `entry_point`, or its only entry point of `stage`.
base::Expected<detail::StageState, std::string> resolve_stage(const ShaderModule& module,
                                                              const std::optional<std::string>& entry_point,
                                                              const PipelineCompilationOptions& options,
                                                              ShaderStage stage) {
  const auto& state = module.shared_state();
  if (state == nullptr || !state->valid()) return base::Unexpected(std::string("its shader module is invalid"));
  const auto& entries = state->module->entry_points;
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].stage != stage) continue;
    if (entry_point) {
      if (entries[i].name == *entry_point) found = i;
    } else {
      if (found) {
        return base::Unexpected(fmt::format("the shader module has several {} entry points; name one", stage_name(stage)));
      }
      found = i;
    }
  }
  if (!found) {
    if (entry_point) {
      return base::Unexpected(fmt::format("the shader module has no {} entry point '{}'", stage_name(stage), *entry_point));
    }
    return base::Unexpected(fmt::format("the shader module has no {} entry point", stage_name(stage)));
  }
  return detail::StageState{state, *found, options};
}

std::shared_ptr<detail::PipelineLayoutState> empty_layout(const std::shared_ptr<detail::DeviceState>& device) {
  auto layout = std::make_shared<detail::PipelineLayoutState>();
  layout->device = device;
  return layout;
}

}  // namespace

std::uint64_t vertex_format_size(VertexFormat format) noexcept {
  switch (format) {
    case VertexFormat::Uint8x2:
    case VertexFormat::Sint8x2:
    case VertexFormat::Unorm8x2:
    case VertexFormat::Snorm8x2: return 2;
    case VertexFormat::Uint8x4:
    case VertexFormat::Sint8x4:
    case VertexFormat::Unorm8x4:
    case VertexFormat::Snorm8x4:
    case VertexFormat::Uint16x2:
    case VertexFormat::Sint16x2:
    case VertexFormat::Unorm16x2:
    case VertexFormat::Snorm16x2:
    case VertexFormat::Float32:
    case VertexFormat::Uint32:
    case VertexFormat::Sint32: return 4;
    case VertexFormat::Uint16x4:
    case VertexFormat::Sint16x4:
    case VertexFormat::Unorm16x4:
    case VertexFormat::Snorm16x4:
    case VertexFormat::Float32x2:
    case VertexFormat::Uint32x2:
    case VertexFormat::Sint32x2: return 8;
    case VertexFormat::Float32x3:
    case VertexFormat::Uint32x3:
    case VertexFormat::Sint32x3: return 12;
    case VertexFormat::Float32x4:
    case VertexFormat::Uint32x4:
    case VertexFormat::Sint32x4: return 16;
  }
  return 0;
}

RenderPipeline Device::create_render_pipeline(const RenderPipelineDescriptor& descriptor) const {
  auto& device = *state_;
  auto pipeline = std::make_shared<detail::RenderPipelineState>();
  pipeline->label = descriptor.label.value_or("");
  pipeline->device = state_;
  const auto fail = [&](std::string problem) {
    pipeline->error = detail::validation_error(
        device, fmt::format("create_render_pipeline: {} is invalid: {}",
                            detail::describe_object("RenderPipeline", pipeline->label), problem));
    return RenderPipeline(pipeline);
  };
  if (descriptor.layout) {
    pipeline->layout = descriptor.layout->shared_state();
    if (pipeline->layout == nullptr || !pipeline->layout->valid()) return fail("its pipeline layout is invalid");
  } else {
    pipeline->layout = empty_layout(state_);
  }
  auto vertex = resolve_stage(descriptor.vertex.module, descriptor.vertex.entry_point,
                              descriptor.vertex.compilation_options, ShaderStage::Vertex);
  if (!vertex) return fail("vertex stage: " + vertex.error());
  pipeline->vertex = std::move(*vertex);
  if (descriptor.fragment) {
    auto fragment = resolve_stage(descriptor.fragment->module, descriptor.fragment->entry_point,
                                  descriptor.fragment->compilation_options, ShaderStage::Fragment);
    if (!fragment) return fail("fragment stage: " + fragment.error());
    pipeline->fragment = std::move(*fragment);
    pipeline->targets = descriptor.fragment->targets;
  }
  pipeline->buffers = descriptor.vertex.buffers;
  pipeline->primitive = descriptor.primitive;
  pipeline->depth_stencil = descriptor.depth_stencil;
  pipeline->multisample = descriptor.multisample;
  if (descriptor.depth_stencil) {
    const auto& ds = *descriptor.depth_stencil;
    pipeline->writes_depth = ds.depth_write_enabled;
    const auto writes = [](const StencilFaceState& face) {
      return face.fail_op != StencilOperation::Keep || face.depth_fail_op != StencilOperation::Keep ||
             face.pass_op != StencilOperation::Keep;
    };
    pipeline->writes_stencil = ds.stencil.write_mask != 0 && (writes(ds.stencil.front) || writes(ds.stencil.back));
  }
  auto raw = device.backend->create_render_pipeline(*pipeline);
  if (!raw) {
    detail::raise(device, raw.error());
    pipeline->error = raw.error();
  } else {
    pipeline->raw = std::move(*raw);
  }
  return RenderPipeline(std::move(pipeline));
}

ComputePipeline Device::create_compute_pipeline(const ComputePipelineDescriptor& descriptor) const {
  auto& device = *state_;
  auto pipeline = std::make_shared<detail::ComputePipelineState>();
  pipeline->label = descriptor.label.value_or("");
  pipeline->device = state_;
  const auto fail = [&](std::string problem) {
    pipeline->error = detail::validation_error(
        device, fmt::format("create_compute_pipeline: {} is invalid: {}",
                            detail::describe_object("ComputePipeline", pipeline->label), problem));
    return ComputePipeline(pipeline);
  };
  if (descriptor.layout) {
    pipeline->layout = descriptor.layout->shared_state();
    if (pipeline->layout == nullptr || !pipeline->layout->valid()) return fail("its pipeline layout is invalid");
  } else {
    pipeline->layout = empty_layout(state_);
  }
  auto stage = resolve_stage(descriptor.module, descriptor.entry_point, descriptor.compilation_options,
                             ShaderStage::Compute);
  if (!stage) return fail(stage.error());
  pipeline->stage = std::move(*stage);
  pipeline->workgroup_size = pipeline->stage.module->module->entry_points[pipeline->stage.entry_point].workgroup_size;
  auto raw = device.backend->create_compute_pipeline(*pipeline);
  if (!raw) {
    detail::raise(device, raw.error());
    pipeline->error = raw.error();
  } else {
    pipeline->raw = std::move(*raw);
  }
  return ComputePipeline(std::move(pipeline));
}

namespace {

BindGroupLayout group_layout_of(const std::shared_ptr<detail::PipelineLayoutState>& layout,
                                const std::shared_ptr<detail::DeviceState>& device, std::uint32_t index,
                                const char* kind, const std::string& label) {
  if (layout != nullptr && index < layout->bind_group_layouts.size()) {
    return BindGroupLayout(layout->bind_group_layouts[index]);
  }
  auto invalid = std::make_shared<detail::BindGroupLayoutState>();
  invalid->device = device;
  invalid->error = detail::validation_error(
      *device, fmt::format("get_bind_group_layout: {} has no bind group {}", detail::describe_object(kind, label), index));
  return BindGroupLayout(std::move(invalid));
}

}  // namespace

BindGroupLayout RenderPipeline::get_bind_group_layout(std::uint32_t index) const {
  return group_layout_of(state_->layout, state_->device, index, "RenderPipeline", state_->label);
}

BindGroupLayout ComputePipeline::get_bind_group_layout(std::uint32_t index) const {
  return group_layout_of(state_->layout, state_->device, index, "ComputePipeline", state_->label);
}

}  // namespace platform::gpu
