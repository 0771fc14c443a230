/*
 * Takes one WGSL module with a vertex, a fragment and a compute entry point through to a render
 * and a compute pipeline on the null backend. The module feeds both pipelines, and the render
 * pipeline uses an explicit layout built from a bind group layout. A malformed module is then
 * refused inside an error scope.
 */
#include <gtest/gtest.h>

#include "platform/gpu/gpu.hpp"
#include "platform/gpu/null.hpp"

namespace platform::gpu::pipeline_smoke_test {

constexpr const char* TRIANGLE = R"(
@group(0) @binding(0) var<uniform> tint: vec4<f32>;

@vertex
fn vs(@builtin(vertex_index) index: u32) -> @builtin(position) vec4<f32> {
  let x = f32(i32(index) - 1);
  return vec4<f32>(x, f32(index & 1u), 0.0, 1.0);
}

@fragment
fn fs() -> @location(0) vec4<f32> {
  return tint;
}

@compute @workgroup_size(8, 4)
fn fill() {}
)";

TEST(Gpu, WgslModuleMakesRenderAndComputePipelines) {
  auto [device, queue] = *null::adapter(Instance(InstanceDescriptor{Backends::NOOP}), null::Preset::Full).request_device({});
  const auto module = device.create_shader_module({"triangle", ShaderSource::from_wgsl(TRIANGLE)});
  ASSERT_TRUE(module.is_valid()) << module.error()->message;

  // The entry mirrors the shader's tint uniform at group 0, binding 0, which the fragment stage
  // alone reads.
  const auto group = device.create_bind_group_layout(
      {"tint", {{0, ShaderStages::FRAGMENT, BindingType::uniform_buffer(), std::nullopt}}});
  const auto layout = device.create_pipeline_layout({"layout", {group}, {}});
  RenderPipelineDescriptor render;
  render.label = "triangle";
  render.layout = layout;
  render.vertex.module = module;
  // No entry point is named; the module has just one for each stage, so the choice is unambiguous.
  render.fragment = FragmentState{module, std::nullopt, {}, {ColorTargetState{TextureFormat::Rgba8Unorm}}};
  const auto pipeline = device.create_render_pipeline(render);
  EXPECT_TRUE(pipeline.is_valid()) << pipeline.error()->message;
  EXPECT_EQ(pipeline.get_bind_group_layout(0), group);

  const auto compute = device.create_compute_pipeline({"fill", std::nullopt, module, std::nullopt, {}});
  EXPECT_TRUE(compute.is_valid());

  device.push_error_scope(ErrorFilter::Validation);
  // The text breaks off inside the parameter list and cannot parse. The call still returns a
  // module object, an invalid one, and the error goes to the scope.
  const auto broken = device.create_shader_module({"broken", ShaderSource::from_wgsl("fn main( {")});
  EXPECT_FALSE(broken.is_valid());
  EXPECT_TRUE(device.pop_error_scope().has_value());
}

}  // namespace platform::gpu::pipeline_smoke_test
