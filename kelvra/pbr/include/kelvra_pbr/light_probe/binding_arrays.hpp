#pragma once

// Whether texture binding arrays can be used, module kelvra_pbr::light_probe: the one device test by
// which the mesh, prepass, lightmap, screen-space-reflection and light-probe binding code choose
// between arrays of 8 textures and single textures.

#include <cstdint>

namespace kelvra_render::renderer {
class RenderAdapter;
class RenderDevice;
}  // namespace kelvra_render::renderer

namespace kelvra_pbr::light_probe {

// The fewest storage textures per shader stage a device must allow for binding arrays.
inline constexpr std::uint32_t BINDING_ARRAY_MIN_STORAGE_TEXTURES = 24;

// True when the device allows at least `BINDING_ARRAY_MIN_STORAGE_TEXTURES` storage textures per
// shader stage and has both texture binding arrays and non-uniform indexing of sampled textures.
// The adapter is taken for the callers' symmetry; the answer depends on the device alone.
[[nodiscard]] bool binding_arrays_are_usable(const kelvra_render::renderer::RenderDevice& device,
                                             const kelvra_render::renderer::RenderAdapter& adapter);

}  // namespace kelvra_pbr::light_probe
