#pragma once

// What render features describe their pipelines with: the GPU layer's pipeline states, with shader
// assets and their definitions in place of compiled modules and engine layouts in place of a GPU
// pipeline layout. The pipeline cache turns them into GPU pipelines.

#include <optional>
#include <string>
#include <vector>

#include <kelvra_asset/handle.hpp>
#include <kelvra_shader/shader.hpp>
#include <kelvra_shader/shader_def_val.hpp>

#include "kelvra_render/render_resource/bind_group_layout.hpp"
#include "platform/gpu/descriptors.hpp"

namespace kelvra_render::render_resource {

struct VertexState {
  kelvra_asset::Handle<kelvra_shader::Shader> shader;
  std::vector<kelvra_shader::ShaderDefVal> shader_defs;
  // None: the shader's only vertex entry point.
  std::optional<std::string> entry_point;
  std::vector<platform::gpu::VertexBufferLayout> buffers;
};

struct FragmentState {
  kelvra_asset::Handle<kelvra_shader::Shader> shader;
  std::vector<kelvra_shader::ShaderDefVal> shader_defs;
  // None: the shader's only fragment entry point.
  std::optional<std::string> entry_point;
  std::vector<std::optional<platform::gpu::ColorTargetState>> targets;
};

struct RenderPipelineDescriptor {
  std::optional<std::string> label;
  // Bind group 0 first. With no layouts and no push constants the layout is derived from the
  // shaders.
  std::vector<BindGroupLayout> layout;
  std::vector<platform::gpu::PushConstantRange> push_constant_ranges;
  VertexState vertex;
  platform::gpu::PrimitiveState primitive;
  std::optional<platform::gpu::DepthStencilState> depth_stencil;
  platform::gpu::MultisampleState multisample;
  std::optional<FragmentState> fragment;
  bool zero_initialize_workgroup_memory = true;
};

struct ComputePipelineDescriptor {
  std::optional<std::string> label;
  std::vector<BindGroupLayout> layout;
  std::vector<platform::gpu::PushConstantRange> push_constant_ranges;
  kelvra_asset::Handle<kelvra_shader::Shader> shader;
  std::vector<kelvra_shader::ShaderDefVal> shader_defs;
  // None: the shader's only compute entry point.
  std::optional<std::string> entry_point;
  bool zero_initialize_workgroup_memory = true;
};

}  // namespace kelvra_render::render_resource
