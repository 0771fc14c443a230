#pragma once

// The bayou water's material: the standard material extended by `VedevEdedu`, which carries the
// water's phase and the site's height-and-validity grid to the water shader. One asset is shared
// by every water plane.

#include <kelvra_asset/handle.hpp>
#include <kelvra_render/render_resource/as_bind_group.hpp>
#include <platform/vecmath/vec.hpp>

namespace kelvra_app {
class App;
}  // namespace kelvra_app

namespace kelvra_image::image {
struct Image;
}  // namespace kelvra_image::image

namespace kelvra_pbr::pbr_material {
struct StandardMaterial;
}  // namespace kelvra_pbr::pbr_material

namespace kelvra_pbr::extended_material {
template <class B, class E>
struct ExtendedMaterial;
}  // namespace kelvra_pbr::extended_material

namespace ostrel_client::environment {

struct VedevEdedu {
  // x: the elapsed seconds of the game clock; y, z, w: 0.
  vecmath::Vec4 phase{};
  // The grid image: per cell the height and whether it is valid.
  kelvra_asset::Handle<kelvra_image::image::Image> height_validity;

  // Placeholder bind-group surface until the material's own lands: declared only, never called
  // while the material plugin is not added.
  struct Key {
    friend bool operator==(Key, Key) = default;
    [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return 0; }
  };
  [[nodiscard]] Key bind_group_data() const { return {}; }
  static std::vector<platform::gpu::BindGroupLayoutEntry> layout_entries(
      const kelvra_render::renderer::RenderDevice& device, bool force_no_bindless);
  [[nodiscard]] platform::base::Expected<kelvra_render::render_resource::UnpreparedBindGroup,
                                         kelvra_render::render_resource::AsBindGroupError>
  unprepared_bind_group(const kelvra_render::render_resource::BindGroupLayout& layout,
                        const kelvra_render::renderer::RenderDevice& device,
                        kelvra_render::render_resource::NoBindGroupParam& param, bool force_no_bindless) const;
};

using WaterMaterial =
    kelvra_pbr::extended_material::ExtendedMaterial<kelvra_pbr::pbr_material::StandardMaterial, VedevEdedu>;

// Adds the material plugin of the water material to `app`.
void add_water_material(kelvra_app::App& app);

}  // namespace ostrel_client::environment
