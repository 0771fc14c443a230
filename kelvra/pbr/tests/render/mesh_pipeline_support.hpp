#pragma once

// A mesh pipeline over a test device: its own view and mesh layouts, no default shader handle, no
// dummy textures, and none of the optional device features.

#include "kelvra_pbr/render/mesh_pipeline.hpp"
#include "kelvra_pbr/render/mesh_view_bindings.hpp"

#include "render_device_support.hpp"

#include <optional>

namespace kelvra_pbr::render::mesh_pipeline_support {

inline mesh::MeshPipeline bare_mesh_pipeline(const device_support::TestRenderDevice& gpu) {
  return mesh::MeshPipeline{mesh_view_bindings::MeshPipelineViewLayouts(gpu.device, gpu.adapter),
                            nullptr,
                            gpu.device.get_supported_read_only_binding_type(3),
                            mesh::MeshLayouts::create(gpu.device, gpu.adapter),
                            kelvra_asset::Handle<kelvra_shader::Shader>{},
                            std::nullopt,
                            false,
                            false,
                            false};
}

}  // namespace kelvra_pbr::render::mesh_pipeline_support
