/*
 * Decides whether light probe maps can be bound as texture arrays: the device needs enough storage
 * textures per shader stage and both native array features, and otherwise the environment map
 * bindings fall back to a single pair.
 */
#include "kelvra_pbr/light_probe/binding_arrays.hpp"

#include <kelvra_render/renderer/render_device.hpp>
#include <platform/gpu/types.hpp>

namespace kelvra_pbr::light_probe {

bool binding_arrays_are_usable(const kelvra_render::renderer::RenderDevice& device,
                               const kelvra_render::renderer::RenderAdapter&) {
  using platform::gpu::FeaturesNative;
  const auto features = device.features();
  return device.limits().max_storage_textures_per_shader_stage >= BINDING_ARRAY_MIN_STORAGE_TEXTURES &&
         features.contains(FeaturesNative::TEXTURE_BINDING_ARRAY) &&
         features.contains(FeaturesNative::SAMPLED_TEXTURE_AND_STORAGE_BUFFER_ARRAY_NON_UNIFORM_INDEXING);
}

}  // namespace kelvra_pbr::light_probe
