#include "kelvra_camera/visibility/update_frusta.hpp"

namespace kelvra_camera::visibility {

void update_frusta(UpdateFrustaQuery views) {
  for (auto [transform, projection, frustum] : views.iter()) {
    *frustum = projection.compute_frustum(transform);
  }
}

}  // namespace kelvra_camera::visibility
