#pragma once

// The bayou water's material: the standard material extended by `VedevEdedu`, which carries the
// water's phase and the site's height-and-validity grid to the water shader. One asset is shared
// by every water plane.
//
// - Bind group: after the standard material's entries (never bindless), binding 101 the grid
//   image's view (2D, unfilterable float, not multisampled, vertex and fragment stages; no sampler:
//   the shader reads texels by integer coordinates) and binding 100 a 16-byte uniform holding
//   `phase` (vertex, fragment and compute stages). While the grid image has no GPU form yet the
//   bindings are refused as not ready, which the material preparation retries on the next frame
//   without a message.
// - Shaders: the forward fragment shader is the asset "shaders/did12-water.wgsl" under the asset
//   root, loaded through the asset server; every other slot is the standard material's.
// - No key data, no specialization of its own, no alpha mode of its own.
// - Reflected as "ostrel_client::environment::VedevEdedu" (ostrel_client/environment/water_reflect.hpp).
//
// What instantiates the water material's machinery (its plugin, bind groups or preparation)
// includes ostrel_client/environment/water_material.hpp.

#include <kelvra_asset/handle.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_time/time.hpp>
#include <platform/base/expected.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/vecmath/vec.hpp>

#include <cstdint>
#include <string_view>
#include <vector>

namespace kelvra_app {
class App;
}  // namespace kelvra_app

namespace kelvra_asset {
template <class A>
class Assets;
}  // namespace kelvra_asset

namespace kelvra_image::image {
struct Image;
}  // namespace kelvra_image::image

namespace kelvra_render::render_resource {
struct AsBindGroupError;
struct BindGroupLayout;
struct UnpreparedBindGroup;
}  // namespace kelvra_render::render_resource

namespace kelvra_render::renderer {
class RenderDevice;
}  // namespace kelvra_render::renderer

namespace kelvra_shader::shader {
class ShaderRef;
}  // namespace kelvra_shader::shader

namespace kelvra_pbr::pbr_material {
struct StandardMaterial;
}  // namespace kelvra_pbr::pbr_material

namespace kelvra_pbr::extended_material {
template <class B, class E>
struct ExtendedMaterial;
}  // namespace kelvra_pbr::extended_material

namespace ostrel_client::environment {

struct Terrain;
// The render-world parameters the water's bindings read: the prepared images (water_material.hpp).
class WaterBindGroupParam;

// The water shader, as an asset path below the asset root.
inline constexpr std::string_view WATER_SHADER_PATH = "shaders/did12-water.wgsl";
// The water's bindings in the material bind group.
inline constexpr std::uint32_t WATER_PHASE_BINDING = 100;
inline constexpr std::uint32_t WATER_GRID_BINDING = 101;
// The phase uniform's size in bytes.
inline constexpr std::uint64_t WATER_PHASE_SIZE = 16;

// The water's key data: none, so the water material's key hashes as its standard material's.
struct VedevEdeduKey {
  friend constexpr bool operator==(VedevEdeduKey, VedevEdeduKey) = default;
  [[nodiscard]] static constexpr std::uint64_t fixed_hash() noexcept { return 0; }
};

struct VedevEdedu {
  // x: the elapsed seconds of the game clock; y, z, w: 0.
  vecmath::Vec4 phase{};
  // The grid image: per cell the height and whether it is valid.
  kelvra_asset::Handle<kelvra_image::image::Image> height_validity;

  // ---- the material extension
  using Param = WaterBindGroupParam;
  [[nodiscard]] static constexpr VedevEdeduKey bind_group_data() noexcept { return {}; }
  // The water shader by its asset path.
  [[nodiscard]] static kelvra_shader::shader::ShaderRef fragment_shader();

  // ---- the bind-group source, the same in either form: binding 101 (the grid view), then 100
  // (the phase uniform).
  [[nodiscard]] static std::vector<platform::gpu::BindGroupLayoutEntry> layout_entries(
      const kelvra_render::renderer::RenderDevice& device, bool force_no_bindless);
  // The grid image's view at 101, then a new unlabelled uniform-only buffer with the phase's 16
  // bytes (x, y, z, w, little-endian) at 100; refused as not ready (`NotGenerated`) while the grid
  // image is not prepared, having created nothing.
  [[nodiscard]] platform::base::Expected<kelvra_render::render_resource::UnpreparedBindGroup,
                                         kelvra_render::render_resource::AsBindGroupError>
  unprepared_bind_group(const kelvra_render::render_resource::BindGroupLayout& layout,
                        const kelvra_render::renderer::RenderDevice& device, WaterBindGroupParam& param,
                        bool force_no_bindless) const;
};

using WaterMaterial =
    kelvra_pbr::extended_material::ExtendedMaterial<kelvra_pbr::pbr_material::StandardMaterial, VedevEdedu>;

// Adds the material plugin of the water material to `app`, with its prepass and its shadows on.
void add_water_material(kelvra_app::App& app);

// Every frame: writes the game clock's elapsed seconds into x of the water material's phase. Does
// nothing without a water material in `Terrain` or with its asset gone. Looking the material up
// for writing marks it modified, so the render world prepares it again every frame.
void animate_water(kelvra_ecs::Res<kelvra_time::Time<>> time, kelvra_ecs::Res<Terrain> terrain,
                   kelvra_ecs::ResMut<kelvra_asset::Assets<WaterMaterial>> materials);

}  // namespace ostrel_client::environment
