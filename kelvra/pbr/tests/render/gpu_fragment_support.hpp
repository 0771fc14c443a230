/*
 * Renders a shader's fragment stage off screen and hands back the raw texels, so a test can
 * compare them with expected values. The draw validates the fragment module first, because the
 * per-variable use list in the validation result decides which resources get a slot. Each used
 * variable then yields a layout entry and a resource, either the test's own or one built from that
 * entry's type. The bind groups, pipeline, pass and submission follow inside two error scopes, and
 * the copy back comes after both are popped. Failures are recorded through gtest while the caller
 * still receives a buffer of the expected size.
 */
#pragma once

// What the module's software-Vulkan fragment tests share: a full-screen triangle drawn with the
// vertex stage of one composed module and the fragment stage of another into a small target, and
// the target's texels read back. The test binds the resources it cares about; every other resource
// the fragment stage uses gets a zeroed stand-in of its type (a 1x1 texture, a zero buffer, a
// default sampler), so that whole entry shaders run with only a few bindings of interest.
// Validation errors and driver faults fail the test instead of leaving a clear colour to read back.

#include <platform/gpu/gpu.hpp>
#include <platform/shader/ir/module.hpp>
#include <platform/shader/valid/validator.hpp>
#include <platform/testing/gpu.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kelvra_pbr::render::gpu_fragment {

namespace gpu = platform::gpu;
namespace ir = platform::shader::ir;

// A resource the test binds at `group`, `binding`.
struct Bound {
  std::uint32_t group = 0;
  std::uint32_t binding = 0;
  // Must fit the layout entry derived from the shader's variable: a cube variable, for example,
  // needs a cube view. A mismatch surfaces as a validation error when the bind group is created.
  gpu::BindingResource resource;
};

// The colour target: its format and texel size, its size and the colour it is cleared to.
struct Target {
  gpu::TextureFormat format = gpu::TextureFormat::Rgba32Float;
  // Has to agree with the format, since nothing derives one from the other: four 32-bit floats
  // make 16 bytes. Change both together, for instance to 4 for an Rgba8Unorm target.
  std::uint32_t bytes_per_texel = 16;
  std::uint32_t width = 4;
  std::uint32_t height = 4;
  // Remains visible only where no fragment is written, such as texels the shader discards.
  gpu::Color clear{0.0, 0.0, 0.0, 0.0};
};

// Stays an aggregate, as its private members are functions and not data. The factory at the end of
// the file brace-initialises it, so the device must stay declared before the queue.
struct FragmentGpu {
  gpu::Device device;
  gpu::Queue queue;

  [[nodiscard]] gpu::Buffer buffer(std::span<const std::uint8_t> bytes, gpu::BufferUsages usage) const {
    return device.create_buffer_init({"test data", bytes, usage});
  }

  // A `width` x `height` Rgba8Unorm texture of `texels` (rows top to bottom, 4 bytes each).
  [[nodiscard]] gpu::TextureView texture(std::uint32_t width, std::uint32_t height,
                                         const std::vector<std::uint8_t>& texels) const {
    // The data must hold width * height * 4 bytes, so a 2x2 texture takes 16. COPY_DST is there
    // because the contents are uploaded through the queue.
    gpu::TextureDescriptor descriptor;
    descriptor.label = "test texture";
    descriptor.size = {width, height, 1};
    descriptor.format = gpu::TextureFormat::Rgba8Unorm;
    descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::COPY_DST;
    return device.create_texture_with_data(queue, descriptor, gpu::TextureDataOrder::LayerMajor, texels)
        .create_view({});
  }

  // Nearest filtering, coordinates clamped to the edge.
  [[nodiscard]] gpu::Sampler sampler() const { return device.create_sampler({}); }

  // Draws one full-screen triangle: the vertex entry point of `vertex` and the fragment entry point
  // of `fragment`, with `bound` and zeroed stand-ins for the other resources the fragment stage
  // uses, into a fresh target cleared to `target.clear`. Answers its texels, rows top to bottom.
  [[nodiscard]] std::vector<std::uint8_t> draw(const ir::Module& vertex, const ir::Module& fragment,
                                               const std::vector<Bound>& bound, const Target& target,
                                               const std::string& name) const {
    // Widened to size_t before multiplying. The default target gives 4 * 4 * 16 = 256 bytes, which
    // is also the length of the zeroed result returned on failure.
    const std::size_t target_bytes = std::size_t{target.width} * target.height * target.bytes_per_texel;
    // Needed for its use information as much as for its verdict. With all capabilities allowed, a
    // module is not rejected here for using an optional feature; whether the device supports it
    // shows up later. The vertex module does not pass through this check.
    const auto info =
        platform::shader::valid::validate(fragment, {}, {platform::shader::valid::Capabilities::ALL});
    // Leaves before any error scope is pushed, so the pushes and pops below stay balanced. An
    // early return added further down would have to pop both scopes.
    if (!info) {
      ADD_FAILURE() << name << ": " << info.error().describe();
      return std::vector<std::uint8_t>(target_bytes);
    }
    const auto used = fragment_uses(fragment, *info);

    device.push_error_scope(gpu::ErrorFilter::Validation);
    device.push_error_scope(gpu::ErrorFilter::Internal);
    std::map<std::uint32_t, std::vector<gpu::BindGroupLayoutEntry>> layout_entries;
    std::map<std::uint32_t, std::vector<gpu::BindGroupEntry>> group_entries;
    for (const auto entry : fragment.global_variables) {
      const ir::GlobalVariable& variable = entry.value;
      // Skips variables without a binding, such as private ones, and those the fragment entry
      // point doesn't use. The range check also covers the empty list returned when there is no
      // fragment entry point: every variable is then skipped.
      if (!variable.binding || entry.handle.index() >= used.size() || !used[entry.handle.index()]) continue;
      const std::uint32_t group = variable.binding->group;
      const std::uint32_t binding = variable.binding->binding;
      const auto layout = layout_entry(fragment, variable);
      if (!layout) {
        // Marks the test as failed but carries on, leaving this variable out of both the layout
        // and the group.
        ADD_FAILURE() << name << ": the runner has no stand-in for " << variable.name.value_or("?");
        continue;
      }
      layout_entries[group].push_back(*layout);
      // The first match wins if a test binds the same slot twice. An entry for a slot the fragment
      // stage does not use is never looked up, so it is ignored without a message.
      const auto given = std::find_if(bound.begin(), bound.end(), [&](const Bound& b) {
        return b.group == group && b.binding == binding;
      });
      group_entries[group].push_back(
          {binding, given != bound.end() ? given->resource : stand_in(fragment, variable, layout->ty)});
    }

    // Group indices must be contiguous in the pipeline layout. If the shader uses only groups 0
    // and 3, the count is 4, and indexing the maps in the loop creates empty entries for 1 and 2.
    // A shader without resources gets no groups.
    std::uint32_t group_count = 0;
    if (!layout_entries.empty()) group_count = layout_entries.rbegin()->first + 1;
    std::vector<gpu::BindGroupLayout> layouts;
    std::vector<gpu::BindGroup> groups;
    for (std::uint32_t g = 0; g < group_count; ++g) {
      layouts.push_back(device.create_bind_group_layout({"test layout", layout_entries[g]}));
      groups.push_back(device.create_bind_group({"test group", layouts.back(), group_entries[g]}));
    }

    const auto vertex_module = device.create_shader_module(
        {name + " vertex", gpu::ShaderSource::from_ir(std::make_shared<const ir::Module>(vertex))});
    const auto fragment_module = device.create_shader_module(
        {name, gpu::ShaderSource::from_ir(std::make_shared<const ir::Module>(fragment))});
    gpu::RenderPipelineDescriptor descriptor;
    descriptor.label = name;
    // The explicit layout holds only resources of the fragment stage, visible to that stage alone.
    // The vertex module therefore cannot use bound resources of its own.
    descriptor.layout = device.create_pipeline_layout({name, layouts, {}});
    descriptor.vertex.module = vertex_module;
    // No entry point is named, so each module needs exactly one for its stage. Without a blend
    // state the shader's output replaces the clear colour instead of mixing with it.
    descriptor.fragment =
        gpu::FragmentState{fragment_module,
                           std::nullopt,
                           {},
                           {gpu::ColorTargetState{target.format, std::nullopt, gpu::ColorWrites::ALL}}};
    const gpu::RenderPipeline pipeline = device.create_render_pipeline(descriptor);

    gpu::TextureDescriptor target_descriptor;
    target_descriptor.label = "fragment target";
    target_descriptor.size = {target.width, target.height, 1};
    target_descriptor.format = target.format;
    // COPY_SRC lets the texels be copied out after the pass.
    target_descriptor.usage = gpu::TextureUsages::RENDER_ATTACHMENT | gpu::TextureUsages::COPY_SRC;
    const gpu::Texture texture = device.create_texture(target_descriptor);

    gpu::RenderPassDescriptor pass_descriptor;
    pass_descriptor.label = name;
    pass_descriptor.color_attachments.push_back(
        gpu::RenderPassColorAttachment{texture.create_view({}),
                                       std::nullopt,
                                       {gpu::LoadOp<gpu::Color>::clear(target.clear), gpu::StoreOp::Store}});
    const gpu::CommandEncoder encoder = device.create_command_encoder({name});
    {
      gpu::RenderPass pass = encoder.begin_render_pass(pass_descriptor);
      pass.set_pipeline(pipeline);
      for (std::uint32_t g = 0; g < groups.size(); ++g) pass.set_bind_group(g, groups[g], {});
      // No vertex buffer is set, so the vertex stage has to produce its three positions from the
      // vertex index alone.
      pass.draw(0, 3);
      pass.end();
    }
    queue.submit(encoder.finish());
    // One pop per scope pushed above, innermost first: Internal, then Validation. It follows the
    // submission so that errors raised there are caught as well.
    for (int scope = 0; scope < 2; ++scope) {
      if (const auto error = device.pop_error_scope()) ADD_FAILURE() << name << ": " << error->message;
    }
    auto texels = platform::testing::read_texels(device, queue, texture, target.bytes_per_texel);
    EXPECT_TRUE(texels.has_value()) << name;
    // The zeroed fallback has the full length, so a caller that indexes texels after a failed read
    // stays in bounds.
    return texels.value_or(std::vector<std::uint8_t>(target_bytes));
  }

 private:
  // Per global variable, whether the fragment entry point uses it.
  static std::vector<bool> fragment_uses(const ir::Module& module,
                                         const platform::shader::valid::ModuleInfo& info) {
    // The validator's entry point list runs parallel to the module's, so one index serves both.
    // The first fragment entry point is taken.
    for (std::size_t i = 0; i < module.entry_points.size() && i < info.entry_points.size(); ++i) {
      if (module.entry_points[i].stage == ir::ShaderStage::Fragment) return info.entry_points[i].global_uses;
    }
    ADD_FAILURE() << "the module has no fragment entry point";
    return {};
  }

  static gpu::TextureViewDimension view_dimension(const ir::type::Image& image) {
    switch (image.dim) {
      case ir::ImageDimension::D1:
        return gpu::TextureViewDimension::D1;
      case ir::ImageDimension::D3:
        return gpu::TextureViewDimension::D3;
      case ir::ImageDimension::Cube:
        return image.arrayed ? gpu::TextureViewDimension::CubeArray : gpu::TextureViewDimension::Cube;
      default:
        return image.arrayed ? gpu::TextureViewDimension::D2Array : gpu::TextureViewDimension::D2;
    }
  }

  // The layout entry a variable needs; none for what the runner cannot stand in for (binding arrays,
  // storage and multisampled textures).
  static std::optional<gpu::BindGroupLayoutEntry> layout_entry(const ir::Module& module,
                                                               const ir::GlobalVariable& variable) {
    gpu::BindGroupLayoutEntry entry;
    entry.binding = variable.binding->binding;
    entry.visibility = gpu::ShaderStages::FRAGMENT;
    // The address space is tested before the type, because a buffer variable may have any type,
    // while samplers and textures are recognised by their type alone.
    const auto& inner = module.types[variable.ty].inner;
    if (variable.space.kind == ir::AddressSpaceKind::Uniform) {
      entry.ty = gpu::BindingType::uniform_buffer();
    } else if (variable.space.kind == ir::AddressSpaceKind::Storage) {
      // The argument is the read-only flag: it is true when the variable's access lacks the STORE
      // bit.
      entry.ty =
          gpu::BindingType::storage_buffer((variable.space.access.bits & ir::StorageAccess::STORE) == 0);
    } else if (const auto* sampler = std::get_if<ir::type::Sampler>(&inner)) {
      entry.ty = gpu::BindingType::sampler_binding(sampler->comparison ? gpu::SamplerBindingType::Comparison
                                                                       : gpu::SamplerBindingType::Filtering);
    } else if (const auto* image = std::get_if<ir::type::Image>(&inner)) {
      if (const auto* depth = std::get_if<ir::ImageClassDepth>(&image->image_class)) {
        if (depth->multi) return std::nullopt;
        entry.ty = gpu::BindingType::texture(gpu::TextureSampleType::Depth, view_dimension(*image));
      } else if (const auto* sampled = std::get_if<ir::ImageClassSampled>(&image->image_class)) {
        if (sampled->multi) return std::nullopt;
        // Integer textures need their own sample type to match the shader; every other scalar kind
        // is treated as float.
        const gpu::TextureSampleType type =
            sampled->kind == ir::ScalarKind::Uint   ? gpu::TextureSampleType::Uint
            : sampled->kind == ir::ScalarKind::Sint ? gpu::TextureSampleType::Sint
                                                    : gpu::TextureSampleType::Float;
        entry.ty = gpu::BindingType::texture(type, view_dimension(*image));
      } else {
        return std::nullopt;
      }
    } else {
      return std::nullopt;
    }
    return entry;
  }

  // The bytes a buffer of the variable's type needs: one element of a runtime-sized array, at
  // least 16.
  static std::uint64_t buffer_size(const ir::Module& module, const ir::GlobalVariable& variable) {
    // For a struct with span 16 whose last member is a runtime-sized array at offset 16 with
    // stride 32, the size is max(16, 16 + 32) = 48. A bare array takes stride times count, with a
    // count of 1 when it is runtime-sized.
    const auto& inner = module.types[variable.ty].inner;
    std::uint64_t size = 16;
    if (const auto* record = std::get_if<ir::type::Struct>(&inner)) {
      size = record->span;
      // A runtime-sized array at the end needs one element.
      if (!record->members.empty()) {
        const ir::StructMember& last = record->members.back();
        const auto* tail = std::get_if<ir::type::Array>(&module.types[last.ty].inner);
        if (tail != nullptr && std::holds_alternative<ir::ArraySizeDynamic>(tail->size))
          size = std::max<std::uint64_t>(size, std::uint64_t{last.offset} + tail->stride);
      }
    }
    if (const auto* array = std::get_if<ir::type::Array>(&inner)) {
      const auto* count = std::get_if<std::uint32_t>(&array->size);
      size = std::uint64_t{array->stride} * (count != nullptr ? *count : 1U);
    }
    // Rounds up to a multiple of 16: 20 becomes 35 / 16 * 16 = 32, and 0 is raised to 16 so that
    // the buffer is never empty.
    return std::max<std::uint64_t>((size + 15) / 16 * 16, 16);
  }

  // Chooses by the layout entry's type, not the variable's, so the resource agrees with the layout
  // it will be bound under. The variable is consulted only for a buffer's size.
  gpu::BindingResource stand_in(const ir::Module& module, const ir::GlobalVariable& variable,
                                const gpu::BindingType& type) const {
    switch (type.kind) {
      case gpu::BindingKind::UniformBuffer:
      case gpu::BindingKind::StorageBuffer: {
        const std::vector<std::uint8_t> zeros(buffer_size(module, variable));
        return gpu::BufferBinding{
            buffer(zeros, type.kind == gpu::BindingKind::UniformBuffer ? gpu::BufferUsages::UNIFORM
                                                                       : gpu::BufferUsages::STORAGE),
            0, std::nullopt};
      }
      case gpu::BindingKind::Sampler: {
        gpu::SamplerDescriptor descriptor;
        if (type.sampler == gpu::SamplerBindingType::Comparison)
          descriptor.compare = gpu::CompareFunction::GreaterEqual;
        return device.create_sampler(descriptor);
      }
      default:
        break;
    }
    gpu::TextureDescriptor descriptor;
    descriptor.label = "stand-in texture";
    descriptor.size = {1, 1, 1};
    descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::COPY_DST;
    const gpu::TextureViewDimension dimension = type.view_dimension;
    // A cube view needs six layers; a cube array gets a single cube. Other dimensions keep one
    // layer.
    if (dimension == gpu::TextureViewDimension::Cube || dimension == gpu::TextureViewDimension::CubeArray)
      descriptor.size.depth_or_array_layers = 6;
    if (dimension == gpu::TextureViewDimension::D3) descriptor.dimension = gpu::TextureDimension::D3;
    if (dimension == gpu::TextureViewDimension::D1) descriptor.dimension = gpu::TextureDimension::D1;
    std::uint32_t texel_bytes = 4;
    switch (type.sample_type) {
      case gpu::TextureSampleType::Depth:
        descriptor.format = gpu::TextureFormat::Depth32Float;
        // Depth32Float cannot be filled by a copy from memory, so COPY_DST is dropped and no data
        // is uploaded. The texture still reads as zero, since WebGPU initialises textures to zero.
        descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::RENDER_ATTACHMENT;
        break;
      case gpu::TextureSampleType::Uint:
        descriptor.format = gpu::TextureFormat::Rgba32Uint;
        texel_bytes = 16;
        break;
      case gpu::TextureSampleType::Sint:
        descriptor.format = gpu::TextureFormat::Rgba32Sint;
        texel_bytes = 16;
        break;
      default:
        descriptor.format = gpu::TextureFormat::Rgba8Unorm;
        break;
    }
    gpu::TextureViewDescriptor view;
    view.dimension = dimension;
    if (type.sample_type == gpu::TextureSampleType::Depth)
      return device.create_texture(descriptor).create_view(view);
    // One texel per layer: an unsigned integer cube needs 16 * 6 = 96 bytes, a plain float 2D
    // texture 4.
    const std::vector<std::uint8_t> zeros(std::size_t{texel_bytes} * descriptor.size.depth_or_array_layers);
    return device.create_texture_with_data(queue, descriptor, gpu::TextureDataOrder::LayerMajor, zeros)
        .create_view(view);
  }
};

// The software driver's device and queue; none on a machine without it.
inline std::optional<FragmentGpu> software_gpu() {
  // An empty result is not a failure in itself, so the calling test has to check for it before
  // drawing.
  auto made = platform::testing::vulkan_device();
  if (!made) return std::nullopt;
  return FragmentGpu{std::move(made->first), std::move(made->second)};
}

}  // namespace kelvra_pbr::render::gpu_fragment
