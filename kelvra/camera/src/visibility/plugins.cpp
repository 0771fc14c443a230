#include "kelvra_camera/visibility/plugins.hpp"

#include <kelvra_app/app.hpp>

namespace kelvra_camera::visibility {

void VisibilityPlugin::build(kelvra_app::App&) {}

void VisibilityRangePlugin::build(kelvra_app::App&) {}

}  // namespace kelvra_camera::visibility
