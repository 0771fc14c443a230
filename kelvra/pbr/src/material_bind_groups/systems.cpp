/*
 * Runs the per-frame work of the material bind group allocators as systems over one shared map.
 * One system prepares the bind groups, handing each allocator the fallback image and samplers, and
 * another writes their buffers through the device and queue. A third creates the fallback samplers
 * and inserts them as a resource, which must have happened before the prepare system runs, since
 * that one takes the resource as a parameter.
 */
#include "kelvra_pbr/material_bind_groups/systems.hpp"

#include <utility>

namespace kelvra_pbr::material_bind_groups {

void prepare_material_bind_groups(kelvra_ecs::ResMut<MaterialBindGroupAllocators> allocators,
                                  kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
                                  kelvra_ecs::Res<kelvra_render::texture::FallbackImage> fallback_image,
                                  kelvra_ecs::Res<FallbackBindlessResources> fallback_resources) {
  for (auto& entry : allocators->allocators)
    entry.second.prepare_bind_groups(*device, *fallback_resources, *fallback_image);
}

void write_material_bind_group_buffers(kelvra_ecs::ResMut<MaterialBindGroupAllocators> allocators,
                                       kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
                                       kelvra_ecs::Res<kelvra_render::renderer::RenderQueue> queue) {
  for (auto& entry : allocators->allocators) entry.second.write_buffers(*device, *queue);
}

void init_fallback_bindless_resources(kelvra_ecs::Commands commands,
                                      kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device) {
  commands.insert_resource(FallbackBindlessResources::create(*device));
}

}  // namespace kelvra_pbr::material_bind_groups
