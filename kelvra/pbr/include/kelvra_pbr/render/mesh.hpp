#pragma once

// The entry of the mesh pipeline, module kelvra_pbr::render::mesh.
//
// `MeshRenderPlugin` embeds the mesh pipeline's shader libraries and loads them for the whole run,
// registers the skin and morph systems and the per-mesh resources, and, once the render device
// exists, fixes for the rest of the run how per-instance records are built: on the CPU
// (`BatchedInstanceBuffer` of `MeshUniform` exists) or on the GPU (`BatchedInstanceBuffers` of
// `MeshUniform` and `MeshInputUniform` exists).

#include "kelvra_pbr/render/mesh_records.hpp"

#include <kelvra_app/plugin.hpp>
#include <kelvra_asset/handle.hpp>
#include <kelvra_ecs/schedule/schedule_set.hpp>
#include <kelvra_render/render_resource/buffer_vec.hpp>
#include <kelvra_shader/shader.hpp>
#include <kelvra_shader/shader_def_val.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace platform::gpu {
struct Limits;
}  // namespace platform::gpu

namespace kelvra_pbr::render::mesh {

// Every embedded file of the mesh pipeline sits below this module root, in the folder "render".
inline constexpr std::string_view SHADER_NAMESPACE = "kelvra_pbr::render::mesh";

// The constants the view types library is loaded with.
inline constexpr std::string_view MAX_DIRECTIONAL_LIGHTS_DEF = "MAX_DIRECTIONAL_LIGHTS";
inline constexpr std::string_view MAX_CASCADES_PER_LIGHT_DEF = "MAX_CASCADES_PER_LIGHT";
// Set on the mesh bindings library to the per-object batch size where there is one.
inline constexpr std::string_view PER_OBJECT_BUFFER_BATCH_SIZE_DEF = "PER_OBJECT_BUFFER_BATCH_SIZE";

// The systems that extract mesh instances into the render world, in `ExtractSchedule`.
struct MeshExtractionSystems : kelvra_ecs::SystemSetBase<MeshExtractionSystems> {
  static constexpr std::string_view NAME = "MeshExtractionSystems";
};

// Render-world resource: each mesh instance's culling record, for GPU culling.
struct MeshCullingDataBuffer {
  kelvra_render::render_resource::RawBufferVec<MeshCullingData> buffer{platform::gpu::BufferUsages::STORAGE};
};

// Main-world resource: the strong handles of the mesh pipeline's shader libraries, never released.
struct MeshShaderLibraryHandles {
  std::vector<kelvra_asset::Handle<kelvra_shader::Shader>> handles;
};

// How many `MeshUniform` records one uniform batch holds on a device of these limits: as many as
// its largest uniform binding takes, bound to at most 1 MiB; none where the device allows storage
// buffers, which then hold all records in one array.
[[nodiscard]] std::optional<std::uint32_t> per_object_buffer_batch_size(const platform::gpu::Limits& limits);

// The definitions the mesh bindings library is loaded with on a device of these limits.
[[nodiscard]] std::vector<kelvra_shader::ShaderDefVal> mesh_bindings_shader_defs(const platform::gpu::Limits& limits);

struct MeshRenderPlugin : kelvra_app::PluginBase<MeshRenderPlugin> {
  // Asks for building per-instance records on the GPU; honoured only where the device can
  // preprocess meshes.
  bool gpu_instance_building = true;
  // Handed unchanged to the mesh phases.
  std::uint8_t render_debug_flags = 0;

  MeshRenderPlugin() = default;
  MeshRenderPlugin(bool gpu_building, std::uint8_t debug_flags) noexcept
      : gpu_instance_building(gpu_building), render_debug_flags(debug_flags) {}

  // Loads the shader libraries (and stores "mesh.wgsl" for the mesh pipeline to load); with a render
  // sub-app, adds the skin and morph systems and the per-mesh resources.
  void build(kelvra_app::App& app) override;
  // With a render sub-app: the skin buffers, the preprocessing level, the building path with its
  // resources and systems, and the view layouts. Always loads the mesh bindings library with the
  // device's batch size, or without definitions when there is no render sub-app.
  void finish(kelvra_app::App& app) override;
};

}  // namespace kelvra_pbr::render::mesh
