/*
 * Defines a decal material that is drawn as a flat quad and fades by depth instead of being depth
 * tested. ForwardDecalMaterialExt adds one uniform, the inverse of the fade factor, and adjusts
 * the pipeline of the material it extends. ForwardDecalPlugin loads the shader, stores the shared
 * quad as a mesh asset and registers the material. The layout and the bind group are built by
 * separate methods and have to agree on binding number and size.
 */
#include "kelvra_pbr/decal/forward.hpp"

#include "kelvra_pbr/extended_material.hpp"
#include "kelvra_pbr/material/plugin.hpp"
#include "kelvra_pbr/pbr_material/bind_group.hpp"
#include "kelvra_pbr/pbr_material/standard_material.hpp"
#include "kelvra_pbr/reflect/standard_material.hpp"

#include "decal/forward_decal.wgsl.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_mesh/mikktspace.hpp>
#include <kelvra_mesh/primitives/dim2/rectangle.hpp>
#include <kelvra_render/render_resource/as_bind_group.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/shader_assets.hpp>

#include <platform/base/panic.hpp>
#include <platform/vecmath/quat.hpp>
#include <platform/vecmath/vec.hpp>

#include <cstring>
#include <span>
#include <utility>

namespace kelvra_pbr::decal::forward {

namespace rr = kelvra_render::render_resource;
namespace gpu = platform::gpu;

float ForwardDecalMaterialExt::inv_depth_fade_factor() const noexcept {
  // Written so that NaN, which compares false, takes the floor as well.
  const float fade = depth_fade_factor > MIN_DEPTH_FADE_FACTOR ? depth_fade_factor : MIN_DEPTH_FADE_FACTOR;
  // The floor limits how large the result can get. Above it the value is the plain inverse, so a
  // factor of 4 gives 0.25.
  return 1.0F / fade;
}

// Edits the finished descriptor in place and never fails. Parts that may be absent, such as the
// fragment stage of a depth-only pipeline, are tested before they are touched.
platform::base::Expected<void, rr::SpecializedMeshPipelineError> ForwardDecalMaterialExt::specialize(
    const extended_material::MaterialExtensionPipeline&, rr::RenderPipelineDescriptor& descriptor,
    const kelvra_mesh::MeshVertexBufferLayoutRef&, extended_material::MaterialExtensionKey<ForwardDecalKey>) {
  // Every pass that draws decals has a depth attachment; the fade replaces the depth test.
  if (descriptor.depth_stencil) descriptor.depth_stencil->depth_compare = gpu::CompareFunction::Always;
  // Both stages get the define, because each stage compiles the shader with its own list.
  descriptor.vertex.shader_defs.push_back(kelvra_shader::ShaderDefVal::Bool("FORWARD_DECAL", true));
  if (descriptor.fragment) {
    descriptor.fragment->shader_defs.push_back(kelvra_shader::ShaderDefVal::Bool("FORWARD_DECAL", true));
  }
  // Only an existing label is prefixed: "mesh" would become "forward_decal_mesh".
  if (descriptor.label) descriptor.label = "forward_decal_" + *descriptor.label;
  return {};
}

std::vector<gpu::BindGroupLayoutEntry> ForwardDecalMaterialExt::layout_entries(const kelvra_render::renderer::RenderDevice&,
                                                                               bool) {
  // One uniform of a single float without a dynamic offset. The binding number and size must match
  // what unprepared_bind_group puts there.
  return {{DEPTH_FADE_BINDING, gpu::ShaderStages::VERTEX_FRAGMENT | gpu::ShaderStages::COMPUTE,
           gpu::BindingType::uniform_buffer(false, sizeof(float)), std::nullopt}};
}

platform::base::Expected<rr::UnpreparedBindGroup, rr::AsBindGroupError> ForwardDecalMaterialExt::unprepared_bind_group(
    const rr::BindGroupLayout&, const kelvra_render::renderer::RenderDevice& device, rr::NoBindGroupParam&,
    bool) const {
  const float value = inv_depth_fade_factor();
  // The float is copied out byte by byte because the buffer is created from raw bytes.
  std::uint8_t bytes[sizeof(float)];
  std::memcpy(bytes, &value, sizeof(float));
  // The value is fixed at creation: the buffer has the uniform usage alone and cannot be a copy
  // target, so a changed factor needs a new bind group. A failed creation panics.
  rr::Buffer buffer = or_panic(device.create_buffer_with_data({std::nullopt, std::span<const std::uint8_t>(bytes), gpu::BufferUsages::UNIFORM}));
  rr::UnpreparedBindGroup group;
  group.bindings.push_back({DEPTH_FADE_BINDING, std::move(buffer)});
  return group;
}

kelvra_mesh::Mesh forward_decal_quad() {
  // The rectangle faces +Z; a quarter turn about -X lays it in the XZ plane facing +Y.
  kelvra_mesh::Mesh quad = kelvra_mesh::RectangleMeshBuilder{vecmath::Vec2{0.5F, 0.5F}}.build().rotated_by(
      vecmath::Quat::from_rotation_arc(vecmath::Vec3::Z, vecmath::Vec3::Y));
  // Tangents are generated after the turn, so they follow from the final positions and normals.
  // The mesh is built from constants, so a failure is no matter of user input and ends in a panic.
  auto with_tangents = std::move(quad).with_generated_tangents();
  if (!with_tangents) platform::base::panic(with_tangents.error().to_string());
  return std::move(*with_tangents);
}

std::string_view forward_decal_shader_source() noexcept {
  return {reinterpret_cast<const char*>(kestry_embedded::decal_forward_decal_wgsl.data()),
          kestry_embedded::decal_forward_decal_wgsl.size()};
}

void ForwardDecalPlugin::build(kelvra_app::App& app) {
  ForwardDecalShaderLibrary library{
      kelvra_render::embed_and_load_shader(app, SHADER_NAMESPACE, SHADER_FILE_NAME, forward_decal_shader_source())};
  app.world().insert_resource(std::move(library));

  kelvra_asset::Handle<kelvra_mesh::Mesh> quad =
      app.world().resource_mut<kelvra_asset::Assets<kelvra_mesh::Mesh>>().add(forward_decal_quad());
  // Keeping the handle in a resource lets all decals share this one quad and keeps the asset
  // alive.
  app.world().insert_resource(ForwardDecalMesh{std::move(quad)});

  // Decals are blended over what the prepass recorded: they take part in no prepass and cast no
  // shadows.
  app.add_plugins(material::MaterialPlugin<ForwardDecalMaterial>(false, false, RenderDebugBits{}));
}

}  // namespace kelvra_pbr::decal::forward
