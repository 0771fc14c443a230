#pragma once

// The render-world systems of the material bind-group allocators, module
// kelvra_pbr::material_bind_groups.
//
// - `add_material_bind_group_allocator<M>` (`RenderStartup`, added by M's material plugin): creates
//   M's allocator, bindless when M declares a slab limit and passes its bindless test on the device.
// - `prepare_material_bind_groups` then `write_material_bind_group_buffers`
//   (`RenderSystems::PrepareBindGroups`, chained, added by the material-system plugin): every
//   allocator builds its missing bind groups, then uploads its changed buffers.
// - `init_fallback_bindless_resources` (`RenderStartup`, added by the renderer's root plugin): the
//   three fallback samplers of the bindless slabs, inserted by command.

#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_ecs/type_id.hpp>
#include <kelvra_render/render_resource/as_bind_group.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <kelvra_render/texture/fallback_image.hpp>

#include "kelvra_pbr/material_bind_groups/allocator.hpp"
#include "kelvra_pbr/material_bind_groups/fallback_resources.hpp"

namespace kelvra_pbr::material_bind_groups {

// Whether M's instances go into bindless slabs on `device`: M declares a slab limit and its
// bindless test passes.
template <kelvra_render::render_resource::AsBindGroup M>
[[nodiscard]] bool material_uses_bindless_resources(const kelvra_render::renderer::RenderDevice& device) {
  return kelvra_render::render_resource::bindless_slab_resource_limit<M>().has_value() &&
         kelvra_render::render_resource::bindless_supported<M>(device);
}

// M's allocator for `device`, with M's layout made now.
template <kelvra_render::render_resource::AsBindGroup M>
[[nodiscard]] MaterialBindGroupAllocator material_bind_group_allocator(
    const kelvra_render::renderer::RenderDevice& device) {
  namespace rr = kelvra_render::render_resource;
  auto descriptor = material_uses_bindless_resources<M>(device) ? rr::bindless_descriptor<M>() : std::nullopt;
  return MaterialBindGroupAllocator::create(device, rr::bind_group_label<M>(), std::move(descriptor),
                                            rr::bind_group_layout<M>(device), rr::bindless_slab_resource_limit<M>());
}

template <kelvra_render::render_resource::AsBindGroup M>
void add_material_bind_group_allocator(kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
                                       kelvra_ecs::ResMut<MaterialBindGroupAllocators> allocators) {
  allocators->insert(kelvra_ecs::type_id<M>(), kelvra_reflect::type_id_of<M>(), material_bind_group_allocator<M>(*device));
}

void prepare_material_bind_groups(kelvra_ecs::ResMut<MaterialBindGroupAllocators> allocators,
                                  kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
                                  kelvra_ecs::Res<kelvra_render::texture::FallbackImage> fallback_image,
                                  kelvra_ecs::Res<FallbackBindlessResources> fallback_resources);

void write_material_bind_group_buffers(kelvra_ecs::ResMut<MaterialBindGroupAllocators> allocators,
                                       kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
                                       kelvra_ecs::Res<kelvra_render::renderer::RenderQueue> queue);

void init_fallback_bindless_resources(kelvra_ecs::Commands commands,
                                      kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device);

}  // namespace kelvra_pbr::material_bind_groups
