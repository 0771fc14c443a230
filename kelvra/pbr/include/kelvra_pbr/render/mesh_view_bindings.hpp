#pragma once

// The bind group layouts of the mesh pipelines' per-view data, module
// kelvra_pbr::render::mesh_view_bindings.
//
// Every mesh pipeline binds at groups 0 and 1 what lighting and shading need of its view: the view
// and light uniforms, shadow maps, clustered objects, fog, light probes, screen-space effects, the
// tonemapping lookup table, the prepass textures, transmission and order-independent transparency,
// and the environment-map and irradiance-volume textures. Which of these a pipeline sees follows
// six per-view facts, so all 64 combinations are built once at start-up and picked by index; the
// shader library "mesh_view_bindings.wgsl" declares the same bindings under the shader definitions
// of the same bits.
//
// Every frame `prepare_mesh_view_bind_groups` (mesh_view_bind_groups.hpp) builds, for every view
// with light and cluster data, the view's three bind groups against the layout that fits it and
// attaches them as `MeshViewBindGroup`. The fog records come from `render::fog::prepare_fog`; until
// the reflection work lands, `prepare_fallback_view_records` gives every view a zeroed reflection
// record, so that the groups can be built; light preparation gives the light blocks and shadow maps.

#include <kelvra_render/render_resource/bind_group.hpp>
#include <kelvra_render/render_resource/bind_group_layout.hpp>
#include <platform/gpu/descriptors.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvra_ecs {
class World;
}  // namespace kelvra_ecs

namespace kelvra_render::renderer {
class RenderAdapter;
class RenderDevice;
}  // namespace kelvra_render::renderer

namespace kelvra_pbr::render::mesh_view_bindings {

// Which of the six per-view facts a layout serves, one bit each; a pipeline whose key has these bits
// sets the shader definitions of the same names.
struct MeshViewLayoutIndex {
  static constexpr std::uint8_t MULTISAMPLED = 1U << 0;
  static constexpr std::uint8_t DEPTH_PREPASS = 1U << 1;
  static constexpr std::uint8_t NORMAL_PREPASS = 1U << 2;
  static constexpr std::uint8_t MOTION_VECTOR_PREPASS = 1U << 3;
  static constexpr std::uint8_t DEFERRED_PREPASS = 1U << 4;
  static constexpr std::uint8_t OIT_ENABLED = 1U << 5;
  static constexpr std::size_t COUNT = 64;

  std::uint8_t bits = 0;

  [[nodiscard]] constexpr bool contains(std::uint8_t flag) const noexcept { return (bits & flag) != 0; }
  // "mesh_view_layout" followed, for each set bit from bit 0 up, by "_multisampled", "_depth",
  // "_normal", "_motion", "_deferred", "_oit".
  [[nodiscard]] std::string label() const;

  friend constexpr bool operator==(MeshViewLayoutIndex, MeshViewLayoutIndex) noexcept = default;
};

// Minimum binding sizes of the view buffers, the sizes of their shader records.
inline constexpr std::uint64_t VIEW_UNIFORM_BYTES = 768;
inline constexpr std::uint64_t LIGHTS_UNIFORM_BYTES = 4064;
inline constexpr std::uint64_t GLOBALS_UNIFORM_BYTES = 12;
inline constexpr std::uint64_t FOG_UNIFORM_BYTES = 64;
inline constexpr std::uint64_t LIGHT_PROBES_UNIFORM_BYTES = 1056;
inline constexpr std::uint64_t VISIBILITY_RANGE_BYTES = 16;
// The whole array the shaders declare when the visibility ranges are a uniform buffer.
inline constexpr std::uint64_t VISIBILITY_RANGES_UNIFORM_BYTES = 64 * VISIBILITY_RANGE_BYTES;
inline constexpr std::uint64_t SSR_SETTINGS_UNIFORM_BYTES = 24;
inline constexpr std::uint64_t ENVIRONMENT_MAP_UNIFORM_BYTES = 64;
inline constexpr std::uint64_t OIT_SETTINGS_UNIFORM_BYTES = 8;

// Storage buffers a stage must allow for the cluster tables to be read-only storage buffers.
inline constexpr std::uint32_t CLUSTERED_FORWARD_STORAGE_BUFFER_COUNT = 3;
// Storage buffers a stage must allow for the visibility ranges to be a read-only storage buffer.
// The shader library tests the same count, so layout and shader agree on every device.
inline constexpr std::uint32_t VISIBILITY_RANGES_STORAGE_BUFFER_COUNT = 4;

// The visibility-range binding in the form `supported` (how the device binds it), without a
// dynamic offset and at least as large as the shaders' declaration: one range of the storage
// buffer's runtime array, or the whole array of the uniform buffer.
[[nodiscard]] platform::gpu::BindingType visibility_ranges_binding(platform::gpu::BindingType supported);
// Textures in each binding array of group 1 when binding arrays are usable.
inline constexpr std::uint32_t MAX_VIEW_LIGHT_PROBES = 8;

// The entries of the two bind group layouts of one index, sorted by binding.
struct MeshViewLayoutEntries {
  std::vector<platform::gpu::BindGroupLayoutEntry> main;
  std::vector<platform::gpu::BindGroupLayoutEntry> binding_array;
};

// The entries of group 0 (`main`) and group 1 (`binding_array`) for `index`. `clustered` binds the
// three cluster tables, `visibility_ranges` the visibility ranges (each read-only storage or
// uniform, as the device allows).
[[nodiscard]] MeshViewLayoutEntries layout_entries(const platform::gpu::BindingType& clustered,
                                                   const platform::gpu::BindingType& visibility_ranges,
                                                   MeshViewLayoutIndex index,
                                                   const kelvra_render::renderer::RenderDevice& device,
                                                   const kelvra_render::renderer::RenderAdapter& adapter);

// The three layouts of one index: group 0, group 1, and an empty one for pipelines that bind
// nothing in a group.
struct MeshPipelineViewLayout {
  kelvra_render::render_resource::BindGroupLayout main_layout;
  kelvra_render::render_resource::BindGroupLayout binding_array_layout;
  kelvra_render::render_resource::BindGroupLayout empty_layout;
};

// Render-world resource: the layouts of all 64 indices, created once. Copies share them.
class MeshPipelineViewLayouts {
 public:
  // Creates the 192 layouts on the world's `RenderDevice`, reading its `RenderAdapter`; either one
  // missing is the world's missing-resource panic.
  [[nodiscard]] static MeshPipelineViewLayouts from_world(kelvra_ecs::World& world);
  MeshPipelineViewLayouts(const kelvra_render::renderer::RenderDevice& device,
                          const kelvra_render::renderer::RenderAdapter& adapter);

  [[nodiscard]] const MeshPipelineViewLayout& operator[](MeshViewLayoutIndex index) const noexcept {
    return (*layouts_)[index.bits];
  }
  [[nodiscard]] std::size_t size() const noexcept { return layouts_->size(); }

 private:
  std::shared_ptr<const std::vector<MeshPipelineViewLayout>> layouts_;
};

// Render-world component of a view: the bind groups mesh pipelines bind for it at groups 0 and 1,
// rebuilt every frame by `prepare_mesh_view_bind_groups`.
struct MeshViewBindGroup {
  // Group 0 on the view's main layout, "mesh_view_bind_group".
  kelvra_render::render_resource::BindGroup main;
  // Group 1 on its binding-array layout, "mesh_view_bind_group_binding_array".
  kelvra_render::render_resource::BindGroup binding_array;
  // On its empty layout, no entries, "mesh_view_bind_group_empty".
  kelvra_render::render_resource::BindGroup empty;
};

}  // namespace kelvra_pbr::render::mesh_view_bindings
