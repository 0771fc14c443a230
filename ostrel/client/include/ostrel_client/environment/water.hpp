#pragma once

// The bayou water's material: the standard material extended by `VedevEdedu`, which carries the
// water's phase and the site's height-and-validity grid to the water shader. One asset is shared
// by every water plane.

#include <kelvra_asset/handle.hpp>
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
};

using WaterMaterial =
    kelvra_pbr::extended_material::ExtendedMaterial<kelvra_pbr::pbr_material::StandardMaterial, VedevEdedu>;

// Adds the material plugin of the water material to `app`.
void add_water_material(kelvra_app::App& app);

}  // namespace ostrel_client::environment
