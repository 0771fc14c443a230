#pragma once

// The GPU side of clustered forward shading, module kelvra_pbr::cluster.
//
// - `GpuClusterableObject`, `GpuClusterableObjectBuffer`, `GlobalClusterableObjectMeta`: the
//   frame's clusterable-object records (point and spot lights) that every view shares, and the
//   map from a render entity to the value a view's index lists store for it. The light
//   preparation fills both; the decal preparation adds decals to the map.
// - `ExtractedClusterableObjects`, `ExtractedClusterConfig`: a camera's cluster grid and its
//   per-cluster object lists, copied from the main world every frame.
// - `ViewClusterBindings`: a view's two cluster buffers, its per-cluster offsets and counts and
//   its object index lists, rebuilt every frame by `prepare_clusters` (cluster/systems.hpp).
// - `make_global_cluster_settings`: the device's clustering limits for the main-world assignment.
//
// Everything comes in the form the device allows: uniform buffers of fixed size, or read-only
// storage buffers of any length when a stage may bind at least `CLUSTER_STORAGE_BUFFERS_NEEDED`
// of them. The same device test decides the mesh view layout and the shaders' form.

#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_light/cluster/components.hpp>
#include <kelvra_render/render_resource/storage_buffer.hpp>
#include <kelvra_render/render_resource/uniform_buffer.hpp>
#include <platform/buffer_layout/shader_type.hpp>
#include <platform/buffer_layout/vecmath_types.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/vecmath/vec.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvra_ecs {
class World;
}  // namespace kelvra_ecs

namespace kelvra_light::cluster {
struct GlobalClusterSettings;
}  // namespace kelvra_light::cluster

namespace kelvra_render::renderer {
class RenderDevice;
class RenderQueue;
}  // namespace kelvra_render::renderer

namespace kelvra_pbr::cluster {

// Log target of the cluster preparation's warnings.
inline constexpr std::string_view LOG_TARGET = "kelvra_pbr::cluster";

// Storage buffers a stage must allow for the storage form of the cluster buffers.
inline constexpr std::uint32_t CLUSTER_STORAGE_BUFFERS_NEEDED = 3;
// Records of the uniform clusterable-object array (204 x 80 = 16320 bytes).
inline constexpr std::size_t MAX_UNIFORM_BUFFER_CLUSTERABLE_OBJECTS = 204;
// Object indices one view holds in the uniform form.
inline constexpr std::size_t MAX_UNIFORM_CLUSTER_INDICES = 16384;
// Cluster entries one view holds in the uniform form.
inline constexpr std::size_t MAX_UNIFORM_CLUSTERS = 4096;
// Bits of each count in a packed uniform cluster word.
inline constexpr std::uint32_t CLUSTER_COUNT_SIZE = 9;
// Values a uniform index list's one-byte slot can hold.
inline constexpr std::size_t UNIFORM_INDEX_LIMIT = 256;

// The bits of `GpuClusterableObject::flags`.
inline constexpr std::uint32_t POINT_LIGHT_FLAGS_SHADOWS_ENABLED_BIT = 1U << 0;
inline constexpr std::uint32_t POINT_LIGHT_FLAGS_SPOT_LIGHT_Y_NEGATIVE = 1U << 1;
inline constexpr std::uint32_t POINT_LIGHT_FLAGS_VOLUMETRIC_BIT = 1U << 2;
inline constexpr std::uint32_t POINT_LIGHT_FLAGS_AFFECTS_LIGHTMAPPED_MESH_DIFFUSE_BIT = 1U << 3;

// `decal_index` of a light without a texture.
inline constexpr std::uint32_t NO_DECAL_INDEX = 0xFFFF'FFFFU;

// Whether `binding_type` (the device's answer for three read-only buffers) is the storage form.
[[nodiscard]] bool is_storage_binding(const platform::gpu::BindingType& binding_type) noexcept;

// One clusterable object as the shaders read it (`ClusterableObject`, 80 bytes). All zero by
// default; the light preparation sets every field, `decal_index` to `NO_DECAL_INDEX` when the
// light has no texture.
struct GpuClusterableObject {
  // Point light: [2][2], [2][3], [3][2], [3][3] of its shadow projection. Spot light: its
  // direction's x and z, its spot scale and spot offset.
  vecmath::Vec4 light_custom_data{0.0F, 0.0F, 0.0F, 0.0F};
  // xyz: linear colour times intensity; w: 1 / range^2.
  vecmath::Vec4 color_inverse_square_range{0.0F, 0.0F, 0.0F, 0.0F};
  // xyz: world position; w: light radius.
  vecmath::Vec4 position_radius{0.0F, 0.0F, 0.0F, 0.0F};
  std::uint32_t flags = 0;
  float shadow_depth_bias = 0.0F;
  float shadow_normal_bias = 0.0F;
  float spot_light_tan_angle = 0.0F;
  float soft_shadow_size = 0.0F;
  float shadow_map_near_z = 0.0F;
  std::uint32_t decal_index = 0;
  float pad = 0.0F;

  friend bool operator==(const GpuClusterableObject&, const GpuClusterableObject&) = default;
};

// A fixed-size array on the heap, zero-filled (value-initialised) when made, laid out as the
// array itself. Keeps 16 KiB tables out of the components and resources that own them.
template <class E, std::size_t N>
struct HeapArray {
  std::unique_ptr<std::array<E, N>> data = std::make_unique<std::array<E, N>>();

  [[nodiscard]] std::array<E, N>& operator*() noexcept { return *data; }
  [[nodiscard]] const std::array<E, N>& operator*() const noexcept { return *data; }
  [[nodiscard]] std::array<E, N>* operator->() noexcept { return data.get(); }
  [[nodiscard]] const std::array<E, N>* operator->() const noexcept { return data.get(); }
};

}  // namespace kelvra_pbr::cluster

template <>
struct platform::buffer_layout::ShaderType<kelvra_pbr::cluster::GpuClusterableObject>
    : platform::buffer_layout::Struct<
          &kelvra_pbr::cluster::GpuClusterableObject::light_custom_data,
          &kelvra_pbr::cluster::GpuClusterableObject::color_inverse_square_range,
          &kelvra_pbr::cluster::GpuClusterableObject::position_radius, &kelvra_pbr::cluster::GpuClusterableObject::flags,
          &kelvra_pbr::cluster::GpuClusterableObject::shadow_depth_bias,
          &kelvra_pbr::cluster::GpuClusterableObject::shadow_normal_bias,
          &kelvra_pbr::cluster::GpuClusterableObject::spot_light_tan_angle,
          &kelvra_pbr::cluster::GpuClusterableObject::soft_shadow_size,
          &kelvra_pbr::cluster::GpuClusterableObject::shadow_map_near_z,
          &kelvra_pbr::cluster::GpuClusterableObject::decal_index, &kelvra_pbr::cluster::GpuClusterableObject::pad> {};

// Laid out as the array it holds.
template <class E, std::size_t N>
struct platform::buffer_layout::ShaderType<kelvra_pbr::cluster::HeapArray<E, N>> {
  template <AddressSpace S>
  static constexpr Layout layout() noexcept {
    return layout_of<S, std::array<E, N>>();
  }
  template <AddressSpace S>
  static void write(const kelvra_pbr::cluster::HeapArray<E, N>& value, std::uint8_t* out) {
    platform::buffer_layout::write<S>(*value, out);
  }
};

namespace kelvra_pbr::cluster {

// The uniform clusterable-object array: exactly 204 records.
using GpuClusterableObjectsUniform = HeapArray<GpuClusterableObject, MAX_UNIFORM_BUFFER_CLUSTERABLE_OBJECTS>;
// The storage clusterable-object list, of any length.
using GpuClusterableObjectsStorage = std::vector<GpuClusterableObject>;

// The frame's clusterable-object records in one of the two forms, fixed when it is made.
class GpuClusterableObjectBuffer {
 public:
  struct Uniform {
    kelvra_render::render_resource::UniformBuffer<GpuClusterableObjectsUniform> buffer;
  };
  struct Storage {
    kelvra_render::render_resource::StorageBuffer<GpuClusterableObjectsStorage> buffer;
  };

  // The form `binding_type` names: storage for a read-only storage buffer, else uniform.
  explicit GpuClusterableObjectBuffer(const platform::gpu::BindingType& binding_type);

  [[nodiscard]] bool is_storage() const noexcept { return std::holds_alternative<Storage>(form_); }
  [[nodiscard]] const std::variant<Uniform, Storage>& form() const noexcept { return form_; }

  // Uniform: the first min(n, 204) records go to positions 0 on; later positions keep what they
  // held and records past 204 are dropped. Storage: the list becomes exactly `objects`.
  void replace_all(std::span<const GpuClusterableObject> objects);
  // Uploads the records: all 16320 bytes in the uniform form, the list (one zeroed record when
  // empty) in the storage form. The GPU buffer is made on the first call; the storage form makes
  // it anew when the data outgrows it.
  void write_buffer(const kelvra_render::renderer::RenderDevice& device,
                    const kelvra_render::renderer::RenderQueue& queue);
  // The whole uniform buffer, or the storage bytes of the last upload; none before the first.
  [[nodiscard]] std::optional<platform::gpu::BindingResource> binding() const;
  // 16320 for a uniform buffer, 80 for a read-only storage buffer.
  [[nodiscard]] static std::uint64_t min_binding_size(const platform::gpu::BindingType& binding_type) noexcept;

 private:
  std::variant<Uniform, Storage> form_;
};

// Render-world resource: the frame's clusterable objects and, for each clustered render entity,
// the value a view's index lists store for it (a light's record position, a decal's index in the
// decal buffer). The light preparation rebuilds both every frame.
struct GlobalClusterableObjectMeta {
  GpuClusterableObjectBuffer gpu_objects;
  kelvra_ecs::EntityHashMap<std::size_t> index_by_entity;
};

using kelvra_light::cluster::ClusterObjectCounts;

// One element of a camera's extracted cluster lists.
struct ExtractedClusterableObjectElement {
  // Starts the next cluster. Its counts are those of the elements that follow it, kind by kind in
  // the order point lights, spot lights, reflection probes, irradiance volumes, decals.
  struct ClusterCounts {
    ClusterObjectCounts counts;
  };
  // A light or decal of the current cluster: its render-world twin.
  struct ObjectEntity {
    kelvra_ecs::Entity entity;
  };
  // A reflection probe or irradiance volume of the current cluster: its main-world entity, as
  // light probes have no render-world twin. Its index is its position among the view's probes of
  // its kind.
  struct LightProbeEntity {
    kelvra_ecs::Entity main_entity;
  };

  std::variant<ClusterCounts, ObjectEntity, LightProbeEntity> value;
};

// Render-world component of a camera: for each cluster in the main world's order, its counts
// followed by its objects.
struct ExtractedClusterableObjects {
  std::vector<ExtractedClusterableObjectElement> elements;
};

// Render-world component of a camera: the main world's cluster grid.
struct ExtractedClusterConfig {
  // Depth bounds of the z slicing, positive view-space distances.
  float near_depth = 0.0F;
  float far_depth = 0.0F;
  vecmath::UVec3 dimensions{0, 0, 0};

  friend bool operator==(const ExtractedClusterConfig&, const ExtractedClusterConfig&) = default;
};

// The uniform tables of a view: 4096 packed cluster words, 16384 one-byte indices.
using GpuClusterOffsetsAndCountsUniform = HeapArray<vecmath::UVec4, 1024>;
using GpuClusterableObjectIndexListsUniform = HeapArray<vecmath::UVec4, 1024>;
// The storage tables of a view: two vectors per cluster, one u32 per index.
using GpuClusterOffsetsAndCountsStorage = std::vector<std::array<vecmath::UVec4, 2>>;
using GpuClusterableObjectIndexListsStorage = std::vector<std::uint32_t>;

// (offset << 18) | ((point_lights & 511) << 9) | (spot_lights & 511); offset bits above the 14th
// drop out.
[[nodiscard]] constexpr std::uint32_t pack_uniform_cluster_word(std::uint32_t offset, std::uint32_t point_lights,
                                                                std::uint32_t spot_lights) noexcept {
  constexpr std::uint32_t mask = (1U << CLUSTER_COUNT_SIZE) - 1U;
  return (offset << (2 * CLUSTER_COUNT_SIZE)) | ((point_lights & mask) << CLUSTER_COUNT_SIZE) | (spot_lights & mask);
}

// The main-world entities of a view's light probes, each kind in the order of the view's probe
// list, so a probe's index is its position there. Empty spans when the view has none.
struct ViewProbeEntities {
  std::span<const kelvra_ecs::Entity> reflection_probes;
  std::span<const kelvra_ecs::Entity> irradiance_volumes;
};

// Render-world component of a view: its cluster offsets and counts and its object index lists.
class ViewClusterBindings {
 public:
  struct Uniform {
    kelvra_render::render_resource::UniformBuffer<GpuClusterableObjectIndexListsUniform> index_lists;
    kelvra_render::render_resource::UniformBuffer<GpuClusterOffsetsAndCountsUniform> offsets_and_counts;
  };
  struct Storage {
    kelvra_render::render_resource::StorageBuffer<GpuClusterableObjectIndexListsStorage> index_lists;
    kelvra_render::render_resource::StorageBuffer<GpuClusterOffsetsAndCountsStorage> offsets_and_counts;
  };

  // Zeroed uniform tables, or empty storage lists, as `binding_type` says; no GPU buffers yet.
  explicit ViewClusterBindings(const platform::gpu::BindingType& binding_type);

  // Zero-fills the uniform tables or empties the storage lists; the counters stay.
  void reset();
  [[nodiscard]] std::size_t index_count() const noexcept { return index_count_; }
  [[nodiscard]] std::size_t cluster_count() const noexcept { return cluster_count_; }
  [[nodiscard]] bool is_storage() const noexcept { return std::holds_alternative<Storage>(buffers_); }
  [[nodiscard]] const std::variant<Uniform, Storage>& buffers() const noexcept { return buffers_; }

  // Appends the next cluster entry. In the uniform form an entry past the 4096th is dropped with
  // the warning "cluster offset and count out of bounds!".
  void push_cluster(std::uint32_t offset, const ClusterObjectCounts& counts);
  // Appends the next index. The uniform form keeps its low 8 bits; the caller keeps it in range.
  void push_object_index(std::uint32_t index);
  // Uploads the index lists, then the offsets and counts: 16384 bytes each in the uniform form,
  // the lists (at least one zeroed entry) in the storage form.
  void write_buffers(const kelvra_render::renderer::RenderDevice& device,
                     const kelvra_render::renderer::RenderQueue& queue);

  // The buffers' bindings, none before `write_buffers`: a whole uniform buffer, or the storage
  // bytes of the last upload.
  [[nodiscard]] std::optional<platform::gpu::BindingResource> index_lists_binding() const;
  [[nodiscard]] std::optional<platform::gpu::BindingResource> offsets_and_counts_binding() const;

  // 16384 for uniform; 4 and 32 for read-only storage.
  [[nodiscard]] static std::uint64_t index_lists_min_size(const platform::gpu::BindingType& binding_type) noexcept;
  [[nodiscard]] static std::uint64_t offsets_and_counts_min_size(
      const platform::gpu::BindingType& binding_type) noexcept;

 private:
  friend void fill_view_cluster_bindings(ViewClusterBindings& bindings,
                                         std::span<const ExtractedClusterableObjectElement> elements,
                                         const kelvra_ecs::EntityHashMap<std::size_t>& index_by_entity,
                                         const ViewProbeEntities& probes);

  std::size_t index_count_ = 0;
  std::size_t cluster_count_ = 0;
  std::variant<Uniform, Storage> buffers_;
};

// Walks one view's extracted elements into `bindings`, which holds nothing yet. Every cluster
// entry counts exactly the indices written for it, kind by kind. An object is left out, and its
// kind's count lowered, when it has no value: a light or decal without an `index_by_entity`
// entry, or (uniform form) with a value of 256 or more; a probe not among the view's probes of
// its kind. In the uniform form the 16385th index stops the walk with the warning "Clusterable
// object index lists are full! The clusterable objects in the view are present in too many
// clusters."; the cluster being filled keeps the indices written so far, later ones get no entry.
void fill_view_cluster_bindings(ViewClusterBindings& bindings,
                                std::span<const ExtractedClusterableObjectElement> elements,
                                const kelvra_ecs::EntityHashMap<std::size_t>& index_by_entity,
                                const ViewProbeEntities& probes);

// The device's clustering limits, from the render world's `RenderDevice` and `RenderAdapter`
// (a missing one is the world's missing-resource stop): storage buffers when three read-only
// buffers may be storage buffers, never clustered decals, 204 uniform objects, 16384 indices.
[[nodiscard]] kelvra_light::cluster::GlobalClusterSettings make_global_cluster_settings(
    kelvra_ecs::World& render_world);

}  // namespace kelvra_pbr::cluster
