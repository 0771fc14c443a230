#include "kelvra_camera/visibility/plugins.hpp"
#include "kelvra_camera/visibility/update_frusta.hpp"

namespace kelvra_camera::visibility {

void VisibilityPlugin::build(kelvra_app::App&) {}

void VisibilityRangePlugin::build(kelvra_app::App&) {}

void update_frusta(UpdateFrustaQuery views) {
  for (auto [transform, projection, frustum] : views.iter()) {
    *frustum = projection.compute_frustum(transform);
  }
}

}  // namespace kelvra_camera::visibility
