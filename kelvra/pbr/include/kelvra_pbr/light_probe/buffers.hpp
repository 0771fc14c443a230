#pragma once

// The per-view light-probe and environment-map records, module kelvra_pbr::light_probe.
//
// Stand-ins: the buffers and view offsets that the mesh view bind groups bind. The systems that
// gather probes and upload the records come with the light-probe work; until then
// `prepare_fallback_view_lights` (module kelvra_pbr::render::mesh_view_bindings) gives every view a
// zeroed probe record and an identity environment-map transform.

#include "kelvra_pbr/light_probe/environment_map_uniform.hpp"
#include "kelvra_pbr/render/opaque_record.hpp"

#include <kelvra_render/render_resource/uniform_buffer.hpp>
#include <platform/buffer_layout/vecmath_types.hpp>
#include <platform/vecmath/mat.hpp>

#include <cstdint>

namespace kelvra_pbr::light_probe {

// One view's light-probe record in the shader (`LightProbes`): 1056 bytes.
using LightProbesUniform = render::OpaqueRecord<1056>;

// Render-world resource: the per-view light-probe records; no GPU buffer until the first write.
struct LightProbesBuffer {
  kelvra_render::render_resource::DynamicUniformBuffer<LightProbesUniform> buffer;
};

// Render-world component of a view: the byte offset of its record in `LightProbesBuffer`, the
// dynamic offset of group 0, binding 13.
struct ViewLightProbesUniformOffset {
  std::uint32_t offset = 0;

  friend constexpr bool operator==(ViewLightProbesUniformOffset,
                                   ViewLightProbesUniformOffset) noexcept = default;
};

}  // namespace kelvra_pbr::light_probe
