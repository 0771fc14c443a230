#pragma once

// Distance fog, module kelvra_pbr::fog.
//
// Stand-in: the camera component, whose presence the mesh pipeline's view key reads, and the
// per-view fog records that the mesh view bind groups bind. The systems that fill the records come
// with the fog work; until then `prepare_fallback_view_records` (module
// kelvra_pbr::render::mesh_view_bindings) gives every view a zeroed one.

#include "kelvra_pbr/render/opaque_record.hpp"

#include <kelvra_render/render_resource/uniform_buffer.hpp>

#include <cstdint>

namespace kelvra_pbr::fog {

struct DistanceFog {};

// One view's fog record in the shader (`Fog`): 64 bytes.
using GpuFog = render::OpaqueRecord<64>;

// Render-world resource: the per-view fog records; no GPU buffer until the first write.
struct FogMeta {
  kelvra_render::render_resource::DynamicUniformBuffer<GpuFog> gpu_fogs;
};

// Render-world component of a view: the byte offset of its record in `FogMeta`, the dynamic offset
// of group 0, binding 12.
struct ViewFogUniformOffset {
  std::uint32_t offset = 0;

  friend constexpr bool operator==(ViewFogUniformOffset, ViewFogUniformOffset) noexcept = default;
};

}  // namespace kelvra_pbr::fog
