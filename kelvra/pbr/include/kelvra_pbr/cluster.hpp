#pragma once

// The GPU side of clustered forward shading, module kelvra_pbr::cluster.
//
// Stand-ins: the clusterable-object buffer and the per-view cluster tables that the mesh view bind
// groups read. The systems that fill them (the clusterable-object upload and the per-view cluster
// preparation) come with the cluster work; until then `prepare_fallback_view_lights` (module
// kelvra_pbr::render::mesh_view_bindings) writes one zeroed table of each and gives every view
// small zeroed cluster buffers.
//
// Both come in the form the device allows: uniform buffers of fixed size, or read-only storage
// buffers when a stage may bind at least three of them.

#include "kelvra_pbr/render/opaque_record.hpp"

#include <kelvra_render/render_resource/buffer.hpp>
#include <kelvra_render/render_resource/storage_buffer.hpp>
#include <kelvra_render/render_resource/uniform_buffer.hpp>
#include <platform/gpu/descriptors.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace kelvra_ecs {
class World;
}  // namespace kelvra_ecs

namespace kelvra_render::renderer {
class RenderDevice;
class RenderQueue;
}  // namespace kelvra_render::renderer

namespace kelvra_pbr::cluster {

// Storage buffers a stage must allow for the cluster buffers to be storage buffers.
inline constexpr std::uint32_t CLUSTERED_FORWARD_STORAGE_BUFFER_COUNT = 3;
// Clusterable objects the uniform form holds.
inline constexpr std::uint32_t MAX_UNIFORM_BUFFER_CLUSTERABLE_OBJECTS = 204;

// One clusterable object's record in the shader: 80 bytes.
using GpuClusterableObject = render::OpaqueRecord<80>;

// The clusterable-object table in one of its two forms.
class GpuClusterableObjects {
 public:
  struct Uniform {
    kelvra_render::render_resource::UniformBuffer<
        std::array<GpuClusterableObject, MAX_UNIFORM_BUFFER_CLUSTERABLE_OBJECTS>>
        buffer;
  };
  struct Storage {
    kelvra_render::render_resource::StorageBuffer<std::vector<GpuClusterableObject>> buffer;
  };

  // The form `binding_type` (the device's supported read-only binding type) names.
  explicit GpuClusterableObjects(const platform::gpu::BindingType& binding_type);

  [[nodiscard]] bool is_storage() const noexcept { return std::holds_alternative<Storage>(form_); }
  void write_buffer(const kelvra_render::renderer::RenderDevice& device,
                    const kelvra_render::renderer::RenderQueue& queue);
  // The whole table; none before the first write.
  [[nodiscard]] std::optional<platform::gpu::BindingResource> binding() const;

 private:
  std::variant<Uniform, Storage> form_;
};

// Render-world resource: the frame's clusterable objects.
struct GlobalClusterableObjectMeta {
  GpuClusterableObjects gpu_clusterable_objects;

  // In the form the world's `RenderDevice` allows (missing: the world's missing-resource stop).
  [[nodiscard]] static GlobalClusterableObjectMeta from_world(kelvra_ecs::World& world);
};

// Render-world component of a clustered view: its cluster index lists and its per-cluster offsets
// and counts, uniform or storage buffers as `storage` says. A buffer not made yet is absent.
struct ViewClusterBindings {
  std::optional<kelvra_render::render_resource::Buffer> clusterable_object_index_lists;
  std::optional<kelvra_render::render_resource::Buffer> cluster_offsets_and_counts;
  bool storage = false;

  // Each buffer whole; none when it is absent.
  [[nodiscard]] std::optional<platform::gpu::BindingResource> clusterable_object_index_lists_binding() const;
  [[nodiscard]] std::optional<platform::gpu::BindingResource> offsets_and_counts_binding() const;
};

}  // namespace kelvra_pbr::cluster
