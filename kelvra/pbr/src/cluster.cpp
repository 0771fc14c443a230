#include "kelvra_pbr/cluster.hpp"

#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>

namespace kelvra_pbr::cluster {

namespace {

std::optional<platform::gpu::BindingResource> whole(
    const std::optional<kelvra_render::render_resource::Buffer>& buffer) {
  if (!buffer) return std::nullopt;
  return platform::gpu::BufferBinding{buffer->value(), 0, std::nullopt};
}

}  // namespace

GpuClusterableObjects::GpuClusterableObjects(const platform::gpu::BindingType& binding_type)
    : form_(binding_type.kind == platform::gpu::BindingKind::StorageBuffer
                ? std::variant<Uniform, Storage>(Storage{})
                : std::variant<Uniform, Storage>(Uniform{})) {}

void GpuClusterableObjects::write_buffer(const kelvra_render::renderer::RenderDevice& device,
                                         const kelvra_render::renderer::RenderQueue& queue) {
  std::visit([&](auto& form) { form.buffer.write_buffer(device, queue); }, form_);
}

std::optional<platform::gpu::BindingResource> GpuClusterableObjects::binding() const {
  return std::visit([](const auto& form) { return form.buffer.binding(); }, form_);
}

GlobalClusterableObjectMeta GlobalClusterableObjectMeta::from_world(kelvra_ecs::World& world) {
  const auto& device = world.resource<kelvra_render::renderer::RenderDevice>();
  return GlobalClusterableObjectMeta{GpuClusterableObjects(
      device.get_supported_read_only_binding_type(CLUSTERED_FORWARD_STORAGE_BUFFER_COUNT))};
}

std::optional<platform::gpu::BindingResource> ViewClusterBindings::clusterable_object_index_lists_binding()
    const {
  return whole(clusterable_object_index_lists);
}

std::optional<platform::gpu::BindingResource> ViewClusterBindings::offsets_and_counts_binding() const {
  return whole(cluster_offsets_and_counts);
}

}  // namespace kelvra_pbr::cluster
