#include "kelvra_pbr/material_bind_groups/fallback_resources.hpp"

namespace kelvra_pbr::material_bind_groups {

namespace gpu = platform::gpu;

gpu::SamplerDescriptor FallbackBindlessResources::filtering_descriptor() {
  gpu::SamplerDescriptor descriptor;
  descriptor.label = "fallback filtering sampler";
  return descriptor;
}

gpu::SamplerDescriptor FallbackBindlessResources::non_filtering_descriptor() {
  gpu::SamplerDescriptor descriptor;
  descriptor.label = "fallback non-filtering sampler";
  return descriptor;
}

gpu::SamplerDescriptor FallbackBindlessResources::comparison_descriptor() {
  gpu::SamplerDescriptor descriptor;
  descriptor.label = "fallback comparison sampler";
  // Having a compare function is what makes this a comparison sampler; Always lets each comparison
  // pass, whatever depth is sampled.
  descriptor.compare = gpu::CompareFunction::Always;
  return descriptor;
}

FallbackBindlessResources FallbackBindlessResources::create(const kelvra_render::renderer::RenderDevice& device) {
  return FallbackBindlessResources{or_panic(device.create_sampler(filtering_descriptor())),
                                   or_panic(device.create_sampler(non_filtering_descriptor())),
                                   or_panic(device.create_sampler(comparison_descriptor()))};
}

}  // namespace kelvra_pbr::material_bind_groups
