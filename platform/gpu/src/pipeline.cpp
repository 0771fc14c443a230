// Render and compute pipelines: entry points resolved, layouts given or derived, states checked.

#include <algorithm>
#include <array>
#include <span>

#include <fmt/format.h>

#include "core.hpp"
#include "pipeline_interface.hpp"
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
  // The module's state is checked for null and validity before its entry points are read. Callers
  // rely on this too: they follow the resolved module to its device without a null check of their
  // own.
  const auto& state = module.shared_state();
  if (state == nullptr || !state->valid()) return base::Unexpected(std::string("its shader module is invalid"));
  const auto& entries = state->module->entry_points;
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].stage != stage) continue;
    if (entry_point) {
      if (entries[i].name == *entry_point) found = i;
    } else {
      // Without a name, the stage must be unambiguous. A module with one vertex and one fragment
      // entry point resolves for both stages, while one with two vertex entry points fails for the
      // vertex stage until the caller names one.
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
  // The entry point is kept as an index into the module's entry_points, not as a name;
  // create_compute_pipeline uses it to look up the workgroup size.
  return detail::StageState{state, *found, options};
}

}  // namespace

// Gives the size in bytes of one attribute, all components together: Float32x3 is 3 x 4 = 12. A
// value outside the list gives 0, which check_vertex_buffers reports as an unknown format.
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

namespace {

// Pairs a resolved stage with the flag its bindings are checked or derived under. The pointer is
// borrowed from the pipeline being built, so the stage must stay in place until
// pipeline_layout_for returns.
struct StageUse {
  const detail::StageState* stage;
  ShaderStages which;
};

// The layout of a pipeline: the explicit one, checked against what its stages use, or one
// derived from them, made through the back end like an explicit one.
base::Expected<std::shared_ptr<detail::PipelineLayoutState>, std::string> pipeline_layout_for(
    const Device& self, const std::optional<PipelineLayout>& explicit_layout, std::span<const StageUse> stages,
    const std::string& label) {
  auto& device = *self.state();
  // An explicit layout is returned as it is, shared with the caller's handle, once every stage has
  // been checked against it. Nothing is derived or added on this path, so a binding the layout
  // lacks has to be caught by these checks.
  if (explicit_layout) {
    auto layout = explicit_layout->shared_state();
    if (layout == nullptr || !layout->valid()) return base::Unexpected(std::string("its pipeline layout is invalid"));
    if (layout->device.get() != &device) {
      return base::Unexpected(std::string("its pipeline layout belongs to another device"));
    }
    for (const auto& use : stages) {
      if (auto problem = detail::check_stage_layout(*layout, *use.stage, use.which)) {
        return base::Unexpected(std::move(*problem));
      }
    }
    return layout;
  }
  // Indexed by bind group number. The same vector is passed for each stage in turn, so the entries
  // of a vertex and a fragment stage are gathered into one set of groups.
  std::vector<std::vector<BindGroupLayoutEntry>> groups;
  for (const auto& use : stages) {
    if (auto problem = detail::derive_stage_entries(device, *use.stage, use.which, groups)) {
      return base::Unexpected(std::move(*problem));
    }
  }
  std::vector<const std::vector<BindGroupLayoutEntry>*> all;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    auto& entries = groups[i];
    // Puts each group in ascending binding order whatever order the stages supplied: bindings 2,
    // 0, 1 become 0, 1, 2.
    std::sort(entries.begin(), entries.end(),
              [](const BindGroupLayoutEntry& x, const BindGroupLayoutEntry& y) { return x.binding < y.binding; });
    if (auto problem = detail::check_bind_group_layout_entries(device, entries)) {
      return base::Unexpected(fmt::format("its derived bind group layout {} is invalid: {}", i, *problem));
    }
    // These pointers lead into `groups`, which must not grow or shrink while they are in use. The
    // totals check has to run before the loop below moves the entries out.
    all.push_back(&entries);
  }
  if (auto problem = detail::check_binding_totals(device.limits, all)) {
    return base::Unexpected(fmt::format("its derived pipeline layout is invalid: {}", *problem));
  }
  PipelineLayoutDescriptor descriptor;
  descriptor.label = label;
  // A group without entries still gets a layout. Skipping it would shift the later ones: with
  // groups 0 and 2 in use and 1 empty, group 2 would end up at index 1.
  for (auto& entries : groups) {
    BindGroupLayoutDescriptor group;
    group.label = label;
    group.entries = std::move(entries);
    descriptor.bind_group_layouts.push_back(self.create_bind_group_layout(group));
  }
  auto layout = self.create_pipeline_layout(descriptor).shared_state();
  if (!layout->valid()) return base::Unexpected(std::string("its derived pipeline layout could not be made"));
  return layout;
}

// A face leaves the stencil unused only if it compares with Always and keeps the value in all
// three outcomes; one active face is enough. A comparison alone counts as use here, whereas
// writes_stencil in create_render_pipeline looks only at the operations and the write mask.
bool stencil_in_use(const StencilState& stencil) {
  const auto face = [](const StencilFaceState& f) {
    return f.compare != CompareFunction::Always || f.fail_op != StencilOperation::Keep ||
           f.depth_fail_op != StencilOperation::Keep || f.pass_op != StencilOperation::Keep;
  };
  return face(stencil.front) || face(stencil.back);
}

// True for the factors that read the fragment stage's second colour output. check_targets asks
// this of all four factors of a blend, since any one of them makes the feature
// DUAL_SOURCE_BLENDING necessary.
bool is_src1_factor(BlendFactor factor) {
  return factor == BlendFactor::Src1 || factor == BlendFactor::OneMinusSrc1 || factor == BlendFactor::Src1Alpha ||
         factor == BlendFactor::OneMinusSrc1Alpha;
}

std::optional<std::string> check_vertex_buffers(const detail::DeviceState& device,
                                                const std::vector<VertexBufferLayout>& buffers) {
  const auto& limits = device.limits;
  if (buffers.size() > limits.max_vertex_buffers) {
    return fmt::format("it has {} vertex buffers, more than the limit max_vertex_buffers ({})", buffers.size(),
                       limits.max_vertex_buffers);
  }
  // The attribute count and the table of taken locations span all buffers, not one each. With a
  // limit of 16, buffers of 10 and 7 attributes fail at the second, and location 3 may appear in
  // only one of them.
  std::size_t attributes = 0;
  std::vector<bool> locations(limits.max_vertex_attributes, false);
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    const auto& buffer = buffers[i];
    if (buffer.array_stride > limits.max_vertex_buffer_array_stride) {
      return fmt::format("vertex buffer {} has the stride {}, more than the limit max_vertex_buffer_array_stride ({})",
                         i, buffer.array_stride, limits.max_vertex_buffer_array_stride);
    }
    if (buffer.array_stride % 4 != 0) {
      return fmt::format("vertex buffer {} has the stride {}, not a multiple of 4", i, buffer.array_stride);
    }
    attributes += buffer.attributes.size();
    if (attributes > limits.max_vertex_attributes) {
      return fmt::format("the vertex buffers have more than the limit max_vertex_attributes ({}) of attributes",
                         limits.max_vertex_attributes);
    }
    for (const auto& attribute : buffer.attributes) {
      const auto location = attribute.shader_location;
      // Must come before the table lookup below: `locations` has exactly max_vertex_attributes
      // elements, so a larger location would index past its end.
      if (location >= limits.max_vertex_attributes) {
        return fmt::format("vertex buffer {} has an attribute at location {}, not below the limit "
                           "max_vertex_attributes ({})",
                           i, location, limits.max_vertex_attributes);
      }
      if (locations[location]) return fmt::format("two vertex attributes have the location {}", location);
      locations[location] = true;
      const auto size = vertex_format_size(attribute.format);
      // Has to precede the alignment test, where a size of 0 would make the divisor 0.
      if (size == 0) return fmt::format("the vertex attribute at location {} has an unknown format", location);
      // An offset must be a multiple of the format's size or of 4, whichever is smaller. Uint8x2
      // (2 bytes) may start at 2 but not at 3; Float32x3 (12 bytes) may start at 4 but not at 6.
      if (attribute.offset % std::min<std::uint64_t>(4, size) != 0) {
        return fmt::format("the vertex attribute at location {} has the offset {}, not aligned to its format",
                           location, attribute.offset);
      }
      // Testing the offset first keeps the unsigned subtraction from wrapping. With stride 16 and
      // offset 8, 8 bytes remain: Float32x2 fits exactly and Float32x3, at 12, is refused. A
      // stride of 0 skips the test, as there is then no step between elements to stay within.
      if (buffer.array_stride > 0 && (attribute.offset > buffer.array_stride || size > buffer.array_stride - attribute.offset)) {
        return fmt::format("the vertex attribute at location {} ends beyond the stride {} of vertex buffer {}",
                           location, buffer.array_stride, i);
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> check_primitive(const detail::DeviceState& device, const PrimitiveState& primitive) {
  const bool strip =
      primitive.topology == PrimitiveTopology::LineStrip || primitive.topology == PrimitiveTopology::TriangleStrip;
  // The rule goes one way only: a strip topology without an index format passes this check.
  if (primitive.strip_index_format && !strip) {
    return std::string("a strip index format is given for a topology other than a strip");
  }
  if (primitive.unclipped_depth && !device.features.contains(FeaturesWebGpu::DEPTH_CLIP_CONTROL)) {
    return std::string("unclipped depth needs the feature DEPTH_CLIP_CONTROL");
  }
  if (primitive.polygon_mode == PolygonMode::Line && !device.features.contains(FeaturesNative::POLYGON_MODE_LINE)) {
    return std::string("the polygon mode Line needs the feature POLYGON_MODE_LINE");
  }
  if (primitive.polygon_mode == PolygonMode::Point && !device.features.contains(FeaturesNative::POLYGON_MODE_POINT)) {
    return std::string("the polygon mode Point needs the feature POLYGON_MODE_POINT");
  }
  if (primitive.conservative) {
    if (!device.features.contains(FeaturesNative::CONSERVATIVE_RASTERIZATION)) {
      return std::string("conservative rasterisation needs the feature CONSERVATIVE_RASTERIZATION");
    }
    // Conservative rasterisation is tied to Fill even on a device that has the feature for Line or
    // Point, so this is tested apart from the feature checks above.
    if (primitive.polygon_mode != PolygonMode::Fill) {
      return std::string("conservative rasterisation needs the polygon mode Fill");
    }
  }
  return std::nullopt;
}

std::optional<std::string> check_depth_stencil(const detail::DeviceState& device, const DepthStencilState& ds) {
  const auto name = format_name(ds.format);
  if (!is_depth_stencil_format(ds.format)) return fmt::format("the depth-stencil format {} is not one", name);
  if (!device.features.contains(required_features(ds.format))) {
    return fmt::format("the depth-stencil format {} needs a feature the device lacks", name);
  }
  // With writes off and the comparison Always, the depth test has no effect, so a stencil-only
  // format is accepted. Turning on writes or choosing another comparison makes a depth aspect
  // necessary.
  if ((ds.depth_write_enabled || ds.depth_compare != CompareFunction::Always) && !has_depth_aspect(ds.format)) {
    return fmt::format("depth writes or comparisons need a depth aspect, which {} lacks", name);
  }
  if (stencil_in_use(ds.stencil) && !has_stencil_aspect(ds.format)) {
    return fmt::format("stencil operations need a stencil aspect, which {} lacks", name);
  }
  return std::nullopt;
}

std::optional<std::string> check_targets(const detail::DeviceState& device,
                                         const std::vector<std::optional<ColorTargetState>>& targets,
                                         const detail::StageState& fragment, std::uint32_t samples) {
  const auto& limits = device.limits;
  if (targets.size() > limits.max_color_attachments) {
    return fmt::format("it has {} colour targets, more than the limit max_color_attachments ({})", targets.size(),
                       limits.max_color_attachments);
  }
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    // An empty slot is a gap. It needs no format or shader output, but it counts towards the
    // number of targets and keeps the later indices in place: the target after a gap at 1 is still
    // matched with @location(2).
    if (!targets[i]) continue;
    const auto& target = *targets[i];
    const auto name = format_name(target.format);
    // What the format can be on this device comes from the one table the texture check reads too.
    const auto features = detail::format_features(device, target.format);
    const auto cost = target_pixel_byte_cost(target.format);
    // `cost` is tested for a value here, before it is dereferenced further down. A format whose
    // feature is not enabled on the device is refused here as well, because format_features gives
    // it an empty result.
    if (is_depth_stencil_format(target.format) || !cost ||
        !contains(features.allowed_usages, TextureUsages::RENDER_ATTACHMENT)) {
      return fmt::format("colour target {} has the format {}, which cannot be rendered to", i, name);
    }
    if (target.blend) {
      if (!contains(features.flags, TextureFormatFeatureFlags::BLENDABLE)) {
        return fmt::format("colour target {} blends the format {}, which cannot be blended", i, name);
      }
      const auto& c = target.blend->color;
      const auto& a = target.blend->alpha;
      if ((is_src1_factor(c.src_factor) || is_src1_factor(c.dst_factor) || is_src1_factor(a.src_factor) ||
           is_src1_factor(a.dst_factor)) &&
          !device.features.contains(FeaturesWebGpu::DUAL_SOURCE_BLENDING)) {
        return fmt::format("colour target {} blends with a second source, which needs the feature DUAL_SOURCE_BLENDING",
                           i);
      }
    }
    if (!features.sample_count_supported(samples)) {
      return fmt::format("colour target {} has the format {}, which cannot have {} samples", i, name, samples);
    }
    bytes += *cost;
    // A target's index is also the location the fragment stage must write. The mask NONE lifts
    // that demand, so a target can be declared without a matching shader output as long as nothing
    // is written to it.
    if (target.write_mask != ColorWrites::NONE && !detail::writes_location(fragment, static_cast<std::uint32_t>(i))) {
      return fmt::format("colour target {} is written but the fragment stage has no output at @location({})", i, i);
    }
  }
  if (bytes > limits.max_color_attachment_bytes_per_sample) {
    return fmt::format("the colour targets take {} bytes per sample, more than the limit "
                       "max_color_attachment_bytes_per_sample ({})",
                       bytes, limits.max_color_attachment_bytes_per_sample);
  }
  return std::nullopt;
}

}  // namespace

RenderPipeline Device::create_render_pipeline(const RenderPipelineDescriptor& descriptor) const {
  auto& device = *state_;
  auto pipeline = std::make_shared<detail::RenderPipelineState>();
  pipeline->label = descriptor.label.value_or("");
  pipeline->device = state_;
  // Every failed check ends creation at once and returns this same object, never a null handle.
  // Fields set before the failure stay filled, while `layout` is still null because it is assigned
  // only after the last check; get_bind_group_layout copes with that.
  const auto fail = [&](std::string problem) {
    detail::fail(*pipeline, device, "create_render_pipeline", "RenderPipeline", problem);
    return RenderPipeline(pipeline);
  };
  auto vertex = resolve_stage(descriptor.vertex.module, descriptor.vertex.entry_point,
                              descriptor.vertex.compilation_options, ShaderStage::Vertex);
  if (!vertex) return fail("vertex stage: " + vertex.error());
  pipeline->vertex = std::move(*vertex);
  // Safe to follow the module to its device only after resolve_stage has succeeded, which rules
  // out a null or invalid module.
  if (pipeline->vertex.module->device.get() != &device) return fail("vertex stage: its shader module belongs to another device");
  if (auto problem = detail::check_overrides(pipeline->vertex)) return fail("vertex stage: " + *problem);
  if (descriptor.fragment) {
    auto fragment = resolve_stage(descriptor.fragment->module, descriptor.fragment->entry_point,
                                  descriptor.fragment->compilation_options, ShaderStage::Fragment);
    if (!fragment) return fail("fragment stage: " + fragment.error());
    pipeline->fragment = std::move(*fragment);
    if (pipeline->fragment->module->device.get() != &device) {
      return fail("fragment stage: its shader module belongs to another device");
    }
    if (auto problem = detail::check_overrides(*pipeline->fragment)) return fail("fragment stage: " + *problem);
    pipeline->targets = descriptor.fragment->targets;
  }
  // The descriptor's state is copied into the pipeline, and the checks below read the copies. What
  // is checked is therefore what create_raw later hands on.
  pipeline->buffers = descriptor.vertex.buffers;
  pipeline->primitive = descriptor.primitive;
  pipeline->depth_stencil = descriptor.depth_stencil;
  pipeline->multisample = descriptor.multisample;

  if (auto problem = check_vertex_buffers(device, pipeline->buffers)) return fail(std::move(*problem));
  if (auto problem = detail::check_vertex_inputs(pipeline->vertex, pipeline->buffers)) return fail(std::move(*problem));
  if (auto problem = check_primitive(device, pipeline->primitive)) return fail(std::move(*problem));
  const auto samples = pipeline->multisample.count;
  // Which counts a format takes is the format table's; the formats are checked below.
  if (samples != 1 && samples != 2 && samples != 4 && samples != 8 && samples != 16) {
    return fail(fmt::format("its sample count {} is not 1, 2, 4, 8 or 16", samples));
  }
  if (pipeline->multisample.alpha_to_coverage_enabled && samples == 1) {
    return fail("alpha to coverage needs more than one sample");
  }
  // Runs after the sample count has been checked on its own, so the question left here is whether
  // this particular format supports that count.
  if (const auto& ds = pipeline->depth_stencil) {
    if (auto problem = check_depth_stencil(device, *ds)) return fail(std::move(*problem));
    if (!detail::format_features(device, ds->format).sample_count_supported(samples)) {
      return fail(fmt::format("the depth-stencil format {} cannot have {} samples", format_name(ds->format), samples));
    }
    pipeline->writes_depth = ds->depth_write_enabled;
    const auto writes = [](const StencilFaceState& face) {
      return face.fail_op != StencilOperation::Keep || face.depth_fail_op != StencilOperation::Keep ||
             face.pass_op != StencilOperation::Keep;
    };
    // Stencil counts as written only if the mask lets a bit through and some face has an operation
    // other than Keep. Replacing the value on pass with a mask of 0 writes nothing, and neither
    // does a comparison whose operations are all Keep.
    pipeline->writes_stencil = ds->stencil.write_mask != 0 && (writes(ds->stencil.front) || writes(ds->stencil.back));
  }
  // The addresses point into the pipeline's own fields, so `vertex` and `fragment` must not be
  // reassigned from here until the layout has been worked out.
  std::vector<StageUse> stages{{&pipeline->vertex, ShaderStages::VERTEX}};
  // Without a fragment stage, `targets` was never filled and there is no interface between stages
  // to compare, so both checks are skipped and the layout comes from the vertex stage alone.
  if (pipeline->fragment) {
    if (auto problem = check_targets(device, pipeline->targets, *pipeline->fragment, samples)) {
      return fail(std::move(*problem));
    }
    if (auto problem = detail::check_inter_stage(pipeline->vertex, *pipeline->fragment)) return fail(std::move(*problem));
    stages.push_back({&*pipeline->fragment, ShaderStages::FRAGMENT});
  }
  // Kept after the other checks because deriving a layout creates device objects; a descriptor
  // refused earlier creates none.
  auto layout = pipeline_layout_for(*this, descriptor.layout, stages, pipeline->label);
  if (!layout) return fail(std::move(layout.error()));
  pipeline->layout = std::move(*layout);
  detail::create_raw(*pipeline, device, &detail::BackendDevice::create_render_pipeline);
  return RenderPipeline(std::move(pipeline));
}

ComputePipeline Device::create_compute_pipeline(const ComputePipelineDescriptor& descriptor) const {
  auto& device = *state_;
  auto pipeline = std::make_shared<detail::ComputePipelineState>();
  pipeline->label = descriptor.label.value_or("");
  pipeline->device = state_;
  const auto fail = [&](std::string problem) {
    detail::fail(*pipeline, device, "create_compute_pipeline", "ComputePipeline", problem);
    return ComputePipeline(pipeline);
  };
  // Tested before the shader is looked at, so a device without compute support gives this reason
  // even if the module is invalid too.
  if (!contains(device.downlevel.flags, DownlevelFlags::COMPUTE_SHADERS)) {
    return fail("the device cannot run compute shaders (downlevel flag COMPUTE_SHADERS)");
  }
  auto stage = resolve_stage(descriptor.module, descriptor.entry_point, descriptor.compilation_options,
                             ShaderStage::Compute);
  if (!stage) return fail(stage.error());
  pipeline->stage = std::move(*stage);
  if (pipeline->stage.module->device.get() != &device) return fail("its shader module belongs to another device");
  if (auto problem = detail::check_overrides(pipeline->stage)) return fail(std::move(*problem));
  const auto size = pipeline->stage.module->module->entry_points[pipeline->stage.entry_point].workgroup_size;
  pipeline->workgroup_size = size;
  const auto& limits = device.limits;
  // Each axis is held to its own limit, and the product is tested separately below: a size can
  // pass on all three axes and still have too many invocations in total.
  const std::array<std::uint32_t, 3> max{limits.max_compute_workgroup_size_x, limits.max_compute_workgroup_size_y,
                                         limits.max_compute_workgroup_size_z};
  constexpr std::array<char, 3> axes{'x', 'y', 'z'};
  for (std::size_t i = 0; i < 3; ++i) {
    if (size[i] > max[i]) {
      return fail(fmt::format("its workgroup size {} in {} is more than the limit max_compute_workgroup_size_{} ({})",
                              size[i], axes[i], axes[i], max[i]));
    }
  }
  // Widening the first factor makes the whole product 64-bit. In 32 bits, 65536 x 65536 x 1 would
  // wrap to 0 and pass the limit; here it stays 4294967296.
  const std::uint64_t invocations = std::uint64_t{size[0]} * size[1] * size[2];
  if (invocations > limits.max_compute_invocations_per_workgroup) {
    return fail(fmt::format("its workgroup has {} invocations, more than the limit "
                            "max_compute_invocations_per_workgroup ({})",
                            invocations, limits.max_compute_invocations_per_workgroup));
  }
  const auto storage = detail::workgroup_storage_size(pipeline->stage);
  if (storage > limits.max_compute_workgroup_storage_size) {
    return fail(fmt::format("it uses {} bytes of workgroup memory, more than the limit "
                            "max_compute_workgroup_storage_size ({})",
                            storage, limits.max_compute_workgroup_storage_size));
  }
  const std::array<StageUse, 1> stages{{{&pipeline->stage, ShaderStages::COMPUTE}}};
  auto layout = pipeline_layout_for(*this, descriptor.layout, stages, pipeline->label);
  if (!layout) return fail(std::move(layout.error()));
  pipeline->layout = std::move(*layout);
  detail::create_raw(*pipeline, device, &detail::BackendDevice::create_compute_pipeline);
  return ComputePipeline(std::move(pipeline));
}

// Runs the same checks as create_render_pipeline. The call is passed as a lambda so that
// made_or_reason can run it itself and look at its outcome.
Made<RenderPipeline> Device::try_create_render_pipeline(const RenderPipelineDescriptor& descriptor) const {
  return detail::made_or_reason<RenderPipeline>([&] { return create_render_pipeline(descriptor); });
}

Made<ComputePipeline> Device::try_create_compute_pipeline(const ComputePipelineDescriptor& descriptor) const {
  return detail::made_or_reason<ComputePipeline>([&] { return create_compute_pipeline(descriptor); });
}

namespace {

BindGroupLayout group_layout_of(const std::shared_ptr<detail::PipelineLayoutState>& layout,
                                const std::shared_ptr<detail::DeviceState>& device, std::uint32_t index,
                                const char* kind, const std::string& label) {
  // The layout is null when the pipeline failed its checks, so that is tested before the index.
  // Otherwise the stored layout is returned, whether explicit or derived; for a derived one, this
  // is how a caller obtains a layout to make bind groups with.
  if (layout != nullptr && index < layout->bind_group_layouts.size()) {
    return BindGroupLayout(layout->bind_group_layouts[index]);
  }
  // With two groups, index 2 ends up here. The caller gets a non-null but invalid layout, and the
  // same error is both raised on the device and stored in the object, so it can be found through
  // error() later.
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
